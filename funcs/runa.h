// The function browser: its profile and its own query modes.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"

const ToolProfile& runa_profile();

// Default mode: functions by name or pattern, reported or listed.
void search_functions(const ToolProfile& profile, const RunOptions& options, Database& db,
                      int& exit_status);

// -D file: the functions one source file defines, with their lines.
void list_file_functions(const ToolProfile& profile, const RunOptions& options, Database& db,
                         int& exit_status);
