#include "platform/command.h"

#include <cstdlib>

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

void run_command(const std::string& command_line) {
  // system() runs /bin/sh -c and waits, keeping Ctrl-C for the child meanwhile.
  // The command's own result is of no interest to the caller.
  const int ignored = std::system(command_line.c_str());
  (void)ignored;
}
