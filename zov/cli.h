// zov's command line: options anywhere before "--", values attached or
// separate, long options with "=" or a separate value.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class KindFilter { both, type, func };
enum class ColorWhen { automatic, always, never };

struct CliOptions {
  std::string command;                // def, refs, file, files, stale
  std::vector<std::string> operands;  // after the command
  std::optional<std::string> db;      // -d / --db
  KindFilter kinds = KindFilter::both;
  bool ignore_case = false;
  bool exact = false;  // the pattern is taken literally, glob characters too
  bool json = false;
  bool flat = false;
  bool context = false;
  bool no_text = false;
  bool strict = false;
  ColorWhen color = ColorWhen::automatic;
  bool help = false;
  bool version = false;
};

// False with `error` set (without the "zov: " prefix) for a command line
// that cannot be run: unknown option, missing or bad value, wrong operands.
bool parse_command_line(const std::vector<std::string>& args, CliOptions& options,
                        std::string& error);

extern const char kUsageText[];
extern const char kVersionText[];
