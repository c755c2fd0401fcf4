// -R item: every file and line that refers to the item, through every name
// that shares its definition.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"

Findings list_cross_references(const ToolProfile& profile, const RunOptions& options,
                               Database& db);
