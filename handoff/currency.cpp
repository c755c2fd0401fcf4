#include "handoff/currency.h"

#include <cstdlib>
#include <ctime>

#include "platform/file_status.h"
#include "platform/host_path.h"

namespace {

constexpr uint32_t kSeventyYears = 70u * 365u * 86400u;  // 1900 to 1969, 365 days each
constexpr uint32_t kQuarterDay = 21600u;
constexpr int32_t kTolerance = 5;
constexpr uint32_t kHourShift = 3600u;

// |a - b| <= kTolerance with the difference taken in wrapping 32-bit
// arithmetic, as the recorded counts wrap in 2038 too.
bool within_tolerance(uint32_t a, uint32_t b) {
  const int64_t difference = static_cast<int32_t>(a - b);
  return std::llabs(difference) <= kTolerance;
}

}  // namespace

int32_t tm_to_seconds(int32_t seconds, int32_t minutes, int32_t hours, int32_t day_of_year,
                      int32_t years_since_1900) {
  // Unsigned, so every product keeps its low 32 bits instead of overflowing.
  const uint32_t y = static_cast<uint32_t>(years_since_1900);
  uint32_t c = ((((y * 365u + static_cast<uint32_t>(day_of_year)) * 24u +
                  static_cast<uint32_t>(hours)) * 60u + static_cast<uint32_t>(minutes)) * 60u +
                static_cast<uint32_t>(seconds)) - kSeventyYears;
  // The stored count adds a day for every fourth year since 1972 in years
  // divisible by 4 (not 400) only; other years get nothing. That is how the
  // database was written, so it is kept as it is.
  const int64_t full_year = int64_t{years_since_1900} + 1900;
  if (years_since_1900 % 4 == 0 && full_year % 400 != 0) {
    c += ((y - 72u) & ~3u) * kQuarterDay;
  }
  return static_cast<int32_t>(c);
}

namespace {

// The count the database would store for a modification time; false when
// the time cannot be broken down.
bool time_count(time_t mtime, uint32_t& count) {
  // The run works in GMT0, so the broken-down time is the UTC one; gmtime_r
  // gives it without depending on the zone.
  struct tm fields;
  if (gmtime_r(&mtime, &fields) == nullptr) return false;
  count = static_cast<uint32_t>(tm_to_seconds(fields.tm_sec, fields.tm_min, fields.tm_hour,
                                               fields.tm_yday, fields.tm_year));
  return true;
}

bool differs(int64_t file_size, bool counted, uint32_t t, int32_t ftime, int32_t size) {
  if (file_size != size) return true;
  if (!counted) return false;
  const uint32_t recorded = static_cast<uint32_t>(ftime);
  return !(within_tolerance(recorded, t) || within_tolerance(recorded, t - kHourShift) ||
           within_tolerance(recorded, t + kHourShift));
}

}  // namespace

const StatusMemo::Known* StatusMemo::find(const std::string& path) {
  if (slots_.empty()) slots_.resize(kSlots);
  Known& slot = slots_[std::hash<std::string>{}(path) % kSlots];
  if (!slot.used || slot.path != path) {
    FileStatus status;
    slot.used = true;
    slot.path = path;
    slot.found = lookup_.status(path, status);
    slot.size = status.size;
    slot.counted = slot.found && time_count(status.mtime, slot.count);
  }
  return slot.found ? &slot : nullptr;
}

bool source_changed(const std::string& directory, const std::string& name, int32_t ftime,
                    int32_t size, StatusMemo* memo) {
  if (memo != nullptr) {
    const StatusMemo::Known* known = memo->find(directory + name);
    return known != nullptr && differs(known->size, known->counted, known->count, ftime, size);
  }
  FileStatus status;
  if (!file_status(resolve_host_path(directory + name), status)) return false;
  uint32_t t = 0;
  const bool counted = time_count(status.mtime, t);
  return differs(status.size, counted, t, ftime, size);
}
