#include "dbf/search.h"

#include <cstring>

#include "core/text.h"

namespace {

bool text_matches(const char* field, const std::string& key, int16_t kind) {
  switch (kind) {
    case kMatchExact:
      return key == field;
    case kMatchPrefix:
      return strncmp(field, key.c_str(), key.size()) == 0;
    case kMatchSubstring:
      return strstr(field, key.c_str()) != nullptr;
    default:
      return false;
  }
}

// The walk shared by all four searches: records from `start` on until one
// matches, a read fails or the table ends.
template <typename Matches>
bool walk(DbfTable& table, uint32_t start, Matches matches) {
  for (uint32_t n = start; n != 0 && n <= table.record_count(); ++n) {
    if (!dbf_read(table, n)) return false;
    int verdict = matches();  // 1 match, 0 no match, -1 give up
    if (verdict != 0) return verdict > 0;
  }
  return false;
}

bool find_text(DbfTable& table, std::string field, std::string& key, int16_t kind,
               uint32_t start) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr) return false;
  if (d->type() == 'C') {
    rtrim(key);
    return walk(table, start, [&] {
      if (!dbf_get(table, field, table.value_buffer.data(), table.value_size)) return -1;
      return text_matches(table.value_buffer.data(), key, kind) ? 1 : 0;
    });
  }
  if (d->type() == 'N') return false;  // a numeric field takes a numeric key
  return walk(table, start, [] { return -1; });
}

bool find_number(DbfTable& table, std::string field, int32_t key, uint32_t start) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr) return false;
  if (d->type() == 'C') return false;  // a character field takes a text key
  if (d->type() != 'N') return walk(table, start, [] { return -1; });
  // Set once before the walk: a field of 1 or 2 bytes stores only its low
  // bytes, and the upper ones stay 0.
  int32_t value = 0;
  return walk(table, start, [&] {
    if (!dbf_get(table, field, &value, 4)) return -1;
    return value == key ? 1 : 0;
  });
}

}  // namespace

bool dbf_find_first(DbfTable& table, std::string field, std::string& key, int16_t kind) {
  return find_text(table, std::move(field), key, kind, 1);
}

bool dbf_find_next(DbfTable& table, std::string field, std::string& key, int16_t kind) {
  return find_text(table, std::move(field), key, kind, table.current_record + 1);
}

bool dbf_find_first(DbfTable& table, std::string field, int32_t key) {
  return find_number(table, std::move(field), key, 1);
}

bool dbf_find_next(DbfTable& table, std::string field, int32_t key) {
  return find_number(table, std::move(field), key, table.current_record + 1);
}
