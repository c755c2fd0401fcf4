/*
 * Decides whether a name fits a wildcard pattern, and writes text as a JSON string. The
 * NamePattern constructor sorts the pattern once: one that names a single name is kept unescaped
 * for plain comparison, a lone "*" accepts everything, and the rest go through glob. For some
 * case-sensitive patterns it also extracts a fixed piece of text that a matching name must
 * contain. That piece only narrows a search, so matches still has the final word. The JSON writer
 * appends to its caller's string and replaces malformed UTF-8.
 */
#include "zov/text.h"

#include <cstdio>

namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

NamePattern::NamePattern(std::string pattern, bool fold, bool literal)
    : pattern_(std::move(pattern)), fold_(fold) {
  exact_ = literal || pattern_.find_first_of("*?[\\") == std::string::npos;
  every_ = !exact_ && pattern_ == "*";
  if (literal) return;
  if (exact_) return;
  // Must see the pattern before unescaping. Folding patterns get no literal_, since a search such
  // as Store::each_symbol_holding counts letter case.
  if (!fold_) find_literal();
  // A pattern whose only specials are escapes still names one name.
  std::string plain;
  for (size_t i = 0; i < pattern_.size(); ++i) {
    const char c = pattern_[i];
    if (c == '*' || c == '?' || c == '[') return;
    // An escape drops its backslash, so "a\*b" becomes the exact name "a*b"; a lone backslash at
    // the end stays as itself.
    if (c == '\\' && i + 1 < pattern_.size()) ++i;
    plain += pattern_[i];
  }
  pattern_ = plain;
  exact_ = true;
}

void NamePattern::find_literal() {
  // "text*", "*text" or "*text*".
  std::string_view p = pattern_;
  bool begins = false;
  if (p.size() >= 2 && p.front() != '*' && p.back() == '*') {
    begins = true;
    p.remove_suffix(1);
  } else if (p.size() >= 2 && p.front() == '*') {
    p.remove_prefix(1);
    if (p.back() == '*') p.remove_suffix(1);
  } else {
    return;
  }
  // Another special inside rules the text out, and so does a blank, which
  // Store::each_symbol_holding does not take. "**" ends up empty here.
  if (p.empty() || p.find_first_of("*?[\\ ") != std::string_view::npos) return;
  literal_ = std::string(p);
  literal_begins_ = begins;
}

bool NamePattern::matches(std::string_view name) const {
  if (!exact_) return every_ || glob(name);
  // Equal lengths also keep the index into pattern_ in range below.
  if (name.size() != pattern_.size()) return false;
  if (!fold_) return name == pattern_;
  for (size_t i = 0; i < name.size(); ++i) {
    if (fold_ascii(name[i]) != fold_ascii(pattern_[i])) return false;
  }
  return true;
}

bool NamePattern::glob(std::string_view name) const {
  const std::string_view p = pattern_;
  size_t pi = 0;
  size_t ni = 0;
  // Where the last '*' stood, and the name position it matches up to, for
  // backing up: one star at a time suffices for a whole-name match.
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  auto same = [&](char a, char b) { return fold_ ? fold_ascii(a) == fold_ascii(b) : a == b; };
  while (ni < name.size()) {
    bool step = false;
    size_t next = pi;
    if (pi < p.size()) {
      const char c = p[pi];
      if (c == '*') {
        star = pi++;
        star_name = ni;
        continue;
      }
      if (c == '?') {
        step = true;
        next = pi + 1;
      } else if (c == '[') {
        size_t k = pi + 1;
        bool negate = false;
        if (k < p.size() && (p[k] == '!' || p[k] == '^')) {
          negate = true;
          ++k;
        }
        bool in = false;
        bool first = true;
        const size_t start = k;
        // A ']' in first place is a member, not the end, so "[]a]" matches ']' or 'a'.
        for (; k < p.size() && (first || p[k] != ']'); first = false) {
          char lo = p[k];
          if (lo == '\\' && k + 1 < p.size()) lo = p[++k];
          char hi = lo;
          // A '-' just before the closing bracket is an ordinary member: "[a-]" matches 'a' or
          // '-'.
          if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
            hi = p[k + 2];
            k += 2;
          }
          ++k;
          const char n = name[ni];
          if ((n >= lo && n <= hi) ||
              (fold_ && fold_ascii(n) >= fold_ascii(lo) && fold_ascii(n) <= fold_ascii(hi)) ||
              (fold_ && same(n, lo))) {
            in = true;
          }
        }
        if (k < p.size() && k > start) {
          step = in != negate;
          next = k + 1;
        } else if (same(name[ni], '[')) {  // no closing bracket: a literal '['
          step = true;
          next = pi + 1;
        }
      } else {
        char lit = c;
        next = pi + 1;
        if (c == '\\' && pi + 1 < p.size()) {
          lit = p[pi + 1];
          next = pi + 2;
        }
        step = same(name[ni], lit);
      }
    }
    if (step) {
      pi = next;
      ++ni;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and retry. "*ab" on "aab" fails at the second
      // 'a', restarts from name position 1 and matches.
      pi = star + 1;
      ni = ++star_name;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up, so only trailing stars may remain in the pattern.
  return pi == p.size();
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Unsigned, so that bytes from 0x80 up don't compare as negative where char is signed.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // The length of a well-formed UTF-8 sequence starting here, or 0.
      size_t length = 0;
      // 0xC0 and 0xC1 could only begin overlong forms, so they get length 0.
      if (c >= 0xC2 && c <= 0xDF) length = 2;
      else if (c >= 0xE0 && c <= 0xEF) length = 3;
      else if (c >= 0xF0 && c <= 0xF4) length = 4;
      bool good = length != 0 && i + length <= text.size();
      for (size_t k = 1; good && k < length; ++k) {
        good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (good && length >= 3) {
        const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 >= 0x90)) {
          good = false;  // overlong, a surrogate, or past U+10FFFF
        }
      }
      if (good) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        // U+FFFD stands in for one byte only; the next byte is judged afresh, so a quote after a
        // cut-off sequence is still escaped.
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  out += '"';
}
