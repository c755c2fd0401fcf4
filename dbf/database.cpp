/*
 * Names, opens and checks the tables of a database as one set. db_table_path builds each file name
 * from the database name, and open_once opens the slots in order, compares each table with its
 * schema and notes the first one whose generation mark differs. db_open_all repeats that while the
 * only trouble is a mixed set, so a caller gets either five tables that agree or a failure with a
 * path.
 */
#include "dbf/database.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

#include "text/text.h"

void db_complete_name(std::optional<std::string>& name) {
  // A missing or empty name stays as it is and leads to the default file names later; "data/"
  // becomes "data/ZOV".
  if (!name || name->empty()) return;
  const char last = name->back();
  if (last == '\\' || last == '/') *name += kDefaultDatabaseName;
}

namespace {

constexpr char kTableLetters[kSlotCount] = {'S', 'D', 'E', 'F', 'N'};
constexpr std::string::size_type kBaseNameCut = 6;

}  // namespace

std::string db_short_file_name(char kind_letter, Slot slot) {
  std::string name;
  name += kind_letter;
  name += kTableLetters[static_cast<int>(slot)];
  name += ".DBF";
  return name;
}

std::string db_default_file_name(char kind_letter, Slot slot) {
  return std::string(kDefaultDatabaseName) + db_short_file_name(kind_letter, slot);
}

std::string db_table_path(const std::optional<std::string>& name,
                          const std::string& default_file_name,
                          const std::string& short_file_name) {
  PathParts parts;
  if (name) {
    std::string copy = *name;
    // Long names are taken whole: a cut directory would name another file.
    split_path(copy, parts, std::string::npos);
    // A base of PROJECTX is cut to PROJEC, which with SS.DBF makes PROJECSS.DBF.
    if (parts.base.size() > kBaseNameCut) parts.base.resize(kBaseNameCut);
  }
  // A drive or directory without a base is dropped here too, so db_complete_name has to run on the
  // name first.
  if (parts.base.empty()) return default_file_name;
  return parts.drive + parts.directory + parts.base + short_file_name;
}

bool dbf_check_schema(const DbfTable& table, const Schema& schema) {
  if (table.field_count != schema.size()) return false;
  if (table.header_length() != schema_header_length(schema)) return false;
  if (table.record_length() != schema_record_length(schema)) return false;
  for (size_t i = 0; i < schema.size(); ++i) {
    const FieldSpec& spec = schema[i];
    unsigned char expected[10] = {};
    // A short name is padded with zero bytes: ID_D must be followed by six of them in the
    // descriptor. Of a longer name the first 10 characters are compared.
    memcpy(expected, spec.name.data(), std::min<size_t>(spec.name.size(), 10));
    const FieldDescriptor& d = table.descriptors[i];
    if (memcmp(d.image, expected, 10) != 0 || d.type() != spec.type ||
        d.length() != spec.length || d.decimals() != spec.decimals) {
      return false;
    }
  }
  return true;
}

bool dbf_generation(const DbfTable& table, uint64_t& mark) {
  if (memcmp(table.header + 12, "ZOVG", 4) != 0) return false;
  mark = 0;
  // The number is stored low byte first, so the loop starts at the highest byte: bytes 01 02 and
  // six zeros give 513.
  for (int i = 7; i >= 0; --i) mark = mark << 8 | table.header[16 + i];
  return true;
}

namespace {

DbOpenFailure open_once(Database& db, const DatabaseSchemas& schemas, char kind_letter,
                        std::string& mixed) {
  db_close_all(db);
  bool marked = false;
  uint64_t first = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    const std::string path = db_table_path(db.name, db_default_file_name(kind_letter, slot),
                                           db_short_file_name(kind_letter, slot));
    DbfTablePtr table = dbf_open(path);
    if (!table) return {DbOpenFailure::cannot_open, path};
    if (!dbf_check_schema(*table, schemas[slot])) return {DbOpenFailure::structure, path};
    uint64_t mark = 0;
    if (dbf_generation(*table, mark)) {
      if (!marked) {
        marked = true;
        first = mark;
      } else if (mark != first && mixed.empty()) {
        mixed = path;
      }
    }
    db.slots[i] = std::move(table);
  }
  return {};
}

}  // namespace

DbOpenFailure db_open_all(Database& db, const DatabaseSchemas& schemas, char kind_letter) {
  // A rescan replaces the tables one after the other within milliseconds.
  constexpr int kTries = 5;
  constexpr auto kPause = std::chrono::milliseconds(20);
  for (int attempt = 1;; ++attempt) {
    std::string mixed;
    const DbOpenFailure failure = open_once(db, schemas, kind_letter, mixed);
    // Failures of a single table are not retried. The slots filled before the failure stay filled
    // until the next open or db_close_all.
    if (failure.kind != DbOpenFailure::none || mixed.empty()) return failure;
    if (attempt == kTries) {
      // All five tables are open here, but their record numbers may not fit each other, so none is
      // left for use.
      db_close_all(db);
      return {DbOpenFailure::cannot_open, mixed};
    }
    std::this_thread::sleep_for(kPause);
  }
}

void db_close_all(Database& db) {
  for (DbfTablePtr& slot : db.slots) dbf_close(slot);
}
