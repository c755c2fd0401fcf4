// The output stream as a user meets it: -o and its failures, and a disk
// that fills up under a long list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const char kDiskFull[] = "\ndisk full or disk writing error - execution stopped\n";

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A type database in its own directory with `files` source files, and runs
// of the type browser there.
class OutputTest : public ::testing::Test {
 protected:
  void write_database(int files) {
    fixture::LokaDb db;
    for (int i = 1; i <= files; ++i) {
      fixture::FileRow row;
      row.fname = "F" + std::to_string(i) + ".C";
      row.path = "\\SRC\\";
      db.files.push_back(row);
    }
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
    list_.clear();
    for (int i = 1; i <= files; ++i) list_ += "C:\\SRC\\F" + std::to_string(i) + ".C\n";
  }

  ProgramResult run(const std::vector<std::string>& args,
                    const std::optional<std::string>& stdout_path = std::nullopt) {
    ProgramRun r;
    r.program = LOKA_BIN;
    r.args = args;
    r.unset_env = {"LOKABASE", "ZOVNBASE"};
    r.cwd = dir_.path();
    r.stdout_path = stdout_path;
    return run_program(r);
  }

  TempDir dir_;
  std::string list_;  // what -F prints for the database
};

TEST_F(OutputTest, DashOWritesTheResultsToTheFile) {
  write_database(3);
  const ProgramResult r = run({"-ores.txt", "-F"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir_.at("res.txt")), list_);
  EXPECT_EQ(r.status, 101);
}

TEST_F(OutputTest, DashOAloneUsesTheDefaultNameAndEmptiesAnOldFile) {
  write_database(3);
  write_file(dir_.at("LOKA.OUT"), std::string(10000, 'x'));
  const ProgramResult r = run({"-o", "-F"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir_.at("LOKA.OUT")), list_);
  EXPECT_EQ(r.status, 101);
}

TEST_F(OutputTest, MessagesGoToTheOutputFile) {
  // No database here: the messages of the run land in the file.
  const ProgramResult r = run({"-ores.txt", "foo"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir_.at("res.txt")),
            "error: cannot open database file ZOVSS.DBF\nerror opening database\n");
  EXPECT_EQ(r.status, 100);

  const ProgramResult none = run({"-ores2.txt", "-a"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(read_file(dir_.at("res2.txt")), "no search pattern specified\n");
  EXPECT_EQ(none.status, 0);
}

TEST_F(OutputTest, AFileThatCannotBeOpenedLeavesStandardOutput) {
  write_database(3);
  mkdir(dir_.at("adir").c_str(), 0755);
  const std::vector<std::string> names = {dir_.at("missing/res.txt"), dir_.at("adir")};
  for (const std::string& name : names) {
    const ProgramResult r = run({"-o" + name, "-F"});
    EXPECT_EQ(r.out, "error - cannot open file '" + name + "'\n" + list_) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.status, 101) << name;
  }
}

TEST_F(OutputTest, OnlyTheFirstFileThatOpensIsUsed) {
  write_database(3);
  write_file(dir_.at("second.txt"), "keep me\n");
  const ProgramResult r = run({"-ofirst.txt", "-osecond.txt", "-othird.txt", "-o", "-F"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir_.at("first.txt")), list_);
  EXPECT_EQ(read_file(dir_.at("second.txt")), "keep me\n");  // not even emptied
  EXPECT_FALSE(exists(dir_.at("third.txt")));
  EXPECT_FALSE(exists(dir_.at("LOKA.OUT")));
  EXPECT_EQ(r.status, 101);
}

TEST_F(OutputTest, AFailedFileIsFollowedByOneThatWorks) {
  write_database(3);
  const std::string bad = dir_.at("missing/a.txt");
  const ProgramResult r = run({"-o" + bad, "-ob.txt", "-F"});
  EXPECT_EQ(r.out, "error - cannot open file '" + bad + "'\n");
  EXPECT_EQ(read_file(dir_.at("b.txt")), list_);
  EXPECT_EQ(r.status, 101);

  // Two failures, each reported, then the default file.
  const std::string worse = dir_.at("missing/c.txt");
  const ProgramResult twice = run({"-o" + bad, "-o" + worse, "-o", "-F"});
  EXPECT_EQ(twice.out, "error - cannot open file '" + bad + "'\n" +
                           "error - cannot open file '" + worse + "'\n");
  EXPECT_EQ(read_file(dir_.at("LOKA.OUT")), list_);
  EXPECT_EQ(twice.status, 101);
}

// The list is far longer than a stream buffer, so a write during the list
// fails and is noticed there.
constexpr int kLongList = 3000;

TEST_F(OutputTest, AFullDiskStopsTheRunOnce) {
  write_database(kLongList);
  ASSERT_GT(list_.size(), 32768u);

  const ProgramResult to_file = run({"-o/dev/full", "-F"});
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, kDiskFull);
  EXPECT_EQ(to_file.status, 101);  // the list had started

  const ProgramResult to_stdout = run({"-F"}, "/dev/full");
  EXPECT_EQ(to_stdout.err, kDiskFull);
  EXPECT_EQ(to_stdout.status, 101);
}

