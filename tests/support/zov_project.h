// A small C project for zov's tests, written into a temporary directory and
// scanned there by zovscan: proj/ holds the tables and src/ the sources.
//
//   ZovProject p;
//   ProgramResult r = p.zov({"def", "helper"}, "src/sub");  // run in proj/src/sub
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

// The zov program beside the browsers in the build directory.
std::string zov_bin();
// The repository's top directory (for contrib/).
std::string repository_dir();

class ZovProject {
 public:
  ZovProject();  // writes and scans; scanned() tells whether that worked

  bool scanned() const { return scan_.status == 0; }
  const ProgramResult& scan() const { return scan_; }
  // The directory above the project, the project (the tables), a path in it.
  const std::string& top() const { return top_; }
  const std::string& root() const { return root_; }
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  // zov with `args`, in `cwd` (relative to the project, or absolute),
  // without the caller's database variables and NO_COLOR.
  ProgramResult zov(const std::vector<std::string>& args, const std::string& cwd = "",
                    const std::map<std::string, std::string>& env = {}) const;

  // Moves a source file's time a minute on, so that it differs from its record.
  void touch_later(const std::string& relative) const;

 private:
  TempDir dir_;
  std::string top_;
  std::string root_;
  ProgramResult scan_;
};
