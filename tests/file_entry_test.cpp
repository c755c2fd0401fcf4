// File-table records as FileEntry values, and the two display path forms.
#include <gtest/gtest.h>

#include "dbf/database.h"
#include "dbf/file_entry.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

using fixture::FileRow;

class FileEntryTest : public ::testing::Test {
 protected:
  // The file table of a LOKA database holding `rows`, opened.
  DbfTable& files(const std::vector<FileRow>& rows) {
    fixture::LokaDb db;
    db.files = rows;
    const std::string prefix = dir_.at("Z" + std::to_string(++count_));
    EXPECT_TRUE(db.write(prefix));
    table_ = dbf_open(fixture::table_file(prefix, 'S', Slot::file));
    if (!table_) ADD_FAILURE() << "cannot open the file table";
    EXPECT_TRUE(table_ && dbf_check_schema(*table_, loka_profile().schemas[Slot::file]));
    static DbfTable none;
    return table_ ? *table_ : none;
  }

  TempDir dir_;
  DbfTablePtr table_;
  int count_ = 0;
};

struct PathCase {
  std::string drive, path, fname;
  bool user_defined;
  std::string dir_text, listing, location;
};

TEST_F(FileEntryTest, DirectoryTextAndBothPathForms) {
  const PathCase cases[] = {
      {"C", "\\SRC\\", "MAIN.C", false, "C:\\SRC\\", "C:\\SRC\\MAIN.C", "C:\\SRC\\MAIN.C"},
      {"D", "/usr/src/", "x.c", false, "D:/usr/src/", "D:\\usr\\src\\x.c", "D:\\usr\\src\\x.c"},
      {"C", "\\SRC\\\\LIB\\", "A.C", false, "C:\\SRC\\\\LIB\\", "C:\\SRC\\LIB\\A.C",
       "C:\\SRC\\LIB\\A.C"},
      // Only the location path normalises the file name.
      {"C", "\\SRC\\", "SUB/X.C", false, "C:\\SRC\\", "C:\\SRC\\SUB/X.C", "C:\\SRC\\SUB\\X.C"},
      {"C", "\\SRC\\", "\\X.C", false, "C:\\SRC\\", "C:\\SRC\\\\X.C", "C:\\SRC\\X.C"},
      {"C", "\\SRC\\", "A//B.C", false, "C:\\SRC\\", "C:\\SRC\\A//B.C", "C:\\SRC\\A\\B.C"},
      {" ", "\\SRC\\", "A.C", false, ":\\SRC\\", ":\\SRC\\A.C", ":\\SRC\\A.C"},
      {"C", "\\SRC", "MAIN.C", false, "C:\\SRC", "C:\\SRCMAIN.C", "C:\\SRCMAIN.C"},
      {"C", "", "", false, "C:", "C:", "C:"},
      {"C", "user defined name", "FOO/X", true, "user defined name", "user defined nameFOO/X",
       "user defined nameFOO\\X"},
      {"C", "user defined name   ", "F", true, "user defined name", "user defined nameF",
       "user defined nameF"},
      {"C", "User defined name", "F", false, "C:User defined name", "C:User defined nameF",
       "C:User defined nameF"},
      {"C", " user defined name", "F", false, "C: user defined name", "C: user defined nameF",
       "C: user defined nameF"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE("'" + c.drive + "' '" + c.path + "' '" + c.fname + "'");
    FileRow row;
    row.drive = c.drive;
    row.path = c.path;
    row.fname = c.fname;
    DbfTable& t = files({row});
    FileEntry e;
    ASSERT_TRUE(read_file_entry(t, 1, false, e));
    EXPECT_EQ(e.user_defined, c.user_defined);
    EXPECT_EQ(e.dir_text, c.dir_text);
    EXPECT_EQ(listing_path(e), c.listing);
    EXPECT_EQ(location_path(e), c.location);
  }
}

TEST_F(FileEntryTest, FieldsComeBackTrimmedAndTheStampOnRequest) {
  FileRow row;
  row.drive = "E";
  row.path = "\\A B\\";
  row.fname = "x y.c";
  row.ftime = 1709193600;
  row.size = 1234567;
  FileRow negative;
  negative.ftime = -5;
  negative.size = 0;
  DbfTable& t = files({row, negative});
  FileEntry e;
  ASSERT_TRUE(read_file_entry(t, 1, true, e));
  EXPECT_EQ(e.drive, "E");
  EXPECT_EQ(e.path, "\\A B\\");
  EXPECT_EQ(e.fname, "x y.c");
  EXPECT_EQ(e.ftime, 1709193600);
  EXPECT_EQ(e.size, 1234567);
  ASSERT_TRUE(read_file_entry(t, 2, true, e));
  EXPECT_EQ(e.ftime, -5);
  EXPECT_EQ(e.size, 0);
  EXPECT_EQ(t.current_record, 2u);
}

TEST_F(FileEntryTest, RecordsOutsideTheTableFailAndLeaveTheEntry) {
  FileRow deleted;
  deleted.fname = "OLD.C";
  deleted.deleted = true;
  DbfTable& t = files({deleted});
  FileEntry e;
  e.fname = "untouched";
  EXPECT_FALSE(read_file_entry(t, 0, true, e));
  EXPECT_FALSE(read_file_entry(t, 2, true, e));
  EXPECT_EQ(e.fname, "untouched");
  ASSERT_TRUE(read_file_entry(t, 1, false, e));  // deleted records read too
  EXPECT_EQ(e.fname, "OLD.C");
}

TEST_F(FileEntryTest, LongPathsAreHeldWhole) {
  FileRow row;
  row.path = "\\" + std::string(253, 'd') + "\\";  // 255
  row.fname = std::string(250, 'f') + ".c";        // 252
  DbfTable& t = files({row});
  FileEntry e;
  ASSERT_TRUE(read_file_entry(t, 1, true, e));
  EXPECT_EQ(e.path, row.path);
  EXPECT_EQ(e.fname, row.fname);
  EXPECT_EQ(e.dir_text, "C:" + row.path);
  EXPECT_EQ(listing_path(e), "C:" + row.path + row.fname);
  EXPECT_EQ(location_path(e), "C:" + row.path + row.fname);
  EXPECT_EQ(location_path(e).size(), 2u + 255u + 252u);
}

}  // namespace

