// The run control: one whole run of a browser, from its arguments to its
// exit status.
#pragma once

#include <string>
#include <vector>

#include "core/profile.h"

// Runs one program; returns the exit status. args[0] is the program's path.
int run_tool(const ToolProfile& profile, const std::vector<std::string>& args);

// Writes the usage text to the output stream.
void usage(const ToolProfile& profile);

// Entry helper for main(): turns argv into args and runs.
int tool_main(const ToolProfile& profile, int argc, char** argv);
