// The search walk both browsers share: every symbol record whose name
// matches the pattern is listed, or resolved to a location and reported
// plainly, in the batch form or through the editor dialogue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/options.h"
#include "dbf/database.h"
#include "dbf/file_entry.h"
#include "handoff/location.h"

enum class Resolved { location, skip, end };

// What a browser adds to the walk: how the current symbol record becomes a
// location and a plain line. One resolver serves one walk, so it may keep
// what it looked up for the next match.
class MatchResolver {
 public:
  virtual ~MatchResolver() = default;
  // Called with the symbol table's current record, its name (when
  // plain_line is given) and its ID_D; fills the location and, when
  // plain_line is given, the plain report line (line end included).
  virtual Resolved resolve(int32_t definition, std::string_view name, SourceLocation& location,
                           std::string* plain_line) = 0;
};

// Makes a resolver that reads the tables of `db`. A walk over a large table
// makes one for each thread, each with handles on the tables of its own and
// the file records they share (none for the walk alone).
using ResolverMaker =
    std::function<std::unique_ptr<MatchResolver>(Database& db, SharedFileRecords* shared)>;

// What a search walk has found so far.
struct SearchOutcome {
  bool found = false;    // a record matched
  bool changed = false;  // a reported location's file differs from its record
};

// How a walk over a large symbol table is shared out among threads. The
// defaults serve the browsers; tests share small tables out in chunks of a
// few records.
struct ParallelLimits {
  uint64_t least_table_bytes = 4u << 20;  // smaller symbol tables are walked alone
  size_t chunk_bytes = 128 * 1024;        // of records, taken by a worker at a time
  unsigned most_workers = 8;
};

// listable_bits: the STATUS bits that make a record listable.
void run_search_walk(int32_t listable_bits, const ResolverMaker& make_resolver,
                     const RunOptions& options, Database& db, int& exit_status,
                     const ParallelLimits& limits = ParallelLimits());
