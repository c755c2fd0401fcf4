// Reader for dBASE III table files: open, reach one record by number, read
// single 'C' or 'N' fields out of a record's bytes. Prints nothing; every
// failure is a false or empty result for the caller to report.
//
// Records are read with pread into one window of the file per table and
// handed out as pointers into it: reading record n is a bounds check, and a
// refill of the window when n lies outside it. A file that shrinks while it
// is read only makes later records unreadable; nothing is mapped, so nothing
// can fault.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

struct FieldDescriptor {
  unsigned char image[32];  // as read from the file
  uint32_t offset;          // within the record; the first field is at 1

  char type() const { return static_cast<char>(image[11]); }
  uint8_t length() const { return image[16]; }
  uint8_t decimals() const { return image[17]; }
};

// Bytes readable past the end of every record handed out, so that a field
// reader may look at a machine word.
inline constexpr size_t kRecordSlack = 8;

struct DbfTable {
  std::string file_name;
  int fd = -1;
  unsigned char header[32] = {};
  uint16_t field_count = 0;
  std::vector<FieldDescriptor> descriptors;
  uint32_t current_record = 0;  // the last record a search found or read; 0 before any
  uint32_t records_held = 0;    // whole records the file held when it was opened

  // The window: bytes of the file from window_offset on, window_bytes of
  // them valid, and kRecordSlack zero bytes after those. It starts on a page
  // of memory and window_offset on a page of the file: the kernel copies a
  // page-aligned read several times faster than one that is not.
  unsigned char* window = nullptr;  // inside window_storage
  uint64_t window_offset = 0;
  size_t window_bytes = 0;
  std::unique_ptr<unsigned char[]> window_storage;
  size_t window_capacity = 0;

  DbfTable() = default;
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;
  ~DbfTable();

  // From the header, little-endian.
  uint32_t record_count() const {
    return static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
           static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
  }
  uint16_t header_length() const {
    return static_cast<uint16_t>(header[8] | header[9] << 8);
  }
  uint16_t record_length() const {
    return static_cast<uint16_t>(header[10] | header[11] << 8);
  }
};

using DbfTablePtr = std::unique_ptr<DbfTable>;

// Opens a table for reading; none when the file cannot be opened, is not a
// regular file, or its header or descriptors cannot be read or are
// inconsistent.
DbfTablePtr dbf_open(const std::string& name);

// Releases a table; accepts none.
void dbf_close(DbfTablePtr& table);

// dbf_read for a record outside the window.
const unsigned char* dbf_read_outside(DbfTable& table, uint32_t n);

// Up to `size` bytes of the table's file at `offset` into `bytes`, past the
// window: several threads may read one table so at once. The count read,
// fewer at the end of the file, or -1 on an error.
ssize_t dbf_read_bytes(const DbfTable& table, unsigned char* bytes, size_t size, uint64_t offset);

// The bytes of record n (1-based), with kRecordSlack readable bytes after
// them, valid until the next read of this table; none when n is 0, beyond
// the record count, or the file ends inside the record. Makes n the current
// record. Inline: the walks read every record of a table through it.
inline const unsigned char* dbf_read(DbfTable& table, uint32_t n) {
  if (n == 0 || n > table.record_count()) return nullptr;
  // 64-bit, so a record count that claims more than the file holds fails
  // on a short read instead of wrapping back into the file.
  const uint64_t p = table.header_length() + uint64_t{n - 1} * table.record_length();
  if (p < table.window_offset ||
      p + table.record_length() > table.window_offset + table.window_bytes) {
    return dbf_read_outside(table, n);
  }
  table.current_record = n;
  return table.window + (p - table.window_offset);
}

// Records of a table read by number into a window of one's own, as
// dbf_read reads them into the table's (reading on from the window
// `walk_bytes` at a time, a jump elsewhere a page): several threads may each
// read one table so at once. The table is not changed.
class DbfOwnWindow {
 public:
  explicit DbfOwnWindow(const DbfTable& table, size_t walk_bytes = 32 * 1024);
  ~DbfOwnWindow();
  DbfOwnWindow(const DbfOwnWindow&) = delete;
  DbfOwnWindow& operator=(const DbfOwnWindow&) = delete;
  // As dbf_read: record n's bytes with kRecordSlack after them, valid until
  // the next read; none as dbf_read gives none.
  const unsigned char* read(uint32_t n);
  // The reads that did not go on from the window.
  uint32_t jumps() const { return jumps_; }

 private:
  const DbfTable& table_;
  size_t walk_bytes_;
  std::unique_ptr<unsigned char[]> storage_;
  unsigned char* window_ = nullptr;
  size_t capacity_ = 0;
  uint64_t offset_ = 0;
  size_t bytes_ = 0;
  uint32_t jumps_ = 0;
};

// Whether record n exists and the file held it when it was opened, without
// reading it.
inline bool dbf_holds(const DbfTable& table, uint32_t n) {
  return n != 0 && n <= table.record_count() && n <= table.records_held;
}

