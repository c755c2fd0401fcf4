#include "lists/cross_references.h"
#include "lists/source_files.h"
#include "types/loka.h"

const ToolProfile& loka_profile() {
  static const ToolProfile profile = {
      "LOKA",
      "LOKA - data type browser for C sources, version 1.0",
      "data type",
      'S',
      "LOKAEDIT",
      "ZOVNEDIT",
      "LOKABASE",
      "ZOVNBASE",
      "LOKA.OUT",
      "LOKA is part of ZOV - the VELDMARK",
      kDefaultEditorCommand,
      kDefaultBatchForm,
      {{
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
      }},
      list_source_files,
      list_cross_references,
      list_file_contents,
      search_items,
  };
  return profile;
}
