#include "inactive.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>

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

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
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

InactiveFacts inactive_code(const std::vector<TuFacts>& compiled,
                            const std::vector<UnitRanges>& units, const FileRegistry& registry,
                            SkippedSummary& summary) {
  // By path, so that the readings come in the same order in every scan.
  std::map<std::string, std::pair<uint32_t, std::vector<std::vector<SkippedSpan>>>> seen;
  for (const UnitRanges& unit : units) {
    std::unordered_map<uint32_t, std::vector<SkippedSpan>> mine;
    for (const SkippedSpan& s : unit.spans) mine[s.file].push_back(s);
    for (uint32_t file : unit.files) {
      auto& entry = seen[registry.path(file)];
      entry.first = file;
      entry.second.push_back(mine[file]);
    }
  }
  std::vector<SkippedReading> readings;
  for (const auto& [path, entry] : seen) {
    std::vector<SkippedSpan> common = common_ranges(entry.second);
    if (common.empty()) continue;
    std::vector<LineRange> ranges;
    for (const SkippedSpan& s : common)
      ranges.push_back({s.begin_line, s.begin_column, s.end_line, s.end_column, s.starts_inside});
    SkippedReading reading;
    reading.file = entry.first;
    reading.facts = read_skipped_code(read_text(path), ranges);
    ++summary.files;
    summary.ranges += ranges.size();
    for (const SkippedRangeOutcome& o : reading.facts.ranges) {
      summary.unclosed += o.unclosed ? 1 : 0;
      summary.stray += o.stray_close ? 1 : 0;
      summary.too_deep += o.too_deep ? 1 : 0;
    }
    readings.push_back(std::move(reading));
  }
  InactiveFacts facts = inactive_facts(compiled, readings);
  summary.functions = facts.functions;
  summary.types = facts.types;
  summary.function_refs = facts.unit.func_uses.size();
  summary.type_refs = facts.unit.type_uses.size();
  return facts;
}
