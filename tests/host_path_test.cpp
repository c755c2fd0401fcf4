#include "platform/host_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_status.h"
#include "support/handoff_fixture.h"

namespace {

// A tree with mixed-case names, a file whose name is a whole old-style path,
// and two names that differ in case only.
class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.at("Src/Main.c"), "");
    write_file(dir_.at("src2/sub dir/it's.h"), "");
    write_file(dir_.at("C:\\SRC\\MAIN.C"), "");
    write_file(dir_.at("twin/Name.c"), "");
    write_file(dir_.at("twin/nAME.c"), "");
    write_file(dir_.at("exact/FILE.C"), "");
    write_file(dir_.at("exact/file.c"), "");
    ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_cwd_), 0); }

  TempDir dir_;
  char saved_cwd_[4096];
};

TEST_F(HostPathTest, ResolvesRelativePaths) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"Src/Main.c", "Src/Main.c"},              // exists as it stands
      {"C:\\SRC\\MAIN.C", "C:\\SRC\\MAIN.C"},    // a file literally named so wins
      {"C:SRC\\MAIN.C", "Src/Main.c"},           // drive dropped, case matched
      {":SRC\\MAIN.C", "Src/Main.c"},            // blank drive field
      {"SRC\\MAIN.C", "Src/Main.c"},
      {"src/main.C", "Src/Main.c"},
      {"SRC\\\\MAIN.C", "Src/Main.c"},           // doubled separator
      {".\\SRC\\..\\SRC\\MAIN.C", "./Src/../Src/Main.c"},
      {"D:SRC2\\SUB DIR\\IT'S.H", "src2/sub dir/it's.h"},
      {"C:SRC\\", "Src/"},                       // a directory
      {"EXACT\\file.c", "exact/file.c"},         // exact component preferred
      {"EXACT\\FILE.C", "exact/FILE.C"},
      {"TWIN\\NAME.C", "twin/Name.c"},           // two loose matches: the smallest name
      {"C:SRC\\MISSING.C", "C:SRC\\MISSING.C"},  // no match: as it stands
      {"C:NOWHERE\\MAIN.C", "C:NOWHERE\\MAIN.C"},
      {"SRC\\*.C", "SRC\\*.C"},                  // no wildcards
      {"SRC\\MAIN.?", "SRC\\MAIN.?"},
      {"C:", "C:"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_host_path(c.path), c.expected) << "path " << c.path;
  }
}

// The status lookup takes shortcuts where the path allows; it must answer
// as the plain resolution does, for every form of path.
TEST_F(HostPathTest, StatusLookupsGiveThePlainResolutionsStatus) {
  // Every file a different size, so that a wrong file shows.
  write_file(dir_.at("twin/Name.c"), "1");
  write_file(dir_.at("twin/nAME.c"), "12");
  write_file(dir_.at("exact/FILE.C"), "123");
  write_file(dir_.at("exact/file.c"), "1234");
  write_file(dir_.at("Src/Main.c"), "12345");
  write_file(dir_.at("C:\\SRC\\MAIN.C"), "123456");
  write_file(dir_.at("Src/Lib/Tree.h"), "twelve bytes");
  write_file(dir_.at("Src/lower.c"), "1234567");
  ASSERT_EQ(symlink("nowhere", dir_.at("Src/Dangling.c").c_str()), 0);
  std::string absolute = dir_.path() + "/SRC/LIB/TREE.H";
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  const std::vector<std::string> paths = {
      "Src/Main.c",           "C:\\SRC\\MAIN.C",     "C:SRC\\MAIN.C",
      ":SRC\\MAIN.C",         "src/main.C",          "SRC\\\\MAIN.C",
      ".\\SRC\\..\\SRC\\MAIN.C", "D:SRC2\\SUB DIR\\IT'S.H", "C:SRC\\",
      "EXACT\\file.c",        "EXACT\\FILE.C",       "TWIN\\NAME.C",
      "C:SRC\\MISSING.C",     "C:NOWHERE\\MAIN.C",   "SRC\\*.C",
      "C:",                   "",                    "C:SRC\\LIB\\TREE.H",
      "C:SRC\\LOWER.C",       "C:SRC\\DANGLING.C",   "C:SRC\\.",
      "C:SRC\\LIB\\..",       absolute,              "C:" + absolute,
      dir_.path() + "/src/lib/tree.h", "SRC",           "NOWHERE",
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : paths) {
      SCOPED_TRACE("path '" + path + "', round " + std::to_string(round));
      FileStatus expected;
      const bool exists = file_status(resolve_host_path(path), expected);
      FileStatus kept;
      ASSERT_EQ(host_file_status(path, kept), exists);
      if (exists) {
        EXPECT_EQ(kept.size, expected.size);
        EXPECT_EQ(kept.mtime, expected.mtime);
      }
    }
  }
}

TEST_F(HostPathTest, ResolvesAbsolutePaths) {
  std::string old_style = dir_.path() + "/SRC/MAIN.C";
  for (char& c : old_style) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(resolve_host_path(old_style), dir_.path() + "/Src/Main.c");
  EXPECT_EQ(resolve_host_path("C:" + old_style), dir_.path() + "/Src/Main.c");
  EXPECT_EQ(resolve_host_path(dir_.path() + "/src/missing"), dir_.path() + "/src/missing");
}

}  // namespace
