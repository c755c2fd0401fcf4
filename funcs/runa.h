// The function browser: its profile and its own query modes.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"
#include "handoff/search_walk.h"

const ToolProfile& runa_profile();

// Default mode: functions by name or pattern, reported or listed.
void search_functions(const ToolProfile& profile, const RunOptions& options, Database& db,
                      int& exit_status);

// The resolvers of the default mode's walk, and the STATUS bits that make
// a record listable.
ResolverMaker function_resolvers();
inline constexpr int32_t kFunctionListableBits = 0x17;

// -D file: the functions one source file defines, with their lines.
void list_file_functions(const ToolProfile& profile, const RunOptions& options, Database& db,
                         int& exit_status);
