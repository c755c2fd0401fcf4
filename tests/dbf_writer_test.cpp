// The table writer: the exact dBASE III layout it writes for the scanner
// and the tests, and the bends the tests use for malformed tables.
#include <gtest/gtest.h>

#include <ctime>

#include "dbf/writer.h"

namespace {

unsigned byte(const std::string& image, size_t at) {
  return static_cast<unsigned char>(image.at(at));
}

unsigned u16(const std::string& image, size_t at) {
  return byte(image, at) | byte(image, at + 1) << 8;
}

// Name NUL-filled to 11 bytes, type, 4 address bytes, length, decimals, 14
// reserved bytes.
std::string descriptor(const std::string& name, char type, char length, char decimals) {
  std::string d = name;
  d.resize(11, '\0');
  d += type;
  d += std::string(4, '\0');
  d += length;
  d += decimals;
  d += std::string(14, '\0');
  return d;
}

// The date bytes of a table written now: year - 1900, month, day.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return {static_cast<char>(t.tm_year), static_cast<char>(t.tm_mon + 1),
          static_cast<char>(t.tm_mday)};
}

const Schema kSchema = {{"NAME", 'C', 4, 0}, {"LINE", 'N', 3, 1}};

TEST(DbfWriter, WritesTheWellFormedLayout) {
  const std::string before = today();
  const std::string image = dbf_table_image(kSchema, {{{"ab", "7"}}, {{"wxyz", "123"}, true}});
  const std::string after = today();
  // Header, two descriptors, terminator and one zero byte, records, EOF.
  ASSERT_EQ(image.size(), 32u + 2 * 32 + 2 + 2 * 8 + 1);
  EXPECT_EQ(byte(image, 0), 0x03u);
  EXPECT_TRUE(image.substr(1, 3) == before || image.substr(1, 3) == after);
  EXPECT_EQ(image.substr(4, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(u16(image, 8), 32u * 2 + 34);
  EXPECT_EQ(u16(image, 10), 8u);
  EXPECT_EQ(image.substr(12, 20), std::string(20, '\0'));

  EXPECT_EQ(image.substr(32, 32), descriptor("NAME", 'C', 4, 0));
  EXPECT_EQ(image.substr(64, 32), descriptor("LINE", 'N', 3, 1));
  EXPECT_EQ(image.substr(96, 2), std::string("\x0D\0", 2));
  EXPECT_EQ(image.substr(98, 8), " ab    7");
  EXPECT_EQ(image.substr(106, 8), "*wxyz123");
  EXPECT_EQ(image.substr(114), "\x1A");
}

TEST(DbfWriter, ValuesAreAlignedAndCutToTheField) {
  struct Case {
    DbfRecord record;
    std::string bytes;  // the record after its flag
  } cases[] = {
      {{{"abcdef", "12345"}}, "abcd345"},   // 'C' keeps the left, 'N' the right
      {{{"", ""}}, "       "},              // missing values are blank
      {{{"a"}}, "a      "},
      {{{" a", "-1"}}, " a   -1"},
      {{{"a", "1"}, false, true}, "a   1  "},  // raw: byte for byte
      {{{std::string("a\0b", 3), "12.5"}, false, true}, std::string("a\0b 12.", 7)},
  };
  for (const Case& c : cases) {
    const std::string image = dbf_table_image(kSchema, {c.record});
    EXPECT_EQ(image.substr(99, 7), c.bytes);
  }
  EXPECT_THROW(dbf_table_image(kSchema, {{{"a", "1", "extra"}}}), std::invalid_argument);
}

TEST(DbfWriter, BendsChangeOnlyWhatTheyName) {
  DbfLayoutBends short_header;
  short_header.header_length = 97;  // no byte after the terminator
  std::string image = dbf_table_image(kSchema, {{{"ab", "7"}}}, short_header);
  EXPECT_EQ(u16(image, 8), 97u);
  EXPECT_EQ(image.substr(96, 9), "\x0D ab    7");

  DbfLayoutBends long_record;
  long_record.record_length = 10;
  long_record.record_count = 9;
  image = dbf_table_image(kSchema, {{{"ab", "7"}}}, long_record);
  EXPECT_EQ(u16(image, 10), 10u);
  EXPECT_EQ(byte(image, 4), 9u);
  EXPECT_EQ(image.substr(98), " ab    7  \x1A");

  DbfLayoutBends blanks;
  blanks.blank_padded_names = true;
  image = dbf_table_image(kSchema, {}, blanks);
  EXPECT_EQ(image.substr(32, 12), "NAME       C");

  DbfLayoutBends cut;
  cut.truncate_at = 40;
  EXPECT_EQ(dbf_table_image(kSchema, {}, cut).size(), 40u);
}

}  // namespace
