// The type browser: its profile and its own query modes.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"
#include "handoff/search_walk.h"

const ToolProfile& loka_profile();

// Default mode: data types by name or pattern, reported or listed.
void search_items(const ToolProfile& profile, const RunOptions& options, Database& db,
                  int& exit_status);

// The resolvers of the default mode's walk, and the STATUS bits that make
// a record listable.
ResolverMaker item_resolvers();
inline constexpr int32_t kItemListableBits = 0xFE;

// -D file: the data types one source file defines, with their lines.
void list_file_contents(const ToolProfile& profile, const RunOptions& options, Database& db,
                        int& exit_status);
