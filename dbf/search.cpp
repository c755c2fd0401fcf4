#include "dbf/search.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text.h"

namespace {

// Whether the key stands at p, its first byte known to match.
bool key_at(const unsigned char* p, const std::string& key) {
  return memcmp(p + 1, key.data() + 1, key.size() - 1) == 0;
}

// Whether the text of a field's bytes contains the key: a match before the
// first NUL byte. The key holds no NUL and ends in no blank, so a match
// ends before the field's trailing blanks. A substring search asks this of
// every name.
inline __attribute__((always_inline)) bool contains(const unsigned char* bytes, size_t field_length,
                                                    const std::string& key) {
  const size_t k = key.size();
  if (k == 0) return true;
  const size_t length = dbf_without_trailing_blanks(bytes, field_length);
  if (k > length) return false;
  const size_t places = length - k + 1;  // where a match can start
  const auto first = static_cast<unsigned char>(key[0]);
  const auto last = static_cast<unsigned char>(key[k - 1]);
#if defined(__SSE2__)
  // Sixteen places at a time: a place is looked at only where the key's
  // first, second and last bytes all stand, as names are full of a key's
  // '_'. The loads stay inside the field: near its end a block starts
  // earlier and looks only at the places the others left.
  if (k + 15 <= field_length) {
    const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
    const __m128i seconds = _mm_set1_epi8(static_cast<char>(key[k > 1 ? 1 : 0]));
    const __m128i lasts = _mm_set1_epi8(static_cast<char>(last));
    const __m128i nul = _mm_setzero_si128();
    const size_t last_block = field_length - k - 15;
    for (size_t done = 0; done < places;) {
      const size_t at = std::min(done, last_block);
      unsigned wanted = 0xFFFFu & ~((1u << (done - at)) - 1);
      if (places - at < 16) wanted &= (1u << (places - at)) - 1;
      auto load = [&](size_t from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
      };
      const __m128i head = load(at);
      const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(head, firsts),
                                         _mm_cmpeq_epi8(load(at + (k > 1)), seconds));
      unsigned candidates = wanted & static_cast<unsigned>(_mm_movemask_epi8(
                                         _mm_and_si128(both, _mm_cmpeq_epi8(load(at + k - 1), lasts))));
      const unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, nul)));
      if (nuls != 0) candidates &= (nuls & (0u - nuls)) - 1;  // only the places before the NUL
      for (; candidates != 0; candidates &= candidates - 1) {
        if (key_at(bytes + at + static_cast<size_t>(__builtin_ctz(candidates)), key)) return true;
      }
      if ((nuls & wanted) != 0) return false;
      done = at + 16;
    }
    return false;
  }
#endif
  for (size_t i = 0; i < places; ++i) {
    if (bytes[i] == 0) return false;
    if (bytes[i] == first && bytes[i + k - 1] == last && key_at(bytes + i, key)) return true;
  }
  return false;
}

// The eight bytes from p on, the first in the low byte.
uint64_t eight_bytes(const void* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  return x;
}

// Whether the field's bytes begin with the key, which they hold at least as
// many of. Most names differ from the key in their first eight bytes, which
// are compared as a word; a call of memcmp for each name costs more.
bool begins_with(const unsigned char* bytes, const std::string& key) {
  const size_t k = key.size();
  if (k >= 8) {
    return eight_bytes(bytes) == eight_bytes(key.data()) &&
           memcmp(bytes + 8, key.data() + 8, k - 8) == 0;
  }
  return k == 0 ||
         (bytes[0] == static_cast<unsigned char>(key[0]) && memcmp(bytes, key.data(), k) == 0);
}

