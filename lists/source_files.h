// -F: every source file the database knows, in file table order.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"

Findings list_source_files(const ToolProfile& profile, const RunOptions& options, Database& db);
