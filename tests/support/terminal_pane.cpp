/*
 * Drives a shell in a detached tmux server through tmux commands sent over a private socket.
 * start() must succeed first: it sets the socket path, the terminal's device name and the shell's
 * pid, which the later calls rely on. Keys go in with send-keys and the screen comes back with
 * capture-pane, while terminal modes and child processes are read from the device and from /proc.
 * Sending keys does not wait for their effect, so callers poll with wait_until().
 */
#include "support/terminal_pane.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/run_program.h"

namespace {

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH means the current directory, as it does for a shell.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

const std::string& tmux_program() {
  static const std::string program = find_in_path("tmux");
  return program;
}

constexpr const char* kSession = "e2e";

// The parent pid field of /proc/<pid>/stat; the name before it may hold
// blanks and parentheses, so the fields count from the last ')'.
pid_t parent_of(const std::string& pid) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const std::string::size_type end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  // The state letter comes first, then the parent: "42 (a b) S 7" gives 7. A stat file that cannot
  // be read has no ')' and has already given 0.
  std::istringstream fields(stat.substr(end + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

}  // namespace

TerminalPane::~TerminalPane() {
  // running_ is set as soon as the server is up, so a start() that fails after that still has its
  // server ended here.
  if (running_) tmux({"kill-server"});
}

bool TerminalPane::tmux(const std::vector<std::string>& args, std::string* out) const {
  ProgramRun run;
  run.program = tmux_program();
  run.args = {"-S", socket_};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.timeout_seconds = 10;
  const ProgramResult result = run_program(run);
  // On failure the caller gets tmux's error text instead of its output; start() puts it into
  // failure_.
  if (out != nullptr) *out = result.status == 0 ? result.out : result.err;
  return result.status == 0;
}

bool TerminalPane::start(const std::string& cwd, const std::map<std::string, std::string>& env,
                         int width, int height) {
  if (tmux_program().empty()) {
    failure_ = "tmux is not installed (scripts/deps installs it): no real-terminal test";
    return false;
  }
  socket_ = socket_dir_.at("tmux.sock");

  // The server takes its environment from this first client; no user
  // configuration, and no outer tmux session to nest in.
  ProgramRun run;
  run.program = tmux_program();
  // exec lets the interactive sh take over the process tmux started, so that pane_pid below is the
  // shell whose children foreground_child() looks for.
  run.args = {"-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", kSession,
              "-x", std::to_string(width), "-y", std::to_string(height), "-c", cwd,
              "exec /bin/sh"};
  run.env = env;
  // ENV could name a start-up file for the interactive sh, which might change its prompt or
  // settings.
  run.unset_env = {"TMUX", "ENV"};
  run.timeout_seconds = 10;
  const ProgramResult started = run_program(run);
  if (started.status != 0) {
    failure_ = "tmux cannot start a server here: no real-terminal test\n" + describe(started);
    return false;
  }
  running_ = true;

  std::string answer;
  if (!tmux({"display-message", "-p", "-t", kSession, "#{pane_tty} #{pane_pid}"}, &answer)) {
    failure_ = "tmux started but cannot describe its pane: " + answer;
    return false;
  }
  std::istringstream fields(answer);
  fields >> tty_ >> shell_pid_;
  if (tty_.empty() || shell_pid_ <= 0) {
    failure_ = "tmux described its pane as: " + answer;
    return false;
  }
  return true;
}

void TerminalPane::type(const std::string& text) {
  // With -l a text such as "Enter" is typed letter by letter; without it tmux would press the key
  // of that name.
  tmux({"send-keys", "-t", kSession, "-l", text});
}

void TerminalPane::press(const std::vector<std::string>& keys) {
  // One command: tmux hands all its keys to the terminal in one write.
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

std::string TerminalPane::screen() const {
  std::string text;
  tmux({"capture-pane", "-p", "-J", "-t", kSession}, &text);
  // The empty rows below the cursor say nothing.
  const std::string::size_type end = text.find_last_not_of('\n');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1) + "\n";
}

std::vector<std::string> TerminalPane::lines() const {
  std::vector<std::string> out;
  std::istringstream text(screen());
  std::string line;
  while (std::getline(text, line)) out.push_back(line);
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool TerminalPane::has_line(const std::string& line) const {
  for (const std::string& l : lines()) {
    if (l == line) return true;
  }
  return false;
}

std::optional<struct termios> TerminalPane::modes() const {
  // O_NOCTTY keeps the pane's terminal from becoming the test's own controlling terminal, and
  // O_NONBLOCK keeps open() from waiting for the line.
  const int fd = open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct termios settings;
  const bool ok = tcgetattr(fd, &settings) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  return settings;
}

pid_t TerminalPane::foreground_child() const {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t child = 0;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    // Only the names made of digits alone are processes, and only they can go through stol below.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(name) == shell_pid_) {
      child = static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  closedir(proc);
  return child;
}

bool TerminalPane::wait_until(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The condition comes before the deadline, so it is tried at least once, even with 0 seconds,
    // and once more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
