// Running one command line through the command interpreter.
#pragma once

#include <string>

// Quotes a text for /bin/sh: single quotes, an embedded ' as '\''.
std::string shell_quote(const std::string& text);

// Runs the command with /bin/sh -c and waits for it; the result is ignored.
void run_command(const std::string& command_line);
