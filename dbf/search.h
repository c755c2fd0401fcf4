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

// The test dbf_find_each makes of each record, for walks that read the
// records themselves (several threads, each its own part of the table).
struct DbfTextTest {
  uint32_t offset = 0;  // of the field in the record
  size_t length = 0;
  std::string key;      // without its trailing blanks
  int16_t kind = kMatchExact;
  // Whether the record's bytes match; reads only the field.
  bool matches(const unsigned char* record) const;
};

// The test dbf_find_each would make for these arguments; false when that
// search would not test records' bytes this way (the field is no character
// field inside the record, or the key holds a NUL byte).
bool dbf_text_test(const DbfTable& table, std::string field, std::string key, int16_t kind,
                   DbfTextTest& test);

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

// Large tables are read in at most this many parts at once.
inline constexpr unsigned kDbfMostParts = 16;

// dbf_find_each_of for visits that only read the record they are given and
// may run on several threads at once: visit(part, record, key) is called for
// each match, with the record's bytes (8 bytes can be read at any of its
// fields). A large table is read in parts, each on a thread of its own, and
// the matches of part k (k < kDbfMostParts) are visited on its thread in
// table order; parts are numbered in table order, and a small table is part
// 0. Answers how many leading parts count: the visits of later parts are of
// records the single walk would not have reached. The table is left as
// dbf_find_each_of leaves it.
unsigned dbf_find_each_of_in_parts(
    DbfTable& table, std::string field, const std::vector<int32_t>& keys,
    const std::function<void(unsigned, const unsigned char*, int32_t)>& visit);
