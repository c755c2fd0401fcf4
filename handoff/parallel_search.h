// The search walk over a large symbol table on several threads: each takes
// a run of records at a time, with handles on the tables of its own, and
// makes their report lines and checks; the run's own thread writes them in
// table order. What is written, the checks that count and where the walk
// ends are those of the walk alone.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "dbf/database.h"
#include "handoff/search_walk.h"

// Walks the symbol table of `db` for the run's pattern and writes what the
// walk alone would write, keeping in `outcome` what it would have found so
// far (also when a failed write or exhausted storage ends the run, thrown
// from here). False, with nothing read or written, when the walk is not one
// for several threads: an exact search, the editor dialogue, a small table,
// a pattern or field the record test cannot take, or no thread to be had.
bool run_parallel_search(int32_t listable_bits, const ResolverMaker& make_resolver,
                         const RunOptions& options, Database& db, SearchOutcome& outcome,
                         const ParallelLimits& limits = ParallelLimits());
