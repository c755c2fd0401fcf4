/*
 * Turns a table of command lines into child process runs and compares exit status and standard
 * output with the expected values. expect_cases builds each command line and passes it to
 * run_browser, which also settles the environment, so variables set on the test machine can't
 * change a result.
 */
#include "support/e2e_cases.h"

#include <gtest/gtest.h>

namespace e2e {

ProgramResult run_browser(Browser browser, const std::string& dir,
                          const std::vector<std::string>& args, const std::string& keys,
                          const std::map<std::string, std::string>& env) {
  ProgramRun run;
  run.program = browser == Browser::loka ? LOKA_BIN : RUNA_BIN;
  run.args = args;
  run.unset_env = {"LOKAEDIT", "RUNAEDIT", "ZOVNEDIT", "LOKABASE", "RUNABASE", "ZOVNBASE"};
  run.env = env;
  run.cwd = dir;
  run.stdin_text = keys;
  return run_program(run);
}

void expect_cases(Browser browser, const std::string& dir, const std::vector<std::string>& leading,
                  const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = leading;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run_browser(browser, dir, args, c.keys, c.env);
    // EXPECT rather than ASSERT, so that one failing case doesn't stop the rest of the table.
    EXPECT_EQ(r.out, c.out) << describe(r);
    EXPECT_EQ(r.status, c.status) << describe(r);
  }
}

}  // namespace e2e
