// loka's batch and editor reports against real source files: which file
// record's recorded size and time a location carries, the exit status 102,
// and the editor dialogue driven through piped keys.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/loka_cases.h"
#include "support/temp_dir.h"

namespace {

using e2e::Browser;
using e2e::Case;
using e2e::expect_cases;

// Files on disk: SRC/MAIN.C and SRC/LIST.H; the location paths C:SRC\MAIN.C
// and C:SRC\LIST.H resolve to them from the run's directory.
//
// file records [1] MAIN.C and [2] LIST.H as on disk, [3] MAIN.C one byte
// short, [4] LIST.H two hours off, [5] GONE.C (no such file), [6] MAIN.C
// under "SRC/" and one byte short.
class LokaReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.at("SRC/MAIN.C"), "int main(void) { return 0; }\n");
    write_file(dir_.at("SRC/LIST.H"), "struct list { struct list *next; };\n");
    write_file(dir_.at("editor.sh"), "printf '[%s]' \"$@\"\necho\n");

    fixture::FileRow main_c{"MAIN.C", "SRC\\"};
    fixture::FileRow list_h{"LIST.H", "SRC\\"};
    ASSERT_TRUE(fixture::stamp_from_disk(main_c, dir_.at("SRC/MAIN.C")));
    ASSERT_TRUE(fixture::stamp_from_disk(list_h, dir_.at("SRC/LIST.H")));
    fixture::FileRow main_short = main_c;
    main_short.size -= 1;
    fixture::FileRow list_off = list_h;
    list_off.ftime += 7200;
    fixture::FileRow gone{"GONE.C", "SRC\\"};
    fixture::FileRow main_slash = main_short;
    main_slash.path = "SRC/";
    db_.files = {main_c, list_h, main_short, list_off, gone, main_slash};
  }

  // A symbol with a definition of its own: the definition's file and line,
  // then the symbol's file and line.
  void add(const char* name, int32_t def_file, int32_t def_line, int32_t file, int32_t line) {
    db_.definitions.push_back({def_file, def_line});
    const int32_t definition = static_cast<int32_t>(db_.definitions.size());
    db_.symbols.push_back({name, definition, file, line});
  }

  void write() { ASSERT_TRUE(db_.write(dir_.at("ZOV"))); }
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  fixture::LokaDb db_;
};

TEST_F(LokaReportTest, BatchModeChecksTheFileRecordTheLocationKept) {
  // Same path text and line: the definition's record is kept.
  add("same", 3, 10, 1, 10);
  add("same_ok", 1, 3, 3, 3);
  // Otherwise the symbol's own record.
  add("other_line", 3, 10, 1, 11);
  add("other_file", 1, 5, 4, 5);
  add("other_file_ok", 3, 5, 2, 5);
  // "SRC/" and "SRC\" differ as recorded, before the slashes are fixed.
  add("slash_only", 6, 10, 1, 10);
  add("gone", 5, 1, 5, 1);
  add("w1", 1, 1, 1, 1);
  add("w2", 4, 2, 4, 2);
  add("w3", 2, 3, 2, 3);
  write();
  expect_cases(Browser::loka, dir(), {}, {
      {"same place, the definition's record changed", {"-b", "same"},
       "C:SRC\\MAIN.C 10\n", 102},
      {"same place, the definition's record current", {"-b", "same_ok"},
       "C:SRC\\MAIN.C 3\n", 101},
      {"another line", {"-b", "other_line"}, "C:SRC\\MAIN.C 11\n", 101},
      {"another file, changed", {"-b", "other_file"}, "C:SRC\\LIST.H 5\n", 102},
      {"another file, current", {"-b", "other_file_ok"}, "C:SRC\\LIST.H 5\n", 101},
      {"paths that differ only in their slashes", {"-b", "slash_only"},
       "C:SRC\\MAIN.C 10\n", 101},
      {"a missing file counts as current", {"-b", "gone"}, "C:SRC\\GONE.C 1\n", 101},
      {"every match of a walk is reported and 102 stays",
       {"-b", "w*"},
       "C:SRC\\MAIN.C 1\nC:SRC\\LIST.H 2\nC:SRC\\LIST.H 3\n", 102},
      {"the batch form", {"-b%d %s", "w2"}, "2 C:SRC\\LIST.H\n", 102},
      {"the plain report checks nothing", {"same"}, "same: C:SRC\\MAIN.C(10)\n", 101},
  });
}

