#include "handoff/currency.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_status.h"
#include "support/handoff_fixture.h"

namespace {

TEST(TmToSecondsTest, GivesTheStoredCount) {
  struct Case {
    int32_t s, m, h, d, y;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 70, 0},                        // 1970-01-01 00:00:00
      {0, 0, 0, 0, 73, 94608000},                 // 1973-01-01
      {45, 30, 12, 165, 95, 802701045},           // 1995-06-15 12:30:45, 6 days short
      {45, 30, 12, 166, 96, 834841845},           // 1996-06-15 12:30:45, exact
      {0, 0, 0, 60, 100, 951264000},              // 2000-03-01, no leap days at all
      {0, 0, 8, 59, 124, 1709193600},             // 2024-02-29 08:00:00
      {59, 59, 23, 364, 137, 2144447999},         // the end of 2037
      {7, 14, 3, 35, 138, INT32_MAX},             // 2038-02-05 03:14:07
      {8, 14, 3, 35, 138, INT32_MIN},             // one second later it wraps
      {59, 59, 23, 364, 138, -2118983297},        // the end of 2038
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tm_to_seconds(c.s, c.m, c.h, c.d, c.y), c.expected)
        << "y " << c.y << " d " << c.d << " " << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST(TmToSecondsTest, FallsBackAfterALeapYear) {
  // Last second of 1996 (day 365) and first of 1997: the count drops by the
  // leap days it had added.
  const int32_t end_1996 = tm_to_seconds(59, 59, 23, 365, 96);
  const int32_t start_1997 = tm_to_seconds(0, 0, 0, 0, 97);
  EXPECT_EQ(end_1996, 852076799);
  EXPECT_EQ(start_1997 - end_1996, 1 - 7 * 86400);
}

// 1995-06-15 12:30:45 UTC, whose count is 802701045.
constexpr time_t kMtime = 803219445;
constexpr int32_t kCount = 802701045;
constexpr int32_t kSize = 1234;

class SourceChangedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.at("Src/Main.c");
    write_file(file_, std::string(kSize, 'x'));
    handoff_set_mtime(file_, kMtime);
  }

  TempDir dir_;
  std::string file_;
};

TEST_F(SourceChangedTest, ComparesTimeWithinFiveSecondsOrAnHourOff) {
  struct Case {
    int32_t ftime_offset;
    bool changed;
  };
  const Case cases[] = {
      {0, false},     {5, false},     {-5, false},    {6, true},      {-6, true},
      {3600, false},  {-3600, false}, {-3603, false}, {3605, false},  {-3605, false},
      {3606, true},   {-3606, true},  {3594, true},   {-3594, true},  {3595, false},
      {7200, true},   {-7200, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source_changed(file_, kCount + c.ftime_offset, kSize), c.changed)
        << "FTIME offset " << c.ftime_offset;
  }
}

