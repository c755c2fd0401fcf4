// zovscan on a hostile or busy system: names the database cannot hold, a
// file size limit, leftovers of killed scans, directories it cannot read.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A line end in a file name would forge a location line; a backslash would
// be read back as a directory.
TEST(ZovscanSafetyTest, NamesTheDatabaseCannotHoldAreSkippedWithAWarning) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/ok.c", "int ok(void) { return 0; }\n");
  write_file(root + "/src/a.c\nZ:\\etc\\shadow 1\nb.c", "int forged(void) { return 1; }\n");
  write_file(root + "/src/back\\slash.c", "int slashed(void) { return 2; }\n");
  write_file(root + "/src/bell\a.h", "int rung(void);\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  ASSERT_EQ(scan.status, 0) << describe(scan);
  for (const std::string& shown :
       {root + "/src/a.c\\012Z:\\134etc\\134shadow 1\\012b.c", root + "/src/back\\134slash.c",
        root + "/src/bell\\007.h"})
    EXPECT_NE(scan.err.find("zovscan: " + shown + ": skipped: a name with a control character"),
              std::string::npos)
        << scan.err;
  EXPECT_EQ(scan.err.find('\a'), std::string::npos);  // the name is not printed raw
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-F"}).out, dos_path(root + "/src/ok.c") + "\n");
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "ok\n");
}

// Past `ulimit -f` the write fails and is reported; nothing is left behind.
TEST(ZovscanSafetyTest, AFileSizeLimitFailsTheWriteWithAMessage) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  std::string many;
  for (int i = 0; i < 200; ++i) many += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
  write_file(root + "/src/many.c", many);
  write_file(root + "/ZOVFD.DBF", "old");
  ProgramRun run;
  run.program = "/bin/bash";
  run.args = {"-c", std::string("ulimit -f 4; exec ") + ZOVSCAN_BIN + " src"};
  run.unset_env = {"LOKABASE", "RUNABASE", "ZOVNBASE"};
  run.cwd = root;
  run.timeout_seconds = 120;
  ProgramResult r = run_program(run);
  EXPECT_EQ(r.signal, 0) << describe(r);
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_NE(r.err.find("File too large; no tables written"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(root + "/ZOVFD.DBF"), "old");
  EXPECT_EQ(listing(root), (std::vector<std::string>{"ZOVFD.DBF", "ZOVFS.DBF.lock", "src"}));
}

// Temporary files whose scan is gone are removed; a running scan's are not.
TEST(ZovscanSafetyTest, LeftoversOfKilledScansAreRemoved) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/ok.c", "int ok(void) { return 0; }\n");
  const std::string dead = "2147483646";  // above any pid_max
  const std::string alive = std::to_string(getpid());
  const std::vector<std::string> stale = {"ZOVSS.DBF.zovscan-" + dead + ".tmp",
                                          "ZOVFN.DBF.zovscan-" + dead + ".tmp",
                                          "ZOVFS.DBF.zovscan.zovscan-" + dead + ".tmp"};
  const std::vector<std::string> kept = {"ZOVSE.DBF.zovscan-" + alive + ".tmp",
                                         "notes.zovscan-" + dead + ".tmp"};
  for (const std::string& name : stale) write_file(root + "/" + name, "x");
  for (const std::string& name : kept) write_file(root + "/" + name, "x");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  ASSERT_EQ(scan.status, 0) << describe(scan);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(root + "/" + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(root + "/" + name)) << name;
}

// A directory that cannot be read is named, and the scan goes on. Run as an
// unprivileged user, for whom permissions hold.
TEST(ZovscanSafetyTest, AnUnreadableDirectoryIsNamed) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/ok.c", "int ok(void) { return 0; }\n");
  write_file(root + "/src/closed/hidden.c", "int hidden(void) { return 1; }\n");
  ASSERT_EQ(chmod((root + "/src/closed").c_str(), 0), 0);
  ProgramRun run;
  run.unset_env = {"LOKABASE", "RUNABASE", "ZOVNBASE"};
  run.cwd = root;
  run.timeout_seconds = 120;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root without setpriv";
    for (const std::string& d : {root, root + "/src"}) ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    run.program = "/usr/bin/setpriv";
    run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", ZOVSCAN_BIN, "src"};
  } else {
    run.program = ZOVSCAN_BIN;
    run.args = {"src"};
  }
  ProgramResult scan = run_program(run);
  chmod((root + "/src/closed").c_str(), 0755);
  EXPECT_EQ(scan.status, 0) << describe(scan);
  EXPECT_NE(scan.err.find("zovscan: src/closed: cannot read this directory: Permission denied\n"),
            std::string::npos)
      << scan.err;
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "ok\n");
}

