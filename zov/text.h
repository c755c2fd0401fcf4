// Name patterns and the texts zov prints.
#pragma once

#include <string>
#include <string_view>

// A glob matched against a whole name: '*' any text, '?' one character,
// "[...]" one of a set (ranges, '!' or '^' to negate), '\' takes the next
// character literally. `fold` makes the letters A to Z equal to a to z.
class NamePattern {
 public:
  NamePattern(std::string pattern, bool fold, bool literal);
  bool matches(std::string_view name) const;
  // True when the pattern has no glob character: it names one name.
  bool exact() const { return exact_; }
  bool folds() const { return fold_; }
  // The name an exact pattern names.
  const std::string& name() const { return pattern_; }
  // Text that every matching name holds, for a table search to pick the
  // candidates: the pattern is that text and '*' (it begins the name), or
  // '*', that text and perhaps a '*' (it stands anywhere in the name).
  // Empty for other patterns, with -i, and for text with a blank (the
  // table search takes a key without its trailing blanks).
  const std::string& literal() const { return literal_; }
  bool literal_begins() const { return literal_begins_; }

 private:
  bool glob(std::string_view name) const;
  void find_literal();
  std::string pattern_;
  bool fold_;
  bool exact_;
  bool every_ = false;  // "*": asked of every record, so known once
  std::string literal_;
  bool literal_begins_ = false;
};

// Appends `text` as a JSON string, quotes included; bytes that are not
// UTF-8 become U+FFFD, so that the line stays valid JSON.
void append_json_string(std::string& out, std::string_view text);