// How many records a run may read one by one from a table that it reaches
// through links before it reads the whole table in one pass instead: as many
// as the pass would have cost. A read by number costs about 1.5 us; the pass
// `decode_ns` for each record it decodes (what the reader measured). Waiting
// that long costs at most twice what the better choice would have, whatever
// the run goes on to ask; at least 64.
inline uint32_t dbf_single_reads(const DbfTable& table, uint32_t decode_ns) {
  constexpr uint64_t kReadNs = 1500;
  return static_cast<uint32_t>(
      std::max<uint64_t>(64, uint64_t{table.records_held} * decode_ns / kReadNs));
}

// Finds a field by the first min(length, 10) bytes of its name.
const FieldDescriptor* dbf_field(const DbfTable& table, std::string_view name);

// The length of the text a 'C' field's bytes hold: up to the first NUL byte,
// without the blanks that end it.
size_t dbf_text_length(const unsigned char* bytes, size_t length);

// The length of the bytes without the blanks that end them.
size_t dbf_without_trailing_blanks(const unsigned char* bytes, size_t n);

// The number a numeric field's bytes hold: decimal text as atol reads it,
// wrapping in 32 bits, the text ending at a NUL byte or after `length` bytes.
inline int32_t dbf_number(const unsigned char* bytes, size_t length) {
  return atol32(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// dbf_number of a field of 1 to 8 bytes (no fewer) with 8 bytes readable, when it
// holds a number as tables are written (blanks, then digits); false for any
// other text. Branch-free: a walk reads a number of a different width from
// every record, and the slow loop mispredicts on each.
inline uint64_t dbf_field_mask(size_t length) {
  return (length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1) & 0x8080808080808080ull;
}
// The same with `in_field` = dbf_field_mask(length).
// The field's bytes with the leading blanks read as '0' (the bytes past the
// field cleared), when they hold a number as tables are written: two such
// fields of one width hold the same number when these are equal.
inline bool dbf_plain_digits(const unsigned char* bytes, uint64_t in_field, uint64_t& digits) {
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
  digits = (x + (blanks >> 7) * 0x10) & ((in_field >> 7) * 0xFF);  // blanks become '0'
  return true;
}

inline bool dbf_plain_number(const unsigned char* bytes, size_t length, uint64_t in_field,
                             int32_t& value) {
  uint64_t digits = 0;
  if (!dbf_plain_digits(bytes, in_field, digits)) return false;
  // The field, right-aligned in eight digits, in the order of the number
  // they spell.
  if (length < 8) digits = digits << (8 * (8 - length)) | (0x3030303030303030ull >> (8 * length));
  digits = (digits & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  digits = (digits & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  value = static_cast<int32_t>((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
  return true;
}

// A field looked up once by name, for reading it in many records.
class DbfField {
 public:
  DbfField(const DbfTable& table, std::string_view name);
  bool found() const { return field_ != nullptr; }

  // A 'N' field as dbf_get delivers it into a 32-bit value that starts at
  // 0: a field of 1 or 2 bytes gives only its low 8 or 16 bits, one of 3
  // nothing. False for another type or a field outside the record.
  bool number(const unsigned char* record, int32_t& value) const {
    if (!numeric_) return false;
    const unsigned char* bytes = record + offset_;
    int32_t plain = 0;
    const uint32_t number = static_cast<uint32_t>(
        word_ && dbf_plain_number(bytes, length_, in_field_, plain) ? plain
                                                                    : dbf_number(bytes, length_));
    switch (length_) {
      case 1: value = static_cast<int32_t>(number & 0xFFu); return true;
      case 2: value = static_cast<int32_t>(number & 0xFFFFu); return true;
      case 3: return false;
      default: value = static_cast<int32_t>(number); return true;
    }
  }
  // A 'C' field's text, trailing blanks removed and cut at a NUL byte,
  // seen in the record (valid while the record is).
  bool view(const unsigned char* record, std::string_view& value) const;
  bool text(const unsigned char* record, std::string& value) const;
  // The field's bytes in the record; none when it lies outside the record.
  const unsigned char* bytes(const unsigned char* record) const {
    return inside_ ? record + field_->offset : nullptr;
  }
  const FieldDescriptor* descriptor() const { return field_; }

 private:
  const FieldDescriptor* field_;
  bool inside_ = false;   // the field lies inside the record
  // For number(), which the walks call for every record.
  bool numeric_ = false;  // an 'N' field inside the record
  bool word_ = false;     // of at most 8 bytes, read as one word
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  uint64_t in_field_ = 0;
};

// Copies one field of a record. 'C': into a text of capacity `size`
// (terminator included), trailing blanks removed, cut at a NUL byte. 'N': as
// a `size`-byte integer (1, 2 or 4), converted like atol with 32-bit wrap.
// False for an unknown field, another type, another width, or a field that
// does not lie inside the record.
bool dbf_get(const DbfTable& table, const unsigned char* record, std::string_view name,
             void* destination, uint16_t size);

// Convenience forms: a whole 'C' field as a string, an 'N' field as a
// 32-bit integer.
bool dbf_get_text(const DbfTable& table, const unsigned char* record, std::string_view name,
                  std::string& value);
bool dbf_get_int(const DbfTable& table, const unsigned char* record, std::string_view name,
                 int32_t& value);
