// The field search: dbf_find_first and dbf_find_next on character and
// numeric fields, where each outcome leaves the table's current record, and
// the walks for all matches, which must find what those searches find.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbf/search.h"
#include "dbf/table.h"
#include "dbf/writer.h"
#include "support/temp_dir.h"

namespace {

const Schema kSchema = {
    {"NAME", 'C', 6, 0}, {"NUM", 'N', 5, 0}, {"N1", 'N', 1, 0},
    {"N2", 'N', 2, 0},   {"N3", 'N', 3, 0},  {"WHEN", 'D', 8, 0},
};

// Seven records; record 5 is marked deleted.
std::vector<DbfRecord> records() {
  return {
      {{"ABC", "17", "", "-1", "123", "20240101"}},
      {{"XABC", "", "", "", "", ""}},
      {{"AB", "   17", "9", "", "", ""}},
      {{" ABC", "5", "", "", "", ""}},
      {{"ABD", "17", "", "", "", ""}, true},
      {{"abc", "0", "", "", "", ""}},
      {{"", "-17", "", "", "", ""}},
  };
}
constexpr uint32_t kLast = 7;

class SearchTest : public ::testing::Test {
 protected:
  DbfTable& open(const std::vector<DbfRecord>& rows = records(), const DbfLayoutBends& bends = {}) {
    const std::string path = dir_.at("T" + std::to_string(++count_) + ".DBF");
    EXPECT_TRUE(dbf_write_table(path, kSchema, rows, bends));
    table_ = dbf_open(path);
    if (!table_) ADD_FAILURE() << "cannot open " << path;
    static DbfTable none;
    return table_ ? *table_ : none;
  }

