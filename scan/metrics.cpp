#include "metrics.h"

#include <array>

namespace {

bool is_control(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "if", "else", "for", "while", "do", "switch", "case", "default",
      "goto", "break", "continue", "return"};
  if (word.size() < 2 || word.size() > 8) return false;
  for (std::string_view w : kWords)
    if (w == word) return true;
  return false;
}

// ASCII as the C locale has it, without a call per byte.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || is_digit(c); }

}  // namespace

TextMetrics measure_text(std::string_view text) {
  TextMetrics m;
  const size_t n = text.size();
  for (char c : text)
    if (c == '\n') ++m.lines;
  if (n > 0 && text[n - 1] != '\n') ++m.lines;

  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      m.comment_bytes += static_cast<uint32_t>(end - i);
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t end = i + 2;
      // A backslash before the line end continues the comment.
      while (end < n && !(text[end] == '\n' && text[end - 1] != '\\')) ++end;
      m.comment_bytes += static_cast<uint32_t>(end - i);
      i = end;
    } else if (c == '"' || c == '\'') {
      size_t end = i + 1;
      while (end < n && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      i = end < n ? end + 1 : n;
    } else if (ident_start(c)) {
      size_t end = i + 1;
      while (end < n && ident_char(text[end])) ++end;
      if (is_control(text.substr(i, end - i))) ++m.controls;
      i = end;
    } else if (is_digit(c)) {
      size_t end = i + 1;
      while (end < n && (ident_char(text[end]) || text[end] == '.')) ++end;
      i = end;
    } else {
      if (c == '{') ++m.braces;
      ++i;
    }
  }
  return m;
}
