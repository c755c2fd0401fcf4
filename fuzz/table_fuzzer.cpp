// Arbitrary bytes as one table file: open, schema check against all ten
// schemas, reads, gets and every kind of search. The reader must refuse or
// answer each input without reading or writing outside its buffers and
// without walking for ever.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbf/database.h"
#include "dbf/search.h"
#include "dbf/table.h"
#include "scratch.h"

namespace {

// Bounds that keep one run short; the reader itself has none.
constexpr uint32_t kMaxGetWalk = 16;
constexpr size_t kMaxNames = 8;
constexpr int kMaxNexts = 16;

// A 'C' text delivered must be terminated inside the capacity given.
void get_into(const DbfTable& table, const unsigned char* record, const std::string& name,
              char* destination, uint16_t size) {
  if (!dbf_get(table, record, name, destination, size)) return;
  const FieldDescriptor* d = dbf_field(table, name);
  if (d != nullptr && d->type() == 'C' && memchr(destination, '\0', size) == nullptr) {
    __builtin_trap();
  }
}

// A destination of exactly `size` bytes on the heap, so that a write past
// the capacity dbf_get was given is an overflow the sanitizer reports.
void get_into_exact_buffer(const DbfTable& table, const unsigned char* record,
                           const std::string& name, uint16_t size) {
  std::unique_ptr<char[]> destination(new char[size]);
  get_into(table, record, name, destination.get(), size);
}

// Every field read from a record handed out by dbf_read, which must lie
// wholly inside what the reader holds (the sanitizer watches).
void get_all(const DbfTable& table, const unsigned char* record,
             const std::vector<std::string>& names) {
  static constexpr uint16_t kSizes[] = {0, 1, 2, 3, 4, 5, 50, 81, 256, 300};
  static char largest[65535];  // the largest capacity a caller can give
  for (const std::string& name : names) {
    for (uint16_t size : kSizes) get_into_exact_buffer(table, record, name, size);
    get_into(table, record, name, largest, sizeof largest);
    std::string text;
    int32_t number = 0;
    dbf_get_text(table, record, name, text);
    dbf_get_int(table, record, name, number);
  }
}

void search_all(DbfTable& table, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Keys taken from the table itself, so that searches also match.
    std::string value;
    int32_t number = 0;
    if (const unsigned char* record = dbf_read(table, 1)) {
      dbf_get_text(table, record, name, value);
      dbf_get_int(table, record, name, number);
    }
    const std::string keys[] = {"", value, value.substr(0, value.size() / 2), value + "  ",
                                " " + value};
    for (int16_t kind = -1; kind <= 3; ++kind) {
      for (const std::string& k : keys) {
        std::string key = k;
        if (!dbf_find_first(table, name, key, kind)) continue;
        for (int i = 0; i < kMaxNexts && dbf_find_next(table, name, key, kind); ++i) {
        }
      }
    }
    for (int32_t key : {number, 0, -1}) {
      if (!dbf_find_first(table, name, key)) continue;
      for (int i = 0; i < kMaxNexts && dbf_find_next(table, name, key); ++i) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratch_dir() + "/TABLE.DBF";
  write_scratch_file(path, data, size);
  DbfTablePtr table = dbf_open(path);
  if (!table) return 0;

  for (const DatabaseSchemas* schemas : {&type_database_schemas(), &function_database_schemas()}) {
    for (const Schema& schema : schemas->tables) dbf_check_schema(*table, schema);
  }

  // Field names: the table's own (as their first 10 bytes read), those of
  // every schema, and a few that test the lookup rule.
  std::set<std::string> name_set = {"", "NAME", "ID_D", "ID_SRC", "LINE", "STATUS", "TYPE",
                                    "FNAME", "FTIME", "SIZE", "NAME      X"};
  for (const FieldDescriptor& d : table->descriptors) {
    name_set.insert(std::string(reinterpret_cast<const char*>(d.image),
                                strnlen(reinterpret_cast<const char*>(d.image), 10)));
  }
  std::vector<std::string> names(name_set.begin(), name_set.end());
  if (names.size() > kMaxNames) names.resize(kMaxNames);

  const uint32_t count = table->record_count();
  for (uint32_t n = 1; n <= count && n <= kMaxGetWalk; ++n) {
    const unsigned char* record = dbf_read(*table, n);
    if (record == nullptr) break;
    get_all(*table, record, names);
  }
  for (uint32_t n : {0u, 1u, count, count + 1, count / 2, 0xFFFFFFFFu, 2u, 1u}) {
    if (const unsigned char* record = dbf_read(*table, n)) get_all(*table, record, names);
  }
  search_all(*table, names);
  dbf_close(table);
  return 0;
}
