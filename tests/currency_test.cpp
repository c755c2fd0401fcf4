#include "handoff/currency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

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
    EXPECT_EQ(source_changed(file_, "", kCount + c.ftime_offset, kSize), c.changed)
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
  const bool changed = source_changed(file_, "", kCount, kSize);
  if (saved != nullptr) {
    setenv("TZ", saved_value.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_FALSE(changed);
}

TEST_F(SourceChangedTest, ComparesSizeExactly) {
  EXPECT_TRUE(source_changed(file_, "", kCount, kSize + 1));
  EXPECT_TRUE(source_changed(file_, "", kCount, kSize - 1));
}

TEST_F(SourceChangedTest, TrueSecondsSince1970ShowAsChanged) {
  EXPECT_TRUE(source_changed(file_, "", static_cast<int32_t>(kMtime), kSize));
}

TEST_F(SourceChangedTest, JoinsDirectoryAndNameAndResolvesTheHostPath) {
  EXPECT_FALSE(source_changed(dir_.path() + "/Src/", "Main.c", kCount, kSize));
  EXPECT_TRUE(source_changed(dir_.path() + "/Src/", "Main.c", kCount + 6, kSize));
  std::string old_style = "C:" + dir_.path() + "\\SRC\\MAIN.C";
  EXPECT_TRUE(source_changed(old_style, "", kCount + 6, kSize));
  EXPECT_FALSE(source_changed(old_style, "", kCount, kSize));
}

TEST_F(SourceChangedTest, UnexaminablePathsCountAsUnchanged) {
  // Wrong size and time, so only a failed lookup can answer "unchanged".
  EXPECT_FALSE(source_changed(dir_.at("Src/Other.c"), "", 0, 1));
  EXPECT_FALSE(source_changed(dir_.at("Src/*.c"), "", 0, 1));
  EXPECT_FALSE(source_changed(dir_.at("Src/Main.?"), "", 0, 1));
  EXPECT_FALSE(source_changed("", "", 0, 1));
}

TEST_F(SourceChangedTest, ComparesAcrossTheWrap) {
  // 2038-02-05 03:14:08 UTC counts as INT32_MIN; an hour earlier is near INT32_MAX.
  const time_t wrap = 2148952448;
  handoff_set_mtime(file_, wrap);
  EXPECT_FALSE(source_changed(file_, "", INT32_MIN, kSize));
  EXPECT_FALSE(source_changed(file_, "", INT32_MAX - 4, kSize));     // T - 5
  EXPECT_TRUE(source_changed(file_, "", INT32_MAX - 5, kSize));      // T - 6
  EXPECT_FALSE(source_changed(file_, "", INT32_MAX - 3599, kSize));  // T - 3600
  EXPECT_FALSE(source_changed(file_, "", INT32_MIN + 3605, kSize));  // T + 3605
}

}  // namespace

// A batch run looks each file up once; every record is still judged by its
// own recorded size and time, and a missing file stays unchanged.
TEST_F(SourceChangedTest, BatchChecksLookEachFileUpOnceAndJudgeEveryRecord) {
  const std::string old_style = "C:" + dir_.path() + "\\SRC\\MAIN.C";
  const std::string missing = dir_.at("Src/Other.c");
  struct Check {
    const std::string& path;
    int32_t ftime;
    int32_t size;
  };
  struct Case {
    const char* name;
    std::vector<Check> checks;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"matching", {{old_style, kCount, kSize}, {old_style, kCount + 3600, kSize}}, false},
      {"a later record off in time", {{old_style, kCount, kSize}, {old_style, kCount + 6, kSize}},
       true},
      {"a later record off in size", {{old_style, kCount, kSize}, {old_style, kCount, kSize + 1}},
       true},
      {"missing", {{missing, 0, 1}, {missing, 0, 1}}, false},
  };
  for (const Case& c : cases) {
    BatchChecks checks;
    for (const Check& check : c.checks) checks.add(check.path, check.ftime, check.size);
    EXPECT_EQ(checks.any_changed(), c.changed) << c.name;
    // The checks of a search on several threads judge each record alike.
    SharedChecks shared;
    PathChecks thread_checks(shared);
    bool any = false;
    for (const Check& check : c.checks) {
      any = thread_checks.changed(check.path, check.ftime, check.size) || any;
    }
    EXPECT_EQ(any, c.changed) << c.name;
  }
  // Looked up once: a change after the first look is not seen by these
  // checks, while a plain check sees it.
  BatchChecks checks;
  checks.add(old_style, kCount, kSize);
  handoff_set_mtime(file_, kMtime + 60);
  checks.add(old_style, kCount, kSize);
  EXPECT_FALSE(checks.any_changed());
  EXPECT_TRUE(source_changed(old_style, "", kCount, kSize));
}

// Thousands of paths: most are looked up by the helpers, many share a slot
// of what is kept, and each changed file is found wherever it comes, once
// its record is checked.
TEST(BatchChecksTest, FindTheOneChangedFileAmongThousands) {
  TempDir dir;
  constexpr int kFiles = 9000;
  for (int i = 0; i < kFiles; ++i) {
    write_file(dir.at("d" + std::to_string(i % 30) + "/F" + std::to_string(i) + ".c"), "abc");
    handoff_set_mtime(dir.at("d" + std::to_string(i % 30) + "/F" + std::to_string(i) + ".c"),
                      kMtime);
  }
  auto path = [&](int i) {
    return "C:" + dir.path() + "\\D" + std::to_string(i % 30) + "\\f" + std::to_string(i) + ".C";
  };
  for (int changed : {-1, 0, 70, 4500, kFiles - 1}) {
    SCOPED_TRACE("changed file " + std::to_string(changed));
    BatchChecks checks;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kFiles; ++i) {
        // The changed one is recorded with another size, and only in the
        // second round, after its status may have been kept.
        const bool off = i == changed && round == 1;
        checks.add(path(i), kCount, off ? 4 : 3);
      }
    }
    checks.add(path(kFiles + 1), kCount, 3);  // no such file
    EXPECT_EQ(checks.any_changed(), changed >= 0);
    // Asked again, nothing new: the same answer.
    EXPECT_EQ(checks.any_changed(), changed >= 0);

    // Threads sharing their statuses, each going through the files from
    // another place, more files than are kept: each finds the changed one
    // exactly where its record comes, and nothing else.
    SharedChecks shared;
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> found(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        PathChecks thread_checks(shared);
        for (int k = 0; k < 2 * kFiles; ++k) {
          const int i = (k + t * 2311) % kFiles;
          const bool off = i == changed && k >= kFiles;
          if (thread_checks.changed(path(i), kCount, off ? 4 : 3)) found[t].push_back(i);
        }
        if (thread_checks.changed(path(kFiles + 1), kCount, 3)) found[t].push_back(-2);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(found[t], changed >= 0 ? std::vector<int>{changed} : std::vector<int>{}) << t;
    }
  }
}