constexpr const char* kEditor = "sh editor.sh +%d %s";

std::string prompt(const std::string& name, char key) {
  return "'" + name + "' found - edit? (Y[es] N[o] Q[uit]) " + key + "\n";
}

std::string changed(const std::string& path, char key) {
  return "file '" + path + "' has changed, database may be not up-to-date - continue? " +
         "(Y[es] N[o] Q[uit]) " + key + "\n";
}

TEST_F(LokaReportTest, EditorModeAsksForEachMatch) {
  add("node", 1, 10, 1, 10);
  add("node", 2, 20, 2, 20);
  add("stale", 3, 10, 3, 10);
  add("twice", 3, 10, 3, 10);
  add("twice", 2, 20, 2, 20);
  add("gone", 5, 1, 5, 1);
  write();
  const std::string e = std::string("-E") + kEditor;
  const std::string main_c = "[+10][SRC/MAIN.C]\n";
  const std::string list_h = "[+20][SRC/LIST.H]\n";
  expect_cases(Browser::loka, dir(), {}, {
      {"yes runs the editor with the host path; an exact search ends",
       {"-e", e, "node"}, prompt("node", 'Y') + main_c, 101, "Y"},
      {"no offers the next record of the name",
       {"-e", e, "node"}, prompt("node", 'N') + prompt("node", 'Y') + list_h, 101, "NY"},
      {"no to both ends the walk",
       {"-e", e, "node"}, prompt("node", 'N') + prompt("node", 'N'), 101, "NN"},
      {"quit ends the run", {"-e", e, "node"}, prompt("node", 'Q'), 101, "QY"},
      {"end of input quits", {"-e", e, "node"}, prompt("node", 'Q'), 101, ""},
      {"lower case counts, other keys are swallowed",
       {"-e", e, "node"}, prompt("node", 'N') + prompt("node", 'Y') + list_h, 101, "x\nn7y"},
      {"a prefix walk goes on after an edit",
       {"-e", e, "n*"}, prompt("node", 'Y') + main_c + prompt("node", 'Y') + list_h, 101,
       "YY"},
      {"a changed file, continued",
       {"-e", e, "stale"}, prompt("stale", 'Y') + changed("C:SRC\\MAIN.C", 'Y') + main_c, 101,
       "YY"},
      {"a changed file, not continued",
       {"-e", e, "stale"}, prompt("stale", 'Y') + changed("C:SRC\\MAIN.C", 'N'), 101, "YN"},
      {"a changed file, quit",
       {"-e", e, "twice"}, prompt("twice", 'Y') + changed("C:SRC\\MAIN.C", 'Q'), 101, "YQY"},
      {"no at the changed-file question offers the next record",
       {"-e", e, "twice"},
       prompt("twice", 'Y') + changed("C:SRC\\MAIN.C", 'N') + prompt("twice", 'Y') + list_h,
       101, "YNY"},
      {"a missing file is named, then the editor runs",
       {"-e", e, "gone"},
       prompt("gone", 'Y') + "error, file 'C:SRC\\GONE.C' not found\n[+1][C:SRC\\GONE.C]\n",
       101, "Y"},
      {"the editor command from LOKAEDIT",
       {"-e", "node"}, prompt("node", 'Y') + main_c, 101, "Y", {{"LOKAEDIT", kEditor}}},
      {"-E wins over LOKAEDIT",
       {"-e", e, "node"}, prompt("node", 'Y') + main_c, 101, "Y",
       {{"LOKAEDIT", "echo wrong %s"}}},
      {"an empty editor command runs nothing and still ends an exact search",
       {"-e", "node"}, prompt("node", 'Y'), 101, "YY", {{"LOKAEDIT", ""}}},
      {"batch mode wins: no prompt", {"-b", "-e", e, "node"}, "C:SRC\\MAIN.C 10\n", 101, "Y"},
  });
}

}  // namespace
