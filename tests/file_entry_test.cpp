// File-table records as FileEntry values, and the two display path forms.
#include <gtest/gtest.h>

#include "dbf/database.h"
#include "dbf/file_entry.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

using fixture::FileRow;

// Each call of files() writes a new database and points table_ at its file table. The reference it
// returns is good only until the next call, which reassigns table_.
class FileEntryTest : public ::testing::Test {
 protected:
  // The file table of a LOKA database holding `rows`, opened.
  DbfTable& files(const std::vector<FileRow>& rows, const DbfLayoutBends& layout = {}) {
    fixture::LokaDb db;
    db.files = rows;
    db.bend(Slot::file).layout = layout;
    // The counter gives every call its own prefix, Z1, Z2 and so on, so a test that builds several
    // tables in the one directory does not write over the files of the table still open.
    const std::string prefix = dir_.at("Z" + std::to_string(++count_));
    EXPECT_TRUE(db.write(prefix));
    table_ = dbf_open(fixture::table_file(prefix, 'S', Slot::file));
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so a failed open is recorded here and the code goes on. That is why the next check tests
    // table_ before it dereferences it.
    if (!table_) ADD_FAILURE() << "cannot open the file table";
    EXPECT_TRUE(table_ && dbf_check_schema(*table_, loka_profile().schemas[Slot::file]));
    // Stands in when the open failed, so that there is still a table to refer to; the failure is
    // already recorded by then.
    static DbfTable none;
    return table_ ? *table_ : none;
  }

  TempDir dir_;
  DbfTablePtr table_;
  int count_ = 0;
};

// The first three strings are written to the record; the flag and the last three are what must
// come back as user_defined, dir_text, listing_path() and location_path().
struct PathCase {
  std::string drive, path, fname;
  bool user_defined;
  std::string dir_text, listing, location;
};

// Drive, colon, path and name are joined with nothing added between them, so "\SRC" and "MAIN.C"
// give "C:\SRCMAIN.C". The listing form cleans separators in the directory part alone, the
// location form across the join as well: "\SRC\" with "\X.C" lists as "C:\SRC\\X.C" but locates as
// "C:\SRC\X.C". The drive is dropped only when the path is exactly "user defined name", in that
// letter case, with trailing blanks ignored but not leading ones.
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
    ASSERT_TRUE(read_file_entry(t, 1, e));
    EXPECT_EQ(e.user_defined, c.user_defined);
    EXPECT_EQ(e.dir_text, c.dir_text);
    EXPECT_EQ(listing_path(e), c.listing);
    EXPECT_EQ(location_path(e), c.location);
  }
}

TEST_F(FileEntryTest, FieldsComeBackTrimmedWithTheStamp) {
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
  ASSERT_TRUE(read_file_entry(t, 1, e));
  EXPECT_EQ(e.drive, "E");
  EXPECT_EQ(e.path, "\\A B\\");
  EXPECT_EQ(e.fname, "x y.c");
  EXPECT_EQ(e.ftime, 1709193600);
  EXPECT_EQ(e.size, 1234567);
  // The same entry is read into again, so the size of 0 also shows that nothing of record 1 is
  // left behind.
  ASSERT_TRUE(read_file_entry(t, 2, e));
  EXPECT_EQ(e.ftime, -5);
  EXPECT_EQ(e.size, 0);
  // Reading an entry leaves the table positioned on the record just read.
  EXPECT_EQ(t.current_record, 2u);
}

TEST_F(FileEntryTest, RecordsOutsideTheTableFailAndLeaveTheEntry) {
  FileRow deleted;
  deleted.fname = "OLD.C";
  deleted.deleted = true;
  DbfTable& t = files({deleted});
  FileEntry e;
  e.fname = "untouched";
  // Records count from 1, so in a table of one record 0 and 2 are the nearest numbers outside it.
  EXPECT_FALSE(read_file_entry(t, 0, e));
  EXPECT_FALSE(read_file_entry(t, 2, e));
  EXPECT_EQ(e.fname, "untouched");
  ASSERT_TRUE(read_file_entry(t, 1, e));  // deleted records read too
  EXPECT_EQ(e.fname, "OLD.C");
}

TEST_F(FileEntryTest, LongPathsAreHeldWhole) {
  FileRow row;
  row.path = "\\" + std::string(253, 'd') + "\\";  // 255
  row.fname = std::string(250, 'f') + ".c";        // 252
  DbfTable& t = files({row});
  FileEntry e;
  ASSERT_TRUE(read_file_entry(t, 1, e));
  EXPECT_EQ(e.path, row.path);
  EXPECT_EQ(e.fname, row.fname);
  EXPECT_EQ(e.dir_text, "C:" + row.path);
  EXPECT_EQ(listing_path(e), "C:" + row.path + row.fname);
  EXPECT_EQ(location_path(e), "C:" + row.path + row.fname);
  // 2 for the drive and colon, 255 for the path and 252 for the name make 509 characters.
  EXPECT_EQ(location_path(e).size(), 2u + 255u + 252u);
}

