#include "handoff/search_walk.h"

#include "core/output.h"
#include "dbf/search.h"
#include "handoff/currency.h"
#include "handoff/parallel_search.h"
#include "handoff/report_lines.h"

namespace {

// The walk on the run's own thread, for every search: each match is
// reported before the next record is read.
void walk_alone(int32_t listable_bits, const ResolverMaker& make_resolver,
                const RunOptions& options, Database& db, SearchOutcome& outcome) {
  DbfTable& symbols = db.symbols();
  std::string key = options.pattern;
  const int16_t kind = options.match_kind;
  const std::unique_ptr<MatchResolver> resolver = make_resolver(db, nullptr);
  ReportLines lines(options, listable_bits, symbols, *resolver);
  BatchChecks checks;
  std::string line;

  // The walk's position is the symbol table's current record; resolving a
  // location reads other tables only, so the walk goes on after it.
  auto visit = [&] {
    outcome.found = true;  // before any match is passed over
    switch (lines.make(symbols, line)) {
      case MatchStep::pass:
        return true;
      case MatchStep::end:
        return false;
      case MatchStep::line:
        if (!line.empty()) out_write(line);
        if (lines.listing()) return true;
        if (lines.checks()) {
          // A missing file counts as unchanged here, without a word.
          const SourceLocation& at = lines.location();
          checks.add(at.path, at.ftime, at.size);
        }
        break;
      case MatchStep::locate: {
        const ReportOutcome reported = report_location(
            ReportMode::editor, options.editor_command, lines.name(), lines.location(), nullptr);
        if (reported == ReportOutcome::stop) return false;
        if (reported == ReportOutcome::skip) return true;
        break;
      }
    }
    return kind != kMatchExact;  // an exact search ends at its first report
  };
  // The checks of the locations reported so far count even when the walk
  // ends in a fatal error.
  try {
    dbf_find_each(symbols, "NAME", key, kind, visit);
  } catch (...) {
    try {
      if (checks.any_changed()) outcome.changed = true;
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  if (checks.any_changed()) outcome.changed = true;
}

}  // namespace

void run_search_walk(int32_t listable_bits, const ResolverMaker& make_resolver,
                     const RunOptions& options, Database& db, int& exit_status,
                     const ParallelLimits& limits) {
  SearchOutcome outcome;
  // Found at the first match, changed after the last check; kept when a
  // fatal error ends the walk.
  auto settle = [&] {
    if (outcome.found) exit_status = kExitFound;
    if (outcome.changed) exit_status = kExitChanged;
  };
  try {
    if (!run_parallel_search(listable_bits, make_resolver, options, db, outcome, limits)) {
      walk_alone(listable_bits, make_resolver, options, db, outcome);
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
  if (!outcome.found && !options.batch_mode) out_printf("'%s' not found", options.pattern.c_str());
}