  TempDir dir_;
  DbfTablePtr table_;
  int count_ = 0;
};

// Every match of a walk, first then next until false.
std::vector<uint32_t> all_matches(DbfTable& t, const std::string& field, std::string& key,
                                  int16_t kind) {
  std::vector<uint32_t> found;
  if (!dbf_find_first(t, field, key, kind)) return found;
  found.push_back(t.current_record);
  while (dbf_find_next(t, field, key, kind)) found.push_back(t.current_record);
  return found;
}

std::vector<uint32_t> all_matches(DbfTable& t, const std::string& field, int32_t key) {
  std::vector<uint32_t> found;
  if (!dbf_find_first(t, field, key)) return found;
  found.push_back(t.current_record);
  while (dbf_find_next(t, field, key)) found.push_back(t.current_record);
  return found;
}

struct TextCase {
  std::string key;
  int16_t kind;
  std::vector<uint32_t> matches;
};

TEST_F(SearchTest, CharacterKeysMatchByKind) {
  const TextCase cases[] = {
      {"ABC", kMatchExact, {1}},
      {"abc", kMatchExact, {6}},  // case counts
      {"ABC   ", kMatchExact, {1}},
      {" ABC", kMatchExact, {4}},  // leading blanks count
      {"", kMatchExact, {7}},
      {"AB", kMatchPrefix, {1, 3, 5}},
      {"ABCD", kMatchPrefix, {}},
      {"", kMatchPrefix, {1, 2, 3, 4, 5, 6, 7}},
      {"AB", kMatchSubstring, {1, 2, 3, 4, 5}},
      {"BC", kMatchSubstring, {1, 2, 4}},
      {"", kMatchSubstring, {1, 2, 3, 4, 5, 6, 7}},
      {"ABC", 3, {}},
      {"", -1, {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE("'" + c.key + "' kind " + std::to_string(c.kind));
    DbfTable& t = open();
    std::string key = c.key;
    EXPECT_EQ(all_matches(t, "NAME", key, c.kind), c.matches);
    // Every walk ends at the last record, however it went.
    EXPECT_EQ(t.current_record, kLast);
  }
}

// Long names are searched sixteen places at a time: a key must be found
// wherever it stands against those blocks (the field's last places and a
// name padded with blanks included), never after the NUL byte that ends the
// text, and never where only its first and last bytes stand.
TEST_F(SearchTest, ASubstringIsFoundAtEveryPlaceOfALongFieldBeforeItsNul) {
  constexpr size_t kWidth = 45;
  const Schema schema = {{"NAME", 'C', kWidth, 0}};
  const std::string key = "_a_";
  std::vector<DbfRecord> rows;
  std::vector<uint32_t> expected;
  for (size_t at = 0; at + key.size() <= kWidth; ++at) {
    for (int variant = 0; variant < 4; ++variant) {
      std::string text(kWidth, variant == 2 ? '_' : variant == 3 ? ' ' : 'x');
      text.replace(at, key.size(), variant == 2 ? std::string("_b_") : key);
      const size_t nul = (at * 7) % kWidth;  // before, inside or after the key
      if (variant == 1) text[nul] = '\0';
      rows.push_back({{text}, false, true});
      const std::string before_nul = text.substr(0, text.find('\0'));
      if (before_nul.find(key) != std::string::npos) {
        expected.push_back(static_cast<uint32_t>(rows.size()));
      }
    }
  }
  const std::string path = dir_.at("LONG.DBF");
  ASSERT_TRUE(dbf_write_table(path, schema, rows));
  DbfTablePtr t = dbf_open(path);
  ASSERT_TRUE(t);
  std::string k = key;
  EXPECT_EQ(all_matches(*t, "NAME", k, kMatchSubstring), expected);
}

TEST_F(SearchTest, TrailingBlanksOfKeyAndFieldNameDoNotCount) {
  DbfTable& t = open();
  std::string key = "AB  ";
  ASSERT_TRUE(dbf_find_first(t, "NAME   ", key, kMatchPrefix));
  EXPECT_EQ(key, "AB");  // changed in place for the caller
  EXPECT_EQ(t.current_record, 1u);
  std::string leading = "  AB";
  ASSERT_FALSE(dbf_find_first(t, "NA", leading, kMatchPrefix));  // NA finds NAME
  EXPECT_EQ(leading, "  AB");
}

struct NumberCase {
  const char* field;
  int32_t key;
  std::vector<uint32_t> matches;
};

TEST_F(SearchTest, NumericKeysMatchTheStoredWidth) {
  const NumberCase cases[] = {
      {"NUM", 17, {1, 3, 5}},
      {"NUM", 0, {2, 6}},  // a blank field is 0
      {"NUM", -17, {7}},
      {"NUM", 18, {}},
      {"N1", 9, {3}},
      {"N2", 65535, {1}},  // "-1" stores its low 16 bits only
      {"N2", -1, {}},
      {"N2", 0, {2, 3, 4, 5, 6, 7}},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.key));
    DbfTable& t = open();
    EXPECT_EQ(all_matches(t, c.field, c.key), c.matches);
    EXPECT_EQ(t.current_record, kLast);
  }
}

TEST_F(SearchTest, NextContinuesAfterTheCurrentRecordWhoeverMovedIt) {
  DbfTable& t = open();
  std::string key = "AB";
  // On a fresh table next starts at record 1.
  ASSERT_TRUE(dbf_find_next(t, "NAME", key, kMatchPrefix));
  EXPECT_EQ(t.current_record, 1u);
  ASSERT_TRUE(dbf_find_next(t, "NAME", key, kMatchPrefix));
  EXPECT_EQ(t.current_record, 3u);
  // A read in between moves the walk.
  ASSERT_TRUE(dbf_read(t, 4));
  ASSERT_TRUE(dbf_find_next(t, "NAME", key, kMatchPrefix));
  EXPECT_EQ(t.current_record, 5u);
  // First always starts over.
  ASSERT_TRUE(dbf_find_first(t, "NAME", key, kMatchPrefix));
  EXPECT_EQ(t.current_record, 1u);
  ASSERT_TRUE(dbf_find_next(t, "NUM", 17));
  EXPECT_EQ(t.current_record, 3u);
}

// Where a failed search leaves the current record.
TEST_F(SearchTest, FailedSearchesLeaveTheCurrentRecordAsTheirOutcomeSays) {
  std::string key = "ZZZ";
  {
    SCOPED_TRACE("empty table: nothing read");
    DbfTable& t = open({});
    EXPECT_FALSE(dbf_find_first(t, "NAME", key, kMatchExact));
    EXPECT_FALSE(dbf_find_next(t, "NUM", 0));
    EXPECT_EQ(t.current_record, 0u);
  }
  {
    SCOPED_TRACE("next from the last record");
    DbfTable& t = open();
    ASSERT_TRUE(dbf_read(t, kLast));
    std::string any;
    EXPECT_FALSE(dbf_find_next(t, "NAME", any, kMatchPrefix));
    EXPECT_EQ(t.current_record, kLast);
  }
  {
    SCOPED_TRACE("a read fails: the header claims two more records");
    DbfLayoutBends more;
    more.record_count = kLast + 2;
    DbfTable& t = open(records(), more);
    EXPECT_FALSE(dbf_find_first(t, "NAME", key, kMatchExact));
    EXPECT_EQ(t.current_record, kLast);
    EXPECT_FALSE(dbf_find_next(t, "NUM", 17));
    EXPECT_EQ(t.current_record, kLast);
  }
  {
    SCOPED_TRACE("no such field: unchanged, nothing read");
    DbfTable& t = open();
    ASSERT_TRUE(dbf_read(t, 3));
    EXPECT_FALSE(dbf_find_first(t, "NOPE", key, kMatchExact));
    EXPECT_FALSE(dbf_find_next(t, "NOPE", 17));
    EXPECT_FALSE(dbf_find_first(t, "name", key, kMatchExact));
    EXPECT_EQ(t.current_record, 3u);
  }
  {
    SCOPED_TRACE("neither 'C' nor 'N': the start record is read");
    DbfTable& t = open();
    ASSERT_TRUE(dbf_read(t, 3));
    std::string date = "20240101";
    EXPECT_FALSE(dbf_find_first(t, "WHEN", date, kMatchExact));
    EXPECT_EQ(t.current_record, 1u);
    EXPECT_FALSE(dbf_find_next(t, "WHEN", date, kMatchExact));
    EXPECT_EQ(t.current_record, 2u);
  }
  {
    SCOPED_TRACE("numeric field of length 3: false at the start record");
    DbfTable& t = open();
    EXPECT_FALSE(dbf_find_first(t, "N3", 123));
    EXPECT_EQ(t.current_record, 1u);
    EXPECT_FALSE(dbf_find_next(t, "N3", 0));
    EXPECT_EQ(t.current_record, 2u);
  }
}

// What the walk for a text key visits: record numbers and the NAME each
// visit saw in its bytes; it stops after `stop_after` visits (0: never).
struct Visits {
  std::vector<uint32_t> records;
  std::vector<std::string> names;
};
Visits walk_text(DbfTable& t, const std::string& field, std::string& key, int16_t kind,
                 size_t stop_after = 0) {
  Visits v;
  const DbfField name(t, "NAME");
  dbf_find_each(t, field, key, kind, [&](const unsigned char* record) {
    v.records.push_back(t.current_record);
    std::string text;
    EXPECT_TRUE(name.text(record, text));
    v.names.push_back(text);
    return stop_after == 0 || v.records.size() < stop_after;
  });
  return v;
}

TEST_F(SearchTest, TheWalkForATextKeyVisitsWhatTheSearchesFind) {
  const TextCase cases[] = {
      {"ABC", kMatchExact, {1}},       {"", kMatchExact, {7}},
      {"AB", kMatchPrefix, {1, 3, 5}}, {"", kMatchPrefix, {1, 2, 3, 4, 5, 6, 7}},
      {"BC", kMatchSubstring, {1, 2, 4}}, {"Q", kMatchSubstring, {}},
      {"ABC", 3, {}},
  };
  const std::vector<std::string> names = {"ABC", "XABC", "AB", " ABC", "ABD", "abc", ""};
  for (const TextCase& c : cases) {
    SCOPED_TRACE("'" + c.key + "' kind " + std::to_string(c.kind));
    DbfTable& t = open();
    std::string key = c.key;
    const Visits v = walk_text(t, "NAME", key, c.kind);
    EXPECT_EQ(v.records, c.matches);
    ASSERT_EQ(v.names.size(), c.matches.size());
    for (size_t i = 0; i < v.names.size(); ++i) EXPECT_EQ(v.names[i], names[c.matches[i] - 1]);
    EXPECT_EQ(t.current_record, kLast);
  }
}

TEST_F(SearchTest, AVisitAnsweringFalseEndsTheWalkAtItsRecord) {
  DbfTable& t = open();
  std::string key = "AB";
  const Visits v = walk_text(t, "NAME", key, kMatchSubstring, 2);
  EXPECT_EQ(v.records, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(t.current_record, 2u);
  // The searches go on from there.
  ASSERT_TRUE(dbf_find_next(t, "NAME", key, kMatchSubstring));
  EXPECT_EQ(t.current_record, 3u);
}

// What the walk for several numeric keys visits: (record, key) in table order.
std::vector<std::pair<uint32_t, int32_t>> walk_numbers(DbfTable& t, const std::string& field,
                                                       const std::vector<int32_t>& keys) {
  std::vector<std::pair<uint32_t, int32_t>> visits;
  const DbfField number(t, field);
  dbf_find_each_of(t, field, keys, [&](const unsigned char* record, int32_t key) {
    int32_t held = 0;
    EXPECT_TRUE(number.number(record, held));
    EXPECT_EQ(held, key) << "record " << t.current_record;
    visits.emplace_back(t.current_record, key);
  });
  return visits;
}

TEST_F(SearchTest, TheWalkForSeveralNumericKeysVisitsWhatEachSearchFinds) {
  struct Case {
    const char* field;
    std::vector<int32_t> keys;  // ascending
  } cases[] = {
      {"NUM", {17}},
      {"NUM", {-17, 0, 5, 17}},
      {"NUM", {-18, 1, 18}},
      {"NUM", {}},
      {"N2", {-1, 0, 65535}},
      {"N1", {9}},
      {"NAME", {0}},  // a character field takes no numeric key
      {"NOPE", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " with " + std::to_string(c.keys.size()) + " keys");
    DbfTable& expected_table = open();
    std::vector<std::pair<uint32_t, int32_t>> expected;
    for (int32_t key : c.keys) {
      for (uint32_t n : all_matches(expected_table, c.field, key)) expected.emplace_back(n, key);
    }
    std::sort(expected.begin(), expected.end());
    DbfTable& t = open();
    EXPECT_EQ(walk_numbers(t, c.field, c.keys), expected);
  }
}

// The walk for several keys compares a field's digits with the keys' where
// the field holds its number as the tables write it, and reads any other
// form as a number: both must find what the single searches find, in every
// width it does this for and the one it leaves alone (3).
TEST_F(SearchTest, TheWalkForSeveralKeysFindsTheSameInEveryFormAndWidth) {
  const std::vector<std::string> forms = {
      "17", "   17", "0017", "17   ", "+17", "-17", " 1 7", "9", "0", "", "99999999",
      "12345678", "1234", "00000", "  0", "x17", "17x", "\t17", "65553", "65536", "255",
  };
  for (const uint8_t width : std::vector<uint8_t>{1, 2, 3, 4, 5, 8}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const Schema schema = {{"NUM", 'N', width, 0}};
    std::vector<DbfRecord> rows;
    for (const std::string& form : forms) {
      std::string bytes = form.substr(0, width);
      bytes.resize(width, ' ');
      rows.push_back({{bytes}, false, true});
      // Right-aligned as the tables write numbers.
      std::string aligned = std::string(width - std::min<size_t>(width, form.size()), ' ') +
                            form.substr(0, width);
      rows.push_back({{aligned}, false, true});
    }
    const std::string path = dir_.at("W" + std::to_string(width) + ".DBF");
    ASSERT_TRUE(dbf_write_table(path, schema, rows));
    for (const std::vector<int32_t>& keys : std::vector<std::vector<int32_t>>{
             {17}, {-17, 0, 9, 17}, {0, 255, 1234, 65553}, {12345678, 99999999}, {-1}, {7},
             {1, 7, 65536}}) {
      DbfTablePtr single = dbf_open(path);
      ASSERT_TRUE(single);
      std::vector<std::pair<uint32_t, int32_t>> expected;
      for (int32_t key : keys) {
        for (uint32_t n : all_matches(*single, "NUM", key)) expected.emplace_back(n, key);
      }
      std::sort(expected.begin(), expected.end());
      DbfTablePtr t = dbf_open(path);
      ASSERT_TRUE(t);
      EXPECT_EQ(walk_numbers(*t, "NUM", keys), expected) << keys.size() << " keys";
    }
  }
}

// What a walk over a range visits: (record, NAME) as the visit saw them.
using RangeVisits = std::vector<std::pair<uint32_t, std::string>>;
RangeVisits walk_range(const DbfTable& t, uint32_t first,
                                                         uint32_t last, const std::string& key,
                                                         int16_t kind, size_t stop_after = 0) {
  RangeVisits visits;
  const DbfField name(t, "NAME");
  std::string trimmed = key;
  dbf_find_each_in(t, first, last, "NAME", trimmed, kind,
                   [&](const unsigned char* record, uint32_t n) {
                     std::string text;
                     EXPECT_TRUE(name.text(record, text));
                     visits.emplace_back(n, text);
                     return stop_after == 0 || visits.size() < stop_after;
                   });
  return visits;
}

// The matches of the whole walk that lie in [first, last].
RangeVisits expected_in(DbfTable& t, uint32_t first, uint32_t last, const std::string& key,
                        int16_t kind) {
  RangeVisits in;
  std::string k = key;
  const Visits v = walk_text(t, "NAME", k, kind);
  for (size_t i = 0; i < v.records.size(); ++i) {
    if (v.records[i] >= first && v.records[i] <= last) in.emplace_back(v.records[i], v.names[i]);
  }
  return in;
}

// A walk over a range finds what the whole walk finds there, for every kind
// of key, and leaves the table as it was: its current record and window.
TEST_F(SearchTest, AWalkOverARangeFindsWhatTheWholeWalkFindsThere) {
  const std::pair<uint32_t, uint32_t> ranges[] = {{1, 7}, {2, 5}, {3, 3}, {6, 7},
                                                  {5, 4}, {4, 100}, {0, 7}, {8, 9}};
  const TextCase keys[] = {{"ABC", kMatchExact, {}},    {"AB", kMatchPrefix, {}},
                           {"BC", kMatchSubstring, {}}, {"", kMatchExact, {}},
                           {"ABC   ", kMatchExact, {}}, {"ABC", 3, {}}};
  for (const auto& [first, last] : ranges) {
    for (const TextCase& c : keys) {
      SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last) + " '" + c.key +
                   "' kind " + std::to_string(c.kind));
      DbfTable& whole = open();
      // Records count from 1: a range from 0 holds none.
      const RangeVisits expected =
          first == 0 ? RangeVisits{} : expected_in(whole, first, last, c.key, c.kind);
      DbfTable& t = open();
      ASSERT_TRUE(dbf_find_first(t, "NUM", 5));  // record 4 current, in the window
      const uint64_t window_offset = t.window_offset;
      const size_t window_bytes = t.window_bytes;
      EXPECT_EQ(walk_range(t, first, last, c.key, c.kind), expected);
      EXPECT_EQ(t.current_record, 4u);
      EXPECT_EQ(t.window_offset, window_offset);
      EXPECT_EQ(t.window_bytes, window_bytes);
    }
  }
  DbfTable& t = open();
  EXPECT_EQ(walk_range(t, 1, 7, "AB", kMatchSubstring, 2), (RangeVisits{{1, "ABC"}, {2, "XABC"}}));
}

