// Reader for dBASE III table files: open, read one record by number, copy
// single 'C' or 'N' fields out. Prints nothing; every failure is a false or
// empty result for the caller to report.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FieldDescriptor {
  unsigned char image[32];  // as read from the file
  uint32_t offset;          // within the record; the first field is at 1

  char type() const { return static_cast<char>(image[11]); }
  uint8_t length() const { return image[16]; }
  uint8_t decimals() const { return image[17]; }
};

inline constexpr size_t kRecordSlack = 8;

struct DbfTable {
  std::string file_name;
  FILE* stream = nullptr;
  unsigned char header[32] = {};
  uint16_t field_count = 0;
  bool has_current = false;
  uint16_t value_size = 0;
  uint32_t current_record = 0;  // the only field callers read
  std::vector<FieldDescriptor> descriptors;
  // The current record, and kRecordSlack bytes more, so that a field at the
  // end of the record can be read as a machine word.
  std::vector<unsigned char> record_buffer;
  std::vector<char> value_buffer;
  // stdio buffer for the forward walks; not cleared, so that a table that is
  // never walked does not make its pages resident.
  std::unique_ptr<char[]> stream_buffer;

  // Reads by record number that the stream cannot serve by reading on are
  // served from a few small blocks read with pread, and the stream is then
  // moved without refilling stream_buffer: jumping about the table never
  // costs a refill per record.
  struct Block {
    uint64_t offset = 0;
    size_t size = 0;    // bytes read: fewer than asked at the end of the file
    uint64_t used = 0;  // for choosing the block to replace
    std::vector<unsigned char> bytes;  // sized at the block's first use
  };
  std::vector<Block> blocks;
  uint64_t block_clock = 0;
  // After a read from the blocks the stream is moved only when it is next
  // read from: a search that reads linked records by number then costs no
  // system call per record beyond the block reads.
  bool stream_pending = false;
  uint64_t pending_offset = 0;
  // Where the stream stands when a read from the blocks left it in place, so
  // that reading one record again and again asks the file nothing; cleared
  // by every read or move of the stream.
  bool position_known = false;
  uint64_t known_position = 0;
  std::vector<unsigned char> skip_buffer;  // short jumps forward are read through; sized at first use
  std::vector<unsigned char> scan_buffer;  // dbf_find_each_of's chunks, taken at its first use

  DbfTable() = default;
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;
  ~DbfTable();

  // From the header, little-endian.
  uint32_t record_count() const {
    return static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
           static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
  }
  uint16_t header_length() const { return static_cast<uint16_t>(header[8] | header[9] << 8); }
  uint16_t record_length() const { return static_cast<uint16_t>(header[10] | header[11] << 8); }
};

using DbfTablePtr = std::unique_ptr<DbfTable>;

// Opens a table for reading; none when the file cannot be opened or its
// header or descriptors cannot be read or are inconsistent.
DbfTablePtr dbf_open(const std::string& name);

// Another handle on the table file `table` has open, with a stream and
// buffers of its own, for a walk on another thread; none when the same file
// cannot be opened again.
DbfTablePtr dbf_open_again(const DbfTable& table);

// Closes and releases a table; accepts none.
bool dbf_close(DbfTablePtr& table);

// Reads record n (1-based) into the record buffer.
bool dbf_read(DbfTable& table, uint32_t n);

// For walks over whole tables that read past the stream (dbf_find_each_of):
// the offset of record n; up to `size` bytes from `offset`, fewer at the end
// of the file, -1 on an error; and the stream made to stand at `offset`
// without refilling its buffer.
uint64_t dbf_record_offset(const DbfTable& table, uint32_t n);
ssize_t dbf_read_bytes(const DbfTable& table, uint64_t offset, unsigned char* bytes,
                       size_t size);
bool dbf_place_stream(DbfTable& table, uint64_t offset);
// Where the file stands for the table: right after the last record read (or
// what a short read got); -1 when the stream cannot tell.
int64_t dbf_position(DbfTable& table);

// Reads records by number in one pass, for walks that need many records in
// ascending order: for each of `numbers` (ascending) calls visit(n, read)
// with record n current when it could be read, as dbf_read would read it.
// The records come from large chunks read past the stream; afterwards the
// last record read is current and the stream stands right after it.
void dbf_read_each(DbfTable& table, const std::vector<uint32_t>& numbers,
                   const std::function<void(uint32_t, bool)>& visit);

// Finds a field by the first min(length, 10) bytes of its name.
const FieldDescriptor* dbf_field(const DbfTable& table, std::string_view name);

// The bytes of a field in the record buffer; none when the field does not
// lie inside the record. Whatever the descriptors say, nothing is read
// outside the record.
inline const unsigned char* dbf_field_bytes(const DbfTable& table, const FieldDescriptor& field) {
  if (static_cast<uint64_t>(field.offset) + field.length() > table.record_length()) return nullptr;
  return table.record_buffer.data() + field.offset;
}

// The length of the text dbf_get makes of a 'C' field's bytes: up to the
// first NUL byte, without the blanks that end it.
size_t dbf_text_length(const unsigned char* bytes, size_t length);

