// Small in-place text operations on 8-bit texts. Only the blank (code 32)
// counts as a blank; tabs are ordinary characters.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Every '/' becomes a backslash and every run of separators becomes one
// backslash; the first character is never removed.
void fix_slashes(std::string& path);

// The parts of a database name; see split_path.
struct PathParts {
  std::string drive;      // "C:" or empty
  std::string directory;  // up to and including the last separator, as '/'
  std::string base;       // name part before its last '.'
  std::string extension;  // from the last '.' of the name part, or empty
};

// Takes a path apart; rewrites every backslash after the drive to '/' in
// `path` itself. Directory, base and extension are cut at `part_capacity`
// characters (255 by default; npos keeps them whole).
void split_path(std::string& path, PathParts& parts,
                std::string::size_type part_capacity = 255);

// Removes leading and trailing blanks and shrinks inner runs of blanks to one.
std::string& squeeze_spaces(std::string& text);

// Removes trailing blanks.
std::string& rtrim(std::string& text);
// The same on a zero-terminated buffer.
char* rtrim(char* text);

// Decimal text to a 32-bit number as atol does it: leading blanks and tabs
// skipped, one optional sign, digits up to the first non-digit, no digits
// giving 0; overflow wraps in 32 bits. The text ends at its end or at a NUL
// byte, whichever comes first. The one number parser of the programs: table
// fields and option values alike.
// Inline: the table walks read a number from every record through it.
inline int32_t atol32(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint32_t value = 0;  // unsigned, so overflow wraps instead of being undefined
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// A number in a report line, in decimal with a '-' when negative. Lines
// printed as %u pass the value as uint32_t, forms filled as %d as int32_t.
struct Decimal {
  int64_t value;
};

namespace text_parts {
inline size_t most_bytes(std::string_view text) { return text.size(); }
inline size_t most_bytes(char) { return 1; }
inline size_t most_bytes(Decimal) { return 20; }
// A literal's length is known here; its conversion to a string_view would
// count it again for every line.
template <size_t N>
size_t most_bytes(const char (&)[N]) {
  return N - 1;
}
template <size_t N>
char* put(char* at, const char (&literal)[N]) {
  memcpy(at, literal, N - 1);
  return at + N - 1;
}
inline char* put(char* at, std::string_view text) {
  if (!text.empty()) memcpy(at, text.data(), text.size());
  return at + text.size();
}
inline char* put(char* at, char c) {
  *at = c;
  return at + 1;
}
inline char* put(char* at, Decimal number) { return std::to_chars(at, at + 20, number.value).ptr; }
}  // namespace text_parts

// Appends the parts (texts, characters, Decimal numbers) one after the
// other: one resize, then plain copies. The report lines are built so, one
// per match; a chain of appends checks the room at every step.
template <typename... Parts>
void append_parts(std::string& text, const Parts&... parts) {
  const size_t start = text.size();
  text.resize(start + (text_parts::most_bytes(parts) + ... + 0));
  char* at = text.data() + start;
  ((at = text_parts::put(at, parts)), ...);
  text.resize(static_cast<size_t>(at - text.data()));
}

// The same into an emptied text.
template <typename... Parts>
void assign_parts(std::string& text, const Parts&... parts) {
  text.clear();
  append_parts(text, parts...);
}

// True when both texts are equal with the letters A to Z folded to a to z
// (no other character is folded).
bool equal_fold_ascii(std::string_view a, std::string_view b);
