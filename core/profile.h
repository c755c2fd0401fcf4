// The constants that make one program out of the shared core.
#pragma once

#include <cstdint>

#include "core/output.h"
#include "dbf/schema.h"

struct RunOptions;
struct Database;

// One query mode: what it found decides the exit status.
using QueryMode = Findings (*)(const struct ToolProfile& profile, const RunOptions& options,
                               Database& db);

// Which symbols a contents list (-D) prints.
struct ContentsRules {
  int32_t listed_bits;  // a symbol is listed when STATUS has one of them
  bool symbol_in_file;  // the symbol's own ID_SRC must name the file too
  bool line_of_symbol;  // print the symbol's LINE, else the definition's
};

struct ToolProfile {
  const char* tool_name;            // "LOKA" / "RUNA"
  const char* title_line;           // first line of the usage text
  const char* item_noun;            // "data type" / "function"
  char kind_letter;                 // 'S' / 'F': table file names
  const char* tool_editor_var;      // "LOKAEDIT" / "RUNAEDIT"
  const char* family_editor_var;    // "ZOVNEDIT"
  const char* tool_database_var;    // "LOKABASE" / "RUNABASE"
  const char* family_database_var;  // "ZOVNBASE"
  const char* default_output_name;  // "LOKA.OUT" / "RUNA.OUT"
  const char* closing_line;         // last line of the usage text
  const char* default_editor_command;
  const char* default_batch_form;
  const DatabaseSchemas& schemas;
  int32_t listable_bits;            // STATUS bits that make a symbol listable (-a, -B)
  ContentsRules contents_rules;

  // The dispatch of a run: -F, else -R, else -D, else the search.
  QueryMode file_list;
  QueryMode cross_reference_list;
  QueryMode contents_list;
  QueryMode item_search;
};

inline constexpr const char* kDefaultEditorCommand = "b -m\"goto_line %d\" %s";
inline constexpr const char* kDefaultBatchForm = "%s %d";

// Exit statuses.
enum ExitStatus : int {
  kExitUsage = 0,
  kExitNotFound = 100,
  kExitFound = 101,
  kExitChanged = 102,
};
