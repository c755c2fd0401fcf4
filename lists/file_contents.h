// -D file: the items the source file defines, with their lines: the file
// record whose listing path is the argument, its definitions in definition
// table order, and for each the symbol records that name it, in symbol
// table order, as the profile's contents rules choose them.
#pragma once

#include "core/options.h"
#include "core/profile.h"
#include "dbf/database.h"

Findings list_file_contents(const ToolProfile& profile, const RunOptions& options, Database& db);
