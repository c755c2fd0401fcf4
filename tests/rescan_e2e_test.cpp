// A database whose tables come from two scans (a browser opened them while
// a rescan was replacing them) is never answered from: the tables that carry
// a generation mark must carry the same one, or the set is opened again and
// in the end refused with the open error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbf/writer.h"
#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/temp_dir.h"

namespace {

// Stamps the header of the table file at `path` in place; 0 removes the mark.
void stamp(const std::string& path, uint64_t mark) {
  std::string image = read_file(path);
  if (mark == 0) {
    image.replace(12, 12, std::string(12, '\0'));
  } else {
    dbf_stamp_generation(image, mark);
  }
  ASSERT_TRUE(write_file_bytes(path, image));
}

class RescanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::LokaDb db;
    db.symbols = {{"node", 1, 1, 3}};
    db.definitions = {{1, 3}};
    db.files = {fixture::FileRow()};
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
  }

  ProgramResult loka(const std::vector<std::string>& args) const {
    return e2e::run_browser(e2e::Browser::loka, dir_.path(), args);
  }

  std::string table(char letter) const { return dir_.at(std::string("ZOVS") + letter + ".DBF"); }

  TempDir dir_;
};

TEST_F(RescanTest, TablesOfOneGenerationOrWithoutMarksAreRead) {
  const std::string answer = "C:\\SRC\\MAIN.C 3\n";
  EXPECT_EQ(loka({"-b", "node"}).out, answer);  // no marks at all
  for (char letter : {'S', 'D', 'E', 'F', 'N'}) stamp(table(letter), 7);
  EXPECT_EQ(loka({"-b", "node"}).out, answer);
  stamp(table('E'), 0);  // a table without a mark does not count
  EXPECT_EQ(loka({"-b", "node"}).out, answer);
}

TEST_F(RescanTest, TablesOfTwoGenerationsAreRefusedWithTheOpenError) {
  for (char letter : {'S', 'D', 'E', 'F', 'N'}) stamp(table(letter), 7);
  stamp(table('F'), 8);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-b", "node"}, {"-F"}, {"-Rnode"}, {"node"}}) {
    const ProgramResult r = loka(args);
    EXPECT_EQ(r.out, "error: cannot open database file ZOVSF.DBF\nerror opening database\n")
        << describe(r);
    EXPECT_EQ(r.status, 100);
  }
}

}  // namespace
