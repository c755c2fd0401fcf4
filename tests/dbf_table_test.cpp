// The table reader through dbf_open, dbf_read and the field readers on the
// record bytes it hands out.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "dbf/table.h"
#include "dbf/writer.h"
#include "support/temp_dir.h"

namespace {

DbfRecord row(std::vector<std::string> values, bool deleted = false) {
  return {std::move(values), deleted, false};
}

DbfRecord raw_row(std::vector<std::string> values) { return {std::move(values), false, true}; }

class TableTest : public ::testing::Test {
 protected:
  // Writes one table and opens it; fails the test if it does not open.
  DbfTable& open(const Schema& schema, const std::vector<DbfRecord>& records,
                 const DbfLayoutBends& bends = {}) {
    const std::string path = dir_.at("T" + std::to_string(++count_) + ".DBF");
    EXPECT_TRUE(dbf_write_table(path, schema, records, bends));
    table_ = dbf_open(path);
    if (!table_) ADD_FAILURE() << "dbf_open refused " << path;
    static DbfTable none;
    return table_ ? *table_ : none;
  }

  // Writes bytes and tells whether dbf_open takes them.
  bool opens(const std::string& bytes) {
    const std::string path = dir_.at("B" + std::to_string(++count_) + ".DBF");
    EXPECT_TRUE(write_file_bytes(path, bytes));
    DbfTablePtr t = dbf_open(path);
    return t != nullptr;
  }

