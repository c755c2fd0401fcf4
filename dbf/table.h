// Reader for dBASE III table files: open, read one record by number, copy
// single 'C' or 'N' fields out. Prints nothing; every failure is a false or
// empty result for the caller to report.
#pragma once

#include <cstdint>
#include <cstdio>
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

struct DbfTable {
  std::string file_name;
  FILE* stream = nullptr;
  unsigned char header[32] = {};
  uint16_t field_count = 0;
  bool has_current = false;
  uint16_t value_size = 0;
  uint32_t current_record = 0;  // the only field callers read
  std::vector<FieldDescriptor> descriptors;
  std::vector<unsigned char> record_buffer;
  std::vector<char> value_buffer;
  std::vector<char> stream_buffer;  // stdio buffer for the forward walks

  DbfTable() = default;
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;
  ~DbfTable();

  uint32_t record_count() const;
  uint16_t header_length() const;
  uint16_t record_length() const;
};

using DbfTablePtr = std::unique_ptr<DbfTable>;

// Opens a table for reading; none when the file cannot be opened or its
// header or descriptors cannot be read or are inconsistent.
DbfTablePtr dbf_open(const std::string& name);

// Closes and releases a table; accepts none.
bool dbf_close(DbfTablePtr& table);

// Reads record n (1-based) into the record buffer.
bool dbf_read(DbfTable& table, uint32_t n);

// Finds a field by the first min(length, 10) bytes of its name.
const FieldDescriptor* dbf_field(const DbfTable& table, std::string_view name);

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
