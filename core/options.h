// What the environment and the command line decided for one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"

struct RunOptions {
  std::string pattern;
  bool pattern_given = false;
  int16_t match_kind = 0;  // 0 exact, 1 prefix, 2 substring
  bool list_all = false;                // -a
  bool list_all_with_records = false;   // -B
  bool editor_mode = false;             // -e
  bool batch_mode = false;              // -b
  std::string batch_form;
  std::string editor_command;
  bool record_filter_given = false;     // -r with a value
  int32_t record_filter = 0;
  bool file_list_mode = false;          // -F
  bool cross_reference_mode = false;    // -R
  bool contents_list_mode = false;      // -D
  std::string item_argument;            // shared by -R and -D
  std::optional<std::string> database_name;
};

// How option reading ended.
enum class OptionsEnd {
  pattern_or_end,  // the run goes on
  usage,           // -?, -h or --help: the usage text, status 0
  version,         // --version: the title line, status 0
};

// Reads the options of args (args[0] is the program's path) into options,
// opening the output file for each -o. Environment values must already be in
// options.
OptionsEnd read_options(const ToolProfile& profile, const std::vector<std::string>& args,
                        RunOptions& options);

// Tab to blank, squeeze_spaces, then the star rules: sets pattern and
// match_kind.
void prepare_pattern(std::string& pattern, int16_t& match_kind);

// The -R value with one leading and one trailing double quote removed.
std::string strip_quotes(const std::string& value);
