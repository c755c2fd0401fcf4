#include "funcs/runa.h"
#include "lists/cross_references.h"
#include "lists/file_contents.h"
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
      function_database_schemas(),
      0x17,
      // -D: a function is listed when it is defined in the scanned sources
      // (STATUS bit 0), with the line of its definition.
      {0x01, false, false},
      list_source_files,
      list_cross_references,
      list_file_contents,
      search_functions,
  };
  return profile;
}
