// Runs a program as a child process (no shell) and captures what it does.
//
//   ProgramRun run;
//   run.program = LOKA_BIN;
//   run.args = {"-f" + dir.path() + "/", "foo"};
//   run.unset_env = {"LOKAEDIT", "ZOVNEDIT"};
//   ProgramResult r = run_program(run);
//   EXPECT_EQ(r.out, "'foo' not found");
//   EXPECT_EQ(r.status, 100);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
  std::string program = {};                      // a path, or a name looked up in PATH
  std::vector<std::string> args = {};            // after argv[0], which is `program`
  std::map<std::string, std::string> env = {};   // set on top of the inherited environment
  std::vector<std::string> unset_env = {};       // removed from it (before `env` applies)
  std::string cwd = {};                          // empty: the test's own directory
  std::optional<std::string> stdin_text = std::string();  // none: descriptor 0 closed
  int timeout_seconds = 30;                 // then the child is killed
  // Standard output goes to this file (created or emptied) instead of being
  // captured, e.g. /dev/full; `out` then stays empty.
  std::optional<std::string> stdout_path = std::nullopt;
};

struct ProgramResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  int status = -1;  // exit status; -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
};

// Fails the test (and returns status -1) when the program cannot be started.
ProgramResult run_program(const ProgramRun& run);

// For messages: the exit status, the signal, and both outputs.
std::string describe(const ProgramResult& result);
