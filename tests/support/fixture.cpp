/*
 * Turns typed rows into the five DBF tables of a database. Each row first becomes a list of field
 * names and value texts, which record_for then lays out in the order of the schema in force, so a
 * changed schema needs no change to the rows. LokaDb and RunaDb convert their own symbols and
 * definitions and leave the shared tables and the per-table overrides to write_tables.
 */
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "funcs/runa.h"
#include "platform/file_status.h"
#include "types/loka.h"

namespace fixture {

namespace {

std::string num(int32_t value) { return dbf_number(value); }

// The names must be spelled as in the schema: record_for looks values up by name, and one that
// matches no field is dropped without an error.
NamedRecord named(const Reference& r) {
  return {{{"TYPE", r.type},
           {"ID_D", num(r.id_d)},
           {"ID_N", num(r.id_n)},
           {"ID_S", num(r.id_s)},
           {"LINE", num(r.line)}},
          r.deleted};
}

NamedRecord named(const FileRow& f) {
  return {{{"FNAME", f.fname},
           {"PATH", f.path},
           {"DRIVE", f.drive},
           {"FTIME", num(f.ftime)},
           {"SIZE", num(f.size)},
           {"CBYTES", num(f.cbytes)},
           {"LINES", num(f.lines)},
           {"CNT", num(f.cnt)},
           {"MCNT", num(f.mcnt)},
           {"FLAG", num(f.flag)}},
          f.deleted};
}

NamedRecord named(const NameRow& n) { return {{{"NAME", n.name}}, n.deleted}; }

NamedRecord named(const LokaSymbol& s) {
  return {{{"NAME", s.name},
           {"ID_D", num(s.id_d)},
           {"ID_SRC", num(s.id_src)},
           {"LINE", num(s.line)},
           {"STATUS", num(s.status)},
           {"MCNT", num(s.mcnt)}},
          s.deleted};
}

NamedRecord named(const LokaDefinition& d) {
  return {{{"ID_SRC", num(d.id_src)},
           {"LINE", num(d.line)},
           {"TYPE", num(d.type)},
           {"USED", num(d.used)}},
          d.deleted};
}

NamedRecord named(const RunaSymbol& s) {
  return {{{"NAME", s.name},
           {"ID_D", num(s.id_d)},
           {"STATUS", num(s.status)},
           {"MCNT", num(s.mcnt)}},
          s.deleted};
}

NamedRecord named(const RunaDefinition& d) {
  return {{{"ID_N", num(d.id_n)},
           {"ID_SRC", num(d.id_src)},
           {"LINE", num(d.line)},
           {"OFFSET", num(d.offset)},
           {"F_BYTES", num(d.f_bytes)},
           {"F_CBYTES", num(d.f_cbytes)},
           {"F_LINES", num(d.f_lines)},
           {"F_BRACES", num(d.f_braces)},
           {"F_CTRLS", num(d.f_ctrls)},
           {"STATUS", num(d.status)},
           {"OVERLOAD", num(d.overload)}},
          d.deleted};
}

template <typename Row>
std::vector<NamedRecord> all_named(const std::vector<Row>& rows) {
  std::vector<NamedRecord> out;
  out.reserve(rows.size());
  for (const Row& row : rows) out.push_back(named(row));
  return out;
}

}  // namespace

// Both failing exits come before the first assignment to the row, so on false it keeps its old
// SIZE and FTIME.
bool stamp_from_disk(FileRow& row, const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return false;
  std::tm t{};
  if (gmtime_r(&st.st_mtime, &t) == nullptr) return false;
  row.size = static_cast<int32_t>(st.st_size);
  // The raw tm values go in: tm_yday counts from 0 and tm_year counts from 1900.
  row.ftime = tm_to_seconds(t.tm_sec, t.tm_min, t.tm_hour, t.tm_yday, t.tm_year);
  return true;
}

FileRow file_on_disk(const std::string& host_path) {
  FileRow row;
  const size_t slash = host_path.rfind('/');
  // The cut comes just after the last slash: "/tmp/a/x.c" gives PATH "/tmp/a/" and FNAME "x.c".
  // Without a slash PATH becomes empty, which replaces the default of FileRow.
  row.path = slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
  row.fname = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  EXPECT_TRUE(stamp_from_disk(row, host_path)) << "cannot examine " << host_path;
  return row;
}

std::string table_file(const std::string& prefix, char kind_letter, Slot slot) {
  // Indexed by the numeric value of the slot, so the letters must keep the order of the enum.
  // Prefix "ZOV", kind 'S' and slot value 0 give "ZOVSS.DBF".
  static const char kTableLetters[kSlotCount] = {'S', 'D', 'E', 'F', 'N'};
  return prefix + kind_letter + kTableLetters[static_cast<int>(slot)] + ".DBF";
}

DbfRecord record_for(const Schema& schema, const NamedRecord& named) {
  DbfRecord record;
  record.deleted = named.deleted;
  for (const FieldSpec& field : schema) {
    // Stays empty when no name matches, so the record always gets one value per schema field. If a
    // name occurs twice, the first one counts.
    std::string value;
    for (const auto& [name, text] : named.values) {
      if (name == field.name) {
        value = text;
        break;
      }
    }
    record.values.push_back(value);
  }
  return record;
}

bool DbCommon::write_tables(const std::string& prefix, char kind_letter,
                            const DatabaseSchemas& schemas,
                            const std::vector<NamedRecord>& symbols,
                            const std::vector<NamedRecord>& definitions) const {
  // The order must follow the numeric values of Slot, because i indexes this array and the
  // overrides and is also cast to the slot.
  const std::vector<NamedRecord> rows[kSlotCount] = {
      symbols, definitions, all_named(references), all_named(files), all_named(names)};
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    const TableOverride& o = overrides[i];
    // The overrides have a precedence: missing wins over bytes, and bytes over schema, records and
    // layout. A missing table is only skipped, so a file already at that path stays there.
    if (o.missing) continue;
    const std::string path = table_file(prefix, kind_letter, slot);
    if (o.bytes) {
      if (!write_file_bytes(path, *o.bytes)) return false;
      continue;
    }
    const Schema& schema = o.schema ? *o.schema : schemas[slot];
    std::vector<DbfRecord> records;
    // Replacement records bypass record_for, so nothing matches them to the schema by field name.
    if (o.records) {
      records = *o.records;
    } else {
      for (const NamedRecord& row : rows[i]) records.push_back(record_for(schema, row));
    }
    // A failure ends the loop at once; tables written before it remain on disk.
    if (!dbf_write_table(path, schema, records, o.layout)) return false;
  }
  return true;
}

bool LokaDb::write(const std::string& prefix) const {
  const ToolProfile& profile = loka_profile();
  return write_tables(prefix, profile.kind_letter, profile.schemas, all_named(symbols),
                      all_named(definitions));
}

bool RunaDb::write(const std::string& prefix) const {
  const ToolProfile& profile = runa_profile();
  return write_tables(prefix, profile.kind_letter, profile.schemas, all_named(symbols),
                      all_named(definitions));
}

}  // namespace fixture
