#include "zov/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/host_path.h"
#include "text/text.h"

namespace {

bool dos_form(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || path.find('\\') != std::string::npos;
}

// The drive dropped and backslashes made slashes.
std::string plain_host_form(std::string path) {
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  return path;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string real_or_same(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  return path;
}

}  // namespace

std::string normalize_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

HostPaths::HostPaths() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) current_ = buffer;
}

void HostPaths::fill_from(Listing& listing, int fd) {
  listing.listed = true;
  // Straight from getdents64 into one block of text for the names, not a
  // string each; deleted entries (no inode) passed over as readdir does.
  alignas(8) char buffer[16384];
  std::vector<size_t> ends;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    // Measured first, so that the names' memory grows once at most: fresh
    // memory costs a fault a page.
    size_t count = 0;
    size_t bytes = 0;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_ino == 0) continue;
      ++count;
      bytes += std::strlen(entry->d_name);
    }
    if (listing.arena.size() + bytes > listing.arena.capacity()) {
      listing.arena.reserve(std::max(listing.arena.size() + bytes, 2 * listing.arena.capacity()));
    }
    if (ends.size() + count > ends.capacity()) {
      ends.reserve(std::max(ends.size() + count, 2 * ends.capacity()));
    }
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_ino == 0) continue;
      listing.arena.append(entry->d_name);
      ends.push_back(listing.arena.size());
    }
  }
  size_t start = 0;
  listing.names.reserve(ends.size());
  for (const size_t end : ends) {
    listing.names.emplace_back(listing.arena.data() + start, end - start);
    start = end;
  }
  std::sort(listing.names.begin(), listing.names.end());
}

bool HostPaths::fill(Listing& listing, const std::string& prefix) {
  struct Open {
    int fd;
    ~Open() {
      if (fd >= 0) close(fd);
    }
  } dir{open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return false;
  fill_from(listing, dir.fd);
  return true;
}

HostPaths::Listing& HostPaths::listing(const std::string& prefix) const {
  std::unique_ptr<Listing>& known = listings_[prefix];
  if (known) return *known;
  known = std::make_unique<Listing>();
  fill(*known, prefix);
  return *known;
}

bool HostPaths::QuickDirectory::settle(const HostPaths& paths, const std::string& dos_directory) {
  return paths.resolve_quickly(dos_directory, host_, listing_);
}

size_t HostPaths::QuickDirectory::find(std::string_view name) const {
  const std::vector<std::string_view>& names = listing_.names;
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  return at != names.end() && *at == name ? static_cast<size_t>(at - names.begin()) : npos;
}

std::string_view HostPaths::QuickDirectory::name_of(std::string_view recorded, size_t& index,
                                                    size_t& hint) const {
  // As parts() takes it: the exact name, else the smallest that equals it
  // regardless of letter case.
  const std::vector<std::string_view>& names = listing_.names;
  index = hint < names.size() && names[hint] == recorded ? hint : find(recorded);
  if (index == npos) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (equal_fold_ascii(names[i], recorded)) {
        index = i;
        break;
      }
    }
  }
  if (index == npos) return recorded;
  hint = index + 1;
  return names[index];
}

