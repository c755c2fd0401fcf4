#include "dbf/table.h"

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/host_path.h"

namespace {

constexpr size_t kStreamBufferSize = 64 * 1024;
constexpr uint16_t kMinValueSize = 50;
// Reads by number go through blocks of this size (plus one record, so that a
// record starting in a block lies wholly inside it); a handful is enough for
// the records a match links to.
constexpr uint64_t kBlockSize = 8 * 1024;
constexpr size_t kBlockCount = 4;
// A jump forward of up to a stream buffer is read through on the stream: it
// costs no more than the refill that positioning it would, and a walk by
// number that only goes forward then reads the table as one stream.
constexpr uint64_t kReadThrough = kStreamBufferSize;
constexpr size_t kSkipChunk = 4 * 1024;

// Reads `length` bytes from the stream into the record buffer and makes
// record n current.
bool stream_read(DbfTable& table, uint32_t n) {
  table.position_known = false;
  const size_t length = table.record_length();
#if defined(__GLIBC__)
  // A record the stream's buffer already holds is taken from it as getc
  // takes a byte: walks read one short record after another.
  FILE* const f = table.stream;
  if (f->_IO_read_end - f->_IO_read_ptr >= static_cast<ptrdiff_t>(length)) {
    memcpy(table.record_buffer.data(), f->_IO_read_ptr, length);
    f->_IO_read_ptr += length;
    table.current_record = n;
    table.has_current = true;
    return true;
  }
#endif
  if (fread_unlocked(table.record_buffer.data(), 1, length, table.stream) != length) return false;
  table.current_record = n;
  table.has_current = true;
  return true;
}

// Reads `size` bytes at `offset` into `bytes`; the count read, fewer at the
// end of the file, or -1 on an error.
ssize_t read_at(int fd, unsigned char* bytes, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Makes the stream stand at `offset` without refilling its buffer: what it
// holds is dropped, the descriptor is moved, and the stream asks the
// descriptor where it stands when next it needs to know.
bool place_stream(DbfTable& table, uint64_t offset) {
  table.stream_pending = false;
  table.position_known = false;
  clearerr(table.stream);
  if (fflush(table.stream) == 0 &&
      lseek(fileno(table.stream), static_cast<off_t>(offset), SEEK_SET) ==
          static_cast<off_t>(offset)) {
    return true;
  }
  return fseeko(table.stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// The block that holds the whole record at `offset`, if one does.
DbfTable::Block* block_holding(DbfTable& table, uint64_t offset) {
  const size_t length = table.record_length();
  for (DbfTable::Block& b : table.blocks) {
    if (b.size != 0 && offset >= b.offset && offset - b.offset + length <= b.size) return &b;
  }
  return nullptr;
}

// Record n, at `offset`, from the blocks; the stream then stands right after
// what was read, as after a read on the stream.
bool block_read(DbfTable& table, uint32_t n, uint64_t offset, off_t here) {
  const size_t length = table.record_length();
  DbfTable::Block* block = block_holding(table, offset);
  if (block == nullptr) {
    // A record at or just past the end of a block goes on from it: a whole
    // block is read. Any other is a jump, and jumps seldom land near each
    // other: the record alone is read.
    bool goes_on = false;
    for (const DbfTable::Block& b : table.blocks) {
      if (b.size != 0 && offset >= b.offset && offset <= b.offset + b.size) goes_on = true;
    }
    block = &table.blocks[0];
    for (DbfTable::Block& b : table.blocks) {
      if (b.used < block->used) block = &b;
    }
    if (block->bytes.empty()) block->bytes.resize(kBlockSize + length);
    block->offset = goes_on ? offset - offset % kBlockSize : offset;
    block->size = 0;
    const ssize_t got = read_at(fileno(table.stream), block->bytes.data(),
                                goes_on ? block->bytes.size() : length, block->offset);
    if (got < 0) return false;
    block->size = static_cast<size_t>(got);
  }
  block->used = ++table.block_clock;
  const size_t available =
      offset - block->offset < block->size ? block->size - (offset - block->offset) : 0;
  const size_t copied = std::min(available, length);
  if (copied != 0) memcpy(table.record_buffer.data(), &block->bytes[offset - block->offset], copied);
  const uint64_t after = offset + copied;
  if (static_cast<uint64_t>(here) != after) {
    table.stream_pending = true;
    table.pending_offset = after;
  } else if (!table.stream_pending) {
    table.position_known = true;
    table.known_position = after;
  }
  if (copied != length) return false;
  table.current_record = n;
  table.has_current = true;
  return true;
}

}  // namespace

DbfTable::~DbfTable() {
  if (stream != nullptr) fclose(stream);
}


DbfTablePtr dbf_open(const std::string& name) {
  auto table = std::make_unique<DbfTable>();
  table->file_name = name;
  // Read-only: the browsers never write a table, and a database on
  // read-only media must still open.
  table->stream = fopen(resolve_host_path(name).c_str(), "rb");
  if (table->stream == nullptr) return nullptr;
  table->stream_buffer.reset(new char[kStreamBufferSize]);
  setvbuf(table->stream, table->stream_buffer.get(), _IOFBF, kStreamBufferSize);

  // Header and descriptors are read past the stream: filling its buffer
  // here would be wasted on the positioning that follows.
  const int fd = fileno(table->stream);
  if (read_at(fd, table->header, sizeof table->header, 0) !=
      static_cast<ssize_t>(sizeof table->header)) {
    return nullptr;
  }
  // Below 33 the field count would wrap to a huge number.
  if (table->header_length() < 33) return nullptr;
  table->field_count = static_cast<uint16_t>((table->header_length() - 33) >> 5);

  table->descriptors.resize(table->field_count);
  std::vector<unsigned char> images(size_t{table->field_count} * 32);
  if (read_at(fd, images.data(), images.size(), 32) != static_cast<ssize_t>(images.size())) {
    return nullptr;
  }
  uint32_t offset = 1;
  uint8_t longest = 0;
  for (size_t i = 0; i < table->descriptors.size(); ++i) {
    FieldDescriptor& d = table->descriptors[i];
    memcpy(d.image, &images[i * 32], sizeof d.image);
    d.offset = offset;
    offset += d.length();
    longest = std::max(longest, d.length());
  }

  table->record_buffer.assign(table->record_length() + kRecordSlack, 0);
  table->value_size = std::max<uint16_t>(static_cast<uint16_t>(longest + 1), kMinValueSize);
  table->value_buffer.assign(table->value_size, 0);
  table->blocks.resize(kBlockCount);

  if (fseek(table->stream, table->header_length() - 1, SEEK_SET) != 0) return nullptr;
  return table;
}

DbfTablePtr dbf_open_again(const DbfTable& table) {
  // A descriptor of its own, not a dup: a dup would share the file position
  // with the first stream. The link in /proc reaches the file even if its
  // name has gone; the name is the way left without /proc.
  const int fd = fileno(table.stream);
  DbfTablePtr again = dbf_open("/proc/self/fd/" + std::to_string(fd));
  if (!again) again = dbf_open(table.file_name);
  if (!again) return nullptr;
  struct stat first;
  struct stat second;
  if (fstat(fd, &first) != 0 || fstat(fileno(again->stream), &second) != 0 ||
      first.st_dev != second.st_dev || first.st_ino != second.st_ino ||
      memcmp(table.header, again->header, sizeof table.header) != 0) {
    return nullptr;
  }
  again->file_name = table.file_name;
  return again;
}

bool dbf_close(DbfTablePtr& table) {
  table.reset();
  return true;
}

bool dbf_read(DbfTable& table, uint32_t n) {
  if (n == 0 || n > table.record_count()) return false;
  // A walk reads record after record: the file already stands at the next
  // one, so it is neither asked for its position nor moved. After a read
  // from the blocks the stream has dropped its buffer, and the blocks serve
  // the next record for less than a refill.
  if (table.has_current && n == table.current_record + 1 && !table.stream_pending) {
    return stream_read(table, n);
  }

  const uint64_t p = dbf_record_offset(table, n);
  const int64_t here = dbf_position(table);
  if (here < 0) {
    table.stream_pending = false;
    table.position_known = false;
    if (fseeko(table.stream, static_cast<off_t>(p), SEEK_SET) != 0) return false;
    return stream_read(table, n);
  }
  const uint64_t stream_at = static_cast<uint64_t>(here);
  // At or just ahead of a stream that still holds its buffer, and in no
  // block: reading through costs less than positioning the stream, and the
  // stream goes on from there.
  if (!table.stream_pending && p >= stream_at && p - stream_at <= kReadThrough &&
      block_holding(table, p) == nullptr) {
    table.position_known = false;
    if (table.skip_buffer.empty()) table.skip_buffer.resize(kSkipChunk);
    for (uint64_t gap = p - stream_at; gap != 0;) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(gap, kSkipChunk));
      if (fread_unlocked(table.skip_buffer.data(), 1, chunk, table.stream) != chunk) return false;
      gap -= chunk;
    }
    return stream_read(table, n);
  }
  // Behind the stream or far ahead: a read by number, from the blocks.
  return block_read(table, n, p, here);
}

void dbf_read_each(DbfTable& table, const std::vector<uint32_t>& numbers,
                   const std::function<void(uint32_t, bool)>& visit) {
  constexpr size_t kChunk = 64 * 1024;
  const size_t length = table.record_length();
  std::vector<unsigned char>& chunk = table.scan_buffer;
  if (chunk.size() < kChunk + length) chunk.resize(kChunk + length);
  uint64_t chunk_offset = 0;
  size_t chunk_bytes = 0;  // what the chunk at chunk_offset holds
  bool any = false;
  uint64_t after_last = 0;
  for (uint32_t n : numbers) {
    if (n == 0 || n > table.record_count()) {
      visit(n, false);
      continue;
    }
    const uint64_t p = dbf_record_offset(table, n);
    if (p < chunk_offset || p + length > chunk_offset + chunk_bytes) {
      const ssize_t got = read_at(fileno(table.stream), chunk.data(), kChunk + length, p);
      chunk_offset = p;
      chunk_bytes = got < 0 ? 0 : static_cast<size_t>(got);
      if (chunk_bytes < length) {
        visit(n, false);  // the file ends inside the record
        continue;
      }
    }
    memcpy(table.record_buffer.data(), &chunk[p - chunk_offset], length);
    table.current_record = n;
    table.has_current = true;
    any = true;
    after_last = p + length;
    visit(n, true);
  }
  if (any) place_stream(table, after_last);
}

uint64_t dbf_record_offset(const DbfTable& table, uint32_t n) {
  // 64-bit, so a record count that claims more than the file holds fails
  // on a short read instead of wrapping back into the file.
  return table.header_length() + static_cast<uint64_t>(n - 1) * table.record_length();
}

ssize_t dbf_read_bytes(const DbfTable& table, uint64_t offset, unsigned char* bytes,
                       size_t size) {
  return read_at(fileno(table.stream), bytes, size, offset);
}

bool dbf_place_stream(DbfTable& table, uint64_t offset) { return place_stream(table, offset); }

int64_t dbf_position(DbfTable& table) {
  if (table.stream_pending) return static_cast<int64_t>(table.pending_offset);
  if (table.position_known) return static_cast<int64_t>(table.known_position);
  return ftello(table.stream);
}

const FieldDescriptor* dbf_field(const DbfTable& table, std::string_view name) {
  const size_t k = std::min<size_t>(name.size(), 10);
  if (k == 0) return table.descriptors.empty() ? nullptr : &table.descriptors.front();
  // Looked up for every field read: the first byte settles most descriptors.
  for (const FieldDescriptor& d : table.descriptors) {
    if (d.image[0] == static_cast<unsigned char>(name[0]) && memcmp(d.image, name.data(), k) == 0) {
      return &d;
    }
  }
  return nullptr;
}

size_t dbf_text_length(const unsigned char* bytes, size_t length) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: names fill a fraction of their 80 bytes, and
  // every search looks at the name of every record it lists. Back from the
  // end over the blanks first; a NUL byte can then only lie before them.
  if (length >= 16) {
    const __m128i blank = _mm_set1_epi8(' ');
    auto last_other = [&](size_t end) {  // the length without trailing blanks
      size_t n = end;
      while (n >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
        const unsigned others =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank))) & 0xFFFFu;
        if (others != 0) return n - 16 + 32 - static_cast<size_t>(__builtin_clz(others));
        n -= 16;
      }
      while (n > 0 && bytes[n - 1] == ' ') --n;
      return n;
    };
    const size_t n = last_other(length);
    const void* nul = memchr(bytes, 0, n);
    if (nul == nullptr) return n;
    return last_other(static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes));
  }
