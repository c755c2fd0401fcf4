// zov def on symbol tables of several megabytes, which it walks in parts on
// a few threads: every record a pattern matches, in table order, whichever
// part it lies in, and no more than the table holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/zov_project.h"

namespace {

constexpr int kRecords = 45000;  // 4.5 MB of function symbols, 4.8 MB of types
constexpr int kWholeAfterCut = 30000;

// Where the name "dup" lies: the ends of the table, runs across the places
// a part could end, and both sides of the cut.
const std::vector<int> kPlaces = {1,     2,     2596,  2597,  2598,  10000, 11250,
                                  11251, 29999, 30000, 30001, 44999, 45000};

std::string name_at(int n) {
  for (const int p : kPlaces) {
    if (p == n) return "dup";
  }
  // Names an exact search must pass over.
  switch (n % 4) {
    case 0: return "dupx";
    case 1: return "DUP";
    case 2: return "du";
    default: return "f" + std::to_string(n);
  }
}

struct Table {
  bool types;
  bool cut;               // the symbol table ends inside a record
  bool reversed = false;  // definitions in the opposite order of their symbols
};

// Writes the tables into a directory of their own; its path.
std::string write_tables(const TempDir& dir, const Table& t, const fixture::FileRow& file) {
  const std::string tables = dir.path() + (t.types ? "/t" : "/f") + (t.cut ? "cut" : "") +
                             (t.reversed ? "rev" : "");
  std::filesystem::create_directory(tables);
  bool written = false;
  if (t.types) {
    fixture::LokaDb db;
    for (int n = 1; n <= kRecords; ++n) db.symbols.push_back({name_at(n), 1, 1, n});
    db.definitions.push_back({1, 1});
    db.files.push_back(file);
    // Inside the record after the last whole one.
    if (t.cut) db.bend(Slot::symbol).layout.truncate_at = 32 * 6 + 34 + kWholeAfterCut * 106 + 50;
    written = db.write(tables + "/ZOV");
  } else {
    fixture::RunaDb db;
    for (int n = 1; n <= kRecords; ++n) {
      const int d = t.reversed ? kRecords + 1 - n : n;
      db.symbols.push_back({name_at(n), d});
    }
    for (int d = 1; d <= kRecords; ++d) {
      db.definitions.push_back({1 + d % 2, 1, t.reversed ? kRecords + 1 - d : d});
    }
    db.names = {{"int"}, {"static char *"}};
    db.files.push_back(file);
    if (t.cut) db.bend(Slot::symbol).layout.truncate_at = 32 * 4 + 34 + kWholeAfterCut * 101 + 50;
    written = db.write(tables + "/ZOV");
  }
  EXPECT_TRUE(written) << tables;
  return tables;
}

// The lines of every record a pattern takes, in table order: each record's
// line is its own number.
std::string expected_lines(const Table& t, const std::function<bool(const std::string&)>& takes) {
  std::string lines;
  const int last = t.cut ? kWholeAfterCut : kRecords;
  for (int n = 1; n <= last; ++n) {
    const std::string name = name_at(n);
    if (!takes(name)) continue;
    lines += "m.c:" + std::to_string(n) + ": ";
    if (t.types) {
      lines += "struct " + name + "\n";
    } else {
      // Odd definitions name the second name record.
      const int d = t.reversed ? kRecords + 1 - n : n;
      lines += std::string("function ") + (d % 2 ? "static char *" : "int ") + name + "()\n";
    }
  }
  return lines;
}

TEST(ZovDef, EveryMatchOfALargeTableIsFoundInEveryPartInTableOrder) {
  TempDir dir;
  write_file(dir.at("m.c"), "int x;\n");
  const fixture::FileRow file = fixture::file_on_disk(dir.at("m.c"));
  struct Pattern {
    std::vector<std::string> args;
    std::function<bool(const std::string&)> takes;
  };
  const std::vector<Pattern> patterns = {
      {{"def", "dup"}, [](const std::string& n) { return n == "dup"; }},
      {{"def", "*"}, [](const std::string&) { return true; }},
      {{"def", "dup*"}, [](const std::string& n) { return n.rfind("dup", 0) == 0; }},
      {{"-i", "def", "DUP"}, [](const std::string& n) { return n == "dup" || n == "DUP"; }},
  };
  for (const Table& t : {Table{false, false}, Table{false, true}, Table{true, false},
                         Table{true, true}, Table{false, false, true}}) {
    const std::string tables = write_tables(dir, t, file);
    for (const Pattern& p : patterns) {
      SCOPED_TRACE(std::string(t.types ? "types" : "functions") + (t.cut ? ", table cut" : "") +
                   (t.reversed ? ", definitions reversed" : "") + ": " + p.args.back());
      ProgramRun run;
      run.program = zov_bin();
      run.cwd = dir.path();
      run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE", "NO_COLOR"};
      run.args = {"-d", tables, "-t", t.types ? "type" : "func"};
      run.args.insert(run.args.end(), p.args.begin(), p.args.end());
      const ProgramResult r = run_program(run);
      EXPECT_EQ(r.out, expected_lines(t, p.takes));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0) << describe(r);
    }
  }
}

}  // namespace
