// The reader's shortcuts for big tables: the walk for many numeric keys at
// once, reads by number that jump about a table, and the text comparisons
// made on a field's bytes. Each must give what the plain record-by-record
// reads and searches give, down to the state a walk leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "dbf/search.h"
#include "dbf/table.h"
#include "dbf/writer.h"
#include "support/temp_dir.h"

namespace {

// Odd texts for a numeric field, next to those dbf writes itself.
const std::vector<std::string> kNumberTexts = {
    "   17", "17   ", "  +17", "  -17", "00017", " 1 7 ", "  1.7", "\t  17", "     ",
    "*****", "99999", "    0", "  -0 ", "4294967313", "  2\t5", std::string("1\0" "7", 3),
    " 65553", "  256", "  273",
};

// Record n's texts: a name, then K5, K1, K2, K10, K3, K4 and K8, cycling
// through the odd texts at different speeds so that every pairing turns up.
std::vector<std::string> texts_of(size_t n) {
  auto text = [&](size_t step) { return kNumberTexts[(n * step + n / 7) % kNumberTexts.size()]; };
  return {"R" + std::to_string(n), text(1),  text(3).substr(0, 1),  text(5).substr(0, 2),
          text(7),                 text(11).substr(0, 3), text(13).substr(1, 4),
          text(17).substr(0, 8)};
}

const Schema kKeys = {{"NAME", 'C', 8, 0}, {"K5", 'N', 5, 0}, {"K1", 'N', 1, 0},
                      {"K2", 'N', 2, 0},   {"K10", 'N', 10, 0}, {"K3", 'N', 3, 0},
                      {"K4", 'N', 4, 0},   {"K8", 'N', 8, 0}};
constexpr size_t kKeysRecord = 1 + 8 + 5 + 1 + 2 + 10 + 3 + 4 + 8;
constexpr size_t kKeysHeader = 32 * 8 + 34;

class WalksTest : public ::testing::Test {
 protected:
  std::string write(const Schema& schema, const std::vector<DbfRecord>& records,
                    const DbfLayoutBends& bends = {}) {
    const std::string path = dir_.at("T" + std::to_string(++count_) + ".DBF");
    EXPECT_TRUE(dbf_write_table(path, schema, records, bends));
    return path;
  }