TEST_F(SourceChangedTest, DoesNotDependOnTheTimeZone) {
  // Five and a half hours off: neither the exact nor the hour-shifted match
  // would hold if the local zone crept into the breakdown.
  const char* saved = std::getenv("TZ");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TZ", "IST-5:30", 1);
  tzset();
  const bool changed = source_changed(file_, kCount, kSize);
  if (saved != nullptr) {
    setenv("TZ", saved_value.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_FALSE(changed);
}

TEST_F(SourceChangedTest, ComparesSizeExactly) {
  EXPECT_TRUE(source_changed(file_, kCount, kSize + 1));
  EXPECT_TRUE(source_changed(file_, kCount, kSize - 1));
}

TEST_F(SourceChangedTest, TrueSecondsSince1970ShowAsChanged) {
  EXPECT_TRUE(source_changed(file_, static_cast<int32_t>(kMtime), kSize));
}

TEST_F(SourceChangedTest, ResolvesTheHostPath) {
  const std::string old_style = "C:" + dir_.path() + "\\SRC\\MAIN.C";
  EXPECT_TRUE(source_changed(old_style, kCount + 6, kSize));
  EXPECT_FALSE(source_changed(old_style, kCount, kSize));
}

TEST_F(SourceChangedTest, UnexaminablePathsCountAsUnchanged) {
  // Wrong size and time, so only a failed lookup can answer "unchanged".
  EXPECT_FALSE(source_changed(dir_.at("Src/Other.c"), 0, 1));
  EXPECT_FALSE(source_changed(dir_.at("Src/*.c"), 0, 1));
  EXPECT_FALSE(source_changed(dir_.at("Src/Main.?"), 0, 1));
  EXPECT_FALSE(source_changed("", 0, 1));
}

TEST_F(SourceChangedTest, ComparesAcrossTheWrap) {
  // 2038-02-05 03:14:08 UTC counts as INT32_MIN; an hour earlier is near INT32_MAX.
  const time_t wrap = 2148952448;
  handoff_set_mtime(file_, wrap);
  EXPECT_FALSE(source_changed(file_, INT32_MIN, kSize));
  EXPECT_FALSE(source_changed(file_, INT32_MAX - 4, kSize));     // T - 5
  EXPECT_TRUE(source_changed(file_, INT32_MAX - 5, kSize));      // T - 6
  EXPECT_FALSE(source_changed(file_, INT32_MAX - 3599, kSize));  // T - 3600
  EXPECT_FALSE(source_changed(file_, INT32_MIN + 3605, kSize));  // T + 3605
}

// The checks of a batch run: each noted file record is judged once, when
// the answer is asked for, by the values it was first noted with.
TEST_F(SourceChangedTest, BatchChecksJudgeTheNotedRecordsOnly) {
  const std::string old_style = "C:" + dir_.path() + "\\SRC\\MAIN.C";
  const std::string missing = dir_.at("Src/Other.c");
  struct Note {
    uint32_t record;
    const std::string& path;
    int32_t ftime;
    int32_t size;
  };
  struct Case {
    const char* what;
    std::vector<Note> notes;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"nothing noted", {}, false},
      {"matching", {{1, old_style, kCount, kSize}, {2, old_style, kCount + 3600, kSize}}, false},
      {"a later record off in time",
       {{1, old_style, kCount, kSize}, {9, old_style, kCount + 6, kSize}}, true},
      {"a later record off in size",
       {{3, old_style, kCount, kSize}, {1, old_style, kCount, kSize + 1}}, true},
      {"missing", {{1, missing, 0, 1}, {2, missing, 0, 1}}, false},
      {"a record noted again keeps its first values",
       {{4, old_style, kCount, kSize}, {4, old_style, kCount, kSize + 1}}, false},
      {"... also when they are off",
       {{4, old_style, kCount, kSize + 1}, {4, old_style, kCount, kSize}}, true},
  };
  for (const Case& c : cases) {
    SourceChecks checks;
    for (const Note& n : c.notes) checks.note(n.record, n.path, n.ftime, n.size);
    EXPECT_EQ(checks.any_changed(), c.changed) << c.what;
  }
}

TEST_F(SourceChangedTest, BatchChecksLookAtTheFileWhenAsked) {
  SourceChecks checks;
  checks.note(1, file_, kCount, kSize);
  EXPECT_FALSE(checks.any_changed());
  handoff_set_mtime(file_, kMtime + 60);
  EXPECT_TRUE(checks.any_changed());
}

// Hundreds of files, in the directories of a project, written with the
// same time and size; one noted with another size, in many places.
class ManyFilesTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 900;

  void SetUp() override {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i) {
      const std::string host =
          dir_.at("d" + std::to_string(i % 30) + "/F" + std::to_string(i) + ".c");
      write_file(host, "abc");
      handoff_set_mtime(host, kMtime);
      paths_.push_back("C:" + dir_.path() + "\\D" + std::to_string(i % 30) + "\\f" +
                       std::to_string(i) + ".C");
    }
    paths_.push_back(dir_.at("nowhere.c"));
  }

  // Empty when every answer is right, else what went wrong.
  std::string check_all() const {
    std::string wrong;
    for (int changed : {-1, 0, 70, 450, kFiles - 1}) {
      SourceChecks checks;
      // Sparse record numbers, each noted twice: the first notes count.
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kFiles; ++i) {
          const bool off = i == changed && round == 0;
          checks.note(static_cast<uint32_t>(7 * i + 1), paths_[static_cast<size_t>(i)], kCount,
                      off ? 4 : 3);
        }
      }
      checks.note(7 * kFiles + 1, paths_.back(), kCount, 3);  // no such file
      for (int ask = 0; ask < 2; ++ask) {
        if (checks.any_changed() != (changed >= 0)) {
          wrong += "changed file " + std::to_string(changed) + " ask " + std::to_string(ask) + "\n";
        }
      }
    }
    return wrong;
  }

  TempDir dir_;
  std::vector<std::string> paths_;
};

TEST_F(ManyFilesTest, FindTheOneChangedFileAmongHundreds) { EXPECT_EQ(check_all(), ""); }

// Where no thread can be started (a process limit), the checks give the
// same answers on the run's own thread. Root ignores the limit, so the
// checks run in a child that has given up root.
TEST_F(ManyFilesTest, WithoutThreadsTheAnswersAreTheSame) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the checks as another user";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none = {0, 0};
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 ||
        setrlimit(RLIMIT_NPROC, &none) != 0) {
      _exit(10);
    }
    try {
      std::thread probe([] {});
      probe.join();
      _exit(11);
    } catch (const std::system_error&) {
    }
    _exit(check_all().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == 10) GTEST_SKIP() << "cannot give up root or limit processes here";
  if (code == 11) GTEST_SKIP() << "threads still start under the process limit here";
  EXPECT_EQ(code, 0) << "the checks answered wrongly without threads";
}

}  // namespace
