// Whether a source file is still the one the database recorded: the size
// exactly, the time within 5 seconds, or within 5 seconds of one hour off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FileStatus;

// True when the file at `path` (resolved to a host file) differs from the
// recorded values; false when it matches or cannot be examined.
bool source_changed(const std::string& path, int32_t ftime, int32_t size);

// The same judged on a status already taken of the file.
bool status_changed(const FileStatus& status, int32_t ftime, int32_t size);

// The checks of a batch run. A batch run starts nothing that could change a
// file, so each file record it reports is judged once, after the last line,
// and only files whose lines were written count.
class SourceChecks {
 public:
  // Notes the report of file record n (1-based) with its path and recorded
  // values; a record already noted is not noted again. The path must stay
  // valid as long as the checks (it is held by the run's file table).
  void note(uint32_t n, std::string_view path, int32_t ftime, int32_t size);
  // Whether any noted file changed. Many files are judged on a few threads
  // at once, where threads can be had.
  bool any_changed() const;

 private:
  struct Check {
    std::string_view path;
    int32_t ftime;
    int32_t size;
  };
  std::vector<bool> noted_;
  std::vector<Check> checks_;
};
