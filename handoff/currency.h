// Whether a source file is still the one the database recorded: the size
// exactly, the time within 5 seconds, or within 5 seconds of one hour off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/file_status.h"

// File statuses by path, looked up once for the rest of a batch run: a batch
// run starts nothing that could change a file between two of its reports,
// and a large database names the same few thousand files again and again.
class StatusMemo {
 public:
  // The status of the host file the path resolves to; none when it cannot
  // be examined.
  const FileStatus* find(const std::string& path);

 private:
  std::unordered_map<std::string, std::optional<FileStatus>> known_;
};

// The file time count the database stores: every year 365 days from 1970,
// with its own leap rule, in wrapping 32-bit arithmetic.
int32_t tm_to_seconds(int32_t seconds, int32_t minutes, int32_t hours, int32_t day_of_year,
                      int32_t years_since_1900);

// True when the file at directory + name differs from the recorded values;
// false when it matches or cannot be examined. With a memo, the file's status
// is taken from it.
bool source_changed(const std::string& directory, const std::string& name, int32_t ftime,
                    int32_t size, StatusMemo* memo = nullptr);
