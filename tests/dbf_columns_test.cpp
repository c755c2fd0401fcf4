// The columns of a table a run reaches through links, read record by record
// at first and then decoded whole: each value must be what reading the
// record and its field gives.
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

  // Records asked for out of order (while the columns read them one by
  // one) and then every record in turn (once they hold the table decoded),
  // each answer against the record read and its fields. The number of
  // records the pass in turn found.
  uint32_t expect_columns_as_read(DbfTable& t) {
    const std::vector<std::string> names = {"LINE", "NAME", "ID_N", "N2", "TAG", "N3"};
    DbfColumns columns(t, names);
    std::vector<uint32_t> order = {t.record_count(), 1, t.record_count() / 2, 0,
                                   t.record_count() + 1, 2, 1};
    for (uint32_t n = 1; n <= t.record_count() + 1; ++n) order.push_back(n);
    uint32_t found = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const uint32_t n = order[i];
      const bool has = columns.has(n);
      // Read after has(), which may read the table itself.
      const unsigned char* record = dbf_read(t, n);
      EXPECT_EQ(has, record != nullptr) << "record " << n;
      if (i >= 7 && has) ++found;
      if (!has || record == nullptr) continue;
      for (size_t c = 0; c < names.size(); ++c) {
        const DbfField field(t, names[c]);
        std::string_view text;
        int32_t number = 0;
        if (field.view(record, text)) {
          EXPECT_EQ(columns.text(c), text) << "record " << n << " " << names[c];
        } else {
          field.number(record, number);  // N3 gives nothing and stays 0
          EXPECT_EQ(columns.number(c), number) << "record " << n << " " << names[c];
        }
      }
    }
    return found;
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

// A table that shrank after the open gives the records still there, read
// one by one or decoded.
TEST_F(ColumnsTest, ATableCutAfterTheOpenGivesTheRecordsLeft) {
  DbfTable& t = open(2000);
  ASSERT_EQ(truncate(t.file_name.c_str(), static_cast<off_t>(kHeaderLength + 700 * kRecordLength)),
            0);
  EXPECT_EQ(expect_columns_as_read(t), 700u);
}

}  // namespace
