// Whether a source file is still the one the database recorded: the size
// exactly, the time within 5 seconds, or within 5 seconds of one hour off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/host_path.h"

// File statuses by path, looked up once for the rest of a batch run: a batch
// run starts nothing that could change a file between two of its reports,
// and a large database names the same few thousand files again and again.
// A fixed number of paths is kept; one that falls on a kept one's slot
// replaces it.
class StatusMemo {
 public:
  struct Known {
    bool used = false;
    bool found = false;
    bool counted = false;  // the time could be broken down into `count`
    uint32_t count = 0;    // the modification time as the database counts it
    int64_t size = 0;
    std::string path;
  };
  // What is known of the host file the path resolves to; none when it cannot
  // be examined.
  const Known* find(const std::string& path);

 private:
  static constexpr size_t kSlots = 4096;
  std::vector<Known> slots_;
  HostStatusLookup lookup_;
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
