#include "handoff/currency.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>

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

bool source_changed(const std::string& directory, const std::string& name, int32_t ftime,
                    int32_t size) {
  FileStatus status;
  if (!file_status(resolve_host_path(directory + name), status)) return false;
  uint32_t t = 0;
  const bool counted = time_count(status.mtime, t);
  return differs(status.size, counted, t, ftime, size);
}

namespace {

// Paths SharedChecks keeps in each of its shards, at most; a full shard is
// emptied.
constexpr size_t kMostPathsPerShard = 128;

}  // namespace

bool SharedChecks::Status::differs_from(int32_t ftime, int32_t recorded_size) const {
  return found && differs(size, counted, count, ftime, recorded_size);
}

namespace {

// What the checks need of the file at `path`.
SharedChecks::Status checked_status(HostStatusLookup& lookup, const std::string& path,
                                    HostStatusLookup::Memo* memo) {
  FileStatus file;
  SharedChecks::Status checked;
  checked.found = lookup.status(path, file, memo);
  checked.size = file.size;
  checked.counted = checked.found && time_count(file.mtime, checked.count);
  return checked;
}

}  // namespace

SharedChecks::Status SharedChecks::status(const std::string& path, HostStatusLookup::Memo& memo) {
  Shard& shard = shards_[std::hash<std::string>{}(path) % kShards];
  {
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto known = shard.known.find(path);
    if (known != shard.known.end()) return known->second;
  }
  // Looked up without the lock: two threads may look one path up at once,
  // and both get the same answer.
  const Status checked = checked_status(lookup_, path, &memo);
  std::lock_guard<std::mutex> lock(shard.mutex);
  if (shard.known.size() >= kMostPathsPerShard) shard.known.clear();
  shard.known.emplace(path, checked);
  return checked;
}

void SharedChecks::drop(size_t part, size_t parts) {
  for (size_t i = part; i < kShards; i += parts) {
    std::unordered_map<std::string, Status> known;
    {
      std::lock_guard<std::mutex> lock(shards_[i].mutex);
      known.swap(shards_[i].known);
    }
  }  // freed outside the lock
}

bool PathChecks::changed(const std::string& path, int32_t ftime, int32_t size) {
  if (!last_.have || last_.path != path) {
    std::swap(last_, before_last_);
    if (!last_.have || last_.path != path) {
      last_.status = shared_.status(path, memo_);
      last_.path = path;
      last_.have = true;
    }
  }
  return last_.status.differs_from(ftime, size);
}

namespace {

// The first paths of a run are looked up by the walk itself: a search with a
// few matches should not start threads.
constexpr size_t kLookedUpAlone = 64;
constexpr unsigned kMostHelpers = 4;
constexpr size_t kBatch = 32;
// Entries put out of their slot while still in use, at most, before the walk
// waits for them.
constexpr size_t kMostRetired = 1024;

}  // namespace

struct BatchChecks::Entry {
  // Touched by the walk's thread only: the path, and the recorded times and
  // sizes still to compare.
  std::string path;
  std::vector<std::pair<int32_t, int32_t>> waiting;
  // Written by whoever looks the path up, `ready` last.
  std::atomic<bool> ready{false};
  SharedChecks::Status status;

  void look_up(HostStatusLookup& lookup) { status = checked_status(lookup, path, nullptr); }
  bool differs_from(int32_t ftime, int32_t recorded_size) const {
    return status.differs_from(ftime, recorded_size);
  }
};

BatchChecks::BatchChecks() = default;

BatchChecks::~BatchChecks() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void BatchChecks::add(const std::string& path, int32_t ftime, int32_t size) {
  // Matches come file by file: most ask for the path just asked for, or for
  // the one before it.
  Entry* entry;
  if (last_ != nullptr && last_->path == path) {
    entry = last_;
  } else {
    entry = before_last_ != nullptr && before_last_->path == path ? before_last_ : entry_for(path);
    before_last_ = last_;
    last_ = entry;
  }
  if (entry->ready.load(std::memory_order_acquire)) {
    if (entry->differs_from(ftime, size)) changed_ = true;
    return;
  }
  if (entry->waiting.empty()) unsettled_.push_back(entry);
  if (entry->waiting.empty() || entry->waiting.back() != std::make_pair(ftime, size)) {
    entry->waiting.emplace_back(ftime, size);
  }
}

