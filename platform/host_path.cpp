#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "core/text.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The entry of the directory `prefix` (empty or ending in '/') whose name
// equals `name` regardless of letter case. The exact name wins; among several
// loose matches the smallest name, so the answer does not depend on the
// order in which the directory lists them.
bool match_component(const std::string& prefix, const std::string& name, std::string& found) {
  if (exists(prefix + name)) {
    found = name;
    return true;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(prefix.empty() ? "." : prefix.c_str()),
                                         closedir);
  if (!dir) return false;
  bool any = false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string candidate = entry->d_name;
    if (equal_fold_ascii(candidate, name) && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  }
  return any;
}

// Drive prefix dropped, backslashes made slashes, each component matched
// loosely; false when some component has no match.
bool host_form(const std::string& path, std::string& result) {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    rest.erase(0, 2);
  } else if (!rest.empty() && rest[0] == ':') {
    rest.erase(0, 1);
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (rest.empty()) return false;

  std::string built = rest[0] == '/' ? "/" : "";  // always empty or ending in '/'
  std::string::size_type pos = 0;
  while (pos < rest.size()) {
    std::string::size_type end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string component = rest.substr(pos, end - pos);
    if (!component.empty()) {
      std::string found = component;
      if (component != "." && component != ".." && !match_component(built, component, found)) {
        return false;
      }
      built += found + '/';
    }
    pos = end + 1;
  }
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
