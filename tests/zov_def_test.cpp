// zov def of an exact name on symbol tables of several megabytes, which it
// searches in parts on a few threads: every record of the name, in table
// order, whichever part it lies in, and no more than the table holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/zov_project.h"

namespace {

constexpr int kRecords = 45000;  // 4.5 MB of function symbols, 4.8 MB of types
constexpr int kWholeAfterCut = 30000;

// Where the name's records lie: the ends of the table, runs across the
// places a part could end, and both sides of the cut.
const std::vector<int> kPlaces = {1,     2,     2596,  2597,  2598,  10000, 11250,
                                  11251, 29999, 30000, 30001, 44999, 45000};

std::string name_at(int n, const std::vector<int>& places) {
  for (const int p : places) {
    if (p == n) return "dup";
  }
  // Names the exact search must pass over.
  switch (n % 4) {
    case 0: return "dupx";
    case 1: return "DUP";
    case 2: return "du";
    default: return "f" + std::to_string(n);
  }
}

TEST(ZovDef, AnExactNameIsFoundInEveryPartOfALargeTableInTableOrder) {
  TempDir dir;
  write_file(dir.at("m.c"), "int x;\n");
  const fixture::FileRow file = fixture::file_on_disk(dir.at("m.c"));
  for (const bool types : {false, true}) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(types ? "types" : "functions") + (cut ? ", table cut" : ""));
      const std::string tables = dir.path() + (types ? "/t" : "/f") + (cut ? "cut" : "");
      std::filesystem::create_directory(tables);
      const std::string prefix = tables + "/ZOV";
      std::string expected;
      for (const int n : kPlaces) {
        if (cut && n > kWholeAfterCut) break;
        expected += "m.c:" + std::to_string(n) + (types ? ": struct dup\n" : ": function int dup()\n");
      }
      if (types) {
        fixture::LokaDb db;
        for (int n = 1; n <= kRecords; ++n) db.symbols.push_back({name_at(n, kPlaces), 1, 1, n});
        db.definitions.push_back({1, 1});
        db.files.push_back(file);
        // Inside the record after the last whole one.
        if (cut) db.bend(Slot::symbol).layout.truncate_at = 32 * 6 + 34 + kWholeAfterCut * 106 + 50;
        ASSERT_TRUE(db.write(prefix));
      } else {
        fixture::RunaDb db;
        for (int n = 1; n <= kRecords; ++n) {
          db.symbols.push_back({name_at(n, kPlaces), n});
          db.definitions.push_back({1, 1, n});
        }
        db.names = {{"int"}};
        db.files.push_back(file);
        if (cut) db.bend(Slot::symbol).layout.truncate_at = 32 * 4 + 34 + kWholeAfterCut * 101 + 50;
        ASSERT_TRUE(db.write(prefix));
      }
      ProgramRun run;
      run.program = zov_bin();
      run.cwd = dir.path();
      run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE", "NO_COLOR"};
      run.args = {"-d", tables, "-t", types ? "type" : "func", "def", "dup"};
      const ProgramResult r = run_program(run);
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0) << describe(r);
    }
  }
}

}  // namespace
