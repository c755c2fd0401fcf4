// The columns a run decodes once from a whole table: each value must be
// what reading the record and its field gives.
#include "dbf/columns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbf/table.h"
#include "dbf/writer.h"
#include "support/temp_dir.h"

namespace {

const Schema kSchema = {
    {"ID_N", 'N', 5, 0},  {"NAME", 'C', 255, 0}, {"LINE", 'N', 11, 0},
    {"N2", 'N', 2, 0},    {"N3", 'N', 3, 0},     {"TAG", 'C', 4, 0},
};
constexpr size_t kRecordLength = 1 + 5 + 255 + 11 + 2 + 3 + 4;
constexpr size_t kHeaderLength = 32 * 6 + 34;

// Odd texts next to plain ones, so that the word-at-a-time number reader
// and the text length meet every form.
std::vector<DbfRecord> rows(int count) {
  const char* odd_numbers[] = {"  -12", "  +7 ", "12 34", "*****", "     ", "\t  42", "99999"};
  std::vector<DbfRecord> records;
  for (int i = 1; i <= count; ++i) {
    DbfRecord r;
    r.raw = i % 5 == 0;
    const std::string id = r.raw ? odd_numbers[i % 7] : dbf_number(i % 70000);
    std::string name = std::string(static_cast<size_t>(i % 255), 'n') + std::to_string(i);
    if (i % 11 == 0) name[name.size() / 2] = '\0';
    r.values = {id, name, dbf_number(i * 100003), dbf_number(-i), dbf_number(i % 999),
                i % 3 ? "T" + std::to_string(i % 10) : ""};
    r.deleted = i % 13 == 0;
    records.push_back(r);
  }
  return records;
}

class ColumnsTest : public ::testing::Test {
 protected:
  DbfTable& open(int count, const DbfLayoutBends& bends = {}) {
    const std::string path = dir_.at("T" + std::to_string(++count_) + ".DBF");
    EXPECT_TRUE(dbf_write_table(path, kSchema, rows(count), bends));
    table_ = dbf_open(path);
    if (!table_) ADD_FAILURE() << "cannot open " << path;
    static DbfTable none;
    return table_ ? *table_ : none;
  }

  // Every record that reads, against the columns; the count of those.
  uint32_t expect_columns_as_read(DbfTable& t) {
    const std::vector<std::string> names = {"LINE", "NAME", "ID_N", "N2", "TAG", "N3"};
    DbfColumns columns(t, names);
    // Decoding reads the table: done before a record is held here.
    EXPECT_FALSE(columns.has(0));
    uint32_t n = 1;
    for (;; ++n) {
      const unsigned char* record = dbf_read(t, n);
      if (record == nullptr) break;
      EXPECT_TRUE(columns.has(n)) << n;
      for (size_t c = 0; c < names.size(); ++c) {
        const DbfField field(t, names[c]);
        std::string_view text;
        int32_t number = 0;
        if (field.view(record, text)) {
          EXPECT_EQ(columns.text(n, c), text) << "record " << n << " " << names[c];
        } else {
          field.number(record, number);  // N3 gives nothing and stays 0
          EXPECT_EQ(columns.number(n, c), number) << "record " << n << " " << names[c];
        }
      }
    }
    EXPECT_FALSE(columns.has(n));
    return n - 1;
  }

  TempDir dir_;
  DbfTablePtr table_;
  int count_ = 0;
};

TEST_F(ColumnsTest, HoldWhatEachRecordReadsAs) {
  DbfTable& t = open(3000);
  EXPECT_EQ(expect_columns_as_read(t), 3000u);
}

TEST_F(ColumnsTest, EndWhereTheTableCannotBeReadOn) {
  DbfLayoutBends cut;
  cut.truncate_at = kHeaderLength + 1234 * kRecordLength + kRecordLength - 1;
  DbfTable& t = open(2000, cut);
  EXPECT_EQ(expect_columns_as_read(t), 1234u);

  DbfLayoutBends claims_more;
  claims_more.record_count = 2500;
  DbfTable& u = open(2000, claims_more);
  EXPECT_EQ(expect_columns_as_read(u), 2000u);

  DbfTable& empty = open(0);
  EXPECT_EQ(expect_columns_as_read(empty), 0u);
}

// The columns are decoded at the first question: a table that shrank
// after the open gives the records still there.
TEST_F(ColumnsTest, ATableCutAfterTheOpenGivesTheRecordsLeft) {
  DbfTable& t = open(2000);
  ASSERT_EQ(truncate(t.file_name.c_str(), static_cast<off_t>(kHeaderLength + 700 * kRecordLength)),
            0);
  EXPECT_EQ(expect_columns_as_read(t), 700u);
}

}  // namespace