  TempDir dir_;
  int count_ = 0;
};

std::vector<DbfRecord> key_records(size_t count) {
  std::vector<DbfRecord> records;
  for (size_t n = 1; n <= count; ++n) records.push_back({texts_of(n), false, true});
  return records;
}

struct Outcome {
  std::vector<std::pair<uint32_t, int32_t>> found;  // record and key
  uint32_t current = 0;
  long position = 0;
  std::vector<unsigned char> record;
};

Outcome state_of(DbfTable& t, Outcome o) {
  o.current = t.current_record;
  o.position = dbf_position(t);
  o.record = t.record_buffer;
  return o;
}

// What the searches for each key, one after the other, find and leave.
Outcome single_searches(const std::string& path, const std::string& field,
                        const std::vector<int32_t>& keys) {
  DbfTablePtr t = dbf_open(path);
  Outcome o;
  for (int32_t key : keys) {
    for (bool found = dbf_find_first(*t, field, key); found;
         found = dbf_find_next(*t, field, key)) {
      o.found.push_back({t->current_record, key});
    }
  }
  std::sort(o.found.begin(), o.found.end());
  return state_of(*t, o);
}

Outcome one_walk(const std::string& path, const std::string& field,
                 const std::vector<int32_t>& keys) {
  DbfTablePtr t = dbf_open(path);
  Outcome o;
  dbf_find_each_of(*t, field, keys, [&](int32_t key) {
    o.found.push_back({t->current_record, key});
    int32_t value = 0;
    EXPECT_TRUE(dbf_get_int(*t, field, value));  // the record in hand is current
  });
  return state_of(*t, o);
}

// The walk that hands each part's matches to the part's thread: the records
// and keys of the counted parts, in part order, with the state it leaves.
struct PartsOutcome {
  std::vector<std::pair<std::string, int32_t>> found;  // record bytes and key
  Outcome state;
};

PartsOutcome walk_in_parts(const std::string& path, const std::string& field,
                           const std::vector<int32_t>& keys) {
  DbfTablePtr t = dbf_open(path);
  const size_t length = t->record_length();
  std::vector<std::vector<std::pair<std::string, int32_t>>> parts(kDbfMostParts);
  const unsigned counted = dbf_find_each_of_in_parts(
      *t, field, keys, [&](unsigned part, const unsigned char* record, int32_t key) {
        parts.at(part).push_back({std::string(reinterpret_cast<const char*>(record), length), key});
      });
  PartsOutcome o;
  EXPECT_LE(counted, kDbfMostParts);
  for (unsigned k = 0; k < counted; ++k) {
    o.found.insert(o.found.end(), parts[k].begin(), parts[k].end());
  }
  o.state = state_of(*t, Outcome());
  return o;
}

// The bytes of the records the searches found, with their keys.
std::vector<std::pair<std::string, int32_t>> found_records(const std::string& path,
                                                           const Outcome& o) {
  DbfTablePtr t = dbf_open(path);
  std::vector<std::pair<std::string, int32_t>> found;
  for (const auto& [n, key] : o.found) {
    EXPECT_TRUE(dbf_read(*t, n));
    found.push_back(
        {std::string(reinterpret_cast<const char*>(t->record_buffer.data()), t->record_length()),
         key});
  }
  return found;
}

void expect_same_walk(const std::string& path, const std::string& field,
                      const std::vector<int32_t>& keys, const Outcome& expected) {
  const PartsOutcome parts = walk_in_parts(path, field, keys);
  EXPECT_EQ(parts.found, found_records(path, expected));
  EXPECT_EQ(parts.state.current, expected.current);
  EXPECT_EQ(parts.state.position, expected.position);
  EXPECT_EQ(parts.state.record, expected.record);
}

TEST_F(WalksTest, NumbersAreReadAsAtolReadsTheFieldText) {
  const std::string path = write(kKeys, key_records(400));
  DbfTablePtr t = dbf_open(path);
  for (uint32_t n = 1; n <= 400; ++n) {
    ASSERT_TRUE(dbf_read(*t, n));
    for (const FieldSpec& f : kKeys) {
      if (f.type != 'N' || f.length == 3) continue;
      const FieldDescriptor* d = dbf_field(*t, f.name);
      const std::string text(reinterpret_cast<const char*>(&t->record_buffer[d->offset]),
                             f.length);
      int32_t value = 0;
      ASSERT_TRUE(dbf_get_int(*t, f.name, value));
      const int32_t number = atol32(text.c_str());
      const int32_t expected = f.length == 1 ? static_cast<uint8_t>(number)
                               : f.length == 2 ? static_cast<uint16_t>(number)
                                               : number;
      EXPECT_EQ(value, expected) << f.name << " of record " << n << ": '" << text << "'";
    }
  }
}

TEST_F(WalksTest, OneWalkForManyKeysFindsWhatTheSearchesForEachFind) {
  // 3000 records of 42 bytes: the walk reads more than one chunk.
  const std::vector<DbfRecord> records = key_records(3000);
  DbfLayoutBends claims_more;
  claims_more.record_count = 3000 + 5;
  DbfLayoutBends cut_inside;
  cut_inside.truncate_at = kKeysHeader + 2500 * kKeysRecord + 11;
  DbfLayoutBends cut_early;
  cut_early.truncate_at = kKeysHeader + 40 * kKeysRecord;
  DbfLayoutBends empty_claims_one;
  empty_claims_one.record_count = 1;
  struct Table {
    const char* what;
    std::string path;
  };
  const std::vector<Table> tables = {
      {"whole", write(kKeys, records)},
      {"more records claimed than written", write(kKeys, records, claims_more)},
      {"cut inside record 2501", write(kKeys, records, cut_inside)},
      {"cut after record 40", write(kKeys, records, cut_early)},
      {"no records, one claimed", write(kKeys, {}, empty_claims_one)},
  };
  struct Keys {
    const char* field;
    std::vector<int32_t> keys;
    bool finds;  // in the whole table
  };
  const std::vector<Keys> searches = {
      {"K5", {0, 17}, true},
      {"K5", {-17, 1, 2, 99999}, true},
      {"K10", {17, 0, 25}, true},  // 4294967313 wraps to 17
      {"K10", {-1}, false},
      {"K1", {0, 1, 2}, true},
      {"K2", {17, 0, 42}, true},
      {"K4", {17, 0, 1, 9999}, true},
      {"K8", {17, 0, -17, 42949673}, true},
      {"K8", {0, 17, 42949673}, true},  // a range that the digits can spell
      {"K5", {17}, true},
      {"K3", {0, 1}, false},  // cannot be read as a number: both give up at record 1
      {"NAME", {1}, false},   // a character field takes no number: nothing is read
      {"NONE", {1}, false},
  };
  for (const Table& table : tables) {
    for (const Keys& s : searches) {
      SCOPED_TRACE(std::string(table.what) + ", " + s.field);
      std::vector<int32_t> keys = s.keys;
      std::sort(keys.begin(), keys.end());
      const Outcome expected = single_searches(table.path, s.field, keys);
      const Outcome walked = one_walk(table.path, s.field, keys);
      if (table.path == tables.front().path) {
        EXPECT_EQ(!expected.found.empty(), s.finds);
      }
      EXPECT_EQ(walked.found, expected.found);
      EXPECT_EQ(walked.current, expected.current);
      EXPECT_EQ(walked.position, expected.position);
      EXPECT_EQ(walked.record, expected.record);
      expect_same_walk(table.path, s.field, keys, expected);
    }
  }
}

// A table of several megabytes is walked in parts at once: the keys found,
// their order and the state left must still be those of the searches, also
// when the file ends inside a part or between two, or claims more records.
TEST_F(WalksTest, AWalkInPartsFindsWhatTheSearchesFind) {
  const Schema schema = {{"TYPE", 'C', 1, 0}, {"K5", 'N', 5, 0}, {"LINE", 'N', 5, 0}};
  constexpr size_t kRecords = 400000;  // 12 bytes each: 4.8 MB
  constexpr size_t kRecord = 12;
  constexpr size_t kHeader = 32 * 3 + 34;
  std::vector<DbfRecord> records;
  records.reserve(kRecords);
  for (size_t n = 1; n <= kRecords; ++n) {
    // Mostly plain numbers, now and then an odd text; key 7 near every
    // part's ends.
    std::string k5 = std::to_string((n * 7919) % 99991);
    if (n % 1009 == 0) k5 = kNumberTexts[n % kNumberTexts.size()].substr(0, 5);
    if (n % 99999 <= 2 || n % 100000 <= 1) k5 = "7";
    records.push_back({{"E", k5, std::to_string(n % 99999)}, false, true});
  }
  DbfLayoutBends claims_more;
  claims_more.record_count = kRecords + 3;
  DbfLayoutBends cut_in_second;
  cut_in_second.truncate_at = kHeader + 150001 * kRecord + 5;
  DbfLayoutBends cut_at_third;
  cut_at_third.truncate_at = kHeader + 200000 * kRecord;
  const std::vector<std::string> tables = {
      write(schema, records), write(schema, records, claims_more),
      write(schema, records, cut_in_second), write(schema, records, cut_at_third)};
  const std::vector<std::vector<int32_t>> searches = {{7}, {0, 7, 17}, {-17, 99990}, {42}};
  for (const std::string& path : tables) {
    for (const std::vector<int32_t>& keys : searches) {
      SCOPED_TRACE(path + ", keys from " + std::to_string(keys.front()));
      const Outcome expected = single_searches(path, "K5", keys);
      const Outcome walked = one_walk(path, "K5", keys);
      EXPECT_FALSE(expected.found.empty());
      EXPECT_EQ(walked.found, expected.found);
      EXPECT_EQ(walked.current, expected.current);
      EXPECT_EQ(walked.position, expected.position);
      EXPECT_EQ(walked.record, expected.record);
      expect_same_walk(path, "K5", keys, expected);
    }
  }
}

const Schema kTwoFields = {{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 0}};
constexpr long kTwoHeader = 32 * 2 + 34;
constexpr long kTwoRecord = 16;

std::vector<DbfRecord> numbered(size_t count) {
  std::vector<DbfRecord> records;
  for (size_t n = 1; n <= count; ++n) {
    records.push_back({{"R" + std::to_string(n), std::to_string(n)}, false, false});
  }
  return records;
}

std::string name_of(DbfTable& t) {
  std::string name;
  EXPECT_TRUE(dbf_get_text(t, "NAME", name));
  return name;
}

TEST_F(WalksTest, ReadsByNumberLeaveTheStreamRightAfterTheirRecord) {
  // 6000 records of 16 bytes span several stream buffers and blocks.
  DbfLayoutBends cut;
  cut.record_count = 6000;
  cut.truncate_at = kTwoHeader + 5000 * kTwoRecord + 7;
  const std::string whole = write(kTwoFields, numbered(6000));
  const std::string short_file = write(kTwoFields, numbered(6000), cut);
  const std::vector<uint32_t> order = {3000, 5,    5,    4,    5999, 6000, 1,    2,    4000,
                                       100,  6000, 2500, 2501, 2499, 2499, 5000, 4990, 4991};
  for (const std::string& path : {whole, short_file}) {
    DbfTablePtr t = dbf_open(path);
    const bool cut_short = path == short_file;
    for (uint32_t n : order) {
      SCOPED_TRACE(std::to_string(n) + (cut_short ? " in the cut table" : ""));
      const uint32_t before = t->current_record;
      if (cut_short && n > 5000) {
        EXPECT_FALSE(dbf_read(*t, n));
        EXPECT_EQ(t->current_record, before);
        continue;
      }
      ASSERT_TRUE(dbf_read(*t, n));
      EXPECT_EQ(t->current_record, n);
      EXPECT_EQ(name_of(*t), "R" + std::to_string(n));
      EXPECT_EQ(dbf_position(*t), kTwoHeader + static_cast<long>(n) * kTwoRecord);
    }
  }

  // After any read the next record comes from the stream, where it stands.
  DbfTablePtr t = dbf_open(whole);
  for (uint32_t n : order) {
    if (n == 6000) continue;
    ASSERT_TRUE(dbf_read(*t, n));
    ASSERT_TRUE(dbf_read(*t, n + 1));
    EXPECT_EQ(name_of(*t), "R" + std::to_string(n + 1)) << "after " << n;
  }
}

TEST_F(WalksTest, TextSearchesSeeTheFieldUpToItsFirstNulAndWithoutTrailingBlanks) {
  const Schema schema = {{"NAME", 'C', 24, 0}};
  const std::vector<std::string> names = {
      std::string("AB\0CD", 5),   // 1
      "A B",                       // 2
      "ABCDEFGH",                  // 3: ends on a word
      "ABCDEFGHABCDEFGHABCDEFGH",  // 4: fills the field
      "CD",                        // 5
      std::string("\0CD", 3),      // 6: empty
      "AB      x",                 // 7
  };
  std::vector<DbfRecord> records;
  for (const std::string& n : names) records.push_back({{n}, false, true});
  const std::string path = write(schema, records);

  struct Case {
    std::string key;
    int16_t kind;
    std::vector<uint32_t> found;
  };
  const std::vector<Case> cases = {
      {"AB", kMatchExact, {1}},
      {"A B", kMatchExact, {2}},
      {"ABCDEFGH", kMatchExact, {3}},
      {"ABCDEFGHABCDEFGHABCDEFGH", kMatchExact, {4}},
      {"ABCDEFGHABCDEFGHABCDEFGHX", kMatchExact, {}},
      {"", kMatchExact, {6}},
      {"AB", kMatchPrefix, {1, 3, 4, 7}},
      {"ABC", kMatchPrefix, {3, 4}},
      {"ABCDEFGHABCDEFGHABCDEFGHX", kMatchPrefix, {}},
      {"CD", kMatchSubstring, {3, 4, 5}},  // not after a NUL byte (1, 6)
      {"B", kMatchSubstring, {1, 2, 3, 4, 7}},
      {"HA", kMatchSubstring, {4}},
      {"GH", kMatchSubstring, {3, 4}},
      {"B x", kMatchSubstring, {}},
      {" x", kMatchSubstring, {7}},
      {std::string("AB\0CD", 5), kMatchExact, {}},  // a key with a NUL byte
      {std::string("AB\0CD", 5), kMatchPrefix, {1}},
  };
  DbfTablePtr t = dbf_open(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " kind " + std::to_string(c.kind));
    std::vector<uint32_t> found;
    std::string key = c.key;
    for (bool f = dbf_find_first(*t, "NAME", key, c.kind); f;
         f = dbf_find_next(*t, "NAME", key, c.kind)) {
      found.push_back(t->current_record);
    }
    EXPECT_EQ(found, c.found);
  }
}