// The cache that resolving walks read file records through gives what
// read_file_entry gives, and a record handed out stays valid while one more
// is asked for, even one that falls on the same slot.
TEST_F(FileEntryTest, TheRecordCacheGivesTheEntriesAndKeepsTwoAtOnce) {
  std::vector<FileRow> rows;
  for (int i = 1; i <= 8200; ++i) {
    FileRow row;
    row.fname = i == 7 ? "" : "F" + std::to_string(i) + ".C";
    row.path = i % 3 == 0 ? "user defined name" : "/src//d" + std::to_string(i % 5) + "/";
    row.drive = "D";
    row.ftime = i;
    row.size = 2 * i;
    rows.push_back(row);
  }
  DbfTable& t = files(rows);
  FileRecordCache cache(t);
  auto expect_record = [&](const FileRecord* r, uint32_t n) {
    ASSERT_NE(r, nullptr) << n;
    FileEntry e;
    ASSERT_TRUE(read_file_entry(t, n, true, e));
    EXPECT_EQ(r->named, !e.fname.empty()) << n;
    EXPECT_EQ(r->ftime, e.ftime) << n;
    EXPECT_EQ(r->size, e.size) << n;
    EXPECT_EQ(r->joined, e.dir_text + e.fname) << n;
    EXPECT_EQ(r->location, location_path(e)) << n;
  };
  // Pairs on one slot (4096 apart), asked for again and again.
  const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
      {5, 4101}, {4101, 8197}, {8197, 5}, {7, 7}, {3, 6}, {6, 4102}, {5, 8197}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [a, b] : pairs) {
      const FileRecord* first = cache.get(a);
      const FileRecord* second = cache.get(b);
      expect_record(first, a);
      expect_record(second, b);
    }
  }
  EXPECT_EQ(cache.get(0), nullptr);
  EXPECT_EQ(cache.get(8201), nullptr);
}
