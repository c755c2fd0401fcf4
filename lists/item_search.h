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
  // location, and with `plain` what the plain line needs besides. `end`
  // ends the search.
  virtual Resolved resolve(const unsigned char* symbol, int32_t definition,
                           SourceLocation& location, bool plain) = 0;
  // Called before a walk that resolves every symbol record: reads the
  // tables that resolve() reads whole at once rather than record by record
  // first. `plain` as resolve() will be told.
  virtual void expect_every_record(bool plain) = 0;
  // Writes the plain report line of the match resolve() has just located,
  // whose record is named `name`; the database's texts as out_shown shows them.
  virtual void write_plain_line(std::string_view name, const SourceLocation& location) = 0;
};

// listable_bits: the STATUS bits that make a record listable.
Findings run_item_search(int32_t listable_bits, MatchResolver& resolver,
                         const RunOptions& options, Database& db);
