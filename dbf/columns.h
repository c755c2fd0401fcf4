// Chosen fields of every record of a table, read in one pass at the first
// question and kept decoded: for the tables a run reaches through links, in
// any order (definitions by ID_D, names by ID_N), where a read per link
// would cost a system call each.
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
  // Whether record n can be read.
  bool has(uint32_t n);
  // A field of record n, which must be one that has(n).
  int32_t number(uint32_t n, size_t column) const {
    return values_[(n - 1) * names_.size() + column];
  }
  std::string_view text(uint32_t n, size_t column) const;

 private:
  void decode();

  DbfTable& table_;
  std::vector<std::string> names_;
  bool decoded_ = false;
  uint32_t count_ = 0;  // records that could be read
  // Record by record, a value per column: a number, or where a text
  // starts in arena_ (its length in lengths_, at the same place).
  std::vector<int32_t> values_;
  std::vector<uint8_t> lengths_;
  std::string arena_;
};
