// A strict JSON parser for checking zov's --json lines: objects, arrays,
// strings (with escapes, \u included), numbers, true, false and null.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool flag = false;
  double value = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member, or a null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
};

// The value the whole text holds; none when it is not valid JSON (with
// `error` saying where).
std::optional<JsonValue> parse_json(const std::string& text, std::string* error = nullptr);