  TempDir dir_;
  DbfTablePtr table_;
  int count_ = 0;
};

const Schema kLookupSchema = {
    {"ID_SRC", 'N', 5, 0}, {"LINES", 'N', 5, 0},      {"LINE", 'N', 5, 0},
    {"ID_D", 'N', 5, 0},   {"ABCDEFGHIJ", 'C', 3, 0},
};

struct LookupCase {
  const char* name;
  bool found;
  const char* value;  // the field's text, as read with dbf_get_text
};

TEST_F(TableTest, FieldLookupMatchesTheFirstMinLengthTenNameBytes) {
  DbfTable& t = open(kLookupSchema, {row({"11", "22", "33", "44", "xyz"})});
  const unsigned char* record = dbf_read(t, 1);
  ASSERT_TRUE(record);
  const LookupCase cases[] = {
      {"ID_SRC", true, "11"},
      {"ID_S", true, "11"},            // a prefix finds the longer name
      {"LINE", true, "22"},            // LINES comes first
      {"ID_D", true, "44"},
      {"id_d", false, ""},             // case counts
      {"", true, "11"},                // the empty name finds the first field
      {"ABCDEFGHIJKLM", true, "xyz"},  // bytes after the tenth are ignored
      {"ABCDEFGHIJ", true, "xyz"},
      {"LINEX", false, ""},            // the name's own bytes all count
      {"ID_SRCX", false, ""},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldDescriptor* d = dbf_field(t, c.name);
    EXPECT_EQ(d != nullptr, c.found);
    int32_t number = -1;
    std::string text = "unset";
    const bool got =
        dbf_get_text(t, record, c.name, text) || dbf_get_int(t, record, c.name, number);
    EXPECT_EQ(got, c.found);
    if (c.found && text == "unset") text = std::to_string(number);
    if (c.found) {
      EXPECT_EQ(text, c.value);
    }
  }
}

struct TextCase {
  const char* stored;  // raw field bytes, 5 long
  uint16_t size;
  std::string expected;
};

TEST_F(TableTest, CharacterFieldsAreTrimmedCutAtNulAndBoundedBySize) {
  const TextCase cases[] = {
      {"ABC  ", 300, "ABC"},
      {"ABC  ", 3, "AB"},
      {"ABC  ", 1, ""},
      {"AB  C", 4, "AB"},  // cut first, then trimmed
      {"  AB ", 300, "  AB"},
      {"AB\t  ", 300, "AB\t"},
      {"     ", 300, ""},
      {"ABCDE", 6, "ABCDE"},
      {"ABCDE", 5, "ABCD"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " size " + std::to_string(c.size));
    DbfTable& t = open({{"NAME", 'C', 5, 0}}, {raw_row({c.stored})});
    const unsigned char* record = dbf_read(t, 1);
    ASSERT_TRUE(record);
    std::vector<char> out(c.size + 8u, 'X');
    ASSERT_TRUE(dbf_get(t, record, "NAME", out.data(), c.size));
    EXPECT_EQ(std::string(out.data()), c.expected);
    // Nothing past the capacity is written.
    for (size_t i = c.size; i < out.size(); ++i) EXPECT_EQ(out[i], 'X') << "byte " << i;
  }
}

TEST_F(TableTest, NulByteEndsACharacterField) {
  DbfTable& t = open({{"NAME", 'C', 6, 0}}, {raw_row({std::string("AB\0CD ", 6)})});
  const unsigned char* record = dbf_read(t, 1);
  ASSERT_TRUE(record);
  std::string text;
  ASSERT_TRUE(dbf_get_text(t, record, "NAME", text));
  EXPECT_EQ(text, "AB");
  std::string_view seen;
  ASSERT_TRUE(DbfField(t, "NAME").view(record, seen));
  EXPECT_EQ(seen, "AB");
}

// Long fields are searched for their end many bytes at a time: the text
// must end at the first NUL and lose its trailing blanks wherever they fall
// against those blocks, the last partial block included.
TEST_F(TableTest, LongFieldsEndAtTheFirstNulWithoutTrailingBlanksAtEveryPosition) {
  constexpr size_t kWidth = 37;  // two blocks of sixteen and a partial one
  std::vector<DbfRecord> records;
  std::vector<std::string> expected;
  for (size_t text = 0; text <= kWidth; ++text) {
    for (size_t nul = 0; nul <= kWidth; nul += 3) {  // kWidth + ... means none
      std::string bytes(kWidth, ' ');
      for (size_t i = 0; i < text; ++i) bytes[i] = i % 5 == 2 ? ' ' : static_cast<char>('a' + i % 26);
      if (nul < kWidth) bytes[nul] = '\0';
      if (nul + 1 < kWidth) bytes[nul + 1] = 'z';  // text after the NUL counts for nothing
      std::string want = bytes.substr(0, std::min(nul, kWidth));
      while (!want.empty() && want.back() == ' ') want.pop_back();
      records.push_back(raw_row({bytes}));
      expected.push_back(want);
    }
  }
  DbfTable& t = open({{"NAME", 'C', kWidth, 0}}, records);
  const DbfField name(t, "NAME");
  for (uint32_t n = 1; n <= expected.size(); ++n) {
    const unsigned char* record = dbf_read(t, n);
    ASSERT_TRUE(record);
    std::string_view seen;
    ASSERT_TRUE(name.view(record, seen));
    EXPECT_EQ(seen, expected[n - 1]) << "record " << n;
  }
}

TEST_F(TableTest, LongestCharacterFieldComesBackWhole) {
  const std::string long_text(254, 'p');
  DbfTable& t = open({{"FNAME", 'C', 255, 0}}, {row({long_text + "q"})});
  const unsigned char* record = dbf_read(t, 1);
  ASSERT_TRUE(record);
  std::string text;
  ASSERT_TRUE(dbf_get_text(t, record, "FNAME", text));
  EXPECT_EQ(text, long_text + "q");
}

struct NumberCase {
  std::string stored;  // raw field bytes
  int32_t expected;
};

TEST_F(TableTest, NumericFieldsConvertAsAtolWithWrap) {
  const NumberCase cases[] = {
      {"         42", 42},
      {"           ", 0},
      {"        -17", -17},
      {"      12.75", 12},
      {"***********", 0},
      {"42         ", 42},  // left-aligned
      {"         +7", 7},
      {"\t       12", 12},
      {"        - 5", 0},
      {"        --5", 0},
      {"      12 34", 12},
      {"       0x1F", 0},
      {" 2147483647", 2147483647},
      {" 2147483648", INT32_MIN},
      {" 4294967338", 42},
      {"-2147483649", INT32_MAX},
      {"99999999999", static_cast<int32_t>(99999999999LL & 0xFFFFFFFF)},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("'" + c.stored + "'");
    DbfTable& t = open({{"FTIME", 'N', 11, 0}}, {raw_row({c.stored})});
    const unsigned char* record = dbf_read(t, 1);
    ASSERT_TRUE(record);
    int32_t value = -99;
    ASSERT_TRUE(dbf_get(t, record, "FTIME", &value, 4));
    EXPECT_EQ(value, c.expected);
    // The field reader the walks use gives the same number.
    int32_t walked = -99;
    ASSERT_TRUE(dbf_get_int(t, record, "FTIME", walked));
    EXPECT_EQ(walked, c.expected);
  }
}

struct WidthCase {
  uint8_t length;     // field length
  std::string stored;
  uint16_t size;      // asked width
  bool ok;
  size_t written;     // bytes of the destination written
  uint32_t expected;  // their value, little-endian
};

TEST_F(TableTest, NumericWidthIsTheSmallerOfFieldLengthAndSize) {
  const WidthCase cases[] = {
      {5, "70000", 4, true, 4, 70000},
      {5, "70000", 2, true, 2, 4464},  // low 16 bits
      {5, "70000", 1, true, 1, 0x70},  // low 8 bits
      {5, "   -1", 2, true, 2, 0xFFFF},
      {5, "   42", 3, false, 0, 0},
      {5, "   42", 0, false, 0, 0},
      {5, "   42", 8, false, 0, 0},
      {1, "7", 4, true, 1, 7},  // one byte only
      {2, "-2", 4, true, 2, 0xFFFE},
      {3, "123", 4, false, 0, 0},  // width 3 is refused
      {4, "1234", 4, true, 4, 1234},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + " '" + c.stored + "' size " +
                 std::to_string(c.size));
    DbfTable& t = open({{"N", 'N', c.length, 0}}, {raw_row({c.stored})});
    const unsigned char* record = dbf_read(t, 1);
    ASSERT_TRUE(record);
    unsigned char out[8];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(dbf_get(t, record, "N", out, c.size), c.ok);
    uint32_t value = 0;
    for (size_t i = 0; i < c.written; ++i) value |= static_cast<uint32_t>(out[i]) << (8 * i);
    EXPECT_EQ(value, c.expected);
    for (size_t i = c.written; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xAB) << "byte " << i;
  }
}

