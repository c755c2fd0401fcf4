// Chosen fields of the records of a table that a run reaches through links
// (definitions by ID_D, names by ID_N), in any order. The first records
// asked for are read one by one; once a run has asked for more than
// dbf_single_reads, the whole table is read in one pass and kept decoded,
// as a read per link costs a system call each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/table.h"

class DbfColumns {
 public:
  // Numeric fields (read as DbfField::number reads them) and 'C' fields
  // (as DbfField::view sees them), in the order given.
  DbfColumns(DbfTable& table, std::vector<std::string> fields);
  // Whether record n can be read. Makes it the record that number() and
  // text() answer for. It may read the table: a record that dbf_read handed
  // out from the same table is not valid after it.
  bool has(uint32_t n);
  // Reads the whole table now, for a run that will ask for most records.
  void read_whole() {
    if (!decoded_) decode();
  }
  // A field of the record has() answered true for last.
  int32_t number(size_t column) const { return values_[row_ + column]; }
  std::string_view text(size_t column) const {
    return std::string_view(arena_).substr(static_cast<uint32_t>(values_[row_ + column]),
                                           lengths_[row_ + column]);
  }

 private:
  // Puts a record's values (a number, or where a text starts in arena_)
  // into values_ and lengths_ from `at` on.
  void fill(const unsigned char* record, size_t at);
  void decode();

  struct Column {
    DbfField field;
    bool text;
  };
  DbfTable& table_;
  std::vector<Column> columns_;
  uint32_t single_reads_ = 0;  // records read one by one (dbf_single_reads)
  bool decoded_ = false;
  uint32_t count_ = 0;  // records decoded
  size_t row_ = 0;      // where the values of the record asked for start
  std::vector<int32_t> values_;
  std::vector<uint8_t> lengths_;
  std::string arena_;
};