// The comparison of a field's text with a key that has no trailing blanks
// (and, coming from a command line, no NUL byte), made on the field's bytes.
// Inlined into each search with its kind known, the walk makes no call and
// no choice of kind for each record.
inline __attribute__((always_inline)) bool text_matches(const unsigned char* bytes, size_t length,
                                                        const std::string& key, int16_t kind) {
  const size_t k = key.size();
  switch (kind) {
    case kMatchExact:
      if (k == 0) return dbf_text_length(bytes, length) == 0;
      return k <= length && begins_with(bytes, key) && dbf_text_length(bytes, length) == k;
    case kMatchPrefix:
      // The key's last byte is no blank, so matching bytes lie inside the text.
      return k <= length && begins_with(bytes, key);
    case kMatchSubstring:
      return contains(bytes, length, key);
    default:
      return false;
  }
}

// Where the digits of a few positive keys can stand in a numeric field of
// 4 to 8 bytes. A field that holds key K in any form the number reader
// takes (blanks, a sign, leading zeros, text after the digits) holds K's
// digits at one of these places, so only a field that passes may_hold()
// needs to be read as a number. References name one symbol, or a few.
class KeyPlaces {
 public:
  KeyPlaces(const std::vector<int32_t>& keys, size_t length) {
    if (length < 4 || length > 8 || keys.size() > 4) return;
    for (const int32_t key : keys) {
      if (key <= 0) return;
      const std::string digits = std::to_string(key);
      if (digits.size() > length) continue;  // no such field holds it
      uint64_t word = 0;
      for (size_t i = 0; i < digits.size(); ++i) {
        word |= uint64_t{static_cast<unsigned char>(digits[i])} << (8 * i);
      }
      const uint64_t mask =
          digits.size() == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * digits.size())) - 1;
      for (size_t at = 0; at + digits.size() <= length; ++at) {
        places_.push_back({static_cast<unsigned>(8 * at), mask, word});
      }
    }
    usable_ = places_.size() <= 8;
  }
  bool usable() const { return usable_; }
  struct Place {
    unsigned shift;
    uint64_t mask, word;
    // `bytes`: the field's first eight bytes, the first in the low byte.
    bool holds(uint64_t bytes) const { return ((bytes >> shift) & mask) == word; }
  };
  // The one place of a key that has as many digits as the field has bytes
  // (the usual case), else none.
  const Place* only() const { return places_.size() == 1 ? &places_[0] : nullptr; }
  bool may_hold(uint64_t bytes) const {
    bool seen = false;
    for (const Place& p : places_) seen |= p.holds(bytes);
    return seen;
  }

 private:
  std::vector<Place> places_;
  bool usable_ = false;
};

enum class Verdict { no, yes, give_up };

// The records of a walk seen in the table's window: reading one makes it
// the table's current record.
class WindowRecords {
 public:
  explicit WindowRecords(DbfTable& table) : table_(table) {}
  uint32_t last() const { return table_.record_count(); }
  // Record n's bytes, and how many records from it on lie after it in a row.
  const unsigned char* read(uint32_t n, size_t& held) {
    const unsigned char* record = dbf_read(table_, n);
    const size_t length = table_.record_length();
    if (record != nullptr) {
      held = length == 0 ? 1 : (table_.window + table_.window_bytes - record) / length;
    }
    return record;
  }
  void current(uint32_t n) { table_.current_record = n; }

 private:
  DbfTable& table_;
};

constexpr size_t kPage = 4096;

