/*
 * Holds the table layouts that dbf_check_schema compares opened tables with, and works out the two
 * lengths such a table's header must state. Names, types, lengths and field order all count, so a
 * change here makes existing databases fail to open.
 */
#include "dbf/schema.h"

uint16_t schema_header_length(const Schema& schema) {
  // Five fields, as in the reference table, give 194; the single field of the name table gives 66.
  return static_cast<uint16_t>(32 * schema.size() + 34);
}

uint16_t schema_record_length(const Schema& schema) {
  // The count starts at 1 for the deletion flag that precedes the fields in a DBF record. The
  // reference table comes to 1 + 1 + 4 * 5 = 22, the file table to 557.
  unsigned total = 1;
  for (const FieldSpec& f : schema) total += f.length;
  return static_cast<uint16_t>(total);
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

const DatabaseSchemas& type_database_schemas() {
  // Built on the first call and kept until the program ends, so the reference may be held. The
  // tables must stand in Slot order, as they are picked by position.
  static const DatabaseSchemas schemas = {{
      // symbol table
      {{"NAME", 'C', 80, 0},
       {"ID_D", 'N', 5, 0},
       {"ID_SRC", 'N', 5, 0},
       {"LINE", 'N', 5, 0},
       {"STATUS", 'N', 5, 0},
       {"MCNT", 'N', 5, 0}},
      // definition table
      {{"ID_SRC", 'N', 5, 0}, {"LINE", 'N', 5, 0}, {"TYPE", 'N', 5, 0}, {"USED", 'N', 1, 0}},
      reference_table_schema(),
      file_table_schema(),
      name_table_schema(),
  }};
  return schemas;
}

const DatabaseSchemas& function_database_schemas() {
  // The symbol table has 4 fields here against 6 in the type database, so opening one kind with
  // the other's schemas stops at the first table.
  static const DatabaseSchemas schemas = {{
      // symbol table
      {{"NAME", 'C', 80, 0}, {"ID_D", 'N', 5, 0}, {"STATUS", 'N', 10, 0}, {"MCNT", 'N', 5, 0}},
      // definition table
      {{"ID_N", 'N', 5, 0},
       {"ID_SRC", 'N', 5, 0},
       {"LINE", 'N', 5, 0},
       {"OFFSET", 'N', 7, 0},
       {"F_BYTES", 'N', 7, 0},
       {"F_CBYTES", 'N', 7, 0},
       {"F_LINES", 'N', 5, 0},
       {"F_BRACES", 'N', 5, 0},
       {"F_CTRLS", 'N', 5, 0},
       {"STATUS", 'N', 10, 0},
       {"OVERLOAD", 'N', 5, 0}},
      reference_table_schema(),
      file_table_schema(),
      name_table_schema(),
  }};
  return schemas;
}
