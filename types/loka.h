// The type browser: its profile and its own query mode.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"

const ToolProfile& loka_profile();

// Default mode: data types by name or pattern, reported or listed.
Findings search_items(const ToolProfile& profile, const RunOptions& options, Database& db);
