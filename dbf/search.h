// Sequential field search: the first record, from record 1 or from the one
// after the current record, whose field matches the key. The match found is
// the table's current record.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/table.h"

enum MatchKind : int16_t { kMatchExact = 0, kMatchPrefix = 1, kMatchSubstring = 2 };

// Character key; for a 'C' field the key loses its trailing blanks in place.
bool dbf_find_first(DbfTable& table, std::string field, std::string& key, int16_t kind);
bool dbf_find_next(DbfTable& table, std::string field, std::string& key, int16_t kind);

// Numeric key. A key of the other form than the field's type finds nothing
// and reads no record.
bool dbf_find_first(DbfTable& table, std::string field, int32_t key);
bool dbf_find_next(DbfTable& table, std::string field, int32_t key);
