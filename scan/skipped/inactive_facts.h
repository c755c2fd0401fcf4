// From what the reader of skipped code found to facts of the kind the
// compiled code gives, so that table building treats both alike: one more
// unit to hand to build_tables, and which of its keys are inactive (for the
// status bit). zovscan's inactive.cpp gives it the ranges every unit
// skipped; scan/FIELDS.md says what the tables then hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "scan/facts.h"
#include "scan/skipped/skipped_code.h"

// What the reader found in one file as one unit saw it; the same file may
// come once for each unit that included it.
struct SkippedReading {
  uint32_t file = 0;  // FileRegistry id
  SkippedFacts facts;
};

struct InactiveFacts {
  TuFacts unit;                          // append to the compiled units
  std::unordered_set<std::string> keys;  // its types and functions, all inactive
  size_t functions = 0;                  // definitions added, for the summary
  size_t types = 0;
};

// Definitions that some unit compiled (same file and place of the name) are
// left out, as are functions whose body does not close in the skipped text.
// A reference is kept when its name is a known function (calls) or type (a
// bare name: typedef names; after struct/union/enum: tags of that kind),
// compiled or inactive, and no unit recorded a use at that place.
// `for_each` runs work(0) ... work(n - 1) in any order, on any threads; none:
// one after the other here.
using ForEachIndex = std::function<void(size_t n, const std::function<void(size_t)>& work)>;
InactiveFacts inactive_facts(const std::vector<TuFacts>& compiled,
                             const std::vector<SkippedReading>& readings,
                             const ForEachIndex& for_each = {});

