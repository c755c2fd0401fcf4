// The database: five tables named from the database name and the tool's kind
// letter, opened in a fixed order and checked against the tool's schemas.
#pragma once

#include <optional>
#include <string>

#include "dbf/schema.h"
#include "dbf/table.h"

struct Database {
  std::optional<std::string> name;  // the database name, completed once
  DbfTablePtr slots[kSlotCount];

  DbfTable& table(Slot s) { return *slots[static_cast<int>(s)]; }
  DbfTable& symbols() { return table(Slot::symbol); }
  DbfTable& definitions() { return table(Slot::definition); }
  DbfTable& references() { return table(Slot::reference); }
  DbfTable& files() { return table(Slot::file); }
  DbfTable& names() { return table(Slot::name); }
};

// A name that ends in '\' or '/' gets "ZOV" appended.
void db_complete_name(std::optional<std::string>& name);

// "SS.DBF" ... "SN.DBF" for kind letter 'S'.
std::string db_short_file_name(char kind_letter, Slot slot);
// "ZOV" followed by the short file name.
std::string db_default_file_name(char kind_letter, Slot slot);

// One table file name from the database name: drive, directory, base name cut
// to 6 and the short file name; the default file name when the base is empty.
std::string db_table_path(const std::optional<std::string>& name,
                          const std::string& default_file_name,
                          const std::string& short_file_name);

// True when the table's structure is exactly the schema's.
bool dbf_check_schema(const DbfTable& table, const Schema& schema);

// What stopped a database from opening: the table that failed, and how.
struct DbOpenFailure {
  enum Kind { none, cannot_open, structure } kind = none;
  std::string path;  // the table file name, as built from the database name
};

// The generation mark the scanner stamps into the reserved header bytes of
// every table of one scan: "ZOVG" at offset 12, then a 64-bit number at 16.
// False for a table that carries none.
bool dbf_generation(const DbfTable& table, uint64_t& mark);

// Opens the five tables in slot order, each checked against its schema,
// stopping at the first that fails. Tables that carry a generation mark
// must carry the same one: a set caught half-way through a rescan is
// opened again, a few times, before the first table of another generation
// is reported as one that cannot be opened.
DbOpenFailure db_open_all(Database& db, const DatabaseSchemas& schemas, char kind_letter);

// Closes every open slot.
void db_close_all(Database& db);