TEST_F(TableTest, FieldsOfOtherTypesAreRefused) {
  DbfTable& t = open({{"WHEN", 'D', 8, 0}, {"OK", 'L', 1, 0}}, {row({"20240229", "T"})});
  const unsigned char* record = dbf_read(t, 1);
  ASSERT_TRUE(record);
  std::string text;
  int32_t number = 0;
  EXPECT_FALSE(dbf_get_text(t, record, "WHEN", text));
  EXPECT_FALSE(dbf_get_int(t, record, "WHEN", number));
  EXPECT_FALSE(dbf_get_text(t, record, "OK", text));
  EXPECT_FALSE(dbf_get(t, record, "WHEN", &number, 4));
}

TEST_F(TableTest, AFieldReachingPastTheRecordIsRefused) {
  // Record length 12 holds the flag and NAME (1..10), not LINE (11..15).
  DbfLayoutBends short_record;
  short_record.record_length = 12;
  DbfTable& t = open({{"NAME", 'C', 10, 0}, {"LINE", 'N', 5, 0}}, {row({"ABC", "42"})},
                     short_record);
  const unsigned char* record = dbf_read(t, 1);
  ASSERT_TRUE(record);
  std::string text;
  int32_t number = 0;
  EXPECT_TRUE(dbf_get_text(t, record, "NAME", text));
  EXPECT_EQ(text, "ABC");
  EXPECT_FALSE(dbf_get_int(t, record, "LINE", number));
  EXPECT_FALSE(dbf_get(t, record, "LINE", &number, 4));
  EXPECT_EQ(DbfField(t, "LINE").bytes(record), nullptr);

  // Exactly up to the record's end is inside it.
  DbfLayoutBends exact;
  exact.record_length = 16;
  DbfTable& u = open({{"NAME", 'C', 10, 0}, {"LINE", 'N', 5, 0}}, {row({"ABC", "42"})}, exact);
  record = dbf_read(u, 1);
  ASSERT_TRUE(record);
  EXPECT_TRUE(dbf_get_int(u, record, "LINE", number));
  EXPECT_EQ(number, 42);
}

const Schema kTwoFields = {{"NAME", 'C', 10, 0}, {"LINE", 'N', 5, 0}};

std::vector<DbfRecord> numbered(int count) {
  std::vector<DbfRecord> records;
  for (int i = 1; i <= count; ++i) records.push_back(row({"R" + std::to_string(i), dbf_number(i)}));
  return records;
}

// NAME of a record the table handed out; "(none)" when it handed out none.
std::string name_of(const DbfTable& t, const unsigned char* record) {
  if (record == nullptr) return "(none)";
  std::string text;
  EXPECT_TRUE(dbf_get_text(t, record, "NAME", text));
  return text;
}

