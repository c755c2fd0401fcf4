// Environment and time zone of the process.
#pragma once

#include <optional>
#include <string>

// The value of a variable matched by exact name; present-but-empty counts.
std::optional<std::string> env_lookup(const char* name);

// Puts TZ=GMT0 into the process environment and re-reads the time zone, so
// file times break down without offset; child processes inherit it.
void set_gmt_zone();
