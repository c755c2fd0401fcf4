// The search walk both browsers share: every symbol record whose name
// matches the pattern is listed, or resolved to a location and reported
// plainly, in the batch form or through the editor dialogue.
#pragma once

#include <cstdint>
#include <string>

#include "core/options.h"
#include "dbf/database.h"
#include "handoff/location.h"

enum class Resolved { location, skip, end };

// What a browser adds to the walk: which STATUS bits make a record listable,
// and how the current symbol record becomes a location and a plain line.
struct SearchRules {
  int32_t listable_bits;
  // Called with the symbol table's current record and its ID_D; fills the
  // location and the plain report line (line end included).
  Resolved (*resolve)(Database& db, int32_t definition, const std::string& name,
                      SourceLocation& location, std::string& plain_line);
};

void run_search_walk(const SearchRules& rules, const RunOptions& options, Database& db,
                     int& exit_status);
