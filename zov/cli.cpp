/*
 * Turns the argument words into a CliOptions or one error text. parse_command_line looks each
 * option up in kFlags and passes it with its value to apply, which sets the field; the other words
 * are collected, the first becoming the command and the rest its operands. They are checked
 * against kCommands only after the whole line is read, so options may stand on either side of the
 * command. The first error ends the parse and leaves the fields set so far as they are.
 */
#include "zov/cli.h"

#include <string_view>

// The header's extern declaration gives this array external linkage; a const array is otherwise
// local to its source file.
const char kUsageText[] =
    "Usage: zov [options] COMMAND [ARG]\n"
    "Find C types and functions in the database that zovscan writes.\n"
    "\n"
    "Commands:\n"
    "  def PATTERN   where the types and functions named PATTERN are defined\n"
    "  refs NAME     every use of the type or call of the function NAME\n"
    "  file PATH     what the source file PATH defines\n"
    "  files         every source file of the database\n"
    "  stale         the recorded source files that changed since the scan\n"
    "\n"
    "Options:\n"
    "  -d, --db=DIR         the database directory (default: from ZOVNBASE,\n"
    "                       LOKABASE, RUNABASE, else the nearest directory\n"
    "                       from here upwards that holds the tables)\n"
    "  -t, --type=type|func only types or only functions\n"
    "  -i, --ignore-case    letter case does not count in PATTERN or NAME\n"
    "  -w, --exact          take PATTERN literally, glob characters too\n"
    "      --flat           refs: one list, not grouped under each definition\n"
    "      --context        refs: name the enclosing function or type\n"
    "      --no-text        refs: leave out the source line\n"
    "      --json           one JSON object a line\n"
    "      --strict         exit with status 3 when a hit's file changed\n"
    "      --color=WHEN     auto (default), always or never\n"
    "  -h, --help           print this text\n"
    "  -V, --version        print the version\n"
    "\n"
    "PATTERN is a glob matched against the whole name: * any text, ? one\n"
    "character, [...] one of a set. Exit status: 0 found, 1 nothing found,\n"
    "2 error, 3 with --strict, found in changed files.\n";

const char kVersionText[] = "zov 1.0\n";

namespace {

struct Flag {
  std::string_view long_name;
  // 0 for an option that has only a long form.
  char short_name;
  // True when a value must be given. An option whose value may be left out, as with color, has
  // false here.
  bool takes_value;
};

// A new row needs a branch in apply() too: without one the option is accepted and does nothing.
constexpr Flag kFlags[] = {
    {"db", 'd', true},          {"type", 't', true},    {"ignore-case", 'i', false},
    {"exact", 'w', false},      {"flat", 0, false},     {"context", 0, false},
    {"no-text", 0, false},      {"json", 0, false},     {"strict", 0, false},
    {"color", 0, false},        {"colour", 0, false},   {"help", 'h', false},
    {"version", 'V', false},
};

const Flag* by_long(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.long_name == name) return &f;
  }
  return nullptr;
}

const Flag* by_short(char c) {
  for (const Flag& f : kFlags) {
    if (f.short_name == c) return &f;
  }
  return nullptr;
}

// `value` must be set for a flag with takes_value, since the db and type branches read it
// unchecked. A repeated option overwrites the earlier one: -t type -t func leaves func.
bool apply(const Flag& flag, const std::optional<std::string>& value, CliOptions& o,
           std::string& error) {
  const std::string_view name = flag.long_name;
  if (name == "db") {
    if (value->empty()) {
      error = "option --db needs a directory";
      return false;
    }
    o.db = *value;
  } else if (name == "type") {
    if (*value == "type" || *value == "types") {
      o.kinds = KindFilter::type;
    } else if (*value == "func" || *value == "function" || *value == "functions") {
      o.kinds = KindFilter::func;
    } else {
      error = "option --type takes type or func, not '" + *value + "'";
      return false;
    }
  } else if (name == "ignore-case") {
    o.ignore_case = true;
  } else if (name == "exact") {
    o.exact = true;
  } else if (name == "flat") {
    o.flat = true;
  } else if (name == "context") {
    o.context = true;
  } else if (name == "no-text") {
    o.no_text = true;
  } else if (name == "json") {
    o.json = true;
  } else if (name == "strict") {
    o.strict = true;
  } else if (name == "color" || name == "colour") {
    // A bare --color means auto; --color= gives an empty text, which is refused below.
    const std::string when = value.value_or("auto");
    if (when == "auto") {
      o.color = ColorWhen::automatic;
    } else if (when == "always") {
      o.color = ColorWhen::always;
    } else if (when == "never") {
      o.color = ColorWhen::never;
    } else {
      error = "option --color takes auto, always or never, not '" + when + "'";
      return false;
    }
  } else if (name == "help") {
    o.help = true;
  } else if (name == "version") {
    o.version = true;
  }
  return true;
}