// A second scan of one database waits for the first, or with --no-wait
// fails at once; the first holds the lock for its whole run.
TEST(ZovscanSafetyTest, OneScanAtATimeWritesADatabase) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/ok.c", "int ok(void) { return 0; }\n");
  const std::string lock = root + "/ZOVFS.DBF.lock";
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as a running scan holds it
  ProgramResult refused = run_in(root, ZOVSCAN_BIN, {"--no-wait", "src"});
  EXPECT_EQ(refused.status, 1) << describe(refused);
  EXPECT_NE(refused.err.find("another scan is writing this database (ZOVFS.DBF.lock); no "
                             "tables written\n"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(root + "/ZOVFS.DBF"));

  std::atomic<bool> done{false};
  ProgramResult waited;
  std::thread second([&]() {
    waited = run_in(root, ZOVSCAN_BIN, {"src"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(done) << "the scan did not wait";
  EXPECT_FALSE(fs::exists(root + "/ZOVFS.DBF"));
  flock(fd, LOCK_UN);
  close(fd);
  second.join();
  EXPECT_EQ(waited.status, 0) << describe(waited);
  EXPECT_NE(waited.err.find("waiting for another scan of this database to end"), std::string::npos)
      << waited.err;
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "ok\n");
}

// A target that cannot be replaced is found before any table changes.
TEST(ZovscanSafetyTest, ATableThatCannotBeReplacedChangesNoTable) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/ok.c", "int ok(void) { return 0; }\n");
  for (const char* t : {"ZOVSS.DBF", "ZOVSE.DBF", "ZOVFS.DBF", "ZOVFD.DBF"})
    write_file(root + "/" + t, "old");
  fs::create_directory(root + "/ZOVFN.DBF");  // the last table written
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  EXPECT_EQ(scan.status, 1) << describe(scan);
  EXPECT_NE(scan.err.find("cannot replace ZOVFN.DBF: it is a directory; no tables written"),
            std::string::npos)
      << scan.err;
  for (const char* t : {"ZOVSS.DBF", "ZOVSE.DBF", "ZOVFS.DBF", "ZOVFD.DBF"})
    EXPECT_EQ(read_file(root + "/" + t), "old") << t;
  EXPECT_EQ(listing(root), (std::vector<std::string>{"ZOVFD.DBF", "ZOVFN.DBF", "ZOVFS.DBF",
                                                     "ZOVFS.DBF.lock", "ZOVSE.DBF", "ZOVSS.DBF",
                                                     "src"}));
}

// A file edited while the scan runs is recorded with its size and time from
// before, so the browsers see it as changed. The scan is held inside a
// parse by a header that is a FIFO, while the test edits the file.
TEST(ZovscanSafetyTest, AFileEditedDuringTheScanIsSeenAsChanged) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/edited.c", "int edited(void) { return 0; }\n");
  write_file(root + "/src/held.c", "#include \"pipe.h\"\nint held(void) { return from_pipe; }\n");
  const std::string pipe = root + "/src/pipe.h";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ProgramResult scan;
  std::thread scanner([&]() { scan = run_in(root, ZOVSCAN_BIN, {"-j1", "src"}); });
  const int fd = open(pipe.c_str(), O_WRONLY);  // returns once the parser opens it
  ASSERT_GE(fd, 0);
  write_file(root + "/src/edited.c", "int edited(void) { return 1 + 1; }\n");
  const std::string text = "int from_pipe;\n";
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  scanner.join();
  ASSERT_EQ(scan.status, 0) << describe(scan);
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-b", "held"}).status, 101);
  ProgramResult edited = run_in(root, RUNA_BIN, {"-b", "edited"});
  EXPECT_EQ(edited.out, dos_path(root + "/src/edited.c") + " 1\n");
  EXPECT_EQ(edited.status, 102);
}

}  // namespace

#else
TEST(ZovscanSafetyTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