// The records of a range, read with reads of its own into a buffer of its
// own, so that several threads may walk parts of one table at once; the
// table is not touched. As the window does, a read starts on a page of the
// file into a page of memory, the copy the kernel makes fastest.
class OwnRecords {
 public:
  OwnRecords(const DbfTable& table, uint32_t last)
      : table_(table), last_(std::min(last, table.record_count())) {}
  uint32_t last() const { return last_; }
  const unsigned char* read(uint32_t n, size_t& held) {
    const size_t length = table_.record_length();
    const uint64_t p = table_.header_length() + uint64_t{n - 1} * length;
    const uint64_t start = p / kPage * kPage;
    const uint64_t end = table_.header_length() + uint64_t{last_} * length;  // of the range
    const size_t size = static_cast<size_t>(
        std::max<uint64_t>(std::min<uint64_t>(end - start, kBytes), p - start + length));
    if (buffer_ == nullptr || capacity_ < size + kRecordSlack + kPage) {
      // On the stack where the records fit: a thread's first allocation
      // makes a heap of its own. Not zero filled: the read fills it.
      unsigned char* storage = local_;
      capacity_ = sizeof local_;
      if (capacity_ < size + kRecordSlack + kPage) {
        capacity_ = size + kRecordSlack + kPage;
        storage_.reset(new unsigned char[capacity_]);
        storage = storage_.get();
      }
      const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
      buffer_ = storage + (kPage - at % kPage) % kPage;
    }
    const ssize_t got = dbf_read_bytes(table_, buffer_, size, start);
    if (got < 0 || static_cast<uint64_t>(got) < p - start + length) return nullptr;
    std::memset(buffer_ + static_cast<size_t>(got), 0, kRecordSlack);
    const size_t from = static_cast<size_t>(p - start);
    held = length == 0 ? 1 : (static_cast<size_t>(got) - from) / length;
    return buffer_ + from;
  }
  void current(uint32_t n) { current_ = n; }
  uint32_t current_record() const { return current_; }

 private:
  const DbfTable& table_;
  uint32_t last_;
  uint32_t current_ = 0;
  // A read's size: a range is read by a thread of its own, whose fresh
  // memory costs a fault a page; smaller reads cost more calls.
  static constexpr size_t kBytes = 32 * 1024;
  unsigned char local_[kBytes + kRecordSlack + kPage];
  std::unique_ptr<unsigned char[]> storage_;
  unsigned char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

// The walk every search makes: records from `start` on, while they can be
// read; `test` judges each, and `visit` is called for each match. True when
// a visit ended the walk.
template <typename Records, typename Test, typename Visit>
bool walk(Records& records, size_t length, uint32_t start, Test test, Visit visit) {
  const uint32_t count = records.last();
  for (uint32_t n = start; n != 0 && n <= count;) {
    size_t held = 0;
    const unsigned char* record = records.read(n, held);
    if (record == nullptr) return false;
    // The records after it that were read with it are read where they lie;
    // a visit reads no record of this table, so they stay.
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(count, n - 1 + held));
    // The record in hand is made current where the walk ends or visits;
    // a store for every record would be all the loop does besides its test.
    for (; n <= last; ++n, record += length) {
      switch (test(record)) {
        case Verdict::no: break;
        case Verdict::give_up: records.current(n); return false;
        case Verdict::yes:
          records.current(n);
          if (!visit(record)) return true;
          break;
      }
    }
    records.current(last);
  }
  return false;
}

template <typename Test, typename Visit>
bool walk(DbfTable& table, uint32_t start, Test test, Visit visit) {
  WindowRecords records(table);
  return walk(records, table.record_length(), start, test, visit);
}

// The searches for a character key from `start`, over `records` of `table`.
template <typename Records, typename Visit>
bool find_text(Records& records, const DbfTable& table, std::string field, std::string& key,
               int16_t kind, uint32_t start, Visit visit) {
  const size_t record_length = table.record_length();
  auto give_up = [](auto) { return Verdict::give_up; };
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr) return false;
  if (d->type() == 'N') return false;  // a numeric field takes a numeric key
  if (d->type() != 'C') return walk(records, record_length, start, give_up, visit);
  rtrim(key);
  const size_t offset = d->offset;
  const size_t length = d->length();
  if (offset + length > record_length) {  // the field lies outside the record
    return walk(records, record_length, start, give_up, visit);
  }
  auto walk_as = [&](const int16_t as) {
    return walk(
        records, record_length, start,
        [&](const unsigned char* record) {
          return text_matches(record + offset, length, key, as) ? Verdict::yes : Verdict::no;
        },
        visit);
  };
  switch (kind) {
    case kMatchExact: return walk_as(kMatchExact);
    case kMatchPrefix: return walk_as(kMatchPrefix);
    case kMatchSubstring: return walk_as(kMatchSubstring);
    default: return walk_as(kind);
  }
}

