// Writes dBASE III tables in the layout the reader expects. The browsers
// never write; the scanner and the tests do. The tests can bend the layout
// to make the malformed tables that the reader must refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbf/schema.h"

// One record: the field values in schema order. A 'C' value is padded with
// blanks on the right (and cut) to the field length; an 'N' value is
// right-aligned with leading blanks (and cut on the left if too long). A
// value given raw is written byte for byte, padded with blanks (and cut).
// Missing values are blank fields; more values than fields is an error
// (std::invalid_argument).
struct DbfRecord {
  std::vector<std::string> values;
  bool deleted = false;  // deletion flag '*' instead of ' '
  bool raw = false;      // values are exact field bytes, no alignment
};

// Deliberate departures from a well-formed table, for tests.
struct DbfLayoutBends {
  // Instead of 32 * fields + 34; records still start at the header length,
  // so the bytes after the descriptors are cut or padded with zero bytes.
  std::optional<uint16_t> header_length;
  // Instead of 1 + sum of lengths; each record is cut or padded with blanks.
  std::optional<uint16_t> record_length;
  std::optional<uint32_t> record_count;   // instead of the number of records
  bool blank_padded_names = false;        // descriptor names padded with ' '
  std::optional<size_t> truncate_at;      // cut the file image to this size
};

// Number text for an 'N' field: the decimal value.
std::string dbf_number(int64_t value);

// The whole file image of a table.
std::string dbf_table_image(const Schema& schema, const std::vector<DbfRecord>& records,
                            const DbfLayoutBends& bends = {});

// Stamps a table image with a generation mark (see dbf_generation): the
// same mark on every table written together tells readers that they belong
// together.
void dbf_stamp_generation(std::string& image, uint64_t mark);

// Writes the image of a table to a file; false on any failure.
bool dbf_write_table(const std::string& path, const Schema& schema,
                     const std::vector<DbfRecord>& records, const DbfLayoutBends& bends = {});

// Writes bytes to a file; false on any failure (errno tells why).
bool write_file_bytes(const std::string& path, const std::string& bytes);
