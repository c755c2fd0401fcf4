// A shell in a real terminal: the one pane of a private tmux server, driven
// by typed keys and read back from its screen.
//
//   TerminalPane pane;
//   if (!pane.start(dir.path(), {{"LOKAEDIT", "sh ed.sh +%d %s"}})) {
//     GTEST_SKIP() << pane.failure();
//   }
//   pane.type("echo hi");
//   pane.press({"Enter"});
//   ASSERT_TRUE(pane.wait_until([&] { return pane.has_line("hi"); })) << pane.screen();
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class TerminalPane {
 public:
  TerminalPane() = default;
  ~TerminalPane();  // ends the server and everything running in the pane
  TerminalPane(const TerminalPane&) = delete;
  TerminalPane& operator=(const TerminalPane&) = delete;

  // Starts an interactive /bin/sh in a detached pane of
  // `width` x `height` cells, working in `cwd`, with `env` on top of the
  // test's environment. False, with failure() saying why, when tmux is not
  // installed or cannot start a server here.
  bool start(const std::string& cwd, const std::map<std::string, std::string>& env,
             int width = 200, int height = 50);
  const std::string& failure() const { return failure_; }

  // Types the text as it stands (no key names, no line end).
  void type(const std::string& text);
  // Presses keys by tmux name: "Enter", "C-c", or a single character.
  void press(const std::vector<std::string>& keys);

  // The visible screen down to its last written row, wrapped lines joined,
  // trailing blanks kept as written.
  std::string screen() const;
  std::vector<std::string> lines() const;
  bool has_line(const std::string& line) const;

  // The terminal's current settings, as the program in the pane sees them.
  std::optional<struct termios> modes() const;
  // The shell's pid and that of the command it runs in the foreground (0: none).
  pid_t shell_pid() const { return shell_pid_; }
  pid_t foreground_child() const;

  // Polls until done() holds; false after `seconds`.
  static bool wait_until(const std::function<bool()>& done, int seconds = 10);

 private:
  bool tmux(const std::vector<std::string>& args, std::string* out = nullptr) const;

  TempDir socket_dir_;
  std::string socket_;
  std::string tty_;
  pid_t shell_pid_ = 0;
  bool running_ = false;
  std::string failure_;
};