bool BatchChecks::any_changed() {
  settle();
  return changed_;
}

BatchChecks::Entry* BatchChecks::entry_for(const std::string& path) {
  if (ways_.empty()) {
    ways_.resize(2 * kSets);
    last_used_.resize(kSets);
  }
  const size_t set = std::hash<std::string>{}(path) % kSets;
  for (size_t w = 0; w < 2; ++w) {
    Entry* entry = ways_[2 * set + w].get();
    if (entry != nullptr && entry->path == path) {
      last_used_[set] = static_cast<uint8_t>(w);
      return entry;
    }
  }
  const size_t w = last_used_[set] ^ 1u;
  std::unique_ptr<Entry>& way = ways_[2 * set + w];
  if (way.get() == last_) last_ = nullptr;
  if (way.get() == before_last_) before_last_ = nullptr;
  if (way && (!way->ready.load(std::memory_order_acquire) || !way->waiting.empty())) {
    // Its look-up or checks are still out: it is kept aside until the next
    // settling, which comes when too many are kept.
    retired_.push_back(std::move(way));
    if (retired_.size() >= kMostRetired) settle();
  }
  if (!way) way = std::make_unique<Entry>();
  last_used_[set] = static_cast<uint8_t>(w);
  Entry* entry = way.get();
  entry->path = path;
  entry->ready.store(false, std::memory_order_relaxed);
  if (looked_up_ < kLookedUpAlone) {
    ++looked_up_;
  } else if (helpers_.empty() && !helpers_tried_) {
    start_helpers();
  }
  if (helpers_.empty()) {
    entry->look_up(lookup_);
    entry->ready.store(true, std::memory_order_release);
    return entry;
  }
  // Handed over in batches: each hand-over may wake a helper, at the cost
  // of a system call.
  batch_.push_back(entry);
  if (batch_.size() == kBatch) hand_over();
  return entry;
}

void BatchChecks::hand_over() {
  if (batch_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.end(), batch_.begin(), batch_.end());
    outstanding_ += batch_.size();
  }
  batch_.clear();
  work_.notify_all();
}

void BatchChecks::settle() {
  hand_over();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return outstanding_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
  }
  for (Entry* entry : unsettled_) {
    for (const auto& [ftime, size] : entry->waiting) {
      if (entry->differs_from(ftime, size)) changed_ = true;
    }
    entry->waiting.clear();
  }
  unsettled_.clear();
  retired_.clear();
}

void BatchChecks::start_helpers() {
  helpers_tried_ = true;
  const unsigned processors = std::thread::hardware_concurrency();
  const unsigned count = processors < 2 ? 0 : std::min(kMostHelpers, processors - 1);
  for (unsigned i = 0; i < count; ++i) {
    try {
      helpers_.emplace_back([this] { helper(); });
    } catch (const std::system_error&) {
      break;  // with fewer helpers, or none, the walk's thread looks paths up itself
    }
  }
}

void BatchChecks::helper() {
  // A few paths at a time: every turn of the lock is shared with the walk.
  constexpr size_t kTaken = 8;
  std::vector<Entry*> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const size_t n = std::min(kTaken, queue_.size());
    taken.assign(queue_.end() - static_cast<std::ptrdiff_t>(n), queue_.end());
    queue_.resize(queue_.size() - n);
    lock.unlock();
    std::exception_ptr failure;
    for (Entry* entry : taken) {
      try {
        entry->look_up(lookup_);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      entry->ready.store(true, std::memory_order_release);
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    outstanding_ -= n;
    if (outstanding_ == 0) done_.notify_all();
  }
}
