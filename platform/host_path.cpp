#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "text/text.h"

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
  const std::string rest = host_path_text(path);
  if (rest.empty()) return false;
  std::string built = rest[0] == '/' ? "/" : "";  // always empty or ending in '/'
  if (!match_components(rest, 0, built, match_component)) return false;
  if (rest.back() != '/' && built.size() > 1) built.pop_back();
  result = built;
  return exists(result);
}

}  // namespace

std::string resolve_host_path(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  std::string host;
  if (host_form(path, host)) return host;
  return path;
}

bool host_file_status(const std::string& path, FileStatus& status) {
  if (path.empty()) return false;
  if (file_status(path, status)) return true;  // the path as it stands
  // Most recorded paths differ from their host form only in the drive and
  // the separators: one look-up settles them. A path with an empty component
  // takes the long way, which also names the file it finds differently.
  const std::string rest = host_path_text(path);
  if (!rest.empty() && rest.find("//") == std::string::npos && file_status(rest, status)) {
    return true;
  }
  std::string host;
  return host_form(path, host) && file_status(host, status);
}

std::string host_path_text(const std::string& path) {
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
