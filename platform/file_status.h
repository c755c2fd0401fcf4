// File status by path.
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
