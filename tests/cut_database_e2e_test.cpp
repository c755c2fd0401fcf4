// Whole runs of both programs on a small valid database with one table cut
// short, at every length from nothing to its full size, in every mode: each
// run ends by itself with a normal status, and a table too short for its
// header and descriptors is refused with the open error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

struct Tool {
  const char* name;
  const char* bin;
  char kind;
};

const Tool kTools[] = {{"loka", LOKA_BIN, 'S'}, {"runa", RUNA_BIN, 'F'}};

const char* const kSlotNames[kSlotCount] = {"symbols", "definitions", "references", "files",
                                            "names"};

// The database: two items defined in one real source file, references to
// the first from both definitions. Small, since every length of every table
// is run in every mode.
void write_database(const Tool& tool, const std::string& dir, const std::string& source) {
  const std::vector<fixture::FileRow> files = {fixture::file_on_disk(source)};
  const std::vector<fixture::Reference> references = {{"E", 1, 1, 1, 3}, {"X", 2, 1, 1, 7}};
  if (tool.kind == 'S') {
    fixture::LokaDb db;
    db.symbols = {{"foo", 1, 1, 2}, {"food", 2, 1, 5}};
    db.definitions = {{1, 2}, {1, 5}};
    db.files = files;
    db.references = references;
    db.names = {{"struct foo"}, {"struct food"}};
    ASSERT_TRUE(db.write(dir + "/ZOV"));
  } else {
    fixture::RunaDb db;
    db.symbols = {{"foo", 1}, {"food", 2}};
    db.definitions = {{1, 1, 2}, {2, 1, 5}};
    db.files = files;
    db.references = references;
    db.names = {{"int"}, {"void"}};
    ASSERT_TRUE(db.write(dir + "/ZOV"));
  }
}

// Every mode; "@" stands for the real file's listing path, as -F prints it.
const std::vector<std::vector<std::string>> kModes = {
    {"foo"}, {"fo*"}, {"*"}, {"-a", "*"}, {"-B", "*"}, {"-b", "*"}, {"-Rfoo"}, {"-D@"}, {"-F"}};

// One run: its arguments and directory, and what it did.
struct ModeRun {
  std::vector<std::string> args;
  std::string dir;
  std::string tag;  // names its output files in dir
  ProgramResult result;
};

extern "C" char** environ;