template <typename Visit>
bool find_text(DbfTable& table, std::string field, std::string& key, int16_t kind,
               uint32_t start, Visit visit) {
  WindowRecords records(table);
  return find_text(records, table, std::move(field), key, kind, start, visit);
}

// The searches for numeric keys from `start`: `wanted` judges the value.
template <typename Wanted, typename Visit>
bool find_number(DbfTable& table, std::string field, uint32_t start, Wanted wanted,
                 Visit visit) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr) return false;
  if (d->type() == 'C') return false;  // a character field takes a text key
  if (d->type() != 'N') return walk(table, start, [](auto) { return Verdict::give_up; }, visit);
  const DbfField f(table, field);
  return walk(
      table, start,
      [&](const unsigned char* record) {
        int32_t value = 0;
        if (!f.number(record, value)) return Verdict::give_up;
        return wanted(value) ? Verdict::yes : Verdict::no;
      },
      visit);
}

bool stop_at_first(const unsigned char*) { return false; }

}  // namespace

bool dbf_find_first(DbfTable& table, std::string field, std::string& key, int16_t kind) {
  return find_text(table, std::move(field), key, kind, 1, stop_at_first);
}

bool dbf_find_next(DbfTable& table, std::string field, std::string& key, int16_t kind) {
  return find_text(table, std::move(field), key, kind, table.current_record + 1, stop_at_first);
}

bool dbf_find_first(DbfTable& table, std::string field, int32_t key) {
  return find_number(
      table, std::move(field), 1, [key](int32_t v) { return v == key; }, stop_at_first);
}

bool dbf_find_next(DbfTable& table, std::string field, int32_t key) {
  return find_number(
      table, std::move(field), table.current_record + 1, [key](int32_t v) { return v == key; },
      stop_at_first);
}

void dbf_find_each(DbfTable& table, std::string field, std::string& key, int16_t kind,
                   const DbfVisit& visit) {
  find_text(table, std::move(field), key, kind, 1, visit);
}

void dbf_find_each_in(const DbfTable& table, uint32_t first, uint32_t last, std::string field,
                      std::string& key, int16_t kind, const DbfRangeVisit& visit) {
  if (first == 0 || first > last) return;
  OwnRecords records(table, last);
  find_text(records, table, std::move(field), key, kind, first, [&](const unsigned char* record) {
    return visit(record, records.current_record());
  });
}

