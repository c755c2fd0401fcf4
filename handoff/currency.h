// Whether a source file is still the one the database recorded: the size
// exactly, the time within 5 seconds, or within 5 seconds of one hour off.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file_status.h"
#include "platform/host_path.h"

// The currency checks of a batch run. Each reported location's file is
// compared with what its record says; a batch run starts nothing that could
// change a file between two of its reports, so each path is looked up once,
// and when there are many, by a few helper threads, so that the report lines
// need not wait for the file system. Only the answer leaves: whether any
// file differed. What is kept is bounded, whatever the number of paths.
class BatchChecks {
 public:
  BatchChecks();
  ~BatchChecks();
  BatchChecks(const BatchChecks&) = delete;
  BatchChecks& operator=(const BatchChecks&) = delete;

  // Records the check of the file at `path` against a recorded time and size.
  void add(const std::string& path, int32_t ftime, int32_t size);
  // Waits for the checks recorded so far; true when any found its file
  // changed. A failure of a helper (storage exhausted) is thrown here.
  bool any_changed();

 private:
  struct Entry;
  Entry* entry_for(const std::string& path);
  void settle();
  void start_helpers();
  void hand_over();
  void helper();

  static constexpr size_t kSets = 4096;
  std::vector<std::unique_ptr<Entry>> ways_;  // two per set, made at their first use
  std::vector<uint8_t> last_used_;            // per set: the way asked for last
  std::vector<Entry*> unsettled_;             // entries with checks waiting for their status
  std::vector<std::unique_ptr<Entry>> retired_;  // out of their slot, still waiting
  Entry* last_ = nullptr;                     // the entries of the last two paths checked
  Entry* before_last_ = nullptr;
  bool changed_ = false;
  size_t looked_up_ = 0;                      // paths looked up before any helper starts
  bool helpers_tried_ = false;
  std::vector<Entry*> batch_;                 // for the helpers, not yet handed over
  HostStatusLookup lookup_;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::vector<Entry*> queue_;
  size_t outstanding_ = 0;  // queued or being looked up
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> helpers_;
};

// The statuses of source files as the checks of a batch run compare them,
// for several threads at once: each path is looked up once while it stays
// among the last few thousand asked for, by whichever thread asks first.
class SharedChecks {
 public:
  struct Status {
    bool found = false;
    bool counted = false;
    uint32_t count = 0;
    int64_t size = 0;
    // Whether it differs from a recorded time and size; a missing file
    // does not.
    bool differs_from(int32_t ftime, int32_t size) const;
  };
  // `memo` belongs to the thread that asks.
  Status status(const std::string& path, HostStatusLookup::Memo& memo);
  // Forgets the paths of one part of `parts`: threads that are done share
  // out the freeing.
  void drop(size_t part, size_t parts);

 private:
  static constexpr size_t kShards = 64;
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Status> known;
  };
  Shard shards_[kShards];
  HostStatusLookup lookup_;
};

// One thread's checks through SharedChecks.
class PathChecks {
 public:
  explicit PathChecks(SharedChecks& shared) : shared_(shared) {}
  // Whether the file at `path` differs from a recorded time and size; a
  // missing file does not.
  bool changed(const std::string& path, int32_t ftime, int32_t size);

 private:
  SharedChecks& shared_;
  HostStatusLookup::Memo memo_;
  // Matches come file by file: most ask for the path just asked for, or
  // for the one before it.
  struct Known {
    bool have = false;
    std::string path;
    SharedChecks::Status status;
  };
  Known last_;
  Known before_last_;
};

// The file time count the database stores: every year 365 days from 1970,
// with its own leap rule, in wrapping 32-bit arithmetic.
int32_t tm_to_seconds(int32_t seconds, int32_t minutes, int32_t hours, int32_t day_of_year,
                      int32_t years_since_1900);

// True when the file at directory + name differs from the recorded values;
// false when it matches or cannot be examined.
bool source_changed(const std::string& directory, const std::string& name, int32_t ftime,
                    int32_t size);
