#include "dbf/database.h"

#include <cstring>

#include "core/output.h"
#include "core/text.h"

uint16_t schema_header_length(const Schema& schema) {
  return static_cast<uint16_t>(32 * schema.size() + 34);
}

uint16_t schema_record_length(const Schema& schema) {
  unsigned total = 1;
  for (const FieldSpec& f : schema) total += f.length;
  return static_cast<uint16_t>(total);
}

void db_complete_name(std::optional<std::string>& name) {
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
    if (parts.base.size() > kBaseNameCut) parts.base.resize(kBaseNameCut);
  }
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
    memcpy(expected, spec.name.data(), std::min<size_t>(spec.name.size(), 10));
    const FieldDescriptor& d = table.descriptors[i];
    if (memcmp(d.image, expected, 10) != 0 || d.type() != spec.type ||
        d.length() != spec.length || d.decimals() != spec.decimals) {
      return false;
    }
  }
  return true;
}

DbfTablePtr db_open_table(const std::optional<std::string>& name, const Schema& schema,
                          const std::string& default_file_name,
                          const std::string& short_file_name, bool check) {
  const std::string path = db_table_path(name, default_file_name, short_file_name);
  DbfTablePtr table = dbf_open(path);
  if (!table) {
    out_printf("error: cannot open database file %s\n", path.c_str());
    return nullptr;
  }
  if (check && !dbf_check_schema(*table, schema)) {
    out_printf("error: internal structure database file %s incorrect\n", path.c_str());
    dbf_close(table);
    return nullptr;
  }
  return table;
}

bool db_open_all(Database& db, const DatabaseSchemas& schemas, char kind_letter, bool check) {
  for (DbfTablePtr& slot : db.slots) slot.reset();
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    db.slots[i] = db_open_table(db.name, schemas[slot], db_default_file_name(kind_letter, slot),
                                db_short_file_name(kind_letter, slot), check);
    if (!db.slots[i]) return false;
  }
  return true;
}

bool db_open_again(const Database& from, Database& to) {
  to.name = from.name;
  for (int i = 0; i < kSlotCount; ++i) {
    to.slots[i].reset();
    if (from.slots[i] && !(to.slots[i] = dbf_open_again(*from.slots[i]))) return false;
  }
  return true;
}

void db_close_all(Database& db) {
  for (DbfTablePtr& slot : db.slots) dbf_close(slot);
}

Schema reference_table_schema() {
  return {{"TYPE", 'C', 1, 0}, {"ID_D", 'N', 5, 0}, {"ID_N", 'N', 5, 0}, {"ID_S", 'N', 5, 0},
          {"LINE", 'N', 5, 0}};
}

Schema name_table_schema() { return {{"NAME", 'C', 80, 0}}; }

Schema file_table_schema() {
  return {{"FNAME", 'C', 255, 0}, {"PATH", 'C', 255, 0}, {"DRIVE", 'C', 1, 0},
          {"FTIME", 'N', 11, 0},  {"SIZE", 'N', 7, 0},   {"CBYTES", 'N', 7, 0},
          {"LINES", 'N', 5, 0},   {"CNT", 'N', 5, 0},    {"MCNT", 'N', 5, 0},
          {"FLAG", 'N', 5, 0}};
}
