/*
 * Edits path and text strings in place and compares text without regard to ASCII case. The two
 * path functions leave opposite separators behind: fix_slashes ends with backslashes, split_path
 * with forward slashes. The trimming functions treat only the space character as blank, so tabs
 * and newlines stay.
 */
#include "text/text.h"

#include <charconv>
#include <cstring>

void fix_slashes(std::string& path) {
  std::string::size_type i = 0;
  while (i < path.size()) {
    if (path[i] == '/') path[i] = '\\';
    // Runs collapse at the start too, so "//a/b" ends as "\a\b".
    if (i > 0 && path[i] == '\\' && path[i - 1] == '\\') {
      path.erase(i, 1);  // look at the same position again
      continue;
    }
    ++i;
  }
}

// Rewrites the caller's path as well as filling parts. "C:dir\a.tar.gz" gives "C:", "dir/",
// "a.tar" and ".gz"; the capacity cuts each part except the drive, and the extension's dot counts
// towards it.
void split_path(std::string& path, PathParts& parts, std::string::size_type part_capacity) {
  auto cut = [part_capacity](const std::string& text) { return text.substr(0, part_capacity); };
  std::string::size_type start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    start = 2;
  } else {
    parts.drive.clear();
  }

  std::string::size_type name_start = start;  // after the last separator
  std::string::size_type last_dot = std::string::npos;
  for (std::string::size_type i = start; i < path.size(); ++i) {
    if (path[i] == '\\') path[i] = '/';
    if (path[i] == '/') name_start = i + 1;
    if (path[i] == '.') last_dot = i;
  }

  parts.directory = cut(path.substr(start, name_start - start));
  // A dot inside a directory name is no extension; ".rc" gives an empty base and extension ".rc".
  if (last_dot != std::string::npos && last_dot >= name_start) {
    parts.base = cut(path.substr(name_start, last_dot - name_start));
    parts.extension = cut(path.substr(last_dot));
  } else {
    parts.base = cut(path.substr(name_start));
    parts.extension.clear();
  }
}

std::string& squeeze_spaces(std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return text;
  }
  text.erase(0, first);
  rtrim(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  text.swap(out);
  return text;
}

std::string& rtrim(std::string& text) {
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// Writes the terminator into the buffer, so text must be writable.
char* rtrim(char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
  return text;
}

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equal_fold_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}