// The number dbf_get makes of a numeric field's bytes, before it is cut to
// the width asked for: decimal text as atol reads it, wrapping in 32 bits.
// The text ends at a NUL byte or after `length` bytes; atol stops at the
// first blank after the digits anyway, so trailing blanks need no removing.
// Inline: the walks over whole tables convert one field per record.
inline int32_t dbf_number(const unsigned char* bytes, size_t length) {
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + length;
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint32_t value = 0;  // unsigned, so that overflow wraps
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// dbf_plain_digits with the top bits of the field's bytes given as a mask.
__attribute__((always_inline)) inline bool dbf_plain_digits_in(const unsigned char* bytes,
                                                               size_t length, uint64_t in_field,
                                                               uint64_t& digits) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t x;
  memcpy(&x, bytes, 8);
  if ((x & in_field) != 0) return false;  // not ASCII
  // Per byte, in its top bit: above '9', below '0', and blank. With every
  // byte below 0x80 none of the sums carries into the next byte.
  const uint64_t above = (x + 0x4646464646464646ull) & kHigh;
  const uint64_t below = ~(x + 0x5050505050505050ull) & kHigh;
  const uint64_t y = x ^ 0x2020202020202020ull;
  const uint64_t blank = ~(((y & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | y) & kHigh;
  const uint64_t blanks = blank & in_field;
  const uint64_t leading = (blanks >> 7) * 0xFF;  // the blank bytes, as a mask
  if ((((above | below) & ~blank) & in_field) != 0 || (leading & (leading + 1)) != 0) {
    return false;  // a sign, a tab, a blank after a digit...
  }
  // Blanks become '0'; the field, right-aligned in eight digits.
  digits = x + (blanks >> 7) * 0x10;
  if (length < 8) {
    digits = digits << (8 * (8 - length)) | (0x3030303030303030ull >> (8 * length));
  }
  return true;
}

// The digits of a field of 1 <= length <= 8 bytes that can be read as 8
// bytes, if it holds a number as dbf writes them (blanks, then digits):
// eight ASCII digits in field order, the field right-aligned and padded with
// '0'. False for any other text, which dbf_number reads the slow way.
__attribute__((always_inline)) inline bool dbf_plain_digits(const unsigned char* bytes,
                                                            size_t length, uint64_t& digits) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t in_field = (length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1) & kHigh;
  return dbf_plain_digits_in(bytes, length, in_field, digits);
}

// The number of eight ASCII digits in field order.
__attribute__((always_inline)) inline int32_t dbf_digits_value(uint64_t digits) {
  digits = (digits & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  digits = (digits & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return static_cast<int32_t>((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
}

// dbf_get for a field already looked up.
bool dbf_get_field(DbfTable& table, const FieldDescriptor& field, void* destination,
                   uint16_t size);

// A field looked up once by name, for reading it in many records of a walk.
class DbfField {
 public:
  DbfField(const DbfTable& table, std::string_view name) : field_(dbf_field(table, name)) {
    if (field_ == nullptr) return;
    offset_ = field_->offset;
    length_ = field_->length();
    end_ = offset_ + length_;
    inside_ = end_ <= table.record_length();
    // A numeric field of 4 to 8 bytes gives its whole number, and can be
    // read as one machine word.
    word_number_ = field_->type() == 'N' && length_ >= 4 && length_ <= 8;
    if (word_number_) {
      in_field_ = (length_ == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length_)) - 1) &
                  0x8080808080808080ull;
    }
  }
  // As dbf_get, dbf_get_text and dbf_get_int.
  bool get(DbfTable& table, void* destination, uint16_t size) const {
    return field_ != nullptr && dbf_get_field(table, *field_, destination, size);
  }
  bool text(DbfTable& table, std::string& value) const;
  __attribute__((always_inline)) bool number(DbfTable& table, int32_t& value) const {
    if (word_number_) {
      if (end_ > table.record_length()) return false;
      // The record buffer's slack makes 8 bytes readable at any field.
      const unsigned char* bytes = table.record_buffer.data() + offset_;
      uint64_t digits;
      value = dbf_plain_digits_in(bytes, length_, in_field_, digits)
                  ? dbf_digits_value(digits)
                  : dbf_number(bytes, length_);
      return true;
    }
    return any_number(table, value);
  }
  // The text `text` gives for a 'C' field, seen in the record buffer (valid
  // until the next read); false for a field of another type.
  bool view(const DbfTable& table, std::string_view& value) const;

  // The field's bytes in the record buffer; none when it lies outside the
  // record.
  const unsigned char* bytes(const DbfTable& table) const {
    return inside_ ? table.record_buffer.data() + offset_ : nullptr;
  }

  // The same for the bytes of a whole record of the table, for walks that
  // hand records out without making them current: `number` for an 'N'
  // field (8 bytes readable at it), `view` for a 'C' field.
  bool number_in(const unsigned char* record, int32_t& value) const;
  bool view_in(const unsigned char* record, std::string_view& value) const;

 private:
  bool any_number(DbfTable& table, int32_t& value) const;

  const FieldDescriptor* field_;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  uint64_t end_ = 0;
  bool inside_ = false;  // the field lies inside the record
  bool word_number_ = false;
  uint64_t in_field_ = 0;  // the top bit of each of the field's bytes
};

// Copies one field of the current record. 'C': into a text of capacity `size`
// (terminator included), trailing blanks removed, cut at a NUL byte.
// 'N': as a `size`-byte integer (1, 2 or 4), converted like atol with 32-bit
// wrap. False for an unknown field, another type, another width, or a field
// that does not lie inside the record.
bool dbf_get(DbfTable& table, std::string_view name, void* destination, uint16_t size);

// Convenience forms of dbf_get: a whole 'C' field as a string, an 'N' field
// as a 32-bit integer.
bool dbf_get_text(DbfTable& table, std::string_view name, std::string& value);
bool dbf_get_int(DbfTable& table, std::string_view name, int32_t& value);
