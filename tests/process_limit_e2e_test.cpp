// A run under a process limit, where no thread can be started: the same
// lines and exit status must come out as without the limit. A batch search
// that reports hundreds of files judges them on several threads where it
// can; the lists and the dialogue must not depend on threads either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// 45,000 symbols (4.9 MB) in 450 files, a changed one among them, and
// 200,000 references (4.4 MB).
fixture::LokaDb big_db(const std::string& changed_file) {
  fixture::LokaDb db;
  for (int i = 1; i <= 450; ++i) {
    fixture::FileRow row;
    row.fname = "F" + std::to_string(i) + ".C";
    db.files.push_back(row);
  }
  fixture::FileRow changed = fixture::file_on_disk(changed_file);
  changed.size += 1;
  db.files.push_back(changed);
  for (int i = 1; i <= 45000; ++i) {
    const int file = i == 44000 ? 451 : 1 + (i - 1) / 100;
    db.definitions.push_back({file, i % 9000 + 1});
    db.symbols.push_back({"s" + std::to_string(i), i, file, i % 9000 + 1});
  }
  for (int i = 0; i < 200000; ++i) {
    fixture::Reference r;
    r.id_s = 1 + (i * 7) % 3000;
    r.id_d = 1 + (i * 13) % 3000;
    r.line = 1 + i % 9000;
    db.references.push_back(r);
  }
  return db;
}

TEST(ProcessLimitRun, BatchSearchesAndListsGiveTheSameLines) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  write_file(dir.at("changed.c"), "int x;\n");
  ASSERT_TRUE(big_db(dir.at("changed.c")).write(dir.at("ZOV")));
  const std::string copy = dir.at("loka");
  std::filesystem::copy_file(LOKA_BIN, copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

  // The first reports the changed file.
  const std::vector<std::vector<std::string>> queries = {
      {"-b", "s*"}, {"-Rs7"}, {"-b", "*99"}, {"-a", "s1*"}, {"s44*"}};
  for (const std::vector<std::string>& args : queries) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ProgramRun free_run;
    free_run.program = copy;
    free_run.args = args;
    free_run.unset_env = {"LOKABASE", "ZOVNBASE", "LOKAEDIT"};
    free_run.cwd = dir.path();
    const ProgramResult expected = run_program(free_run);
    ASSERT_EQ(expected.status, args == queries.front() ? 102 : 101) << describe(expected);

    // One process for the user and no more: no thread can start.
    ProgramRun limited = free_run;
    limited.program = "setpriv";
    limited.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "prlimit",
                    "--nproc=1", copy};
    limited.args.insert(limited.args.end(), free_run.args.begin(), free_run.args.end());
    // The leak check of a sanitized build needs a thread of its own at exit.
    limited.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const ProgramResult r = run_program(limited);
    if (r.status == 126 || r.status == 127 || r.err.find("prlimit") != std::string::npos) {
      GTEST_SKIP() << "cannot limit the processes of another user: " << describe(r);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, expected.status) << describe(r);
    EXPECT_EQ(r.out, expected.out);
  }
}

}  // namespace
