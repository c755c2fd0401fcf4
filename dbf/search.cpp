#include "dbf/search.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/text.h"

namespace {

// The per-record tests of the walks over whole tables run millions of times:
// they are made part of the walk's loop.
#define ZOV_HOT __attribute__((always_inline))

// The comparison on the field's text as dbf_get delivers it.
bool text_matches(const char* field, const std::string& key, int16_t kind) {
  switch (kind) {
    case kMatchExact:
      return key == field;
    case kMatchPrefix:
      return strncmp(field, key.c_str(), key.size()) == 0;
    case kMatchSubstring:
      return strstr(field, key.c_str()) != nullptr;
    default:
      return false;
  }
}

// Whether the text of a field's bytes contains the key. The text ends at the
// first NUL byte; its trailing blanks need no removing, as the key ends in
// none. Names are short: a scan for the key's first byte beats memmem.
bool contains(const unsigned char* bytes, size_t length, const std::string& key) {
  const size_t k = key.size();
  if (k == 0) return true;
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + length;
  while (static_cast<size_t>(end - p) >= k) {
    p = static_cast<const unsigned char*>(memchr(p, key[0], static_cast<size_t>(end - p) - k + 1));
    if (p == nullptr) return false;
    // Most candidates differ in their second byte; memcmp only for the rest.
    if (k == 1 || (p[1] == static_cast<unsigned char>(key[1]) &&
                   memcmp(p + 2, key.data() + 2, k - 2) == 0)) {
      // The key holds no NUL byte, so only one before it can end the text.
      return memchr(bytes, 0, static_cast<size_t>(p - bytes)) == nullptr;
    }
    ++p;
  }
  return false;
}

// The same on the field's bytes, for a key without NUL bytes and without
// trailing blanks: most records differ in their first bytes, and are passed
// over without making a text of them.
bool bytes_match(const unsigned char* bytes, size_t length, const std::string& key,
                 int16_t kind) {
  const size_t k = key.size();
  switch (kind) {
    case kMatchExact:
      if (k == 0) return dbf_text_length(bytes, length) == 0;
      return k <= length && bytes[0] == static_cast<unsigned char>(key[0]) &&
             memcmp(bytes, key.data(), k) == 0 && dbf_text_length(bytes, length) == k;
    case kMatchPrefix:
      // The key's last byte is no blank, so matching bytes lie inside the text.
      return k == 0 || (k <= length && bytes[0] == static_cast<unsigned char>(key[0]) &&
                        memcmp(bytes, key.data(), k) == 0);
    case kMatchSubstring:
      return contains(bytes, length, key);
    default:
      return false;
  }
}

// The walk shared by all four searches: records from `start` on until one
// matches, a read fails or the table ends.
template <typename Matches>
bool walk(DbfTable& table, uint32_t start, Matches matches) {
  for (uint32_t n = start; n != 0 && n <= table.record_count(); ++n) {
    if (!dbf_read(table, n)) return false;
    int verdict = matches();  // 1 match, 0 no match, -1 give up
    if (verdict != 0) return verdict > 0;
  }
  return false;
}

bool find_text(DbfTable& table, std::string field, std::string& key, int16_t kind,
               uint32_t start) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr) return false;
  if (d->type() == 'C') {
    rtrim(key);
    if (key.find('\0') != std::string::npos) {
      return walk(table, start, [&] {
        if (!dbf_get_field(table, *d, table.value_buffer.data(), table.value_size)) return -1;
        return text_matches(table.value_buffer.data(), key, kind) ? 1 : 0;
      });
    }
    return walk(table, start, [&] {
      const unsigned char* bytes = dbf_field_bytes(table, *d);
      if (bytes == nullptr) return -1;
      return bytes_match(bytes, d->length(), key, kind) ? 1 : 0;
    });
  }
  if (d->type() == 'N') return false;  // a numeric field takes a numeric key
  return walk(table, start, [] { return -1; });
}

