/*
 * Finds the code that every unit seeing a file skipped, has it read lexically and merges the
 * result with the compiled facts. Spans are first grouped by file id, one list per unit, and the
 * files are then put in path order. A parallel pass reduces each file's lists to common ranges and
 * either takes the kept reading or reads the text anew, writing only to slots of its own index. A
 * serial pass then gathers readings, counts and entries to keep in path order, so the thread
 * schedule does not affect their order.
 */
#include "inactive.h"

#include "parallel.h"
#include "rescan.h"

#include <algorithm>
#include <unordered_map>

namespace {

bool same_ranges(const std::vector<LineRange>& a, const std::vector<LineRange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].begin_line != b[i].begin_line || a[i].begin_column != b[i].begin_column ||
        a[i].end_line != b[i].end_line || a[i].end_column != b[i].end_column ||
        a[i].starts_inside != b[i].starts_inside)
      return false;
  return true;
}

}  // namespace

InactiveFacts inactive_code(const std::vector<TuFacts>& compiled,
                            const std::vector<UnitRanges>& units, const FileRegistry& registry,
                            const std::vector<FileText>& texts, unsigned threads,
                            SkippedSummary& summary,
                            const std::unordered_map<std::string_view, std::string_view>& kept,
                            std::vector<std::pair<std::string, std::string>>& to_keep) {
  // By file id as the units are gone through, then by path, so that the
  // readings come in the same order in every scan.
  using Seen = std::pair<uint32_t, std::vector<std::vector<SkippedSpan>>>;
  std::vector<Seen> by_id(registry.size() + 1);
  std::vector<uint32_t> ids;
  for (const UnitRanges& unit : units) {
    std::unordered_map<uint32_t, std::vector<SkippedSpan>> mine;
    // Only the files the unit lists are looked up below, so a span in any other file is dropped.
    for (const SkippedSpan& s : unit.spans) mine[s.file].push_back(s);
    for (uint32_t file : unit.files) {
      if (file >= by_id.size()) by_id.resize(file + 1);
      Seen& entry = by_id[file];
      // The list is empty only before the first unit adds to it, so each id is noted once.
      if (entry.second.empty()) ids.push_back(file);
      entry.first = file;
      auto own = mine.find(file);
      entry.second.push_back(own == mine.end() ? std::vector<SkippedSpan>() : own->second);
    }
  }
  std::vector<std::pair<std::string, uint32_t>> by_path;
  for (uint32_t id : ids) by_path.emplace_back(registry.path(id), id);
  std::sort(by_path.begin(), by_path.end());
  // Each file's common ranges are read on their own, on all threads; the
  // readings keep the order of the paths.
  std::vector<const Seen*> files;
  std::vector<const std::string*> paths;
  for (const auto& [path, id] : by_path) {
    // These pointers rely on by_id and by_path no longer growing from here on.
    files.push_back(&by_id[id]);
    paths.push_back(&path);
  }
  std::vector<std::vector<LineRange>> ranges(files.size());
  std::vector<SkippedReading> read(files.size());
  std::vector<std::string> encoded(files.size());
  for_each_index(files.size(), threads, [&](size_t i) {
    std::vector<SkippedSpan> common = common_ranges(files[i]->second);
    // The empty ranges[i] left here is what makes the gathering loop pass over this file.
    if (common.empty()) return;
    for (const SkippedSpan& s : common)
      ranges[i].push_back(
          {s.begin_line, s.begin_column, s.end_line, s.end_column, s.starts_inside});
    read[i].file = files[i]->first;
    const uint32_t id = files[i]->first;
    FileText own;
    if (id >= texts.size()) read_file_text(registry.path(id), own);
    const FileText& text = id < texts.size() ? texts[id] : own;
    // The same file and ranges as the last scan read: the same reading.
    KeptReading k;
    auto found = kept.find(*paths[i]);
    if (found != kept.end() && decode_reading(found->second, k) && text.found &&
        k.size == text.size && k.mtime_ns == text.mtime_ns && same_ranges(k.ranges, ranges[i])) {
      read[i].facts = std::move(k.facts);
      // Copied, because kept holds only views while to_keep must own its text.
      encoded[i] = std::string(found->second);
      return;
    }
    read[i].facts = read_skipped_code(text.content, ranges[i]);
    if (!text.found) return;  // nothing to know it by next time
    // k may still hold values from a kept reading that did not match, so these are all overwritten
    // before encoding.
    k.size = text.size;
    k.mtime_ns = text.mtime_ns;
    k.ranges = ranges[i];
    k.facts = read[i].facts;
    encoded[i] = encode_reading(k);
  });
  std::vector<SkippedReading> readings;
  for (size_t i = 0; i < files.size(); ++i) {
    if (ranges[i].empty()) continue;
    // A file whose text was not found has no encoding: it is counted and merged, but not kept.
    if (!encoded[i].empty()) to_keep.emplace_back(*paths[i], std::move(encoded[i]));
    ++summary.files;
    summary.ranges += ranges[i].size();
    for (const SkippedRangeOutcome& o : read[i].facts.ranges) {
      summary.unclosed += o.unclosed ? 1 : 0;
      summary.stray += o.stray_close ? 1 : 0;
      summary.too_deep += o.too_deep ? 1 : 0;
    }
    readings.push_back(std::move(read[i]));
  }
  InactiveFacts facts =
      inactive_facts(compiled, readings, [threads](size_t n, const std::function<void(size_t)>& work) {
        for_each_index(n, threads, work);
      });
  // These four are assigned, whereas the counts above are added to what summary already held.
  summary.functions = facts.functions;
  summary.types = facts.types;
  summary.function_refs = facts.unit.func_uses.size();
  summary.type_refs = facts.unit.type_uses.size();
  return facts;
}
