// The search both browsers share: every symbol record whose name matches
// the pattern is listed (-a, -B), or resolved to a location and reported
// plainly, in the batch form or through the editor dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/options.h"
#include "core/output.h"
#include "dbf/database.h"
#include "handoff/location.h"

enum class Resolved { location, skip, end };

// What a browser adds to the search: how a matching symbol record becomes
// a location and a plain line. One resolver serves one search.
class MatchResolver {
 public:
  virtual ~MatchResolver() = default;
  // For the symbol record `symbol`, whose ID_D is `definition`: fills the
  // location and, when plain_line is given, the plain report line (line end
  // included) with the record's name. `end` ends the search.
  virtual Resolved resolve(const unsigned char* symbol, int32_t definition,
                           std::string_view name, SourceLocation& location,
                           std::string* plain_line) = 0;
};

// listable_bits: the STATUS bits that make a record listable.
Findings run_item_search(int32_t listable_bits, MatchResolver& resolver,
                         const RunOptions& options, Database& db);
