/*
 * Gives each distinct path an id and settles once whether the file counts as scanned. id_of adds
 * entries and the accessors look them up by id, all under one mutex. Entries are never changed or
 * removed, so an id stays good.
 */
#include "file_registry.h"

#include <utility>

FileRegistry::FileRegistry(std::set<std::string> explicit_files, std::vector<std::string> roots,
                           bool non_system_scanned)
    : explicit_files_(std::move(explicit_files)),
      roots_(std::move(roots)),
      non_system_scanned_(non_system_scanned) {
  // The ending slash keeps root /src from also matching /src2/a.c in the prefix test of id_of.
  for (std::string& root : roots_)
    if (root.empty() || root.back() != '/') root += '/';
}

uint32_t FileRegistry::id_of(const std::string& path, bool in_system_header) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = ids_.find(path);
  // A known path keeps its first flags; in_system_header is ignored here.
  if (found != ids_.end()) return found->second;
  bool scanned = explicit_files_.count(path) > 0 || (non_system_scanned_ && !in_system_header);
  for (const std::string& root : roots_)
    if (path.compare(0, root.size(), root) == 0) scanned = true;
  // A name the database cannot hold (a control character, a backslash).
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F || c == '\\') scanned = false;
  entries_.push_back({path, scanned, in_system_header});
  // Taken after the push, so ids start at 1 and 0 is never valid.
  auto id = static_cast<uint32_t>(entries_.size());
  ids_.emplace(path, id);
  return id;
}

bool FileRegistry::scanned(uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id >= 1 && id <= entries_.size() && entries_[id - 1].scanned;
}

bool FileRegistry::system_header(uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id >= 1 && id <= entries_.size() && entries_[id - 1].system;
}

std::string FileRegistry::path(uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id >= 1 && id <= entries_.size() ? entries_[id - 1].path : std::string();
}

size_t FileRegistry::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

