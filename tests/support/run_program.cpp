/*
 * Starts a child process, feeds its standard input, collects its outputs and reports how it ended.
 * run_program prepares arguments, environment and pipes, forks, then polls until the outputs reach
 * their end or time runs out, and finally reaps the child. A separate report pipe, which a
 * successful exec closes, tells a program that couldn't be started from one that ran and failed.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

extern char** environ;

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  // Close-on-exec keeps the spare ends out of the new program. If it inherited the write end of
  // its own stdin, it would never see end of input.
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  // The -1 marks a closed end, so closing twice is harmless and the destructor can run after any
  // early return.
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

// Names in `env` are dropped from the inherited entries as well, so none appears twice. A name in
// both `unset_env` and `env` ends up with the value from `env`.
std::vector<std::string> child_environment(const ProgramRun& run) {
  std::set<std::string> drop(run.unset_env.begin(), run.unset_env.end());
  for (const auto& [name, value] : run.env) drop.insert(name);
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (drop.count(entry.substr(0, entry.find('='))) == 0) out.push_back(entry);
  }
  for (const auto& [name, value] : run.env) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings' own storage, so `texts` must outlive the result and stay
// unchanged. The final nullptr is the end mark exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// In the child: a failure reports errno through the report pipe.
[[noreturn]] void child_failed(int report_fd) {
  // Saved first, because write may change errno.
  const int code = errno;
  ssize_t ignored = write(report_fd, &code, sizeof code);
  (void)ignored;
  // Unlike exit, _exit doesn't flush the stdio buffers copied by fork, which would print the
  // test's pending output twice.
  _exit(127);
}

// In the child: only async-signal-safe calls.
[[noreturn]] void exec_child(const ProgramRun& run, int in_fd, int out_fd, int err_fd,
                             int report_fd, char** argv, char** envp) {
  auto fail = [report_fd]() { child_failed(report_fd); };
  if (in_fd >= 0) {
    if (dup2(in_fd, 0) < 0) fail();
  } else {
    ::close(0);
  }
  // The copies dup2 makes don't carry close-on-exec, so descriptors 0 to 2 survive the exec while
  // the originals close.
  if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) fail();
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) fail();
  // An ignored signal stays ignored across exec, so the SIG_IGN set in run_program has to be
  // undone here.
  signal(SIGPIPE, SIG_DFL);
  execvpe(run.program.c_str(), argv, envp);
  child_failed(report_fd);
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
  // A child that stops reading its stdin must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  ProgramResult result;
  std::vector<std::string> args{run.program};
  args.insert(args.end(), run.args.begin(), run.args.end());
  // Built before the fork, since allocating memory in the child would not be async-signal-safe.
  std::vector<std::string> env = child_environment(run);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  Pipe in, out, err, report;
  if ((run.stdin_text && !in.open()) || (!run.stdout_path && !out.open()) || !err.open() ||
      !report.open()) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (run.stdout_path) {
    out.fd[1] = open(run.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.fd[1] < 0) {
      ADD_FAILURE() << "open " << *run.stdout_path << ": " << std::strerror(errno);
      return result;
    }
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    exec_child(run, in.fd[0], out.fd[1], err.fd[1], report.fd[1], argv.data(), envp.data());
  }
  // The parent gives up its copies of the child's ends. While it held the write ends, the reads
  // below would never reach end of file.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  report.close_end(1);

  // Feed stdin and drain both outputs together so that no pipe fills up.
  const std::string input = run.stdin_text.value_or(std::string());
  size_t written = 0;
  if (run.stdin_text && input.empty()) in.close_end(1);
  // POLLOUT promises only some room. A blocking write of a long text could stall here while the
  // child waits for its own output to be drained.
  if (in.fd[1] >= 0) fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  // Only the outputs keep the loop going: once they are closed, input not yet sent is dropped.
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd[1]) {
        const ssize_t w = write(in.fd[1], input.data() + written, input.size() - written);
        // A write may take only part: if 65536 of 100000 bytes go in, the next round starts at
        // offset 65536.
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN) written = input.size();  // the child closed its end
        if (written == input.size()) in.close_end(1);
        continue;
      }
      char buffer[4096];
      // A hangup also leads here; read then returns 0, and closing the end takes it out of the
      // next poll.
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      const bool is_out = fds[i].fd == out.fd[0];
      if (r > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (is_out ? out : err).close_end(0);
      }
    }
  }
  // Must come before waitpid, or a child still waiting for input could block it forever.
  in.close_end(1);

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  // After a successful exec the pipe is empty and closed, so read returns 0. A whole int is the
  // errno sent by child_failed.
  if (read(report.fd[0], &exec_error, sizeof exec_error) == sizeof exec_error) {
    ADD_FAILURE() << "cannot start " << run.program << ": " << std::strerror(exec_error);
    return result;
  }
  // At most one of the two applies: a child killed at the deadline has signal 9 and keeps status
  // -1.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  if (result.timed_out) ADD_FAILURE() << run.program << " timed out";
  return result;
}

std::string describe(const ProgramResult& result) {
  std::string text = "status " + std::to_string(result.status);
  if (result.signal != 0) text += ", signal " + std::to_string(result.signal);
  if (result.timed_out) text += ", timed out";
  return text + "\n--- stdout:\n" + result.out + "--- stderr:\n" + result.err;
}
