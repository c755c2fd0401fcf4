#include "inactive.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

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
