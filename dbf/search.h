// Sequential field search: the records, from record 1 or from the one after
// the current record, whose field matches a key. Every search of the
// programs, the single ones and the walks for all matches, is the one walk
// below; a match is the table's current record while it is visited.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/table.h"

enum MatchKind : int16_t { kMatchExact = 0, kMatchPrefix = 1, kMatchSubstring = 2 };

// Called for each match with its bytes (valid during the call); answers
// whether the walk goes on. It may read fields of the record but no record
// of this table.
using DbfVisit = std::function<bool(const unsigned char* record)>;

// Character key; for a 'C' field the key loses its trailing blanks in place.
bool dbf_find_first(DbfTable& table, std::string field, std::string& key, int16_t kind);
bool dbf_find_next(DbfTable& table, std::string field, std::string& key, int16_t kind);

// Numeric key. A key of the other form than the field's type finds nothing
// and reads no record.
bool dbf_find_first(DbfTable& table, std::string field, int32_t key);
bool dbf_find_next(DbfTable& table, std::string field, int32_t key);

// The walk of dbf_find_first and then dbf_find_next for as long as `visit`
// answers true. It ends at the end of the table, at the first record that
// cannot be read, or when `visit` answers false; the last record read is
// then current.
void dbf_find_each(DbfTable& table, std::string field, std::string& key, int16_t kind,
                   const DbfVisit& visit);

// The walk of dbf_find_each over records first (from 1) to last only, with
// reads of its own past the table's window, so that several threads may
// each walk a part of one table at once (each with a key of its own): the
// table, its current record included, is not changed. The visit gets each
// match's bytes and number.
using DbfRangeVisit = std::function<bool(const unsigned char* record, uint32_t number)>;
void dbf_find_each_in(const DbfTable& table, uint32_t first, uint32_t last, std::string field,
                      std::string& key, int16_t kind, const DbfRangeVisit& visit);

// One walk for several numeric keys at once, sorted ascending: every record
// that a search for any of them would find, in table order, visited with
// the key it holds. The walk reads as far as each of those searches would.
void dbf_find_each_of(DbfTable& table, std::string field, const std::vector<int32_t>& keys,
                      const std::function<void(const unsigned char* record, int32_t key)>& visit);

// The same walk over records first (from 1) to last only, as
// dbf_find_each_in reads them: several threads may each walk a part of one
// table at once. False when it ended before the range did, at a record
// that could not be read or that holds no number: a walk of the whole
// table would have ended there too.
bool dbf_find_each_of_in(const DbfTable& table, uint32_t first, uint32_t last, std::string field,
                         const std::vector<int32_t>& keys,
                         const std::function<void(const unsigned char* record, int32_t key)>& visit);
