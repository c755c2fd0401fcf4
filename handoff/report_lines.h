// What a search walk makes of one matching symbol record: a listing line, a
// plain report line, a filled batch form, or a location for the editor
// dialogue. The walk alone and the walk on several threads share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/options.h"
#include "dbf/table.h"
#include "handoff/location.h"
#include "handoff/search_walk.h"

enum class MatchStep {
  pass,    // nothing is reported for this record
  line,    // `line` is reported (empty for an empty batch form)
  locate,  // the editor dialogue reports location()
  end,     // the walk ends here
};

class ReportLines {
 public:
  // `symbols` is the table whose records are handed to make(); `resolver`
  // reads its current record and the tables linked to it.
  ReportLines(const RunOptions& options, int32_t listable_bits, const DbfTable& symbols,
              MatchResolver& resolver);

  // For the current record of `symbols`, which matches the pattern. The line
  // ends in a line end.
  MatchStep make(DbfTable& symbols, std::string& line);
  // Of the last record that gave `line` in batch mode or `locate`: the
  // location, to check or to hand to the dialogue.
  const SourceLocation& location() const { return location_; }
  // Of the last record made: its name, valid until the next read (none in
  // batch mode, which reports no name).
  std::string_view name() const { return name_; }
  // Whether a `line` stands for a location that is checked.
  bool checks() const { return !listing_ && mode_ == ReportMode::batch; }
  // Whether the lines list names (-a, -B): even an exact search goes on.
  bool listing() const { return listing_; }

 private:
  const RunOptions& options_;
  int32_t listable_bits_;
  MatchResolver& resolver_;
  ReportMode mode_;
  bool listing_;
  DbfField name_field_;
  DbfField definition_field_;
  DbfField status_field_;
  FormFiller batch_filler_;
  SourceLocation location_;
  std::string_view name_;
};
