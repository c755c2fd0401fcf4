#include "dbf/columns.h"

DbfColumns::DbfColumns(DbfTable& table, std::vector<std::string> fields)
    : table_(table), names_(std::move(fields)) {}

bool DbfColumns::has(uint32_t n) {
  if (!decoded_) decode();
  return n != 0 && n <= count_;
}

std::string_view DbfColumns::text(uint32_t n, size_t column) const {
  const size_t at = (n - 1) * names_.size() + column;
  return std::string_view(arena_).substr(static_cast<uint32_t>(values_[at]), lengths_[at]);
}

void DbfColumns::decode() {
  decoded_ = true;
  std::vector<DbfField> fields;
  std::vector<bool> is_text;
  for (const std::string& name : names_) {
    fields.emplace_back(table_, name);
    const FieldDescriptor* d = fields.back().descriptor();
    is_text.push_back(d != nullptr && d->type() == 'C');
  }
  for (uint32_t n = 1;; ++n) {
    const unsigned char* record = dbf_read(table_, n);
    if (record == nullptr) break;
    ++count_;
    for (size_t c = 0; c < fields.size(); ++c) {
      int32_t value = 0;
      uint8_t length = 0;
      if (is_text[c]) {
        std::string_view text;
        fields[c].view(record, text);
        value = static_cast<int32_t>(arena_.size());
        length = static_cast<uint8_t>(text.size());  // a field holds at most 255 bytes
        arena_.append(text);
      } else {
        fields[c].number(record, value);
      }
      values_.push_back(value);
      lengths_.push_back(length);
    }
  }
}
