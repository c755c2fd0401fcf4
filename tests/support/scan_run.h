// Runs of zovscan and of the browsers on what it wrote, in one directory and
// without the caller's database and editor variables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

ProgramResult run_in(const std::string& dir, const std::string& program,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

// The form the browsers print a host path in: drive Z, backslashes.
std::string dos_path(const std::string& host);

// The ten tables a scan writes, by the two letters after the database name.
extern const std::vector<std::string> kScanTables;

// A table file's bytes without the generation mark (header bytes 12..23),
// which differs from scan to scan by design: what two scans that must agree
// are compared on.
std::string unmarked_table(const std::string& path);
