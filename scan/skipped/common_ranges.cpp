#include "scan/skipped/common_ranges.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

using Point = std::pair<uint32_t, uint32_t>;  // line, column

Point begin_of(const SkippedSpan& s) { return {s.begin_line, s.begin_column}; }
Point end_of(const SkippedSpan& s) { return {s.end_line, s.end_column}; }

std::vector<SkippedSpan> sorted(std::vector<SkippedSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const SkippedSpan& a, const SkippedSpan& b) {
    return std::make_tuple(begin_of(a), end_of(a), a.starts_inside) <
           std::make_tuple(begin_of(b), end_of(b), b.starts_inside);
  });
  return spans;
}

std::vector<SkippedSpan> intersect(const std::vector<SkippedSpan>& a,
                                   const std::vector<SkippedSpan>& b) {
  std::vector<SkippedSpan> out;
  for (const SkippedSpan& x : a) {
    for (const SkippedSpan& y : b) {
      Point lo = std::max(begin_of(x), begin_of(y));
      Point hi = std::min(end_of(x), end_of(y));
      if (!(lo < hi)) continue;
      SkippedSpan piece = x;
      std::tie(piece.begin_line, piece.begin_column) = lo;
      std::tie(piece.end_line, piece.end_column) = hi;
      // Inside for the unit whose directive opens the piece: the text
      // before it was compiled there.
      piece.starts_inside = (lo == begin_of(x) && x.starts_inside) ||
                            (lo == begin_of(y) && y.starts_inside);
      out.push_back(piece);
    }
  }
  return sorted(std::move(out));
}

}  // namespace

std::vector<SkippedSpan> common_ranges(const std::vector<std::vector<SkippedSpan>>& per_unit) {
  if (per_unit.empty()) return {};
  std::vector<SkippedSpan> common = sorted(per_unit.front());
  for (size_t i = 1; i < per_unit.size() && !common.empty(); ++i)
    common = intersect(common, sorted(per_unit[i]));
  common.erase(std::unique(common.begin(), common.end(),
                           [](const SkippedSpan& a, const SkippedSpan& b) {
                             return begin_of(a) == begin_of(b) && end_of(a) == end_of(b);
                           }),
               common.end());
  common.erase(std::remove_if(common.begin(), common.end(),
                              [](const SkippedSpan& s) { return s.begin_line >= s.end_line; }),
               common.end());
  return common;
}
