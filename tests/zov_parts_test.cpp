// zov on tables large enough to be read in parts on several threads at
// once: what it finds, in table order, is what the browsers' walks find,
// on a whole table and on one cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/zov_project.h"

namespace {

// The line numbers of the lines of `out`: each line's `field`th part
// between `separator`s.
std::vector<std::string> line_numbers(const std::string& out, char separator, size_t field) {
  std::vector<std::string> numbers;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    size_t from = 0;
    for (size_t i = 0; i < field && from != std::string::npos; ++i) {
      from = line.find(separator, from);
      if (from != std::string::npos) ++from;
    }
    numbers.push_back(from == std::string::npos
                          ? line
                          : line.substr(from, line.find(separator, from) - from));
  }
  return numbers;
}

// Cuts a table inside record `record`: its header says how long a record is.
void cut_inside(const std::string& path, uint32_t record) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[12] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  ASSERT_TRUE(in) << path;
  const uint64_t header = head[8] | head[9] << 8;
  const uint64_t length = head[10] | head[11] << 8;
  std::filesystem::resize_file(path, header + (record - 1) * length + length / 2);
}

TEST(ZovParts, RefsOfALargeTableListWhatRunaLists) {
  TempDir dir;
  const std::string source = dir.path() + "/a.c";
  write_file(source, "int a;\n");
  fixture::RunaDb db;
  db.files.push_back(fixture::file_on_disk(source));
  // Two names of definition 1, whose uses are listed together, and one of
  // another definition.
  db.symbols = {{"hot", 1}, {"cold", 2}, {"hot_too", 1}};
  db.definitions = {{1, 1, 1}, {1, 1, 2}};
  db.names = {{"int"}};
  // 1.3 MB: several parts, whose first records lie at odd numbers.
  constexpr int kReferences = 60007;
  for (int i = 1; i <= kReferences; ++i) {
    fixture::Reference r;
    r.type = i % 10 == 0 ? "D" : "E";  // only uses of kind E are listed
    r.id_s = 1 + i % 3;
    r.line = i;
    db.references.push_back(r);
  }
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  const std::string table = fixture::table_file(dir.path() + "/ZOV", 'F', Slot::reference);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut inside record 40,001" : "whole");
    if (cut) cut_inside(table, 40001);
    ProgramRun runa;
    runa.program = RUNA_BIN;
    runa.cwd = dir.path();
    runa.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
    runa.args = {"-Rhot"};
    const ProgramResult expected = run_program(runa);
    ASSERT_EQ(expected.status, 101) << describe(expected);
    ProgramRun zov;
    zov.program = zov_bin();
    zov.cwd = dir.path();
    zov.unset_env = runa.unset_env;
    zov.args = {"-t", "func", "refs", "--flat", "--no-text", "hot"};
    const ProgramResult found = run_program(zov);
    EXPECT_EQ(found.status, 0) << describe(found);
    // runa lists each name's uses in turn, zov one list in table order.
    std::vector<int> lines;
    for (const std::string& n : line_numbers(expected.out, '\t', 1)) lines.push_back(std::stoi(n));
    std::sort(lines.begin(), lines.end());
    std::vector<int> listed;
    for (const std::string& n : line_numbers(found.out, ':', 1)) listed.push_back(std::stoi(n));
    EXPECT_EQ(listed, lines);
    // Every use of kind E of symbols 1 and 3, up to the cut.
    std::vector<int> uses;
    for (int i = 1; i <= (cut ? 40000 : kReferences); ++i) {
      if (i % 10 != 0 && i % 3 != 1) uses.push_back(i);
    }
    EXPECT_EQ(lines, uses);
  }
}

}  // namespace
