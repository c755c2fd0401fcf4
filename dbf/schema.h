// Expected table structures: one FieldSpec per field, in record order.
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
