// Small in-place text operations on 8-bit texts. Only the blank (code 32)
// counts as a blank; tabs are ordinary characters.
#pragma once

#include <cstdint>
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

// Appends a value in decimal, with a '-' when negative: the one number
// formatter of the report lines. Lines printed as %u pass the value as
// uint32_t, forms filled as %d pass it as int32_t.
void append_decimal(std::string& text, int64_t value);

// True when both texts are equal with the letters A to Z folded to a to z
// (no other character is folded).
bool equal_fold_ascii(const std::string& a, const std::string& b);
