// build/runa's list modes on the sample database: the file list (-F), the
// cross reference list (-R) and the functions of one file (-D), and which of
// them a command line selects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/run_program.h"
#include "support/runa_cases.h"
#include "support/temp_dir.h"

namespace {

using e2e::Browser;
using e2e::Case;
using e2e::run_browser;
using runa_cases::db_option;

// Each test writes its own copy of the sample database before it runs. The expected lists below
// are shared because the modes are asked about the same records.
class RunaListsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runa_cases::sample_db().write(dir_.at("ZOV"))); }

  // The database option goes in separately, so a case spells out only the arguments it is about.
  void expect_cases(const std::vector<Case>& cases) {
    e2e::expect_cases(Browser::runa, dir_.path(), {db_option(dir_.path())}, cases);
  }

  TempDir dir_;
};

// Seven lines in the order they are printed. MAIN.C and main.c stay two entries, the slash in
// SUB/X.C is kept, and the record without FNAME shows as its bare directory.
const char kFileList[] =
    "C:\\SRC\\MAIN.C\n"
    "C:\\SRC\\LIB\\UTIL.C\n"
    "C:\\SRC\\main.c\n"
    "D:\\usr\\src\\x.c\n"
    "C:\\SRC\\SUB/X.C\n"
    "C:\\SRC\\EMPTY.C\n"
    "C:\\SRC\\\n";

// Nothing is merged or sorted by line: UTIL.C comes twice, with 44 before MAIN.C's 33 and 8 after
// it.
const char kMainXref[] =
    "C:\\SRC\\LIB\\UTIL.C\t44\n"
    "C:\\SRC\\MAIN.C\t33\n"
    "C:\\SRC\\LIB\\UTIL.C\t8\n";

const char kMainContents[] =
    "main\t12\n"
    "mainalias\t12\n"
    "parse\t30\n"
    "zbroken\t99\n"
    "zlater\t60\n";

// helper_fast has the same definition as helper, but its STATUS 16 leaves bit 0 clear, so it is
// not expected here.
const char kUtilContents[] = "helper\t40\nparse\t7\n";

TEST_F(RunaListsTest, FileList) {
  expect_cases({
      {"every record but the user-defined entry", {"-F"}, kFileList, 101},
      {"a pattern is not searched", {"-F", "nosuch"}, kFileList, 101},
  });
}

TEST(RunaEmptyFileTableTest, FileListPrintsNothing) {
  TempDir dir;
  fixture::RunaDb db;
  ASSERT_TRUE(db.write(dir.at("ZOV")));
  const ProgramResult r = run_browser(Browser::runa, dir.path(), {db_option(dir.path()), "-F"});
  // A failed open also ends with 100 but prints an error, so the empty output is what shows that
  // the tables were opened.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 100) << describe(r);
}

// The status is 101 as soon as one line was printed, even if a broken link then ends the list, and
// 100 when nothing was.
TEST_F(RunaListsTest, CrossReferences) {
  expect_cases({
      {"E entries of every name of the definition, grouped by name", {"-Rmain"}, kMainXref,
       101},
      {"the other name of the same definition", {"-Rmainalias"}, kMainXref, 101},
      {"quotes stripped", {"-R\"main\""}, kMainXref, 101},
      {"listing path keeps the file name as stored", {"-Rparse"}, "C:\\SRC\\SUB/X.C\t3\n",
       101},
      {"a definition that is not there ends the list", {"-Rhelper"}, "C:\\SRC\\MAIN.C\t70\n",
       101},
      {"so does a file record that is not there", {"-Rxfn"}, "C:\\SRC\\MAIN.C\t80\n", 101},
      {"no entries", {"-Rprintf"}, "", 100},
      {"no such name", {"-Rnosuch"}, "", 100},
      {"no pattern search, no message", {"-Rnosuch", "main"}, "", 100},
  });
}

// The typed path must match the drive, PATH with its slashes turned to backslashes, and FNAME as
// stored. So D:/usr/src/x.c fails although PATH holds slashes, while SUB/X.C needs its slash.
TEST_F(RunaListsTest, FileContents) {
  expect_cases({
      {"definition table order, the definition's line", {"-DC:\\SRC\\MAIN.C"}, kMainContents,
       101},
      {"letter case does not matter; the first match only", {"-Dc:\\src\\main.c"},
       kMainContents, 101},
      {"another file", {"-DC:\\SRC\\LIB\\UTIL.C"}, kUtilContents, 101},
      {"forward slashes find nothing", {"-DC:/SRC/MAIN.C"}, "", 100},
      {"nor does a path without its drive", {"-D\\SRC\\MAIN.C"}, "", 100},
      {"nor leading blanks", {"-D C:\\SRC\\MAIN.C"}, "", 100},
      {"PATH stored with slashes", {"-DD:\\usr\\src\\x.c"}, "xfn\t8\n", 101},
      {"... is compared after fix_slashes", {"-DD:/usr/src/x.c"}, "", 100},
      {"a slash in FNAME stays", {"-DC:\\SRC\\SUB/X.C"}, "subfn\t9\n", 101},
      {"... and must be typed so", {"-DC:\\SRC\\SUB\\X.C"}, "", 100},
      {"user-defined entry by marker and FNAME", {"-Duser defined nameSTDIO.H"},
       "printf\t1\n", 101},
      {"... in any letter case", {"-DUSER DEFINED NAMEstdio.h"}, "printf\t1\n", 101},
      {"bit 0 clear with other bits set", {"-DC:\\SRC\\EMPTY.C"}, "", 100},
      {"a record without FNAME", {"-DC:\\SRC\\"}, "ghost\t3\n", 101},
      {"no such file", {"-DC:\\SRC\\NONE.C"}, "", 100},
      {"a pattern is not searched", {"-DC:\\SRC\\LIB\\UTIL.C", "nosuch"}, kUtilContents,
       101},
  });
}

// -R and -D share one value and the later one wins. In the last case -R therefore looks for a
// function named C:\SRC\MAIN.C and finds none.
TEST_F(RunaListsTest, ModeOrder) {
  expect_cases({
      {"-F before -R and -D", {"-Rmain", "-DC:\\SRC\\MAIN.C", "-F"}, kFileList, 101},
      {"-R before -D, with the later value", {"-DC:\\SRC\\MAIN.C", "-Rmain"}, kMainXref, 101},
      {"-D's value taken by -R", {"-Rmain", "-DC:\\SRC\\MAIN.C"}, "", 100},
  });
}

}  // namespace