TEST_F(TableTest, RecordNumbersOutsideOneToCountAreRefused) {
  DbfTable& t = open(kTwoFields, numbered(3));
  EXPECT_FALSE(dbf_read(t, 0));
  EXPECT_FALSE(dbf_read(t, 4));
  EXPECT_FALSE(dbf_read(t, UINT32_MAX));
  EXPECT_EQ(t.current_record, 0u);
  EXPECT_EQ(name_of(t, dbf_read(t, 3)), "R3");
  EXPECT_FALSE(dbf_read(t, 4));
  EXPECT_EQ(t.current_record, 3u);  // a failed read leaves it

  DbfTable& empty = open(kTwoFields, {});
  EXPECT_FALSE(dbf_read(empty, 1));
}

TEST_F(TableTest, ReadsInAnyOrderDeliverTheirRecords) {
  DbfTable& t = open(kTwoFields, numbered(8));
  for (uint32_t n : {1u, 2u, 3u, 6u, 2u, 2u, 8u, 1u, 5u, 6u, 7u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(name_of(t, dbf_read(t, n)), "R" + std::to_string(n));
    EXPECT_EQ(t.current_record, n);
  }
}

// A table of a few megabytes: reads on from the last one, back, and jumps
// of every size, near and across the stretch of file read at once, each
// give their own record's bytes.
TEST_F(TableTest, ReadsAcrossABigTableDeliverTheirRecords) {
  constexpr uint32_t kCount = 200000;  // 16 bytes each
  DbfTable& t = open(kTwoFields, numbered(static_cast<int>(kCount)));
  std::vector<uint32_t> order;
  for (uint32_t n = 1; n <= kCount; n += 997) order.push_back(n);  // forward, in steps
  for (uint32_t n = kCount; n > 16000; n -= 16001) order.push_back(n);  // backward
  for (uint32_t n : {16384u, 16385u, 16383u, 16640u, 256u, 257u, 255u, 1u, kCount, kCount - 1})
    order.push_back(n);
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    const uint32_t n = (x >> 8) % kCount + 1;
    order.push_back(n);
    if (i % 3 == 0 && n < kCount) order.push_back(n + 1);  // and on from there
  }
  for (uint32_t n : order) {
    const unsigned char* record = dbf_read(t, n);
    ASSERT_EQ(name_of(t, record), "R" + std::to_string(n)) << "record " << n;
    int32_t line = 0;
    ASSERT_TRUE(dbf_get_int(t, record, "LINE", line));
    ASSERT_EQ(line, static_cast<int32_t>(n % 100000));  // LINE keeps five digits
    ASSERT_EQ(record[0], ' ');
  }
  // A whole walk, record after record.
  for (uint32_t n = 1; n <= kCount; ++n) {
    const unsigned char* record = dbf_read(t, n);
    int32_t line = 0;
    ASSERT_TRUE(record && dbf_get_int(t, record, "LINE", line)) << "record " << n;
    ASSERT_EQ(line, static_cast<int32_t>(n % 100000));  // LINE keeps five digits
  }
  EXPECT_FALSE(dbf_read(t, kCount + 1));
}

TEST_F(TableTest, DeletedRecordsAreReadLikeAnyOther) {
  DbfTable& t = open(kTwoFields, {row({"GONE", "7"}, true), row({"KEPT", "8"})});
  const unsigned char* record = dbf_read(t, 1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record[0], '*');
  EXPECT_EQ(name_of(t, record), "GONE");
}