// The text length of a field's bytes, against the plain definition: up to
// the first NUL byte, without the blanks that end it; for every length a
// name field can have and NUL bytes and blanks anywhere.
TEST(TextLengthTest, EndsAtTheFirstNulWithoutTrailingBlanks) {
  auto plain = [](const std::string& bytes) {
    size_t n = bytes.find('\0');
    if (n == std::string::npos) n = bytes.size();
    while (n > 0 && bytes[n - 1] == ' ') --n;
    return n;
  };
  for (size_t length = 0; length <= 140; ++length) {
    for (size_t text = 0; text <= length; ++text) {
      for (int variant = 0; variant < 4; ++variant) {
        std::string bytes(length, ' ');
        for (size_t i = 0; i < text; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        if (variant == 1 && text > 2) bytes[text / 2] = ' ';             // a blank inside
        if (variant == 2 && text < length) bytes[text] = '\0';           // NUL after the text
        if (variant == 3 && length > 0) bytes[(text * 7) % length] = '\0';  // NUL anywhere
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        ASSERT_EQ(dbf_text_length(data, length), plain(bytes))
            << "length " << length << ", text " << text << ", variant " << variant;
      }
    }
  }
}

// The one walk for a text key finds, visits and leaves what the searches one
// after another find and leave, also when the visit stops it and when the
// table ends early.
TEST_F(WalksTest, OneWalkForATextKeyFindsWhatTheSearchesFind) {
  const Schema schema = {{"NAME", 'C', 12, 0}, {"NUM", 'N', 5, 0}};
  // 9000 records of 18 bytes: the walk reads several chunks.
  std::vector<DbfRecord> records;
  for (size_t n = 1; n <= 9000; ++n) {
    std::string name = n % 7 == 0 ? "list_" + std::to_string(n) : "tree" + std::to_string(n);
    if (n % 1000 == 3) name = std::string("list\0x", 6);
    records.push_back({{name, std::to_string(n)}, false, true});
  }
  DbfLayoutBends claims_more;
  claims_more.record_count = 9005;
  DbfLayoutBends cut;
  cut.truncate_at = 32 * 2 + 34 + 6000 * 18 + 5;
  const std::vector<std::string> tables = {write(schema, records),
                                           write(schema, records, claims_more),
                                           write(schema, records, cut)};
  struct Search {
    std::string field;
    std::string key;
    int16_t kind;
  };
  const std::vector<Search> searches = {
      {"NAME", "list_", kMatchPrefix},  {"NAME", "list", kMatchPrefix},
      {"NAME", "", kMatchPrefix},       {"NAME", "_77", kMatchSubstring},
      {"NAME", "tree8999", kMatchExact}, {"NAME", "list", kMatchExact},
      {"NAME", "nothing", kMatchExact}, {"NAME", std::string("list\0x", 6), kMatchPrefix},
      {"NUM", "7", kMatchExact},        {"NONE", "x", kMatchPrefix},
  };
  for (const std::string& path : tables) {
    for (const Search& s : searches) {
      for (size_t stop_after : {size_t{0}, size_t{1}, size_t{40}}) {
        SCOPED_TRACE(path + ", " + s.field + " '" + s.key + "' kind " + std::to_string(s.kind) +
                     ", stopping after " + std::to_string(stop_after));
        DbfTablePtr a = dbf_open(path);
        Outcome searched;
        std::string key = s.key;
        for (bool found = dbf_find_first(*a, s.field, key, s.kind); found;
             found = dbf_find_next(*a, s.field, key, s.kind)) {
          searched.found.push_back({a->current_record, 0});
          if (searched.found.size() == stop_after) break;
        }
        searched = state_of(*a, searched);

        DbfTablePtr b = dbf_open(path);
        Outcome walked;
        key = s.key;
        dbf_find_each(*b, s.field, key, s.kind, [&] {
          walked.found.push_back({b->current_record, 0});
          std::string name;
          EXPECT_TRUE(dbf_get_text(*b, "NAME", name));  // the record in hand is current
          return walked.found.size() != stop_after;
        });
        walked = state_of(*b, walked);
        EXPECT_EQ(walked.found, searched.found);
        EXPECT_EQ(walked.current, searched.current);
        EXPECT_EQ(walked.position, searched.position);
        EXPECT_EQ(walked.record, searched.record);
      }
    }
  }
}

}  // namespace
