#include "lists/cross_references.h"
#include "lists/file_contents.h"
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
      type_database_schemas(),
      0xFE,
      // -D: a data type is listed when both its definition and its own
      // declaration stand in the file, with the line of the declaration.
      {0xFE, true, true},
      list_source_files,
      list_cross_references,
      list_file_contents,
      search_items,
  };
  return profile;
}
