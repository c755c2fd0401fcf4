#include "dbf/columns.h"

#include <algorithm>

DbfColumns::DbfColumns(DbfTable& table, std::vector<std::string> fields) : table_(table) {
  for (const std::string& name : fields) {
    fields_.emplace_back(table_, name);
    const FieldDescriptor* d = fields_.back().descriptor();
    is_text_.push_back(d != nullptr && d->type() == 'C');
  }
}

void DbfColumns::append(const unsigned char* record) {
  for (size_t c = 0; c < fields_.size(); ++c) {
    int32_t value = 0;
    uint8_t length = 0;
    if (is_text_[c]) {
      std::string_view text;
      fields_[c].view(record, text);
      value = static_cast<int32_t>(arena_.size());
      length = static_cast<uint8_t>(text.size());  // a field holds at most 255 bytes
      arena_.append(text);
    } else {
      fields_[c].number(record, value);
    }
    values_.push_back(value);
    lengths_.push_back(length);
  }
}

void DbfColumns::decode() {
  decoded_ = true;
  values_.clear();
  lengths_.clear();
  arena_.clear();
  const size_t expected = size_t{std::min(table_.record_count(), table_.records_held)};
  values_.reserve(expected * fields_.size());
  lengths_.reserve(expected * fields_.size());
  for (uint32_t n = 1;; ++n) {
    const unsigned char* record = dbf_read(table_, n);
    if (record == nullptr) break;
    append(record);
    ++count_;
  }
}

bool DbfColumns::has(uint32_t n) {
  if (!decoded_ && single_reads_ < dbf_single_reads(table_)) {
    ++single_reads_;
    const unsigned char* record = dbf_read(table_, n);
    if (record == nullptr) return false;
    values_.clear();
    lengths_.clear();
    arena_.clear();
    append(record);
    row_ = 0;
    return true;
  }
  if (!decoded_) decode();
  if (n == 0 || n > count_) return false;
  row_ = size_t{n - 1} * fields_.size();
  return true;
}
