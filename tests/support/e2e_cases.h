// End-to-end case tables for both browsers: one case type and one runner
// that checks each command line against its exact standard output and exit
// status.
//
//   e2e::expect_cases(e2e::Browser::runa, dir, {"-f" + dir + "/"}, {
//       {"exact name", {"main"}, "int main(): C:\\SRC\\MAIN.C(12)\n", 101},
//   });
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace e2e {

enum class Browser { loka, runa };

struct Case {
  std::string name;               // shown when the case fails
  std::vector<std::string> args;  // after the runner's leading arguments
  std::string out;                // standard output, exactly
  int status = 0;
  std::string keys = {};          // piped to standard input, then end of input
  std::map<std::string, std::string> env = {};
};

// Runs the browser with `dir` as working directory and `keys` piped to
// standard input. The editor and database variables of both browsers and
// of the family are removed unless `env` sets them.
ProgramResult run_browser(Browser browser, const std::string& dir,
                          const std::vector<std::string>& args, const std::string& keys = "",
                          const std::map<std::string, std::string>& env = {});

// Every case against the database already written for `dir`; `leading`
// arguments (a -f option, say) come before each case's own.
void expect_cases(Browser browser, const std::string& dir, const std::vector<std::string>& leading,
                  const std::vector<Case>& cases);

}  // namespace e2e
