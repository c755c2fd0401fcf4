// The command line of zovscan.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ScanOptions {
  std::optional<std::string> database;     // -fNAME
  std::optional<std::string> build_dir;    // -p DIR: its compile_commands.json
  std::vector<std::string> paths;          // files and directories to scan
  std::vector<std::string> compiler_args;  // after --, for every file
  unsigned threads = 0;                    // -j N; 0: one per core
  bool update = false;                     // -u: rescan what changed
  bool no_wait = false;                    // --no-wait: fail if another scan holds the lock
  bool active_only = false;                // --active-only: leave out what skipped code defines
  bool stats = false;                      // --stats: what came from skipped code
  bool help = false;
  bool version = false;
};

// False with a message on a malformed command line.
bool parse_scan_options(int argc, char** argv, ScanOptions& options, std::string& error);

extern const char* const kScanUsage;
extern const char* const kScanVersion;