namespace {

// dbf_find_each_of over `records` of `table` from `start`. False when a
// record could not be read or ended the walk as no number.
template <typename Records, typename Visit>
bool find_each_of(Records& records, const DbfTable& table, uint32_t start, std::string field,
                  const std::vector<int32_t>& keys, Visit visit) {
  int32_t matched = 0;
  auto visit_matched = [&](const unsigned char* record) {
    visit(record, matched);
    return true;
  };
  bool stopped = false;  // by a record that is no number
  const size_t record_length = table.record_length();
  auto walk_judged = [&](auto test) {
    walk(
        records, record_length, start,
        [&](const unsigned char* record) {
          const Verdict v = test(record);
          if (v == Verdict::give_up) stopped = true;
          return v;
        },
        visit_matched);
  };
  auto wanted = [&](int32_t v) {
    matched = v;
    // Most records hold a key outside the range of those asked for.
    return v >= keys.front() && v <= keys.back() &&
           std::binary_search(keys.begin(), keys.end(), v);
  };
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  const size_t length = d != nullptr ? d->length() : 0;
  const bool in_record = d != nullptr && d->type() == 'N' &&
                         uint64_t{d->offset} + length <= table.record_length();
  const uint32_t offset = in_record ? d->offset : 0;
  if (const KeyPlaces places(keys, length); in_record && places.usable()) {
    const DbfField f(table, field);
    auto walk_with = [&](auto may_hold) {
      walk_judged([&](const unsigned char* record) {
        if (!may_hold(eight_bytes(record + offset))) return Verdict::no;
        int32_t value = 0;
        f.number(record, value);
        return wanted(value) ? Verdict::yes : Verdict::no;
      });
    };
    if (const KeyPlaces::Place* only = places.only()) {
      walk_with([place = *only](uint64_t bytes) { return place.holds(bytes); });
    } else {
      walk_with([&places](uint64_t bytes) { return places.may_hold(bytes); });
    }
    return !stopped;
  }
  // For many keys: a field of up to 8 bytes (not 3, which reads as nothing)
  // is not read as a number where it holds one as the tables are written
  // (blanks, then digits): its digits, blanks read as '0', are compared with
  // the keys' own, which order as the numbers do when read most significant
  // first.
  if (in_record && length >= 1 && length <= 8 && length != 3) {
    uint64_t limit = 1;
    for (size_t i = 0; i < length; ++i) limit *= 10;
    std::vector<uint64_t> words;  // ascending, as the keys
    std::vector<int32_t> word_keys;
    for (const int32_t key : keys) {
      if (key < 0 || static_cast<uint64_t>(key) >= limit) continue;  // no such field holds it
      uint64_t word = 0;
      auto v = static_cast<uint64_t>(key);
      for (size_t i = 0; i < length; ++i, v /= 10) word |= (0x30 + v % 10) << (8 * i);
      words.push_back(word);  // the last digit first: the order of a big-endian read
      word_keys.push_back(key);
    }
    const uint64_t in_field = dbf_field_mask(length);
    const unsigned shift = static_cast<unsigned>(8 * (8 - length));
    const DbfField f(table, field);
    walk_judged([&](const unsigned char* record) {
          uint64_t digits = 0;
          if (dbf_plain_digits(record + offset, in_field, digits)) {
            const uint64_t ordered = __builtin_bswap64(digits) >> shift;
            if (words.empty() || ordered < words.front() || ordered > words.back()) {
              return Verdict::no;
            }
            const auto at = std::lower_bound(words.begin(), words.end(), ordered);
            if (at == words.end() || *at != ordered) return Verdict::no;
            matched = word_keys[static_cast<size_t>(at - words.begin())];
            return Verdict::yes;
          }
          int32_t value = 0;
          f.number(record, value);
          return wanted(value) ? Verdict::yes : Verdict::no;
        });
    return !stopped;
  }
  if (d == nullptr || d->type() == 'C') return true;  // finds nothing, reads nothing
  if (d->type() != 'N') {
    walk_judged([](auto) { return Verdict::give_up; });
    return !stopped;
  }
  const DbfField f(table, field);
  walk_judged([&](const unsigned char* record) {
    int32_t value = 0;
    if (!f.number(record, value)) return Verdict::give_up;
    return wanted(value) ? Verdict::yes : Verdict::no;
  });
  return !stopped;
}

}  // namespace

void dbf_find_each_of(DbfTable& table, std::string field, const std::vector<int32_t>& keys,
                      const std::function<void(const unsigned char*, int32_t)>& visit) {
  if (keys.empty()) return;
  WindowRecords records(table);
  find_each_of(records, table, 1, std::move(field), keys, visit);
}

bool dbf_find_each_of_in(const DbfTable& table, uint32_t first, uint32_t last,
                         std::string field, const std::vector<int32_t>& keys,
                         const std::function<void(const unsigned char*, int32_t)>& visit) {
  if (keys.empty() || first == 0 || first > last) return true;
  OwnRecords records(table, last);
  const bool judged = find_each_of(records, table, first, std::move(field), keys, visit);
  // Every record read: the walk's last current record is the range's last.
  return judged && records.current_record() == std::min(last, table.record_count());
}