// A window of one's own gives what dbf_read gives, in any order, and none
// where it gives none, without touching the table's window or current
// record; jumps are counted, reads on from the window are not.
TEST_F(TableTest, AnOwnWindowReadsWhatTheTableReads) {
  constexpr uint32_t kCount = 50000;  // 16 bytes each: 800 KB
  DbfTable& t = open(kTwoFields, numbered(static_cast<int>(kCount)));
  ASSERT_EQ(name_of(t, dbf_read(t, 7)), "R7");
  const uint64_t window_offset = t.window_offset;
  DbfOwnWindow own(t);
  std::vector<uint32_t> order;
  for (uint32_t n = 1; n <= kCount; n += 1) order.push_back(n);  // a walk: no jumps
  for (uint32_t n : {kCount, 1u, 2049u, 2048u, 4096u, 100u, kCount - 1}) order.push_back(n);
  uint32_t jumps_before = 0;
  for (uint32_t n : order) {
    const unsigned char* record = own.read(n);
    ASSERT_EQ(name_of(t, record), "R" + std::to_string(n)) << "record " << n;
    if (n == kCount && jumps_before == 0) jumps_before = own.jumps();
  }
  EXPECT_EQ(jumps_before, 1u);  // the first read only
  EXPECT_GT(own.jumps(), jumps_before);
  EXPECT_EQ(own.read(0), nullptr);
  EXPECT_EQ(own.read(kCount + 1), nullptr);
  EXPECT_EQ(t.current_record, 7u);
  EXPECT_EQ(t.window_offset, window_offset);

  DbfLayoutBends cut;
  cut.truncate_at = (32 * 2 + 34) + 2 * 16 + 10;  // header, two records, part of one
  DbfTable& u = open(kTwoFields, numbered(3), cut);
  DbfOwnWindow short_one(u);
  EXPECT_EQ(short_one.read(3), nullptr);
  EXPECT_EQ(name_of(u, short_one.read(2)), "R2");
  EXPECT_EQ(short_one.read(3), nullptr);
}

TEST_F(TableTest, RecordCountBeyondTheFileFailsAtTheFirstMissingRecord) {
  DbfLayoutBends claims_more;
  claims_more.record_count = 5;
  DbfTable& t = open(kTwoFields, numbered(3), claims_more);
  EXPECT_EQ(name_of(t, dbf_read(t, 3)), "R3");
  EXPECT_FALSE(dbf_read(t, 4));
  EXPECT_FALSE(dbf_read(t, 5));
  EXPECT_EQ(t.current_record, 3u);
  // What the file held at the open, known without reading.
  EXPECT_TRUE(dbf_holds(t, 1));
  EXPECT_TRUE(dbf_holds(t, 3));
  EXPECT_FALSE(dbf_holds(t, 4));
  EXPECT_FALSE(dbf_holds(t, 0));

  // The last record cut short fails as well.
  DbfLayoutBends cut;
  cut.truncate_at = (32 * 2 + 34) + 2 * 16 + 10;  // header, two records, part of one
  DbfTable& u = open(kTwoFields, numbered(3), cut);
  EXPECT_FALSE(dbf_read(u, 3));
  EXPECT_EQ(name_of(u, dbf_read(u, 2)), "R2");
  EXPECT_FALSE(dbf_read(u, 3));
  EXPECT_EQ(u.current_record, 2u);
  EXPECT_TRUE(dbf_holds(u, 2));
  EXPECT_FALSE(dbf_holds(u, 3));

  // A count so large that the offset of its last record passes 4 GiB.
  DbfLayoutBends huge;
  huge.record_count = UINT32_MAX;
  DbfTable& v = open(kTwoFields, numbered(3), huge);
  EXPECT_FALSE(dbf_read(v, UINT32_MAX));
  EXPECT_FALSE(dbf_read(v, (uint32_t{1} << 28) + 1));  // wraps to record 1 in 32 bits
  EXPECT_EQ(name_of(v, dbf_read(v, 1)), "R1");
}

