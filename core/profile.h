// The constants that make one program out of the shared core.
#pragma once

#include <string>

#include "dbf/schema.h"

struct RunOptions;
struct Database;

// One query mode: it may raise the exit status to 101 or 102, never lower it.
using QueryMode = void (*)(const struct ToolProfile& profile, const RunOptions& options,
                           Database& db, int& exit_status);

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
  DatabaseSchemas schemas;

  // The dispatch of a run: -F, else -R, else -D, else the search.
  QueryMode file_list;
  QueryMode cross_reference_list;
  QueryMode contents_list;
  QueryMode item_search;
};

// Values both tools share.
inline constexpr const char* kDefaultDatabaseName = "ZOV";
inline constexpr const char* kUserDefinedMarker = "user defined name";
inline constexpr const char* kPossibleErrorName = "<possible error - check source>";
inline constexpr const char* kDefaultEditorCommand = "b -m\"goto_line %d\" %s";
inline constexpr const char* kDefaultBatchForm = "%s %d";

// Exit statuses.
enum ExitStatus : int {
  kExitUsage = 0,
  kExitNotFound = 100,
  kExitFound = 101,
  kExitChanged = 102,
};
