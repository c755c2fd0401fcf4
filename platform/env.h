// Environment and time zone of the process.
#pragma once

#include <optional>
#include <string>

// The value of a variable matched by exact name; present-but-empty counts.
std::optional<std::string> env_lookup(const char* name);

// Puts TZ=GMT0 into the process environment and re-reads the time zone, so
// file times break down without offset; child processes inherit it.
void set_gmt_zone();

// Opens /dev/null, read-only, on each of descriptors 0, 1 and 2 that is
// closed, so that no file the run opens takes its place: a table must never
// answer a prompt, and writes to a closed output must still fail.
void hold_standard_descriptors();
