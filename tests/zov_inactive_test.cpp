// zov marks the definitions zovscan read in code the configuration leaves
// out: "/inactive" after the kind in text, "inactive": true in JSON, and
// nothing on the others.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"
#include "support/zov_project.h"

namespace fs = std::filesystem;

namespace {

TEST(ZovInactiveTest, DefinitionsFromSkippedCodeAreMarked) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/io.c",
             "#ifdef _WIN32\n"
             "typedef void *handle_t;\n"
             "int open_dev(const char *name) { return 0; }\n"
             "#else\n"
             "typedef int handle_t;\n"
             "int open_dev(const char *name) { return 1; }\n"
             "#endif\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  // Every case below reads the database this scan makes, so a failed scan ends the test here.
  ASSERT_EQ(scan.status, 0) << describe(scan);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"def", "*"},
       "src/io.c:2: typedef/inactive handle_t\nsrc/io.c:5: typedef handle_t\n"
       "src/io.c:3: function/inactive int open_dev()\nsrc/io.c:6: function int open_dev()\n"},
      {{"file", "src/io.c"},
       "src/io.c:2: typedef/inactive handle_t\nsrc/io.c:3: function/inactive int open_dev()\n"
       "src/io.c:5: typedef handle_t\nsrc/io.c:6: function int open_dev()\n"},
      {{"-t", "func", "def", "--json", "open_dev"},
       "{\"path\":\"src/io.c\",\"line\":3,\"kind\":\"function\",\"name\":\"open_dev\","
       "\"container\":null,\"text\":\"int open_dev()\",\"stale\":false,\"inactive\":true}\n"
       "{\"path\":\"src/io.c\",\"line\":6,\"kind\":\"function\",\"name\":\"open_dev\","
       "\"container\":null,\"text\":\"int open_dev()\",\"stale\":false}\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.program = zov_bin();
    run.args = c.args;
    run.cwd = root;
    run.unset_env = {"LOKABASE", "RUNABASE", "ZOVNBASE", "NO_COLOR"};
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.out, c.out) << c.args.front() << " " << c.args.back();
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
  }
}

}  // namespace

#else

// Without ZOVSCAN_BIN there is no scanner to make the database, so this placeholder reports a skip
// in place of the real test.
TEST(ZovInactiveTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }

#endif
