// File status by path, and the file time count the database stores.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct FileStatus {
  int64_t size = 0;
  time_t mtime = 0;  // whole seconds
};

// False when the path cannot be examined.
bool file_status(const std::string& path, FileStatus& status);

// The file time count of a broken-down time: every year 365 days from 1970,
// with its own leap rule, in wrapping 32-bit arithmetic.
int32_t tm_to_seconds(int32_t seconds, int32_t minutes, int32_t hours, int32_t day_of_year,
                      int32_t years_since_1900);

// The count the database would store for a modification time (taken in
// UTC); false when the time cannot be broken down.
bool file_time_count(time_t mtime, uint32_t& count);
