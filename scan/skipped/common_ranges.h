// The skipped ranges that all units reading a file have in common: text
// that no unit compiled, which is all the reader of skipped code may read.
#pragma once

#include <vector>

#include "scan/facts.h"

// The ranges of a file that every unit seeing it skipped, in file order.
// A piece that starts where one unit's range starts takes that range's
// `starts_inside`; a piece within one line holds no more than a directive
// and is left out.
std::vector<SkippedSpan> common_ranges(const std::vector<std::vector<SkippedSpan>>& per_unit);
