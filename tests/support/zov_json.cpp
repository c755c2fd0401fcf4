/*
 * Parses a text by recursive descent into a tree of JsonValue. parse_json() runs one Parser, whose
 * document() reads a single value and lets only blanks follow it. The reading methods move the
 * shared offset at_ past what they accept and return false on failure, which their callers pass
 * straight up. The first message recorded is the one reported, and the partly filled tree is then
 * dropped. Repeated keys and strings that are not UTF-8 count as errors too.
 */
#include "support/zov_json.h"

#include <cstdlib>

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  bool document(JsonValue& v) {
    if (!value(v)) return false;
    space();
    return at_ == s_.size() || fail("text after the value");
  }
  std::string error;

 private:
  bool fail(const std::string& what) {
    if (error.empty()) error = what + " at offset " + std::to_string(at_);
    return false;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool literal(const char* word) {
    const std::string w = word;
    // compare() stops at the end of the text, so a cut-off "tru" is simply unequal. at_ never
    // passes the size, so the call cannot throw.
    if (s_.compare(at_, w.size(), w) != 0) return fail("bad literal");
    at_ += w.size();
    return true;
  }
  // Writes a code point as one to four bytes. U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and 0xE9 &
  // 0x3F is 0x29. Surrogates are not checked for here; string() has to sort them out first.
  static void put_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Takes exactly four digits, the highest first: "00e9" builds 0, 0, 0xE and then 0xE9.
  bool hex4(unsigned& code) {
    if (at_ + 4 > s_.size()) return fail("short \\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }
  bool string(std::string& out) {
    if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a string");
    ++at_;
    while (at_ < s_.size()) {
      // Unsigned, because with a signed char the bytes from 0x80 up would be negative and be
      // refused below as control characters.
      const unsigned char c = static_cast<unsigned char>(s_[at_++]);
      // Bytes from 0x80 up are copied unchecked in this loop, so the finished text is checked as a
      // whole at the closing quote.
      if (c == '"') return valid_utf8(out) || fail("string is not UTF-8");
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A text that ends right after a backslash leaves the loop for the "unterminated string"
      // error.
      if (at_ >= s_.size()) break;
      const char e = s_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (s_.compare(at_, 2, "\\u") != 0) return fail("lone surrogate");
            at_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return fail("lone surrogate");
          }
          put_utf8(out, code);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }
  static bool valid_utf8(const std::string& t) {
    for (size_t i = 0; i < t.size();) {
      const unsigned char c = static_cast<unsigned char>(t[i]);
      // The lead byte gives the length. 0xC0 and 0xC1 could only begin overlong forms, and bytes
      // above 0xF4 only code points past U+10FFFF; they get 0, as does a stray continuation byte.
      size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                               : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
      if (n == 0 || i + n > t.size()) return false;
      for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
      }
      i += n;
    }
    return true;
  }
  // Expects a fresh v, since items and members are added to what it holds.
  bool value(JsonValue& v) {
    space();
    if (at_ >= s_.size()) return fail("expected a value");
    const char c = s_[at_];
    if (c == '{') {
      v.kind = JsonValue::object;
      ++at_;
      space();
      // The empty object is settled before the loop, which demands a key after each comma; so
      // {"a":1,} is refused.
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        space();
        std::string key;
        if (!string(key)) return false;
        space();
        if (at_ >= s_.size() || s_[at_] != ':') return fail("expected ':'");
        ++at_;
        JsonValue member;
        if (!value(member)) return false;
        // emplace() leaves an existing entry alone and returns false in second, so a repeated key
        // is an error and not a silent overwrite.
        if (!v.members.emplace(key, std::move(member)).second) return fail("repeated member " + key);
        space();
        if (at_ < s_.size() && s_[at_] == ',') { ++at_; continue; }
        if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = JsonValue::array;
      ++at_;
      space();
      // As with objects, a comma must be followed by another value: "[1,]" fails with "expected a
      // value".
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        JsonValue item;
        if (!value(item)) return false;
        v.items.push_back(std::move(item));
        space();
        if (at_ < s_.size() && s_[at_] == ',') { ++at_; continue; }
        if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::string;
      return string(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::boolean;
      v.flag = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = JsonValue::null;
      return literal("null");
    }
    // A number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    const size_t start = at_;
    if (s_[at_] == '-') ++at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    // A leading zero stands alone. "01" is read as 0, and the 1 is then refused by the caller,
    // which expects a separator, a closing bracket or the end.
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return fail("expected a value");
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return fail("bad fraction");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return fail("bad exponent");
    }
    v.kind = JsonValue::number;
    // strtod would also take forms such as "0x10" or "inf", so it is given just the span that the
    // checks above have matched.
    v.value = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }

  // A reference to the caller's text, which must outlive the parser.
  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // One shared null value lets lookups be chained: v["a"]["b"] gives null even when "a" is missing
  // or v is not an object.
  static const JsonValue none;
  const auto found = members.find(key);
  return found == members.end() ? none : found->second;
}

std::optional<JsonValue> parse_json(const std::string& text, std::string* error) {
  Parser parser(text);
  JsonValue v;
  if (!parser.document(v)) {
    if (error != nullptr) *error = parser.error;
    return std::nullopt;
  }
  return v;
}
