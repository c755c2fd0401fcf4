// The function browser: its profile and its own query mode.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"

const ToolProfile& runa_profile();

// Default mode: functions by name or pattern, reported or listed.
Findings search_functions(const ToolProfile& profile, const RunOptions& options, Database& db);
