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
