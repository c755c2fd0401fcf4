#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/text.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The smallest of the names `each` gives that equal `name` regardless of
// letter case, so that the answer does not depend on the order in which a
// directory lists them.
template <typename Each>
bool loose_match(Each each, const std::string& name, std::string& found) {
  bool any = false;
  each([&](const std::string& candidate) {
    if (equal_fold_ascii(candidate, name) && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  });
  return any;
}

// Calls `visit` with each name of the directory `prefix` (empty or ending in
// '/'); false when it cannot be opened.
template <typename Visit>
bool list_directory(const std::string& prefix, Visit visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(prefix.empty() ? "." : prefix.c_str()),
                                         closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) visit(std::string(entry->d_name));
  return true;
}

// The entry of the directory `prefix` (empty or ending in '/') whose name
// equals `name` regardless of letter case; the exact name wins.
bool match_component(const std::string& prefix, const std::string& name, std::string& found) {
  if (exists(prefix + name)) {
    found = name;
    return true;
  }
  return loose_match([&](auto visit) { list_directory(prefix, visit); }, name, found);
}

// What stays of a path in its host form: a leading "X:" or ":" dropped and
// backslashes made slashes.
std::string host_text(const std::string& path) {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    rest.erase(0, 2);
  } else if (!rest.empty() && rest[0] == ':') {
    rest.erase(0, 1);
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return rest;
}

// Matches the components of `rest` from `pos` on, appending each to `built`
// (empty or ending in '/', and so it stays); false when one has no match.
template <typename Match>
bool match_components(const std::string& rest, std::string::size_type pos, std::string& built,
                      Match match) {
  while (pos < rest.size()) {
    std::string::size_type end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string component = rest.substr(pos, end - pos);
    if (!component.empty()) {
      std::string found = component;
      if (component != "." && component != ".." && !match(built, component, found)) {
        return false;
      }
      built += found + '/';
    }
    pos = end + 1;
  }
  return true;
}

// Drive prefix dropped, backslashes made slashes, each component matched
// loosely; false when some component has no match.
bool host_form(const std::string& path, std::string& result) {
  const std::string rest = host_text(path);
  if (rest.empty()) return false;
  std::string built = rest[0] == '/' ? "/" : "";  // always empty or ending in '/'
  if (!match_components(rest, 0, built, match_component)) return false;
  if (rest.back() != '/' && built.size() > 1) built.pop_back();
  result = built;
  return exists(result);
}

// Kept look-ups are dropped all at once when there are this many: bounds on
// memory that a run over a few thousand directories seldom reaches. Listings
// are needed only where a name is missing or differs in case.
constexpr size_t kMaxDirectories = 4096;
constexpr size_t kMaxListedNames = 32768;
// A directory with more names than this is read again when needed.
constexpr size_t kMaxListed = 4096;

}  // namespace

std::string resolve_host_path(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  std::string host;
  if (host_form(path, host)) return host;
  return path;
}

bool HostStatusLookup::status(const std::string& path, FileStatus& status, Memo* memo) {
  if (path.empty()) return false;
  // The path as it stands: a path without a slash names an entry of the
  // current directory, and old-style paths seldom do.
  if ((path.find('/') != std::string::npos || may_be_in_current_directory(path, memo)) &&
      file_status(path, status)) {
    return true;
  }
  const std::string rest = host_text(path);
  if (rest.empty() || rest.back() == '/') {
    std::string host;
    return host_form(path, host) && file_status(host, status);
  }
  const std::string::size_type slash = rest.rfind('/');
  const std::string part = slash == std::string::npos ? "" : rest.substr(0, slash + 1);
  const std::string last = rest.substr(part.size());
  const std::optional<std::string> directory = this->directory(part, memo);
  if (!directory) return false;
  if (last == "." || last == "..") return file_status(*directory + last, status);
  // The exact name first; its status tells whether it exists.
  if (file_status(*directory + last, status)) return true;
  std::string found;
  const NamesPtr names = names_of(*directory, memo);
  const bool matched =
      names ? loose_match(
                  [&](auto visit) {
                    for (const std::string& name : *names) visit(name);
                  },
                  last, found)
            : loose_match([&](auto visit) { list_directory(*directory, visit); }, last, found);
  return matched && file_status(*directory + found, status);
}

namespace {

// The names of a directory, or none when it cannot be listed or holds more
// than kMaxListed.
std::shared_ptr<std::vector<std::string>> listing(const std::string& directory) {
  auto names = std::make_shared<std::vector<std::string>>();
  bool too_many = false;
  const bool listed = list_directory(directory, [&](const std::string& entry) {
    if (names->size() < kMaxListed) {
      names->push_back(entry);
    } else {
      too_many = true;
    }
  });
  if (!listed || too_many) return nullptr;
  return names;
}

}  // namespace

bool HostStatusLookup::may_be_in_current_directory(const std::string& name, Memo* memo) {
  const auto in = [&](const NamesPtr& names) {
    return !names || std::binary_search(names->begin(), names->end(), name);
  };
  if (memo != nullptr && memo->current_known_) return in(memo->current_names_);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!current_listed_) {
    lock.unlock();
    auto names = listing("");
    if (names) std::sort(names->begin(), names->end());
    lock.lock();
    if (!current_listed_) {
      current_names_ = std::move(names);
      current_listed_ = true;
    }
  }
  if (memo != nullptr) {
    memo->current_names_ = current_names_;
    memo->current_known_ = true;
  }
  return in(current_names_);
}

std::optional<std::string> HostStatusLookup::directory(const std::string& part, Memo* memo) {
  if (memo != nullptr) {
    auto known = memo->directories_.find(part);
    if (known != memo->directories_.end()) return known->second;
  }
  std::optional<std::string> resolved;
  bool looked_up = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = directories_.find(part);
    if (known != directories_.end()) {
      resolved = known->second;
      looked_up = true;
    }
  }
  if (!looked_up) {
    std::string built = !part.empty() && part[0] == '/' ? "/" : "";
    if (match_components(part, 0, built, match_component)) resolved = built;
    std::lock_guard<std::mutex> lock(mutex_);
    if (directories_.size() >= kMaxDirectories) directories_.clear();
    directories_.emplace(part, resolved);
  }
  if (memo != nullptr) {
    if (memo->directories_.size() >= kMaxDirectories) memo->directories_.clear();
    memo->directories_.emplace(part, resolved);
  }
  return resolved;
}

HostStatusLookup::NamesPtr HostStatusLookup::names_of(const std::string& directory, Memo* memo) {
  if (memo != nullptr) {
    auto known = memo->listings_.find(directory);
    if (known != memo->listings_.end()) return known->second;
  }
  NamesPtr names;
  bool looked_up = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = listings_.find(directory);
    if (known != listings_.end()) {
      names = known->second;
      looked_up = true;
    }
  }
  if (!looked_up) {
    names = listing(directory);
    const size_t count = names ? names->size() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (listed_names_ + count > kMaxListedNames || listings_.size() >= kMaxDirectories) {
      listings_.clear();
      listed_names_ = 0;
    }
    if (listings_.emplace(directory, names).second) listed_names_ += count;
  }
  if (memo != nullptr) {
    // The listings are shared, but what a memo keeps alive is bounded as
    // the shared memory is.
    const size_t count = names ? names->size() : 0;
    if (memo->listed_names_ + count > kMaxListedNames ||
        memo->listings_.size() >= kMaxDirectories) {
      memo->listings_.clear();
      memo->listed_names_ = 0;
    }
    if (memo->listings_.emplace(directory, names).second) memo->listed_names_ += count;
  }
  return names;
}