bool find_number(DbfTable& table, std::string field, int32_t key, uint32_t start) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr) return false;
  if (d->type() == 'C') return false;  // a character field takes a text key
  if (d->type() != 'N') return walk(table, start, [] { return -1; });
  // Set once before the walk: a field of 1 or 2 bytes stores only its low
  // bytes, and the upper ones stay 0.
  int32_t value = 0;
  return walk(table, start, [&] {
    if (!dbf_get_field(table, *d, &value, 4)) return -1;
    return value == key ? 1 : 0;
  });
}

// Eight digits in field order as a number in the order of the numbers they
// spell: the first digit becomes the most significant byte.
inline ZOV_HOT uint64_t digits_order(uint64_t digits) { return __builtin_bswap64(digits); }

// digits_order of the eight digits of 0 <= value <= 99,999,999.
uint64_t order_of_value(uint32_t value) {
  unsigned char text[8];
  for (int i = 7; i >= 0; --i, value /= 10) text[i] = static_cast<unsigned char>('0' + value % 10);
  uint64_t digits;
  memcpy(&digits, text, 8);
  return digits_order(digits);
}

// Where a walk through whole records in chunks ended.
struct ChunksEnd {
  bool stopped = false;     // `record` answered false
  uint32_t last = 0;        // the last whole record read, 0 when none was
  const unsigned char* last_bytes = nullptr;  // its bytes, in the chunk
  uint64_t position = 0;    // after the last whole record read
  size_t short_bytes = 0;   // a read came short: what it got, at the chunk's start
  bool short_read = false;
};

// Records after `n` up to `last`, the first of them at `position`, read in
// chunks of 64 KiB and one record more past the stream, as the dbf_read calls
// of `walk` would read them. `record(bytes, number)` sees each whole record
// (8 bytes can be read at any of its fields) and answers whether the walk
// goes on. A read that gets less than a record ends the walk.
template <typename Record>
ChunksEnd walk_chunks(const DbfTable& table, std::vector<unsigned char>& chunk, uint32_t n,
                      uint32_t last, uint64_t position, Record record) {
  constexpr size_t kChunk = 64 * 1024;
  const size_t length = table.record_length();
  // Room for one record more than the chunk, and for reading 8 bytes at a
  // field of the last record.
  if (chunk.size() < kChunk + length + 8) chunk.resize(kChunk + length + 8);
  ChunksEnd end;
  end.position = position;
  while (n < last) {
    const ssize_t got = dbf_read_bytes(table, end.position, chunk.data(), kChunk + length);
    const size_t bytes = got < 0 ? 0 : static_cast<size_t>(got);
    const size_t whole = std::min<size_t>(bytes / length, last - n);
    if (whole == 0) {
      end.short_read = true;
      end.short_bytes = bytes;
      return end;
    }
    const unsigned char* bytes_of = chunk.data();
    for (size_t i = 0; i < whole; ++i, bytes_of += length) {
      const uint32_t number = n + 1 + static_cast<uint32_t>(i);
      if (!record(bytes_of, number)) {
        end.stopped = true;
        end.last = number;
        end.last_bytes = bytes_of;
        end.position += (i + 1) * length;
        return end;
      }
    }
    n += static_cast<uint32_t>(whole);
    end.last = n;
    end.last_bytes = bytes_of - length;
    end.position += whole * length;
  }
  return end;
}

// The first record of the chunked walks, read on the stream and tested as
// `walk` does. Where the file then stands, or -1 when the walk is already
// over: the record could not be read, the test gave up, `found` stopped the
// walk, or the stream could not tell where it stands (the walk then went on
// record by record to its end).
template <typename Test, typename Found>
int64_t begin_walk(DbfTable& table, uint32_t start, Test test, Found found) {
  const uint32_t count = table.record_count();
  if (start == 0 || start > count || !dbf_read(table, start)) return -1;
  int verdict = test(table.record_buffer.data(), false);
  if (verdict < 0 || (verdict > 0 && !found())) return -1;
  const int64_t here = dbf_position(table);
  if (here < 0) {
    for (uint32_t n = start + 1; n <= count && dbf_read(table, n); ++n) {
      verdict = test(table.record_buffer.data(), false);
      if (verdict < 0 || (verdict > 0 && !found())) return -1;
    }
  }
  return here;
}

