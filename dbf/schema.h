// The database format: the expected table structures, one FieldSpec per
// field in record order, and the texts the tables use with a meaning of
// their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FieldSpec {
  std::string name;  // only the first 10 characters count
  char type;         // 'C' or 'N'
  uint8_t length;
  uint8_t decimals;
};

using Schema = std::vector<FieldSpec>;

// The five tables of one database, in the order they are opened.
enum class Slot { symbol = 0, definition, reference, file, name };
constexpr int kSlotCount = 5;

struct DatabaseSchemas {
  Schema tables[kSlotCount];
  const Schema& operator[](Slot s) const { return tables[static_cast<int>(s)]; }
};

// Header length and record length that a table of this schema must have.
uint16_t schema_header_length(const Schema& schema);
uint16_t schema_record_length(const Schema& schema);

// The tables that are the same in both tools.
Schema reference_table_schema();
Schema file_table_schema();
Schema name_table_schema();

// The five tables of the type browser's database (kind letter 'S') and of
// the function browser's ('F').
const DatabaseSchemas& type_database_schemas();
const DatabaseSchemas& function_database_schemas();

// The database name when none is given, and the base of the table names.
inline constexpr const char* kDefaultDatabaseName = "ZOV";
// PATH of a file record that names no source file.
inline constexpr const char* kUserDefinedMarker = "user defined name";
// NAME of a symbol record the analyzer could not make sense of.
inline constexpr const char* kPossibleErrorName = "<possible error - check source>";