// Many records of every kind, record n with FTIME n and SIZE 2n.
std::vector<FileRow> many_rows(int count) {
  // The mix puts user-defined paths on multiples of 3 and drive E on multiples of 4, and the
  // doubled slash makes the stored and printed paths differ. Record 1 is stored as "/src//d1/" and
  // lists as "D:\src\d1\F1.C".
  std::vector<FileRow> rows;
  for (int i = 1; i <= count; ++i) {
    FileRow row;
    // Record 7 is the one without a name; the checks of `named` and of finding a bare directory
    // rely on it.
    row.fname = i == 7 ? "" : "F" + std::to_string(i) + ".C";
    row.path = i % 3 == 0 ? "user defined name" : "/src//d" + std::to_string(i % 5) + "/";
    row.drive = i % 4 == 0 ? "E" : "D";
    row.ftime = i;
    row.size = 2 * i;
    rows.push_back(row);
  }
  return rows;
}

// The run's file table, decoded once, holds what reading each record gives.
void expect_decoded_as_read(DbfTable& t, FileTable& table, uint32_t count) {
  // The rows must come from many_rows() and number at least 7, since record 7 is asked for by
  // number and FTIME is taken to equal the record number. A failed ASSERT leaves only this helper,
  // not the calling test.
  ASSERT_EQ(table.size(), count);
  // Asked in any order, and again.
  for (uint32_t n : {count, 1u, 7u, count / 2, 1u, count}) {
    const FileTable::Record* r = table.get(n);
    ASSERT_NE(r, nullptr) << n;
    FileEntry e;
    ASSERT_TRUE(read_file_entry(t, n, e)) << n;
    EXPECT_EQ(r->named, !e.fname.empty()) << n;
    EXPECT_EQ(r->user_defined, e.user_defined) << n;
    EXPECT_EQ(r->ftime, e.ftime) << n;
    EXPECT_EQ(r->size, e.size) << n;
    // The joined form keeps the directory text as stored, with no separators changed.
    EXPECT_EQ(r->joined, e.dir_text + e.fname) << n;
    EXPECT_EQ(r->location, location_path(e)) << n;
    EXPECT_EQ(r->listing, listing_path(e)) << n;
  }
  for (uint32_t n = 1; n <= count; ++n) {
    ASSERT_NE(table.get(n), nullptr);
    ASSERT_EQ(table.get(n)->ftime, static_cast<int32_t>(n));
  }
  EXPECT_EQ(table.get(0), nullptr);
  EXPECT_EQ(table.get(count + 1), nullptr);
}

TEST_F(FileEntryTest, TheRunsFileTableHoldsWhatEachRecordReadsAs) {
  constexpr uint32_t kCount = 8200;
  DbfTable& t = files(many_rows(kCount));
  FileTable table(t);
  expect_decoded_as_read(t, table, kCount);
}

// Checks of a run keep the paths of records handed out early; the table is
// decoded later, and they must stay where they were.
TEST_F(FileEntryTest, RecordsHandedOutBeforeTheTableIsDecodedStayValid) {
  constexpr uint32_t kCount = 8200;
  DbfTable& t = files(many_rows(kCount));
  FileTable table(t);
  const FileTable::Record* early = table.get(3);
  ASSERT_NE(early, nullptr);
  // The view does not own its characters, so the copy below keeps what they were before the table
  // is decoded.
  const std::string_view path = early->location;
  const std::string copy(path);
  // Past the reads one by one: the whole table is decoded.
  for (uint32_t n = 1; n <= dbf_single_reads(t, 250) + 2; ++n) {
    ASSERT_NE(table.get(n * 7 % kCount + 1), nullptr);
  }
  EXPECT_EQ(early->location, copy);
  // Equal text is not enough here: the same address shows that record 3 still uses the storage
  // handed out early.
  EXPECT_EQ(table.get(3)->location.data(), path.data());
  EXPECT_EQ(path, copy);
  expect_decoded_as_read(t, table, kCount);
}

// Cut inside a record: the table ends with the last whole one, as reads do.
TEST_F(FileEntryTest, TheRunsFileTableEndsWhereTheFileIsCutShort) {
  constexpr uint32_t kWhole = 500;
  // 32 bytes of file header, 32 for each field descriptor, then the terminator and one zero byte.
  const size_t header = 32 * file_table_schema().size() + 34;
  DbfLayoutBends cut;
  // Of the 900 records written, 500 stay whole and 5 bytes of record 501 remain, which must not
  // count as a record.
  cut.truncate_at = header + kWhole * schema_record_length(file_table_schema()) + 5;
  DbfTable& t = files(many_rows(900), cut);
  FileTable table(t);
  expect_decoded_as_read(t, table, kWhole);
  FileEntry e;
  EXPECT_FALSE(read_file_entry(t, kWhole + 1, e));
}

// The result is a record number, and 0 can mean "not found" because records count from 1. Only
// letter case is forgiven: forward slashes or a trailing blank prevent a match, and F41.C lies
// past the 40 records.
TEST_F(FileEntryTest, TheRunsFileTableFindsAListingPathWhateverItsLetterCase) {
  DbfTable& t = files(many_rows(40));
  FileTable table(t);
  struct Case {
    std::string text;
    uint32_t found;
  } cases[] = {
      {"D:\\src\\d1\\F1.C", 1},
      {"d:\\SRC\\D1\\f1.c", 1},
      {"E:\\src\\d4\\F4.C", 4},
      {"user defined nameF3.C", 3},
      {"D:\\src\\d2\\", 7},        // no name: the directory alone
      {"D:\\src\\d1\\F1.C ", 0},   // the blank counts
      {"D:/src/d1/F1.C", 0},       // the listing path as printed only
      {"D:\\src\\d1\\F41.C", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(table.find_by_listing_path(c.text), c.found) << c.text;
}

}  // namespace