// The walk of a search over the rest of the table, for searches that go on
// for many records: what the dbf_read calls of `walk` would read, in chunks,
// without copying each record into the record buffer. `test` sees each
// record's bytes (and whether 8 bytes can be read at any of its fields) and
// answers as in `walk`, except that a match does not end the walk: the record
// is made current and `found` is called, which answers whether the walk goes
// on. At the end the table is as `walk`'s reads would have left it: the last
// record read current and in the record buffer, the file standing right after
// it (or after what a short read got).
template <typename Test, typename Found>
void walk_in_chunks(DbfTable& table, uint32_t start, Test test, Found found) {
  const int64_t here = begin_walk(table, start, test, found);
  if (here < 0) return;
  const size_t length = table.record_length();
  auto settle = [&](const unsigned char* record, uint32_t number) {
    memcpy(table.record_buffer.data(), record, length);
    table.current_record = number;
  };
  const ChunksEnd end = walk_chunks(
      table, table.scan_buffer, start, table.record_count(), static_cast<uint64_t>(here),
      [&](const unsigned char* record, uint32_t number) ZOV_HOT {
        const int verdict = test(record, true);
        if (verdict == 0) return true;
        settle(record, number);
        return verdict > 0 && found();
      });
  if (end.last != 0) settle(end.last_bytes, end.last);
  uint64_t position = end.position;
  if (end.short_read) {
    // A short read, as on the stream: its bytes are in the record buffer
    // and the file stands after them.
    memcpy(table.record_buffer.data(), table.scan_buffer.data(), end.short_bytes);
    position += end.short_bytes;
  }
  dbf_place_stream(table, position);
}

// Tables this large are read by several threads at once, each its own part;
// only the records that match are kept, and visited in table order after.
constexpr uint64_t kParallelBytes = 4u << 20;
constexpr uint64_t kLeastPartBytes = 1u << 20;

// Where one part of a parallel walk ended: the last whole record it read,
// and whether a read came short (the file ends inside the part, or could not
// be read), with what it got.
struct PartEnd {
  uint32_t last = 0;  // 0 when no whole record was read
  std::vector<unsigned char> last_record;
  uint64_t after_whole = 0;  // the offset after the whole records read
  bool short_read = false;
  std::vector<unsigned char> partial;
};

// Records first..last_record, the first at `offset`; found(record, number,
// key) for each match.
template <typename Matches, typename Found>
void walk_part(const DbfTable& table, uint32_t first, uint32_t last_record, uint64_t offset,
               Matches matches, Found found, PartEnd& part) {
  const size_t length = table.record_length();
  std::vector<unsigned char> chunk;
  const ChunksEnd end = walk_chunks(
      table, chunk, first - 1, last_record, offset,
      [&](const unsigned char* record, uint32_t number) ZOV_HOT {
        int32_t key = 0;
        if (matches(record, true, key)) found(record, number, key);
        return true;
      });
  part.last = end.last;
  if (end.last != 0) part.last_record.assign(end.last_bytes, end.last_bytes + length);
  part.after_whole = end.position;
  part.short_read = end.short_read;
  if (end.short_read) {
    part.partial.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(end.short_bytes));
  }
}

