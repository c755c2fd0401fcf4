#include "scan_options.h"

#include <cstdlib>
#include <cstring>

const char* const kScanVersion = "zovscan 1.0";

const char* const kScanUsage =
    "Syntax: zovscan [-fname] [-p builddir] [-j n] [-u] [--no-wait] [--active-only] [--stats]\n"
    "               [path ...] [-- compiler args ...]\n"
    "-fname      write database 'name' (default: LOKABASE / RUNABASE, else ZOVNBASE, else ZOV)\n"
    "-p builddir take each file's compiler flags from builddir/compile_commands.json;\n"
    "            without a path, scan every file listed there\n"
    "-j n        parse on n threads (default: one per core)\n"
    "-u          rescan: parse again only what changed since the last scan; without\n"
    "            paths or flags, those of the last scan\n"
    "path        a C file, or a directory searched for .c and .h files\n"
    "-- args     arguments for the parser, for every file (-I, -D, -std=...)\n"
    "--no-wait   fail at once when another scan is writing the same database\n"    "--active-only  leave out what the #if branches no file compiles define\n"
    "--stats     say what was read in skipped code and what it gave\n"
    "-h, --help  print this text; --version: print the version\n";

namespace {

// The value of an option given as -xVALUE or as -x VALUE.
bool option_value(int argc, char** argv, int& i, std::string& value) {
  if (argv[i][2] != '\0') {
    value = argv[i] + 2;
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

}  // namespace

bool parse_scan_options(int argc, char** argv, ScanOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      options.compiler_args.assign(argv + i + 1, argv + argc);
      break;
    }
    if (std::strcmp(arg, "--help") == 0) {
      options.help = true;
      return true;
    }
    if (std::strcmp(arg, "--no-wait") == 0) {
      options.no_wait = true;
      continue;
    }
    if (std::strcmp(arg, "--active-only") == 0) {
      options.active_only = true;
      continue;
    }
    if (std::strcmp(arg, "--stats") == 0) {
      options.stats = true;
      continue;
    }
    if (std::strcmp(arg, "--version") == 0) {
      options.version = true;
      return true;
    }
    if (arg[0] != '-' || arg[1] == '\0') {
      options.paths.emplace_back(arg);
      continue;
    }
    std::string value;
    switch (arg[1]) {
      case 'h':
      case '?':
        options.help = true;
        return true;
      case 'u':
        if (arg[2] != '\0') {
          error = std::string("unknown option ") + arg;
          return false;
        }
        options.update = true;
        break;
      case 'f':
        // Attached only, as the browsers take it.
        if (arg[2] == '\0') {
          error = "-f needs a database name attached, as in -fMYDB";
          return false;
        }
        options.database = arg + 2;
        break;
      case 'p':
        if (!option_value(argc, argv, i, value)) {
          error = "-p needs a build directory";
          return false;
        }
        options.build_dir = value;
        break;
      case 'j': {
        // Digits only: strtoul would take "-1" as a huge number.
        if (!option_value(argc, argv, i, value) || value.empty() || value.size() > 4 ||
            value.find_first_not_of("0123456789") != std::string::npos ||
            (options.threads = static_cast<unsigned>(std::stoul(value))) == 0) {
          error = "-j needs a number of threads";
          return false;
        }
        break;
      }
      default:
        error = std::string("unknown option ") + arg;
        return false;
    }
  }
  if (options.paths.empty() && !options.build_dir && !options.update) {
    error = "nothing to scan: give a path or -p builddir";
    return false;
  }
  return true;
}
