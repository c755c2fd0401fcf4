/*
 * Tallies comment bytes, opening braces, control keywords and lines of C source without building
 * tokens. A table filled at compile time gives each byte a class, and the scan loop branches on
 * the class at its index, consumes a whole word, number, comment or literal, and moves the index
 * past it. Lines are counted in a separate pass beforehand, so those inside comments and literals
 * count too.
 */
#include "metrics.h"

#include <array>
#include <cstring>

namespace {

bool is_control(std::string_view word) {
  // By length first: most words are of no length a keyword has, or begin
  // otherwise.
  switch (word.size()) {
    case 2:
      return word == "if" || word == "do";
    case 3:
      return word == "for";
    case 4:
      return word == "else" || word == "case" || word == "goto";
    case 5:
      return word == "while" || word == "break";
    case 6:
      return word == "switch" || word == "return";
    case 7:
      return word == "default";
    case 8:
      return word == "continue";
    default:
      return false;
  }
}

// ASCII as the C locale has it, without a call per byte: what each byte
// can start.
enum CharClass : unsigned char { kPlain, kWord, kDigit, kSpecial };

constexpr std::array<CharClass, 256> make_classes() {
  std::array<CharClass, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<size_t>(c)] = kWord;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<size_t>(c)] = kWord;
  classes['_'] = kWord;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<size_t>(c)] = kDigit;
  for (char c : {'/', '"', '\'', '{'}) classes[static_cast<unsigned char>(c)] = kSpecial;
  return classes;
}
constexpr std::array<CharClass, 256> kClasses = make_classes();

// Plain char may be signed, so without the cast a byte of 0x80 or above could give an index
// outside the table.
CharClass class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool ident_char(char c) {
  const CharClass k = class_of(c);
  return k == kWord || k == kDigit;
}

}  // namespace

TextMetrics measure_text(std::string_view text) {
  TextMetrics m;
  const size_t n = text.size();
  for (const char* at = text.data(), *end = at + n;
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))));
       ++at)
    ++m.lines;
  // "a\nb" has one line end but two lines; "a\n" stays at one.
  if (n > 0 && text[n - 1] != '\n') ++m.lines;

  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    const CharClass k = class_of(c);
    if (k == kPlain) {
      ++i;
    } else if (k == kWord) {
      size_t end = i + 1;
      while (end < n && ident_char(text[end])) ++end;
      if (is_control(text.substr(i, end - i))) ++m.controls;
      i = end;
    } else if (k == kDigit) {
      // Takes letters and dots too, so that 0x1F or 1.5e3 is one token and no keyword is looked
      // for inside it.
      size_t end = i + 1;
      while (end < n && (ident_char(text[end]) || text[end] == '.')) ++end;
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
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
      // A backslash as the last byte steps end to n + 1, hence the clamp to n.
      i = end < n ? end + 1 : n;
    } else {
      if (c == '{') ++m.braces;
      ++i;
    }
  }
  return m;
}