// Records 2 to the end, the first at `here`, in parts of about the same size
// read at once, each on a thread of its own where one can be had (the last on
// this one); found(part, record, number, key) for each match, on the part's
// thread. The ends of the parts, in table order.
template <typename Matches, typename Found>
std::vector<PartEnd> walk_parts(const DbfTable& table, uint64_t here, Matches matches,
                                Found found) {
  const uint32_t count = table.record_count();
  const size_t length = table.record_length();
  const uint32_t rest = count - 1;
  const uint64_t rest_bytes = uint64_t{rest} * length;
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const unsigned parts = static_cast<unsigned>(std::max<uint64_t>(
      1, std::min<uint64_t>({kDbfMostParts, processors, rest_bytes / kLeastPartBytes})));
  std::vector<PartEnd> ends(parts);
  std::vector<std::thread> threads;
  std::exception_ptr failure;
  std::mutex failure_mutex;
  for (unsigned k = 0; k < parts; ++k) {
    const uint32_t first = 2 + static_cast<uint32_t>(uint64_t{rest} * k / parts);
    const uint32_t last = 1 + static_cast<uint32_t>(uint64_t{rest} * (k + 1) / parts);
    const uint64_t offset = here + uint64_t{first - 2} * length;
    auto run = [&, k, first, last, offset] {
      try {
        walk_part(
            table, first, last, offset, matches,
            [&](const unsigned char* record, uint32_t number, int32_t key) ZOV_HOT {
              found(k, record, number, key);
            },
            ends[k]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    };
    if (k + 1 == parts) {
      run();  // the last part on this thread
      continue;
    }
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      run();  // no thread to be had: this thread reads the part itself
    }
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return ends;
}

// The number of parts whose matches a single walk would have met: up to and
// including the first that came short.
unsigned parts_reached(const std::vector<PartEnd>& ends) {
  for (size_t k = 0; k < ends.size(); ++k) {
    if (ends[k].short_read) return static_cast<unsigned>(k + 1);
  }
  return static_cast<unsigned>(ends.size());
}

// Leaves the table as one walk from record 1 would have: the last record read
// current and in the record buffer, the file standing after it (or after what
// a short read got). `first_record` is record 1, at `here`.
void finish_parts(DbfTable& table, uint64_t here, const std::vector<unsigned char>& first_record,
                  std::vector<PartEnd>& ends) {
  const size_t length = table.record_length();
  uint64_t position = here;
  const std::vector<unsigned char>* last_record = &first_record;
  uint32_t last = 1;
  const std::vector<unsigned char>* partial = nullptr;
  for (unsigned k = 0; k < parts_reached(ends); ++k) {
    const PartEnd& part = ends[k];
    if (part.last != 0) {
      last = part.last;
      last_record = &part.last_record;
      position = part.after_whole;
    }
    if (part.short_read) partial = &part.partial;
  }
  memcpy(table.record_buffer.data(), last_record->data(), length);
  table.current_record = last;
  if (partial != nullptr) {
    // A short read, as on the stream: its bytes are in the record buffer
    // and the file stands after them.
    if (!partial->empty()) memcpy(table.record_buffer.data(), partial->data(), partial->size());
    position += partial->size();
  }
  dbf_place_stream(table, position);
}

// walk_in_chunks from record 1 for a test that only matches or not and a
// visit that never stops the walk, with the rest of the table read in parts
// at once: first(key) for record 1 if it matches (it is current), then
// found(part, record, number, key) for each match of the rest on its part's
// thread, then reached(parts) with the number of parts whose matches one walk
// would have met. The table is left as walk_in_chunks leaves it.
template <typename Matches, typename First, typename Found, typename Reached>
void walk_in_parallel(DbfTable& table, Matches matches, First first, Found found,
                      Reached reached) {
  const size_t length = table.record_length();
  int32_t key = 0;
  const int64_t here = begin_walk(
      table, 1, [&](const unsigned char* record, bool) { return matches(record, false, key) ? 1 : 0; },
      [&] {
        first(key);
        return true;
      });
  if (here < 0) return;
  const std::vector<unsigned char> first_record(
      table.record_buffer.begin(), table.record_buffer.begin() + static_cast<std::ptrdiff_t>(length));
  std::vector<PartEnd> ends = walk_parts(table, static_cast<uint64_t>(here), matches, found);
  reached(parts_reached(ends));
  finish_parts(table, static_cast<uint64_t>(here), first_record, ends);
}

// How the matches of dbf_find_each_of are visited: the record current in
// the table, one after another. The parts of a parallel walk keep their
// matches to be visited in table order after it.
struct VisitCurrent {
  const std::function<void(int32_t)>& visit;

  struct PartMatches {
    std::vector<uint32_t> numbers;
    std::vector<int32_t> keys;
    std::vector<unsigned char> records;
  };

  void current(DbfTable&, int32_t key) { visit(key); }
  template <typename Matches>
  void in_parts(DbfTable& table, Matches matches) {
    const size_t length = table.record_length();
    std::vector<PartMatches> found(kDbfMostParts);
    walk_in_parallel(
        table, matches, visit,
        [&](unsigned k, const unsigned char* record, uint32_t number, int32_t key) {
          PartMatches& part = found[k];
          part.numbers.push_back(number);
          part.keys.push_back(key);
          part.records.insert(part.records.end(), record, record + length);
        },
        [&](unsigned reached) {
          for (unsigned k = 0; k < reached; ++k) {
            const PartMatches& part = found[k];
            for (size_t i = 0; i < part.numbers.size(); ++i) {
              memcpy(table.record_buffer.data(), &part.records[i * length], length);
              table.current_record = part.numbers[i];
              visit(part.keys[i]);
            }
          }
        });
  }
};

// How dbf_find_each_of_in_parts visits them: each part's on its thread.
struct VisitInParts {
  const std::function<void(unsigned, const unsigned char*, int32_t)>& visit;
  unsigned reached = 1;

  void current(DbfTable& table, int32_t key) { visit(0, table.record_buffer.data(), key); }
  template <typename Matches>
  void in_parts(DbfTable& table, Matches matches) {
    walk_in_parallel(
        table, matches, [&](int32_t key) { current(table, key); },
        [&](unsigned k, const unsigned char* record, uint32_t, int32_t key) {
          visit(k, record, key);
        },
        [&](unsigned parts) { reached = parts; });
  }
};

// The walk of dbf_find_each_of. `number` reads a record's key into `value`,
// or answers false when it can tell that the record holds none of the keys.
template <typename Visits, typename Number>
void find_each_of(DbfTable& table, const std::vector<int32_t>& keys, Visits& visits,
                  Number number) {
  const int32_t low = keys.front();
  const uint32_t span = static_cast<uint32_t>(keys.back()) - static_cast<uint32_t>(low);
  // Keys close together are looked up in a bit set.
  constexpr uint32_t kMostBits = 1u << 20;
  std::vector<uint64_t> bits;
  if (span < kMostBits) {
    bits.resize(span / 64 + 1);
    for (int32_t k : keys) {
      const uint32_t i = static_cast<uint32_t>(k) - static_cast<uint32_t>(low);
      bits[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  // Whether the record holds one of the keys, which it leaves in `value`.
  // Reads only what it is given: the parts of a parallel walk share it.
  auto matches = [&](const unsigned char* record, bool padded, int32_t& value) ZOV_HOT {
    if (!number(record, padded, value)) return false;
    // One comparison for the range: most values lie outside it.
    const uint32_t i = static_cast<uint32_t>(value) - static_cast<uint32_t>(low);
    if (i > span) return false;
    if (!bits.empty()) return ((bits[i / 64] >> (i % 64)) & 1) != 0;
    return std::binary_search(keys.begin(), keys.end(), value);
  };
  if (uint64_t{table.record_count()} * table.record_length() >= kParallelBytes) {
    visits.in_parts(table, matches);
    return;
  }
  int32_t value = 0;
  walk_in_chunks(
      table, 1,
      [&](const unsigned char* record, bool padded) ZOV_HOT {
        return matches(record, padded, value) ? 1 : 0;
      },
      [&] {
        visits.current(table, value);
        return true;
      });
}

// dbf_find_each_of and dbf_find_each_of_in_parts, but for how they visit.
template <typename Visits>
void each_of(DbfTable& table, std::string field, const std::vector<int32_t>& keys,
             Visits& visits) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr || d->type() == 'C') return;
  // What dbf_get delivers as an integer of width 4 into a value set to 0
  // once: a field of 1 or 2 bytes gives only the low bytes of its number.
  // A field it cannot deliver, or one of another type, ends every search at
  // its first record.
  const size_t length = d->length();
  if (d->type() != 'N' || static_cast<uint64_t>(d->offset) + length > table.record_length() ||
      length == 0 || length == 3) {
    if (!keys.empty()) dbf_read(table, 1);
    return;
  }
  if (keys.empty()) return;
  const uint32_t mask = length == 1 ? 0xFFu : length == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  const uint32_t offset = d->offset;
  // A field written as dbf writes numbers is outside the keys' range when
  // its digits are: the range is compared on the digits, without making a
  // number of them, when its ends can be spelt in eight digits.
  const bool ranged = keys.front() >= 0 && keys.back() <= 99999999;
  const uint64_t low_order = ranged ? order_of_value(static_cast<uint32_t>(keys.front())) : 0;
  const uint64_t high_order = ranged ? order_of_value(static_cast<uint32_t>(keys.back())) : 0;
  // The common lengths get a reader made for them, as a closure so that it
  // is inlined into the walk.
  auto with = [&](auto plain) {
    find_each_of(
        table, keys, visits, [&](const unsigned char* record, bool padded, int32_t& value) ZOV_HOT {
          uint64_t digits;
          if (padded && plain(record + offset, digits)) {
            if (ranged) {
              const uint64_t order = digits_order(digits);
              if (order < low_order || order > high_order) return false;
            }
            value = static_cast<int32_t>(static_cast<uint32_t>(dbf_digits_value(digits)) & mask);
            return true;
          }
          value = static_cast<int32_t>(
              static_cast<uint32_t>(dbf_number(record + offset, length)) & mask);
          return true;
        });
  };
  switch (length) {
    case 1: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 1, d); });
    case 2: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 2, d); });
    case 4: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 4, d); });
    case 5: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 5, d); });
    case 6: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 6, d); });
    case 7: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 7, d); });
    case 8: return with([](const unsigned char* b, uint64_t& d) ZOV_HOT { return dbf_plain_digits(b, 8, d); });
    default:
      return with([](const unsigned char*, uint64_t&) { return false; });
  }
}

}  // namespace