#endif
  size_t n = length;
  if (const void* nul = memchr(bytes, 0, n)) {
    n = static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes);
  }
  while (n > 0 && bytes[n - 1] == ' ') --n;
  return n;
}

bool dbf_get_field(DbfTable& table, const FieldDescriptor& field, void* destination,
                   uint16_t size) {
  const unsigned char* bytes = dbf_field_bytes(table, field);
  if (bytes == nullptr) return false;

  if (field.type() == 'C') {
    if (size == 0) return false;
    char* text = static_cast<char*>(destination);
    const size_t n = std::min<size_t>(field.length(), size - 1u);
    memcpy(text, bytes, n);
    text[n] = '\0';
    text[dbf_text_length(bytes, n)] = '\0';
    return true;
  }
  if (field.type() == 'N') {
    const int32_t number = dbf_number(bytes, field.length());
    const uint16_t width = std::min<uint16_t>(field.length(), size);
    if (width == 4) {
      memcpy(destination, &number, 4);
    } else if (width == 2) {
      const uint16_t low = static_cast<uint16_t>(number);
      memcpy(destination, &low, 2);
    } else if (width == 1) {
      const uint8_t low = static_cast<uint8_t>(number);
      memcpy(destination, &low, 1);
    } else {
      return false;
    }
    return true;
  }
  return false;
}