// A batch list that fills the disk: a changed file reported before the
// failure still gives 102, also when it is one of many files whose statuses
// are looked up while the list goes on.
TEST_F(OutputTest, AFullDiskKeepsTheChangedStatusOfTheLocationsReportedSoFar) {
  write_file(dir_.at("changed.c"), "int x;\n");
  for (int changed_at : {0, 5, 100}) {
    SCOPED_TRACE("changed file at match " + std::to_string(changed_at));
    fixture::LokaDb db;
    // Files 1 to 120 are missing, file 121 is on disk with another size.
    for (int i = 1; i <= 120; ++i) {
      fixture::FileRow row;
      row.fname = "F" + std::to_string(i) + ".C";
      db.files.push_back(row);
    }
    fixture::FileRow changed = fixture::file_on_disk(dir_.at("changed.c"));
    changed.size += 1;
    db.files.push_back(changed);
    for (int i = 1; i <= kLongList; ++i) {
      const int file = i == changed_at ? 121 : 1 + (i - 1) % 120;
      db.definitions.push_back({file, i});
      db.symbols.push_back({"s" + std::to_string(i), i, file, i});
    }
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
    const ProgramResult r = run({"-b", "s*"}, "/dev/full");
    EXPECT_EQ(r.err, kDiskFull);
    EXPECT_EQ(r.status, changed_at == 0 ? 101 : 102);
  }
}

// Output that fits the stream buffer is written only at the close-down; its
// failure is reported like any other, and the status stays what was reached.
TEST_F(OutputTest, AFailureAtTheLastWriteOutIsReported) {
  write_database(2);
  struct Case {
    std::vector<std::string> args;
    bool to_stdout;  // else through -o
    int status;
    bool wrote;      // there was output to fail
  };
  const std::vector<Case> cases = {
      {{"-F"}, true, 101, true},
      {{"-o/dev/full", "-F"}, false, 101, true},
      {{"-a"}, true, 0, true},
      {{"-o/dev/full", "-a"}, false, 0, true},
      {{}, true, 0, true},
      {{"-o/dev/full", "-h"}, false, 0, true},
      {{"nothing"}, true, 100, true},
      {{"-b", "nothing"}, true, 100, false},
  };
  for (const Case& c : cases) {
    const ProgramResult r =
        c.to_stdout ? run(c.args, "/dev/full") : run(c.args);
    EXPECT_EQ(r.err, c.wrote ? kDiskFull : "") << describe(r);
    EXPECT_EQ(r.out, "") << describe(r);
    EXPECT_EQ(r.status, c.status) << describe(r);
  }
}

}  // namespace