bool dbf_find_first(DbfTable& table, std::string field, std::string& key, int16_t kind) {
  return find_text(table, std::move(field), key, kind, 1);
}

bool dbf_find_next(DbfTable& table, std::string field, std::string& key, int16_t kind) {
  return find_text(table, std::move(field), key, kind, table.current_record + 1);
}

void dbf_find_each(DbfTable& table, std::string field, std::string& key, int16_t kind,
                   const std::function<bool()>& visit) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr || d->type() == 'N') return;
  const bool inside = static_cast<uint64_t>(d->offset) + d->length() <= table.record_length();
  if (d->type() != 'C' || !inside) {
    walk(table, 1, [] { return -1; });  // the first search gives up at record 1
    return;
  }
  rtrim(key);
  if (key.find('\0') != std::string::npos) {
    // Rare enough to go the plain way, search after search.
    for (bool found = find_text(table, field, key, kind, 1); found && visit();
         found = find_text(table, field, key, kind, table.current_record + 1)) {
    }
    return;
  }
  const uint32_t offset = d->offset;
  const size_t length = d->length();
  walk_in_chunks(
      table, 1,
      [&](const unsigned char* record, bool) ZOV_HOT {
        return bytes_match(record + offset, length, key, kind) ? 1 : 0;
      },
      visit);
}