// A large table cut into parts, each walked on a thread of its own at the
// same time, gives the whole walk's matches; a part past a table cut short
// finds nothing, and the part the cut lies in ends at its last whole record.
TEST_F(SearchTest, PartsOfALargeTableWalkedOnThreadsAtOnceGiveTheWholeWalk) {
  std::vector<DbfRecord> rows;
  for (int i = 1; i <= 20000; ++i) {
    rows.push_back({{i % 3 ? "ABC" : "XABCD", dbf_number(i), "", "", "", ""}, i % 1000 == 0});
  }
  const size_t header = 32 * 6 + 34;
  const size_t length = 1 + 6 + 5 + 1 + 2 + 3 + 8;
  DbfLayoutBends cut;
  cut.truncate_at = header + 12345 * length + length / 2;  // 12,345 whole records
  for (const bool is_cut : {false, true}) {
    SCOPED_TRACE(is_cut ? "cut inside record 12,346" : "whole");
    const uint32_t bounds[] = {1, 1777, 1778, 9000, 12345, 12346, 12347, 15000, 20000};
    for (const std::string& key : {std::string("ABC"), std::string("XABCD")}) {
      DbfTable& whole = open(rows, is_cut ? cut : DbfLayoutBends{});
      const auto expected = expected_in(whole, 1, 20000, key, kMatchExact);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(expected.back().first, is_cut ? (key == "ABC" ? 12344u : 12345u)
                                              : (key == "ABC" ? 20000u : 19998u));
      DbfTable& t = open(rows, is_cut ? cut : DbfLayoutBends{});
      constexpr size_t kParts = std::size(bounds) - 1;
      RangeVisits found[kParts];
      std::vector<std::thread> threads;
      for (size_t p = 0; p < kParts; ++p) {
        const uint32_t first = bounds[p] + (p == 0 ? 0 : 1);
        threads.emplace_back([&, p, first] {
          found[p] = walk_range(t, first, bounds[p + 1], key, kMatchExact);
        });
      }
      for (std::thread& thread : threads) thread.join();
      RangeVisits joined;
      for (const auto& part : found) joined.insert(joined.end(), part.begin(), part.end());
      EXPECT_EQ(joined, expected) << key;
    }
  }
}