bool dbf_get(DbfTable& table, std::string_view name, void* destination, uint16_t size) {
  const FieldDescriptor* d = dbf_field(table, name);
  return d != nullptr && dbf_get_field(table, *d, destination, size);
}

bool dbf_get_text(DbfTable& table, std::string_view name, std::string& value) {
  return DbfField(table, name).text(table, value);
}

bool dbf_get_int(DbfTable& table, std::string_view name, int32_t& value) {
  return DbfField(table, name).number(table, value);
}

bool DbfField::text(DbfTable& table, std::string& value) const {
  char text[256];  // a field holds at most 255 bytes
  if (!get(table, text, sizeof text)) return false;
  value = text;
  return true;
}

bool DbfField::any_number(DbfTable& table, int32_t& value) const {
  int32_t number = 0;
  if (!get(table, &number, 4)) return false;
  value = number;
  return true;
}

bool DbfField::number_in(const unsigned char* record, int32_t& value) const {
  if (!inside_ || field_->type() != 'N') return false;
  const unsigned char* bytes = record + offset_;
  if (word_number_) {
    uint64_t digits;
    value = dbf_plain_digits_in(bytes, length_, in_field_, digits) ? dbf_digits_value(digits)
                                                                   : dbf_number(bytes, length_);
    return true;
  }
  // As dbf_get delivers a number of width 4 into a value of 0: a field of
  // 1 or 2 bytes gives only the low bytes, one of 3 none.
  const uint32_t number = static_cast<uint32_t>(dbf_number(bytes, length_));
  switch (length_) {
    case 1: value = static_cast<int32_t>(number & 0xFFu); return true;
    case 2: value = static_cast<int32_t>(number & 0xFFFFu); return true;
    case 3: return false;
    default: value = static_cast<int32_t>(number); return true;
  }
}

bool DbfField::view_in(const unsigned char* record, std::string_view& value) const {
  if (!inside_ || field_->type() != 'C') return false;
  const unsigned char* bytes = record + offset_;
  value = std::string_view(reinterpret_cast<const char*>(bytes),
                           dbf_text_length(bytes, field_->length()));
  return true;
}

bool DbfField::view(const DbfTable& table, std::string_view& value) const {
  if (field_ == nullptr || field_->type() != 'C') return false;
  const unsigned char* bytes = dbf_field_bytes(table, *field_);
  if (bytes == nullptr) return false;
  value = std::string_view(reinterpret_cast<const char*>(bytes),
                           dbf_text_length(bytes, field_->length()));
  return true;
}
