/*
 * Runs a program in a given directory without the database and editor variables, and puts paths
 * and table files into forms that tests can compare.
 */
#include "support/scan_run.h"

#include <algorithm>

#include "support/temp_dir.h"

ProgramResult run_in(const std::string& dir, const std::string& program,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
  ProgramRun run;
  run.program = program;
  run.args = args;
  run.unset_env = {"LOKABASE", "RUNABASE", "ZOVNBASE", "LOKAEDIT", "RUNAEDIT", "ZOVNEDIT"};
  run.env = env;
  run.cwd = dir;
  run.timeout_seconds = 120;  // a scan under the sanitizers on two cores
  return run_program(run);
}

std::string dos_path(const std::string& host) {
  std::string p = "Z:" + host;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

const std::vector<std::string> kScanTables = {"SS", "SD", "SE", "SF", "SN",
                                              "FS", "FD", "FE", "FF", "FN"};

std::string unmarked_table(const std::string& path) {
  std::string bytes = read_file(path);
  // A file shorter than 24 bytes has no complete mark and is returned as read. Putting 12 zeros
  // for 12 bytes keeps every later offset in place.
  if (bytes.size() >= 24) bytes.replace(12, 12, 12, '\0');
  return bytes;
}
