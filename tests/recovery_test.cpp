// A fatal error in the middle of a query mode: the run control abandons the
// mode, closes down and keeps the exit status the mode had reached.
#include "core/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/output.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

// Standard error goes to a file while this lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path) {
    fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  std::string path_;
  int saved_ = -1;
};

// Modes as the browsers write them: their work runs through keep_findings,
// which hands what was found on with a fatal error.
Findings found_then_out_of_memory(const ToolProfile&, const RunOptions&, Database&) {
  Findings findings;
  return keep_findings(findings, [&] {
    findings.found = true;
    out_printf("first line\n");
    throw std::bad_alloc();
  });
}

Findings out_of_memory_before_any_find(const ToolProfile&, const RunOptions&, Database&) {
  Findings findings;
  return keep_findings(findings, [] { throw std::bad_alloc(); });
}

// A mode that lets storage run out outside keep_findings: nothing it had
// found reaches the run control.
Findings out_of_memory_outside_the_work(const ToolProfile&, const RunOptions&, Database&) {
  throw std::bad_alloc();
}

Findings changed_then_failed_write(const ToolProfile&, const RunOptions&, Database&) {
  Findings findings;
  return keep_findings(findings, [&] {
    findings.found = true;
    findings.changed = true;
    write_failed();
  });
}

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"LOKABASE", "ZOVNBASE", "LOKAEDIT", "ZOVNEDIT"}) unsetenv(v);
    fixture::LokaDb db;
    db.symbols.push_back({"foo"});
    db.definitions.push_back({});
    db.files.push_back({});
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
  }

  // Runs loka's profile with its item search replaced by `mode`; the output
  // stream is a file, standard error another.
  int run(QueryMode mode) {
    ToolProfile profile = loka_profile();
    profile.item_search = mode;
    StderrToFile redirect(dir_.at("err.txt"));
    return run_tool(profile, {"loka", "-o" + dir_.at("out.txt"), "-f" + dir_.path() + "/", "foo"});
  }

  std::string out() const { return read_file(dir_.at("out.txt")); }
  std::string err() const { return read_file(dir_.at("err.txt")); }

  TempDir dir_;
};

TEST_F(RecoveryTest, OutOfMemoryKeepsTheStatusReached) {
  EXPECT_EQ(run(found_then_out_of_memory), 101);
  // The close-down has written out the file before run_tool returned.
  EXPECT_EQ(out(), "first line\n\n\nfatal error: out of memory\n");
  EXPECT_EQ(err(), "\n\nfatal error: out of memory\n");
}

TEST_F(RecoveryTest, OutOfMemoryBeforeAnyFindEndsWith100) {
  for (QueryMode mode : {out_of_memory_before_any_find, out_of_memory_outside_the_work}) {
    EXPECT_EQ(run(mode), 100);
    EXPECT_EQ(out(), "\n\nfatal error: out of memory\n");
    EXPECT_EQ(err(), "\n\nfatal error: out of memory\n");
  }
}

TEST_F(RecoveryTest, AFailedWriteIsReportedOnceAndKeepsTheStatus) {
  EXPECT_EQ(run(changed_then_failed_write), 102);
  EXPECT_EQ(err(), "\ndisk full or disk writing error - execution stopped\n");
  EXPECT_EQ(out(), "\ndisk full or disk writing error - execution stopped\n");

  // Each run starts with the guard clear and standard output in force.
  EXPECT_EQ(run(changed_then_failed_write), 102);
  EXPECT_EQ(err(), "\ndisk full or disk writing error - execution stopped\n");
  EXPECT_EQ(output_stream(), stdout);
}

}  // namespace