// Parts of a table walked for numeric keys on threads at once give, joined
// in order up to the first part that ends before its range does, what the
// whole walk gives, in every width of field, and on a table cut short,
// whose walk ends at the cut.
TEST_F(SearchTest, PartsWalkedForNumericKeysOnThreadsGiveTheWholeWalk) {
  std::vector<DbfRecord> rows;
  for (int i = 1; i <= 20000; ++i) {
    rows.push_back({{dbf_number(i), dbf_number(i % 97), "", dbf_number(i % 89), "", ""}});
  }
  const size_t header = 32 * 6 + 34;
  const size_t length = 1 + 6 + 5 + 1 + 2 + 3 + 8;
  DbfLayoutBends cut;
  cut.truncate_at = header + 12345 * length + length / 2;  // 12,345 whole records
  struct Case {
    const char* field;
    std::vector<int32_t> keys;
    bool finds;
    bool ends_early;  // on the whole table
  } cases[] = {
      {"NUM", {5}, true, false},                 // one key: its digits in place
      {"NUM", {1, 5, 17, 50, 96}, true, false},  // many keys: their digits compared
      {"N2", {7, 88}, true, false},              // a field of two bytes
      {"N3", {3}, false, true},                  // three bytes read as no number: ends at once
      {"NUM", {}, false, false},
  };
  const uint32_t bounds[] = {0, 1777, 9000, 12000, 12345, 12346, 15000, 20000};
  constexpr size_t kParts = std::size(bounds) - 1;
  using KeyVisits = std::vector<std::pair<std::string, int32_t>>;
  // Each visit by the record's NAME, its number.
  auto keep = [](const DbfField& name, KeyVisits& into) {
    return [&name, &into](const unsigned char* record, int32_t key) {
      std::string text;
      EXPECT_TRUE(name.text(record, text));
      into.emplace_back(text, key);
    };
  };
  for (const bool is_cut : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " with " + std::to_string(c.keys.size()) + " keys" +
                   (is_cut ? ", cut inside record 12,346" : ""));
      const DbfLayoutBends bends = is_cut ? cut : DbfLayoutBends{};
      KeyVisits expected;
      {
        DbfTable& whole = open(rows, bends);
        const DbfField name(whole, "NAME");
        dbf_find_each_of(whole, c.field, c.keys, keep(name, expected));
      }
      EXPECT_EQ(!expected.empty(), c.finds);
      DbfTable& t = open(rows, bends);
      const DbfField name(t, "NAME");
      KeyVisits found[kParts];
      bool whole_range[kParts] = {};
      std::vector<std::thread> threads;
      for (size_t p = 0; p < kParts; ++p) {
        threads.emplace_back([&, p] {
          whole_range[p] = dbf_find_each_of_in(t, bounds[p] + 1, bounds[p + 1], c.field, c.keys,
                                               keep(name, found[p]));
        });
      }
      for (std::thread& thread : threads) thread.join();
      KeyVisits joined;
      size_t ended = kParts;  // the first part that ended early
      for (size_t p = 0; p < kParts && ended == kParts; ++p) {
        joined.insert(joined.end(), found[p].begin(), found[p].end());
        if (!whole_range[p]) ended = p;
      }
      EXPECT_EQ(joined, expected);
      const bool keyless = c.keys.empty();
      EXPECT_EQ(ended, c.ends_early ? 0 : is_cut && !keyless ? 4 : kParts);
    }
  }
}

