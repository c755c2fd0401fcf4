#include "handoff/currency.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/file_status.h"
#include "platform/host_path.h"

namespace {

constexpr int32_t kTolerance = 5;
constexpr uint32_t kHourShift = 3600u;

// |a - b| <= kTolerance with the difference taken in wrapping 32-bit
// arithmetic, as the recorded counts wrap in 2038 too.
bool within_tolerance(uint32_t a, uint32_t b) {
  const int64_t difference = static_cast<int32_t>(a - b);
  return std::llabs(difference) <= kTolerance;
}

}  // namespace

bool source_changed(const std::string& path, int32_t ftime, int32_t size) {
  FileStatus status;
  return host_file_status(path, status) && status_changed(status, ftime, size);
}

bool status_changed(const FileStatus& status, int32_t ftime, int32_t size) {
  if (status.size != size) return true;
  uint32_t t = 0;
  if (!file_time_count(status.mtime, t)) return false;
  const uint32_t recorded = static_cast<uint32_t>(ftime);
  return !(within_tolerance(recorded, t) || within_tolerance(recorded, t - kHourShift) ||
           within_tolerance(recorded, t + kHourShift));
}

void SourceChecks::note(uint32_t n, std::string_view path, int32_t ftime, int32_t size) {
  if (n >= noted_.size()) noted_.resize(std::max<size_t>(n + 1, 2 * noted_.size()));
  if (noted_[n]) return;
  noted_[n] = true;
  checks_.push_back({path, ftime, size});
}

bool SourceChecks::any_changed() const {
  // A file is judged by two or three look-ups; past a few dozen files they
  // are worth sharing out.
  constexpr size_t kFilesPerThread = 64;
  constexpr unsigned kMostThreads = 4;
  std::atomic<bool> changed{false};
  std::atomic<size_t> next{0};
  auto judge = [&] {
    for (size_t i; !changed.load(std::memory_order_relaxed) && (i = next++) < checks_.size();) {
      const Check& c = checks_[i];
      if (source_changed(std::string(c.path), c.ftime, c.size)) changed = true;
    }
  };
  std::vector<std::thread> helpers;
  const unsigned wanted = static_cast<unsigned>(
      std::min<size_t>(kMostThreads, checks_.size() / kFilesPerThread));
  for (unsigned i = 1; i < std::min(wanted, std::thread::hardware_concurrency()); ++i) {
    try {
      helpers.emplace_back(judge);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one judges the rest
    }
  }
  judge();
  for (std::thread& t : helpers) t.join();
  return changed;
}
