// The search walk both browsers share: every symbol record whose name
// matches the pattern is listed, or resolved to a location and reported
// plainly, in the batch form or through the editor dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/options.h"
#include "dbf/database.h"
#include "handoff/location.h"

enum class Resolved { location, skip, end };

// What a browser adds to the walk: how the current symbol record becomes a
// location and a plain line. One resolver serves one walk, so it may keep
// what it looked up for the next match.
class MatchResolver {
 public:
  virtual ~MatchResolver() = default;
  // Called with the symbol table's current record, its name and its ID_D;
  // fills the location and, when plain_line is given, the plain report line
  // (line end included).
  virtual Resolved resolve(int32_t definition, std::string_view name, SourceLocation& location,
                           std::string* plain_line) = 0;
};

// listable_bits: the STATUS bits that make a record listable.
void run_search_walk(int32_t listable_bits, MatchResolver& resolver, const RunOptions& options,
                     Database& db, int& exit_status);