// A table whose last record is cut short, or which claims more records
// than it holds: every walk ends after the last whole record, and a table
// cut short after the open ends its walks cleanly too.
TEST_F(SearchTest, WalksEndAtTheFirstRecordThatCannotBeRead) {
  std::vector<DbfRecord> rows;
  for (int i = 1; i <= 5000; ++i) {
    rows.push_back({{i % 2 ? "ABC" : "XYZ", dbf_number(i % 7), "", "", "", ""}});
  }
  const size_t header = 32 * 6 + 34;
  const size_t length = 1 + 6 + 5 + 1 + 2 + 3 + 8;
  const uint32_t whole = 3001;  // records left whole
  DbfLayoutBends cut;
  cut.truncate_at = header + whole * length + length / 2;
  DbfLayoutBends claims_more;
  claims_more.record_count = 6000;
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant == 0   ? "cut inside a record"
                 : variant == 1 ? "claims more"
                                : "cut after the open");
    const uint32_t last = variant == 1 ? 5000 : whole;
    DbfTable& t = open(rows, variant == 0 ? cut : variant == 1 ? claims_more : DbfLayoutBends{});
    if (variant == 2) {
      ASSERT_EQ(truncate(t.file_name.c_str(), static_cast<off_t>(header + whole * length + 3)), 0);
    }
    std::string key = "ABC";
    const Visits v = walk_text(t, "NAME", key, kMatchExact);
    ASSERT_FALSE(v.records.empty());
    EXPECT_EQ(v.records.back(), last % 2 ? last : last - 1);
    EXPECT_EQ(v.records.size(), (last + 1) / 2);
    EXPECT_EQ(t.current_record, last);

    const auto visits = walk_numbers(t, "NUM", {3});
    ASSERT_FALSE(visits.empty());
    EXPECT_LE(visits.back().first, last);
    EXPECT_GT(visits.back().first, last - 7);
    EXPECT_EQ(t.current_record, last);

    EXPECT_FALSE(dbf_find_first(t, "NAME", key = "NONE", kMatchExact));
    EXPECT_EQ(t.current_record, last);
  }
}

}  // namespace