// Runs them all, a few at a time, by posix_spawn (cheaper than forking the
// test many thousand times); outputs go to files in each run's directory.
// A run still going after 20 seconds is killed and marked timed out.
void run_all(const Tool& tool, std::vector<ModeRun>& runs) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "LOKAEDIT" && name != "RUNAEDIT" && name != "ZOVNEDIT" && name != "LOKABASE" &&
        name != "RUNABASE" && name != "ZOVNBASE") {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const size_t width = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
  struct Running {
    size_t index;
    std::chrono::steady_clock::time_point deadline;
  };
  std::map<pid_t, Running> running;
  size_t next = 0;
  auto finish = [&](pid_t pid, int wstatus, bool timed_out) {
    ModeRun& run = runs[running.at(pid).index];
    running.erase(pid);
    run.result.timed_out = timed_out;
    if (WIFEXITED(wstatus)) run.result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus) && !timed_out) run.result.signal = WTERMSIG(wstatus);
    run.result.out = read_file(run.dir + "/" + run.tag + ".out");
    run.result.err = read_file(run.dir + "/" + run.tag + ".err");
  };
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && running.size() < width) {
      ModeRun& run = runs[next];
      std::vector<std::string> args{tool.bin};
      args.insert(args.end(), run.args.begin(), run.args.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const std::string out = run.dir + "/" + run.tag + ".out";
      const std::string err = run.dir + "/" + run.tag + ".err";
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      posix_spawn_file_actions_addchdir_np(&actions, run.dir.c_str());
      pid_t pid = 0;
      const int failed = posix_spawn(&pid, tool.bin, &actions, nullptr, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&actions);
      ASSERT_EQ(failed, 0) << "cannot start " << tool.bin;
      running[pid] = {next, std::chrono::steady_clock::now() + std::chrono::seconds(20)};
      ++next;
    }
    int wstatus = 0;
    const pid_t pid = waitpid(-1, &wstatus, WNOHANG);
    if (pid > 0 && running.count(pid) != 0) {
      finish(pid, wstatus, false);
      continue;
    }
    if (pid < 0 && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = running.begin(); it != running.end();) {
      const pid_t late = (it++)->first;
      if (running.at(late).deadline < now) {
        kill(late, SIGKILL);
        waitpid(late, &wstatus, 0);
        finish(late, wstatus, true);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Each table's lengths are shared out among a few test cases (length modulo
// kParts), which the test runner can run side by side.
constexpr int kParts = 3;

using CutParam = std::tuple<int, int, int>;  // tool, table, part

class CutDatabase : public ::testing::TestWithParam<CutParam> {};

TEST_P(CutDatabase, EveryLengthEndsNormallyInEveryMode) {
  const Tool& tool = kTools[std::get<0>(GetParam())];
  const Slot slot = static_cast<Slot>(std::get<1>(GetParam()));
  const size_t part = static_cast<size_t>(std::get<2>(GetParam()));
  TempDir root;
  const std::string source = root.at("src/main.c");
  write_file(source, "struct foo { int x; };\n\nint foo(void) { return 0; }\n");

  // The whole database first: every mode finds something there.
  const std::string whole = root.at("whole");
  write_file(whole + "/.keep", "");
  write_database(tool, whole, source);
  std::vector<ModeRun> listing_run = {{{"-F"}, whole, "list", {}}};
  run_all(tool, listing_run);
  const ProgramResult& listing = listing_run[0].result;
  ASSERT_EQ(listing.status, 101) << describe(listing);
  const std::string listed = listing.out.substr(0, listing.out.find('\n'));

  std::vector<std::string> args_of_mode[std::size(kModes)];
  for (size_t m = 0; m < std::size(kModes); ++m) {
    for (std::string arg : kModes[m]) {
      if (arg == "-D@") arg = "-D" + listed;
      args_of_mode[m].push_back(arg);
    }
  }

  const std::string table_name = fixture::table_file("ZOV", tool.kind, slot);
  const std::string image = read_file(whole + "/" + table_name);
  ASSERT_FALSE(image.empty());
  const size_t field_count = (static_cast<unsigned char>(image[8]) +
                              256u * static_cast<unsigned char>(image[9]) - 33u) / 32u;
  const size_t descriptors_end = 32 + 32 * field_count;

  // One directory per length, each the whole database with the table cut.
  std::vector<ModeRun> runs;
  std::vector<size_t> length_of_run;
  for (size_t length = part; length <= image.size(); length += kParts) {
    const std::string dir = root.at("cut" + std::to_string(length));
    write_file(dir + "/.keep", "");
    write_database(tool, dir, source);
    write_file(dir + "/" + table_name, image.substr(0, length));
    for (size_t m = 0; m < std::size(kModes); ++m) {
      runs.push_back({args_of_mode[m], dir, "mode" + std::to_string(m), {}});
      length_of_run.push_back(length);
    }
  }
  run_all(tool, runs);

  const std::string open_error =
      "error: cannot open database file " + table_name + "\nerror opening database\n";
  size_t found_whole = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const ProgramResult& r = runs[i].result;
    const size_t length = length_of_run[i];
    const std::string what = std::string(tool.name) + " " + kSlotNames[static_cast<int>(slot)] +
                             " cut at " + std::to_string(length) + " of " +
                             std::to_string(image.size()) + ", args " + runs[i].args[0] +
                             (runs[i].args.size() > 1 ? " " + runs[i].args[1] : "");
    ASSERT_FALSE(r.timed_out) << what;
    ASSERT_EQ(r.signal, 0) << what << "\n" << describe(r);
    ASSERT_GE(r.status, 100) << what << "\n" << describe(r);
    ASSERT_LE(r.status, 102) << what << "\n" << describe(r);
    if (length < descriptors_end) {
      ASSERT_EQ(r.out, open_error) << what;
      ASSERT_EQ(r.status, 100) << what;
    } else {
      ASSERT_EQ(r.out.find("error opening database"), std::string::npos) << what << "\n"
                                                                         << describe(r);
    }
    ASSERT_EQ(r.err, "") << what;
    if (length == image.size() && r.status != 100) ++found_whole;
  }
  // Uncut, every mode found what it was asked for.
  if (image.size() % kParts == part) {
    EXPECT_EQ(found_whole, std::size(kModes));
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothToolsEachTable, CutDatabase,
    ::testing::Combine(::testing::Range(0, 2), ::testing::Range(0, kSlotCount),
                       ::testing::Range(0, kParts)),
    [](const ::testing::TestParamInfo<CutParam>& param_info) {
      return std::string(kTools[std::get<0>(param_info.param)].name) + "_" +
             kSlotNames[std::get<1>(param_info.param)] + "_part" +
             std::to_string(std::get<2>(param_info.param));
    });

}  // namespace
