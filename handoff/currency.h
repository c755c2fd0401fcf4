// Whether a source file is still the one the database recorded: the size
// exactly, the time within 5 seconds, or within 5 seconds of one hour off.
#pragma once

#include <cstdint>
#include <string>

// The file time count the database stores: every year 365 days from 1970,
// with its own leap rule, in wrapping 32-bit arithmetic.
int32_t tm_to_seconds(int32_t seconds, int32_t minutes, int32_t hours, int32_t day_of_year,
                      int32_t years_since_1900);

// True when the file at directory + name differs from the recorded values;
// false when it matches or cannot be examined.
bool source_changed(const std::string& directory, const std::string& name, int32_t ftime,
                    int32_t size);
