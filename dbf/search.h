// Sequential field search: the first record, from record 1 or from the one
// after the current record, whose field matches the key. The match found is
// the table's current record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/table.h"

enum MatchKind : int16_t { kMatchExact = 0, kMatchPrefix = 1, kMatchSubstring = 2 };

// Character key; for a 'C' field the key loses its trailing blanks in place.
bool dbf_find_first(DbfTable& table, std::string field, std::string& key, int16_t kind);
bool dbf_find_next(DbfTable& table, std::string field, std::string& key, int16_t kind);

// The searches dbf_find_first and dbf_find_next make for a character key, in
// one walk: `visit` is called for each match, with the record current, and
// answers whether the walk goes on. The table is left as the last of those
// searches would leave it. `visit` may read fields of the record but no
// record of this table.
void dbf_find_each(DbfTable& table, std::string field, std::string& key, int16_t kind,
                   const std::function<bool()>& visit);

// Numeric key. A key of the other form than the field's type finds nothing
// and reads no record.
bool dbf_find_first(DbfTable& table, std::string field, int32_t key);
bool dbf_find_next(DbfTable& table, std::string field, int32_t key);

// Many numeric searches in one walk. For sorted keys k1 < k2 < ..., calls
// `visit` for every record that a search for any of them would find, in
// table order, with the record current and the key it holds; the walk reads
// as far as each of those searches would (the end of the table or the first
// record that cannot be read), and leaves the table as the last of them
// would. `visit` may read fields of the record but no record of this table.
void dbf_find_each_of(DbfTable& table, std::string field, const std::vector<int32_t>& keys,
                      const std::function<void(int32_t)>& visit);
