// Whole databases for the tests: plain rows with usable defaults, written as
// the five tables of either browser, with any one table bent or replaced.
//
//   LokaDb db;
//   db.symbols.push_back({"foo"});            // ID_D 1, ID_SRC 1, LINE 1
//   db.definitions.push_back({1, 10});        // file record 1, line 10
//   db.files.push_back({"MAIN.C", "\\SRC\\"});
//   db.bend(Slot::reference).layout.header_length = 32 * 5 + 33;
//   ASSERT_TRUE(db.write(dir.path() + "/ZOV"));  // ZOVSS.DBF ... ZOVSN.DBF
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbf/schema.h"
#include "dbf/writer.h"

namespace fixture {

// STATUS 3 (bits 0 and 1) makes an item listable in both browsers.
constexpr int32_t kListable = 3;

struct LokaSymbol {
  std::string name;
  int32_t id_d = 1;
  int32_t id_src = 1;
  int32_t line = 1;
  int32_t status = kListable;
  int32_t mcnt = 0;
  bool deleted = false;
};

struct LokaDefinition {
  int32_t id_src = 1;
  int32_t line = 1;
  int32_t type = 0;
  int32_t used = 0;
  bool deleted = false;
};

struct RunaSymbol {
  std::string name;
  int32_t id_d = 1;
  int32_t status = kListable;
  int32_t mcnt = 0;
  bool deleted = false;
};

struct RunaDefinition {
  int32_t id_n = 1;
  int32_t id_src = 1;
  int32_t line = 1;
  int32_t offset = 0;
  int32_t f_bytes = 0;
  int32_t f_cbytes = 0;
  int32_t f_lines = 0;
  int32_t f_braces = 0;
  int32_t f_ctrls = 0;
  int32_t status = 0;
  int32_t overload = 0;
  bool deleted = false;
};

struct Reference {
  std::string type = "E";
  int32_t id_d = 1;
  int32_t id_n = 1;
  int32_t id_s = 1;
  int32_t line = 1;
  bool deleted = false;
};

struct FileRow {
  std::string fname = "MAIN.C";
  std::string path = "\\SRC\\";
  std::string drive = "C";
  int32_t ftime = 0;
  int32_t size = 0;
  int32_t cbytes = 0;
  int32_t lines = 0;
  int32_t cnt = 0;
  int32_t mcnt = 0;
  int32_t flag = 0;
  bool deleted = false;
};

struct NameRow {
  std::string name;
  bool deleted = false;
};

// Sets SIZE to the file's byte size and FTIME to the file time count of its
// modification time in UTC. False when the file cannot be examined.
bool stamp_from_disk(FileRow& row, const std::string& host_path);

// A file record for a real file: PATH its directory with a trailing '/',
// FNAME its last component, stamped from disk (the test fails if it can't).
FileRow file_on_disk(const std::string& host_path);

// How one table departs from the well-formed table of the rows.
struct TableOverride {
  bool missing = false;                 // the file is not written at all
  std::optional<std::string> bytes;     // the whole file image instead
  std::optional<Schema> schema;         // descriptors (and record layout) instead
                                        // of the profile's: wrong type, length...
  std::optional<std::vector<DbfRecord>> records;  // instead of the rows
  DbfLayoutBends layout;
};

// One record as field names and value texts.
struct NamedRecord {
  std::vector<std::pair<std::string, std::string>> values;
  bool deleted = false;
};

// What both browsers' databases share.
struct DbCommon {
  std::vector<Reference> references;
  std::vector<FileRow> files;
  std::vector<NameRow> names;
  TableOverride overrides[kSlotCount];

  TableOverride& bend(Slot slot) { return overrides[static_cast<int>(slot)]; }

 protected:
  [[nodiscard]] bool write_tables(const std::string& prefix, char kind_letter,
                                  const DatabaseSchemas& schemas,
                                  const std::vector<NamedRecord>& symbols,
                                  const std::vector<NamedRecord>& definitions) const;
};

struct LokaDb : DbCommon {
  std::vector<LokaSymbol> symbols;
  std::vector<LokaDefinition> definitions;

  // Writes "<prefix>SS.DBF" ... "<prefix>SN.DBF"; false on a failed write.
  [[nodiscard]] bool write(const std::string& prefix) const;
};

struct RunaDb : DbCommon {
  std::vector<RunaSymbol> symbols;
  std::vector<RunaDefinition> definitions;

  // Writes "<prefix>FS.DBF" ... "<prefix>FN.DBF"; false on a failed write.
  [[nodiscard]] bool write(const std::string& prefix) const;
};

// "<prefix>" kind letter, table letter, ".DBF".
std::string table_file(const std::string& prefix, char kind_letter, Slot slot);

// One record from named values: each schema field takes the value of its
// name, a field without one is blank. Lets a bent schema keep the rows.
DbfRecord record_for(const Schema& schema, const NamedRecord& named);

}  // namespace fixture