void HostPaths::list_ahead(const std::vector<std::string_view>& dos_paths) const {
  // Every directory resolved first: resolving one may list another, which
  // must not be found waiting to be listed.
  std::vector<Directory*> unlisted;
  for (const std::string_view path : dos_paths) {
    const size_t cut = last_separator(path);
    if (cut == std::string_view::npos || cut + 1 >= path.size()) continue;
    Directory& dir = directory(path.substr(0, cut + 1));
    if (dir.listing == nullptr && (unlisted.empty() || unlisted.back() != &dir)) {
      unlisted.push_back(&dir);
    }
  }
  std::vector<std::pair<Listing*, const std::string*>> todo;
  for (Directory* dir : unlisted) {
    if (dir->listing != nullptr) continue;
    auto known = listings_.try_emplace(dir->host).first;
    if (!known->second) {
      known->second = std::make_unique<Listing>();
      todo.emplace_back(known->second.get(), &known->first);
    }
    dir->listing = known->second.get();
  }
  // Each listing is filled by one thread; the maps are not touched.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&todo, &next, &failed] {
    try {
      for (size_t i; (i = next++) < todo.size();) fill(*todo[i].first, *todo[i].second);
    } catch (const std::bad_alloc&) {
      failed = true;  // a listing half made: the run cannot go on with it
    }
  };
  const size_t wanted = std::min<size_t>(
      {4, todo.size() / 16, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> helpers;
  helpers.reserve(wanted);
  try {
    for (size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to be had: this one lists the rest.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) throw std::bad_alloc();
}

std::string HostPaths::resolve_directory(const std::string& dos_directory) const {
  // resolve_host_path's steps: the path as it stands; else its host form,
  // each component the exact name if there is one, else the smallest name
  // of the directory that equals it regardless of letter case.
  if (dos_directory.empty() || exists(dos_directory)) return dos_directory;
  const std::string rest = host_path_text(dos_directory);
  if (rest.empty()) return dos_directory;
  std::string built = rest[0] == '/' ? "/" : "";
  for (size_t pos = 0; pos < rest.size();) {
    size_t end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string component = rest.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") {
      built += component + '/';
      continue;
    }
    const std::string key = built + component;
    auto known = components_.find(key);
    if (known == components_.end()) {
      std::string found;
      if (exists(key)) {
        found = component;
      } else {
        for (const std::string_view candidate : listing(built).names) {
          if (equal_fold_ascii(candidate, component)) {
            found = std::string(candidate);  // sorted: the smallest
            break;
          }
        }
      }
      known = components_.emplace(key, std::move(found)).first;
    }
    if (known->second.empty()) return dos_directory;
    built += known->second + '/';
  }
  if (rest.back() != '/' && built.size() > 1) built.pop_back();
  return exists(built) ? built : dos_directory;
}

HostPaths::Directory& HostPaths::directory(std::string_view dos_directory) const {
  if (last_ != nullptr && dos_directory == last_key_) return *last_;
  last_key_.assign(dos_directory);
  std::unique_ptr<Directory>& known = directories_[last_key_];
  last_ = known.get();
  if (known) return *known;
  known = std::make_unique<Directory>();
  last_ = known.get();
  known->host = host_form(resolve_directory(last_key_));
  return *known;
}

std::string HostPaths::host_form(std::string host) const {
  if (dos_form(host)) host = plain_host_form(host);
  if (host.empty() || host[0] != '/') host = current_ + "/" + host;
  host = normalize_path(host);
  if (host.back() != '/') host += '/';
  return host;
}

bool HostPaths::resolve_quickly(const std::string& dos_directory, std::string& host_out,
                                Listing& listing) const {
  // resolve_directory's first step: the path as it stands.
  if (dos_directory.empty() || exists(dos_directory)) return false;
  const std::string rest = host_path_text(dos_directory);
  if (rest.empty() || rest.back() != '/') return false;
  // Its components as they are recorded.
  std::string built = rest[0] == '/' ? "/" : "";
  for (size_t pos = 0; pos < rest.size();) {
    size_t end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string_view component(rest.data() + pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") return false;
    built.append(component).append(1, '/');
  }
  if (dos_form(built) || (built[0] != '/' && current_.empty())) return false;
  // With no "." or "..", the host form names the same directory, and the
  // open walks every component of it: each is there as recorded.
  std::string host = host_form(built);
  if (!fill(listing, host)) return false;
  host_out = std::move(host);
  return true;
}

std::string HostPaths::absolute(std::string_view dos_path) const {
  bool missing = false;
  return absolute(dos_path, missing);
}

bool HostPaths::parts(std::string_view dos_path, std::string_view& directory_part,
                      std::string_view& name, bool& missing) const {
  missing = false;
  // The directory is resolved once; the name within it as resolve_host_path
  // matches a component: the exact name, else the smallest that equals it
  // regardless of letter case.
  const size_t cut = last_separator(dos_path);
  if (cut == std::string_view::npos || cut + 1 >= dos_path.size()) return false;
  Directory& dir = directory(dos_path.substr(0, cut + 1));
  directory_part = dir.host;
  name = dos_path.substr(cut + 1);
  if (dir.listing == nullptr) dir.listing = &listing(dir.host);
  const Listing& names = *dir.listing;
  if (names.listed && !std::binary_search(names.names.begin(), names.names.end(), name)) {
    for (const std::string_view candidate : names.names) {
      if (equal_fold_ascii(candidate, name)) {
        name = candidate;
        return true;
      }
    }
    missing = true;
  }
  return true;
}

std::string HostPaths::absolute(std::string_view dos_path, bool& missing) const {
  std::string_view directory_part, name;
  if (parts(dos_path, directory_part, name, missing)) {
    return std::string(directory_part).append(name);
  }
  std::string resolved = resolve_host_path(std::string(dos_path));
  if (dos_form(resolved)) resolved = plain_host_form(resolved);
  if (resolved.empty() || resolved[0] != '/') resolved = current_ + "/" + resolved;
  return normalize_path(resolved);
}

bool HostPaths::mapped(std::string_view dos_path, std::string& out) const {
  const size_t cut = last_separator(dos_path);
  if (cut == std::string_view::npos || cut + 1 >= dos_path.size()) return false;
  const Directory& dir = directory(dos_path.substr(0, cut + 1));
  out.assign(dir.host).append(dos_path.substr(cut + 1));
  return true;
}

std::string_view HostPaths::display_part(const std::string& absolute_path) const {
  const std::string_view path = absolute_path;
  if (current_.empty() || current_ == "/") return path;
  if (path.size() > current_.size() + 1 && path.compare(0, current_.size(), current_) == 0 &&
      path[current_.size()] == '/') {
    return path.substr(current_.size() + 1);
  }
  return path;
}

std::string_view HostPaths::display_directory(std::string_view directory_part) const {
  // A path is below the current directory exactly when its directory part
  // is: the name after it holds no '/'.
  if (current_.empty() || current_ == "/") return directory_part;
  if (directory_part.size() > current_.size() &&
      directory_part.compare(0, current_.size(), current_) == 0 &&
      directory_part[current_.size()] == '/') {
    return directory_part.substr(current_.size() + 1);
  }
  return directory_part;
}

std::string HostPaths::argument(const std::string& path) const {
  if (dos_form(path)) return absolute(path);
  const std::string whole = path.empty() || path[0] != '/' ? current_ + "/" + path : path;
  // The scanner records real paths: a path through a symbolic link names
  // the file it leads to.
  return normalize_path(real_or_same(normalize_path(whole)));
}
