// From the facts of all translation units to the records of the ten tables:
// entities merged across units, record numbers assigned, links filled, and
// the limits of the format checked. What each field holds: FIELDS.md.
// `inactive` holds the keys of the facts read in skipped code, which get
// the STATUS bit of code the configuration leaves out.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbf/schema.h"
#include "dbf/writer.h"
#include "facts.h"
#include "file_registry.h"
#include "file_texts.h"

// The records of one database, by slot.
struct TableRecords {
  std::vector<DbfRecord> tables[kSlotCount];
  std::vector<DbfRecord>& operator[](Slot s) { return tables[static_cast<int>(s)]; }
  const std::vector<DbfRecord>& operator[](Slot s) const { return tables[static_cast<int>(s)]; }
};

struct BuiltTables {
  TableRecords types;      // kind letter S
  TableRecords functions;  // kind letter F
  size_t scanned_files = 0;
  size_t scanned_types = 0;      // type names declared in the scanned sources
  size_t scanned_functions = 0;  // functions declared or defined there
  size_t inactive_types = 0;      // of those, names with the bit of skipped code
  size_t inactive_functions = 0;
};

// Thrown when the scanned code does not fit the format; the message says
// which limit and which file.
struct LimitError {
  std::string message;
};

// The file names of one database's tables, for the messages.
using TablePaths = std::array<std::string, kSlotCount>;

BuiltTables build_tables(const std::vector<TuFacts>& units, const FileRegistry& registry,
                         const DatabaseSchemas& type_schemas, const TablePaths& type_paths,
                         const DatabaseSchemas& function_schemas,
                         const TablePaths& function_paths, unsigned threads,
                         const std::unordered_map<uint32_t, FileStamp>& before,
                         const std::vector<FileText>& texts,
                         const std::unordered_set<std::string>& inactive = {});
