/*
 * Serves chosen fields of a table's records by record number, from flat arrays that hold one row
 * of values and lengths per record. has() picks the row that number() and text() then read. While
 * few records have been asked for, each one is read alone into row 0, over the one before; after
 * that decode() fills a row for every record it can read.
 */
#include "dbf/columns.h"

#include <algorithm>

DbfColumns::DbfColumns(DbfTable& table, std::vector<std::string> fields) : table_(table) {
  for (const std::string& name : fields) {
    const DbfField field(table_, name);
    const FieldDescriptor* d = field.descriptor();
    columns_.push_back({field, d != nullptr && d->type() == 'C'});
  }
  values_.assign(columns_.size(), 0);
  lengths_.assign(columns_.size(), 0);
}

inline __attribute__((always_inline)) void DbfColumns::fill(const unsigned char* record,
                                                             size_t at) {
  for (size_t c = 0; c < columns_.size(); ++c) {
    int32_t& value = values_[at + c];
    if (columns_[c].text) {
      std::string_view text;
      columns_[c].field.view(record, text);
      // The start is kept as an offset, since a later append may move the arena's bytes.
      value = static_cast<int32_t>(arena_.size());
      lengths_[at + c] = static_cast<uint8_t>(text.size());  // a field holds at most 255 bytes
      arena_.append(text);
    } else {
      value = 0;
      columns_[c].field.number(record, value);
    }
  }
}

void DbfColumns::decode() {
  decoded_ = true;
  arena_.clear();
  const size_t columns = columns_.size();
  // Sized once for the records the file held at the open; a file that grew
  // since gets room as it goes.
  size_t rows = std::min(table_.record_count(), table_.records_held);
  values_.assign(rows * columns, 0);
  lengths_.assign(rows * columns, 0);
  for (uint32_t n = 1;; ++n) {
    const unsigned char* record = dbf_read(table_, n);
    if (record == nullptr) break;
    if (n > rows) {
      rows = std::max<size_t>(2 * rows, 1024);
      values_.resize(rows * columns);
      lengths_.resize(rows * columns);
    }
    // With 3 columns, record 5 fills values 12 to 14.
    fill(record, size_t{n - 1} * columns);
    ++count_;
  }
}

bool DbfColumns::has(uint32_t n) {
  // A record's chosen fields decode in about 35 ns.
  if (!decoded_ && single_reads_ < dbf_single_reads(table_, 35)) {
    ++single_reads_;
    const unsigned char* record = dbf_read(table_, n);
    if (record == nullptr) return false;
    arena_.clear();
    fill(record, 0);
    row_ = 0;
    return true;
  }
  if (!decoded_) decode();
  // The bound is the number of records decode() really read, not the count the table states.
  if (n == 0 || n > count_) return false;
  row_ = size_t{n - 1} * columns_.size();
  return true;
}