bool DbfTextTest::matches(const unsigned char* record) const {
  return bytes_match(record + offset, length, key, kind);
}

bool dbf_text_test(const DbfTable& table, std::string field, std::string key, int16_t kind,
                   DbfTextTest& test) {
  rtrim(field);
  const FieldDescriptor* d = dbf_field(table, field);
  if (d == nullptr || d->type() != 'C' ||
      static_cast<uint64_t>(d->offset) + d->length() > table.record_length()) {
    return false;
  }
  rtrim(key);
  if (key.find('\0') != std::string::npos) return false;
  test.offset = d->offset;
  test.length = d->length();
  test.key = std::move(key);
  test.kind = kind;
  return true;
}

bool dbf_find_first(DbfTable& table, std::string field, int32_t key) {
  return find_number(table, std::move(field), key, 1);
}

bool dbf_find_next(DbfTable& table, std::string field, int32_t key) {
  return find_number(table, std::move(field), key, table.current_record + 1);
}

void dbf_find_each_of(DbfTable& table, std::string field, const std::vector<int32_t>& keys,
                      const std::function<void(int32_t)>& visit) {
  VisitCurrent visits{visit};
  each_of(table, std::move(field), keys, visits);
}

unsigned dbf_find_each_of_in_parts(
    DbfTable& table, std::string field, const std::vector<int32_t>& keys,
    const std::function<void(unsigned, const unsigned char*, int32_t)>& visit) {
  VisitInParts visits{visit};
  each_of(table, std::move(field), keys, visits);
  return visits.reached;
}
