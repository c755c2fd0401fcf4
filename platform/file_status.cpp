#include "platform/file_status.h"

#include <sys/stat.h>

bool file_status(const std::string& path, FileStatus& status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  status.size = static_cast<int64_t>(st.st_size);
  status.mtime = st.st_mtim.tv_sec;  // the fraction of a second is dropped
  return true;
}

namespace {

constexpr uint32_t kSeventyYears = 70u * 365u * 86400u;  // 1900 to 1969, 365 days each
constexpr uint32_t kQuarterDay = 21600u;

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

bool file_time_count(time_t mtime, uint32_t& count) {
  // The run works in GMT0, so the broken-down time is the UTC one; gmtime_r
  // gives it without depending on the zone.
  struct tm fields;
  if (gmtime_r(&mtime, &fields) == nullptr) return false;
  count = static_cast<uint32_t>(tm_to_seconds(fields.tm_sec, fields.tm_min, fields.tm_hour,
                                               fields.tm_yday, fields.tm_year));
  return true;
}
