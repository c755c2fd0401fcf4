#include "funcs/runa.h"
#include "lists/cross_references.h"
#include "lists/source_files.h"

const ToolProfile& runa_profile() {
  static const ToolProfile profile = {
      "RUNA",
      "RUNA - function browser for C sources, version 1.0",
      "function",
      'F',
      "RUNAEDIT",
      "ZOVNEDIT",
      "RUNABASE",
      "ZOVNBASE",
      "RUNA.OUT",
      "RUNA is part of ZOV - the VELDMARK",
      kDefaultEditorCommand,
      kDefaultBatchForm,
      {{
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
      }},
      list_source_files,
      list_cross_references,
      list_file_functions,
      search_functions,
  };
  return profile;
}