struct CommandShape {
  std::string_view name;
  size_t operands;
  // Null when the command takes no operand.
  const char* operand_name;
};

constexpr CommandShape kCommands[] = {
    {"def", 1, "PATTERN"}, {"refs", 1, "NAME"}, {"file", 1, "PATH"},
    {"files", 0, nullptr}, {"stale", 0, nullptr},
};

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
  std::vector<std::string> words;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as words, as does everything after "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      // In --db=DIR the '=' is at index 4, so 4 - 2 characters from index 2 give "db". Only the
      // first '=' splits; later ones stay in the value.
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Flag* flag = by_long(name);
      if (flag == nullptr) {
        error = "unknown option '--" + name + "'";
        return false;
      }
      std::optional<std::string> value;
      if (eq != std::string::npos) {
        // The color flags accept a value only after '='; in "--color always" the second argument
        // is an ordinary word.
        if (!flag->takes_value && flag->long_name != "color" && flag->long_name != "colour") {
          error = "option '--" + name + "' takes no value";
          return false;
        }
        value = arg.substr(eq + 1);
      } else if (flag->takes_value) {
        if (i + 1 >= args.size()) {
          error = "option '--" + name + "' needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like: "--db --json" names a directory
        // "--json". The increment keeps it from being parsed again.
        value = args[++i];
      }
      if (!apply(*flag, value, o, error)) return false;
      continue;
    }
    // A cluster of short options; a value takes the rest or the next word.
    for (size_t k = 1; k < arg.size(); ++k) {
      const Flag* flag = by_short(arg[k]);
      if (flag == nullptr) {
        error = std::string("unknown option '-") + arg[k] + "'";
        return false;
      }
      std::optional<std::string> value;
      if (flag->takes_value) {
        // -tfunc yields "func" here; in "-it func" the t ends the cluster, so the next argument is
        // used.
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          error = std::string("option '-") + arg[k] + "' needs a value";
          return false;
        }
        // Ends the cluster: its remaining letters, if any, were the value and must not be read as
        // options.
        k = arg.size();
      }
      if (!apply(*flag, value, o, error)) return false;
    }
  }
  // Neither needs a command, so the checks below are skipped and `command` stays empty. A bad
  // option anywhere on the line has already failed by now.
  if (o.help || o.version) return true;
  if (words.empty()) {
    error = "no command given (def, refs, file, files, stale); see zov --help";
    return false;
  }
  o.command = words[0];
  // `words` is not empty here, so begin() + 1 is at most end().
  o.operands.assign(words.begin() + 1, words.end());
  for (const CommandShape& shape : kCommands) {
    if (shape.name != o.command) continue;
    if (o.operands.size() == shape.operands) return true;
    // Tested first because operand_name is null for these commands.
    if (shape.operands == 0) {
      error = o.command + " takes no argument";
    } else if (o.operands.empty()) {
      error = o.command + " needs a " + shape.operand_name;
    } else {
      // Reached with two or more operands, as when the shell splits an unquoted pattern at its
      // blank.
      error = o.command + " takes one " + shape.operand_name + "; quote a pattern with blanks";
    }
    return false;
  }
  error = "unknown command '" + o.command + "' (def, refs, file, files, stale)";
  return false;
}
