#include "output_set.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "parallel.h"

namespace {

constexpr size_t kLastRecordNumber = 99999;

// Keeps interrupts pending while the set is written and renamed, so that an
// interrupted scan leaves neither temporary files nor a mixed set.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t saved_;
};

// The header the writer makes for no records, with the count of these,
// then the records as they are.
std::string table_image(const Schema& schema, const TableRows& rows) {
  std::string image = dbf_table_image(schema, {});
  image.pop_back();  // the end mark, put back after the records
  const auto count = static_cast<uint32_t>(rows.size());
  for (size_t i = 0; i < 4; ++i) image[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  image.reserve(image.size() + rows.bytes().size() + 1);
  image += rows.bytes();
  image += '\x1A';
  return image;
}

}  // namespace

// Header bytes 12..15: "ZOVG"; 16..23: the generation, little-endian.
constexpr size_t kMarkAt = 12;
const char kMark[] = "ZOVG";

void stamp_generation(std::string& image, uint64_t generation) {
  if (image.size() < kMarkAt + 12) return;
  image.replace(kMarkAt, 4, kMark, 4);
  for (size_t i = 0; i < 8; ++i)
    image[kMarkAt + 4 + i] = static_cast<char>((generation >> (8 * i)) & 0xFF);
}

uint64_t new_generation() {
  auto ns = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  uint64_t g = ns ^ (static_cast<uint64_t>(getpid()) << 40);
  return g ? g : 1;
}

bool tables_carry(const std::vector<std::string>& paths, uint64_t generation) {
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    char header[kMarkAt + 12] = {};
    if (!in.read(header, sizeof header)) return false;
    if (std::memcmp(header + kMarkAt, kMark, 4) != 0) return false;
    uint64_t g = 0;
    for (size_t i = 0; i < 8; ++i)
      g |= static_cast<uint64_t>(static_cast<unsigned char>(header[kMarkAt + 4 + i])) << (8 * i);
    if (g != generation) return false;
  }
  return true;
}

void remove_stale_temps(const std::vector<std::string>& targets) {
  std::set<std::string> dirs;
  for (const std::string& t : targets) {
    size_t slash = t.rfind('/');
    dirs.insert(slash == std::string::npos ? "." : t.substr(0, slash + 1));
  }
  for (const std::string& dir : dirs) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      const std::string path = entry.path().string();
      for (const std::string& t : targets) {
        // <target>.zovscan-<pid>.tmp, of a target in this directory
        std::string base = t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1);
        const std::string prefix = base + ".zovscan-";
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
          continue;
        std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (digits.compare(0, 4, "old-") == 0) digits.erase(0, 4);  // an old table kept aside
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoll(digits) > INT32_MAX)
          continue;
        const auto pid = static_cast<pid_t>(std::stoll(digits));
        if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) std::remove(path.c_str());
      }
    }
  }
}

// Why a rename onto `path` would fail, checked before any table changes;
// empty when it can be replaced.
std::string cannot_replace(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};  // nothing there yet
  if (S_ISDIR(st.st_mode)) return "cannot replace " + path + ": it is a directory";
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat dst {};
  const uid_t me = geteuid();
  if (stat(dir.c_str(), &dst) == 0 && (dst.st_mode & S_ISVTX) && me != 0 && st.st_uid != me &&
      dst.st_uid != me)
    return "cannot replace " + path + ": another user's file in a sticky directory";
  return {};
}

std::string write_table_set(const std::vector<TableTarget>& targets, uint64_t generation) {
  for (const TableTarget& t : targets)
    if (t.linked && t.rows->size() > kLastRecordNumber)
      return t.path + " would hold " + std::to_string(t.rows->size()) +
             " records; record numbers in the database stop at 99,999";
  for (const TableTarget& t : targets) {
    std::string why = cannot_replace(t.path);
    if (!why.empty()) return why;
  }

  SignalHold hold;
  std::vector<std::string> temps;
  auto discard = [&temps]() {
    for (const std::string& p : temps) std::remove(p.c_str());
  };
  const std::string pid = std::to_string(getpid());
  const std::string suffix = ".zovscan-" + pid + ".tmp";
  // Each table's image is made and written on a thread of its own; the
  // first failure, in target order, is the one reported.
  for (const TableTarget& t : targets) temps.push_back(t.path + suffix);
  std::vector<int> failure(targets.size(), 0);
  for_each_index(targets.size(), static_cast<unsigned>(targets.size()), [&](size_t i) {
    std::string image = table_image(*targets[i].schema, *targets[i].rows);
    stamp_generation(image, generation);
    if (!write_file_bytes(temps[i], image)) failure[i] = errno ? errno : EIO;
  });
  for (size_t i = 0; i < targets.size(); ++i) {
    if (failure[i]) {
      std::string why = std::strerror(failure[i]);
      discard();
      return "cannot write " + temps[i] + ": " + why;
    }
  }
  // The old tables stay under other names (hard links) until all new ones
  // are in, so that a rename that fails part-way can put them back.
  std::vector<std::string> olds(targets.size());
  std::vector<bool> had_old(targets.size(), false);
  auto put_back = [&](size_t replaced) {
    for (size_t j = 0; j < replaced; ++j) {
      if (had_old[j])
        std::rename(olds[j].c_str(), targets[j].path.c_str());
      else
        std::remove(targets[j].path.c_str());
    }
  };
  auto drop_olds = [&]() {
    for (size_t j = 0; j < targets.size(); ++j)
      if (had_old[j]) std::remove(olds[j].c_str());
  };
  for (size_t i = 0; i < targets.size(); ++i) {
    olds[i] = targets[i].path + ".zovscan-old-" + pid + ".tmp";
    if (link(targets[i].path.c_str(), olds[i].c_str()) == 0) {
      had_old[i] = true;
    } else if (errno != ENOENT) {
      std::string why = std::strerror(errno);
      put_back(i);
      drop_olds();
      discard();
      return "cannot keep the old " + targets[i].path + " aside: " + why;
    }
    if (std::rename(temps[i].c_str(), targets[i].path.c_str()) != 0) {
      std::string why = std::strerror(errno);
      put_back(i);
      drop_olds();
      discard();
      return "cannot rename " + temps[i] + " to " + targets[i].path + ": " + why;
    }
  }
  drop_olds();
  return {};
}
