/*
 * Turns the command line into a RunOptions, then the search pattern into plain text and a match
 * kind. Arguments are taken left to right and change options in place, on top of what it already
 * holds. prepare_pattern is a second step, run on the stored pattern once reading has ended with
 * pattern_or_end.
 */
#include "core/options.h"

#include <algorithm>

#include "core/output.h"
#include "text/text.h"

std::string strip_quotes(const std::string& value) {
  // The ends are handled separately: "abc without its closing quote still gives abc, and a lone
  // quote gives an empty string.
  std::string copy = (!value.empty() && value[0] == '"') ? value.substr(1) : value;
  if (!copy.empty() && copy.back() == '"') copy.pop_back();
  return copy;
}

OptionsEnd read_options(const ToolProfile& profile, const std::vector<std::string>& args,
                        RunOptions& options) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (arg[0] != '-') {
      options.pattern = arg;
      options.pattern_given = true;
      // The first argument without a dash ends the reading, so options after the pattern have no
      // effect.
      break;
    }
    if (arg == "--help") return OptionsEnd::usage;
    if (arg == "--version") return OptionsEnd::version;
    // Without this, substr(2) would throw on a one-character argument.
    if (arg.size() < 2) continue;  // a lone '-'
    // The value is whatever follows the letter; it is never the next argument.
    const std::string value = arg.substr(2);
    switch (arg[1]) {
      case '?':
      case 'h':
        return OptionsEnd::usage;
      case 'a':
        options.list_all = true;
        break;
      case 'B':
        options.list_all_with_records = true;
        break;
      case 'e':
        options.editor_mode = true;
        break;
      case 'F':
        options.file_list_mode = true;
        break;
      case 'b':
        options.batch_mode = true;
        // A bare -b keeps the form already in options.
        if (!value.empty()) options.batch_form = value;
        break;
      case 'E':
        if (!value.empty()) options.editor_command = value;
        break;
      case 'f':
        if (!value.empty()) options.database_name = value;
        break;
      case 'D':
        options.contents_list_mode = true;
        if (!value.empty()) options.item_argument = value;
        break;
      case 'R':
        options.cross_reference_mode = true;
        // With both -Rfoo and -Dbar, the later value replaces the earlier one.
        if (!value.empty()) options.item_argument = strip_quotes(value);
        break;
      case 'r':
        if (!value.empty()) {
          options.record_filter = atol32(value.c_str());
          options.record_filter_given = true;
        }
        break;
      case 'o':
        // Takes effect at once: with -oX -h the usage text goes to X.
        open_output_file(value, profile.default_output_name);
        break;
      default:
        break;  // unknown letters are ignored
    }
  }
  return OptionsEnd::pattern_or_end;
}

void prepare_pattern(std::string& pattern, int16_t& match_kind) {
  std::replace(pattern.begin(), pattern.end(), '\t', ' ');
  squeeze_spaces(pattern);
  if (!pattern.empty() && pattern[0] == '*') {
    pattern.erase(0, 1);
    // A lone * leaves an empty prefix; *ab* becomes the substring ab*, its last star kept as text.
    match_kind = pattern.empty() ? 1 : 2;
  } else if (std::count(pattern.begin(), pattern.end(), '*') == 1 && pattern.back() == '*') {
    pattern.pop_back();
    match_kind = 1;
  } else {
    // Other stars stay literal: a*b* has two, so it is matched exactly.
    match_kind = 0;
  }
}
