// From the ranges each unit skipped to the facts of code that no unit
// compiled: the ranges every unit that saw a file skipped, read with the
// lexical reader, merged with the compiled facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "facts.h"
#include "file_registry.h"
#include "file_texts.h"
#include "scan/skipped/common_ranges.h"
#include "scan/skipped/inactive_facts.h"

// What one counted unit saw: every scanned file it read, and its ranges.
struct UnitRanges {
  std::vector<uint32_t> files;
  std::vector<SkippedSpan> spans;
};

struct SkippedSummary {
  size_t files = 0;     // files with skipped ranges that every unit skipped
  size_t ranges = 0;
  size_t unclosed = 0;  // ranges where a body or block was left open
  size_t stray = 0;     // ranges with a `}` that closed nothing
  size_t too_deep = 0;
  size_t functions = 0;  // definitions recorded from skipped code
  size_t types = 0;
  size_t function_refs = 0;
  size_t type_refs = 0;
};

// A file whose reading `kept` holds (by path, as the record keeps it: see
// rescan.h) for its size, time and ranges is not read again. `to_keep`
// gets every reading, for the next record.
// Reads the common ranges of every file (from `texts`, by registry id) and merges what they hold with
// the compiled units. Files are read on up to `threads` threads.
InactiveFacts inactive_code(const std::vector<TuFacts>& compiled,
                            const std::vector<UnitRanges>& units, const FileRegistry& registry,
                            const std::vector<FileText>& texts, unsigned threads,
                            SkippedSummary& summary,
                            const std::unordered_map<std::string_view, std::string_view>& kept,
                            std::vector<std::pair<std::string, std::string>>& to_keep);