// A table that shrinks after it was opened: every read gives its own
// record or none, the records past the cut that were never read give none,
// and nothing reads outside what the file holds (the sanitized build
// would stop on it).
TEST_F(TableTest, ATableThatShrinksAfterTheOpenEndsReadsCleanly) {
  constexpr uint32_t kCount = 100000;
  constexpr uint32_t kKept = 1000;  // whole records left, then half of one
  const off_t cut_at = static_cast<off_t>(98 + kKept * 16 + 8);
  struct Case {
    const char* what;
    std::vector<uint32_t> before;  // read before the cut
  } cases[] = {
      {"nothing read before", {}},
      {"the first record read before", {1}},
      {"a record past the cut read before", {50000}},
      {"a walk into the cut read before", {998, 999, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbfTable& t = open(kTwoFields, numbered(static_cast<int>(kCount)));
    for (uint32_t n : c.before) ASSERT_EQ(name_of(t, dbf_read(t, n)), "R" + std::to_string(n));
    ASSERT_EQ(truncate(t.file_name.c_str(), cut_at), 0);
    uint32_t last_read = 0;
    for (uint32_t n = 1; n <= kCount; ++n) {
      const unsigned char* record = dbf_read(t, n);
      if (record == nullptr) break;
      ASSERT_EQ(name_of(t, record), "R" + std::to_string(n));
      last_read = n;
    }
    // Only what a read before the cut had fetched can outlast it.
    EXPECT_GE(last_read, kKept);
    EXPECT_LT(last_read, kKept + 1024);
    for (uint32_t n : {kKept + 2000, 70000u, kCount}) {
      EXPECT_EQ(dbf_read(t, n), nullptr) << "record " << n;
    }
    EXPECT_EQ(name_of(t, dbf_read(t, 7)), "R7");
  }
}

// Header images for dbf_open: 32 header bytes with the given lengths, then
// `descriptors` descriptors of one 'C' field of 5.
std::string header_image(uint16_t header_length, int descriptors, uint32_t count = 0) {
  std::string image(32, '\0');
  image[0] = 0x03;
  for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  image[8] = static_cast<char>(header_length & 0xFF);
  image[9] = static_cast<char>(header_length >> 8);
  image[10] = 6;
  for (int i = 0; i < descriptors; ++i) {
    std::string d(32, '\0');
    d[0] = 'F';
    d[11] = 'C';
    d[16] = 5;
    image += d;
  }
  return image;
}

TEST_F(TableTest, MalformedHeadersAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"empty file", "", false},
      {"short header", header_image(66, 0).substr(0, 31), false},
      // Below 33 the field count would wrap to about 2047 descriptors,
      // which these files hold.
      {"header length 32", header_image(32, 0) + std::string(70000, '\0'), false},
      {"header length 0", header_image(0, 0) + std::string(70000, '\0'), false},
      {"header length 1", header_image(1, 0) + std::string(70000, '\0'), false},
      {"descriptor cut short", header_image(66, 1).substr(0, 60), false},
      {"three descriptors claimed, one there", header_image(130, 1) + "\x0D", false},
      {"header length 65535, one descriptor", header_image(65535, 1), false},
      {"header length 33, no field", header_image(33, 0) + "\x0D", true},
      {"one field, well formed", header_image(66, 1) + std::string("\x0D\0", 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(opens(c.bytes), c.opens);
  }
}

TEST_F(TableTest, MissingFileIsRefused) { EXPECT_EQ(dbf_open(dir_.at("NONE.DBF")), nullptr); }

// Only regular files are tables; a FIFO with no writer must not hold the
// open (the test's own timeout would end a hang).
TEST_F(TableTest, FilesOtherThanRegularOnesAreRefused) {
  const std::string fifo = dir_.at("FIFO.DBF");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string directory = dir_.at("DIR.DBF");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  for (const std::string& path : {fifo, directory, std::string("/dev/zero")}) {
    EXPECT_EQ(dbf_open(path), nullptr) << path;
  }
}

TEST_F(TableTest, OpenKeepsTheNameAndStartsWithoutACurrentRecord) {
  const std::string path = dir_.at("KEEP.DBF");
  ASSERT_TRUE(dbf_write_table(path, kTwoFields, numbered(2)));
  DbfTablePtr t = dbf_open(path);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->file_name, path);
  EXPECT_EQ(t->current_record, 0u);
  EXPECT_EQ(t->record_count(), 2u);
  EXPECT_EQ(t->field_count, 2);
  dbf_close(t);
  EXPECT_EQ(t, nullptr);
  DbfTablePtr none;
  dbf_close(none);
  EXPECT_EQ(none, nullptr);
}

// A table the caller may not write still opens. Root may write anything, so
// then the open runs in a child that has given up root.
TEST_F(TableTest, ReadOnlyTableFileOpens) {
  const std::string path = dir_.at("RO.DBF");
  ASSERT_TRUE(dbf_write_table(path, kTwoFields, numbered(2)));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  if (geteuid() != 0) {
    ASSERT_NE(access(path.c_str(), W_OK), 0);
    DbfTablePtr t = dbf_open(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(name_of(*t, dbf_read(*t, 2)), "R2");
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    if (access(path.c_str(), W_OK) == 0) _exit(11);
    DbfTablePtr t = dbf_open(path);
    if (!t) _exit(1);
    const unsigned char* record = dbf_read(*t, 2);
    std::string text;
    _exit(record && dbf_get_text(*t, record, "NAME", text) && text == "R2" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == 10) GTEST_SKIP() << "cannot give up root here (setuid 65534 refused)";
  if (code == 11) GTEST_SKIP() << "the file stays writable without root here";
  EXPECT_NE(code, 1) << "dbf_open refused a read-only table";
  EXPECT_EQ(code, 0) << "the read-only table opened but its record did not read back";
}

}  // namespace
