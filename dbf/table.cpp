#include "dbf/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host_path.h"

namespace {

// A walk reads on from the window in steps of this size; a jump elsewhere
// reads a small block, as the records a match links to lie anywhere.
constexpr size_t kWalkBytes = 128 * 1024;
constexpr size_t kJumpBytes = 4 * 1024;

// Reads up to `size` bytes at `offset`; the count read, fewer at the end of
// the file, or -1 on an error.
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

constexpr size_t kPage = 4096;

// A window's parts, the table's own or a reader's.
struct WindowParts {
  std::unique_ptr<unsigned char[]>& storage;
  unsigned char*& window;
  size_t& capacity;
  uint64_t& offset;
  size_t& bytes;
};

// Fills a window with `size` bytes of the file from the page that holds
// `offset` on, more where the record at `offset` reaches past them. True
// when the file holds that whole record.
bool fill(WindowParts w, int fd, size_t length, uint64_t offset, size_t size) {
  const uint64_t start = offset / kPage * kPage;
  size = std::max(size, static_cast<size_t>(offset - start) + length);
  if (w.capacity < size + kRecordSlack + kPage) {
    // Left uninitialised: the read fills it, and every page of memory first
    // touched costs a fault, which on a walk's window a zero fill would add.
    w.capacity = size + kRecordSlack + kPage;
    w.storage.reset(new unsigned char[w.capacity]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(w.storage.get());
    w.window = w.storage.get() + (kPage - at % kPage) % kPage;
  }
  w.offset = start;
  w.bytes = 0;
  const ssize_t got = read_at(fd, w.window, size, start);
  if (got < 0) return false;
  w.bytes = static_cast<size_t>(got);
  std::fill_n(w.window + w.bytes, kRecordSlack, 0);
  return w.bytes >= offset - start + length;
}

bool fill_window(DbfTable& table, uint64_t offset, size_t size) {
  return fill({table.window_storage, table.window, table.window_capacity, table.window_offset,
               table.window_bytes},
              table.fd, table.record_length(), offset, size);
}

}  // namespace

DbfTable::~DbfTable() {
  if (fd >= 0) close(fd);
}

DbfTablePtr dbf_open(const std::string& name) {
  auto table = std::make_unique<DbfTable>();
  table->file_name = name;
  // Read-only: the browsers never write a table, and a database on
  // read-only media must still open. Without blocking, so that a FIFO in
  // place of a table cannot hold the run; only regular files are tables.
  table->fd = open(resolve_host_path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (table->fd < 0) return nullptr;
  struct stat st;
  if (fstat(table->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

  if (read_at(table->fd, table->header, sizeof table->header, 0) !=
      static_cast<ssize_t>(sizeof table->header)) {
    return nullptr;
  }
  // Below 33 the field count would wrap to a huge number.
  if (table->header_length() < 33) return nullptr;
  table->field_count = static_cast<uint16_t>((table->header_length() - 33) >> 5);

  std::vector<unsigned char> images(size_t{table->field_count} * 32);
  if (read_at(table->fd, images.data(), images.size(), 32) !=
      static_cast<ssize_t>(images.size())) {
    return nullptr;
  }
  table->descriptors.resize(table->field_count);
  uint32_t offset = 1;
  for (size_t i = 0; i < table->descriptors.size(); ++i) {
    FieldDescriptor& d = table->descriptors[i];
    memcpy(d.image, &images[i * 32], sizeof d.image);
    d.offset = offset;
    offset += d.length();
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (table->record_length() != 0 && size > table->header_length()) {
    table->records_held = static_cast<uint32_t>(std::min<uint64_t>(
        (size - table->header_length()) / table->record_length(), UINT32_MAX));
  }
  return table;
}

void dbf_close(DbfTablePtr& table) { table.reset(); }

ssize_t dbf_read_bytes(const DbfTable& table, unsigned char* bytes, size_t size, uint64_t offset) {
  return read_at(table.fd, bytes, size, offset);
}

const unsigned char* dbf_read_outside(DbfTable& table, uint32_t n) {
  const size_t length = table.record_length();
  const uint64_t p = table.header_length() + uint64_t{n - 1} * length;
  const uint64_t start = table.window_offset;
  const uint64_t end = start + table.window_bytes;
  // Reading on from the window is a walk; anything else a jump.
  const bool walks = p >= start && p <= end + kJumpBytes && table.window_bytes != 0;
  if (!fill_window(table, p, walks ? kWalkBytes : kJumpBytes)) return nullptr;
  table.current_record = n;
  return table.window + (p - table.window_offset);
}

DbfOwnWindow::DbfOwnWindow(const DbfTable& table, size_t walk_bytes)
    : table_(table), walk_bytes_(walk_bytes) {}

DbfOwnWindow::~DbfOwnWindow() = default;

const unsigned char* DbfOwnWindow::read(uint32_t n) {
  if (n == 0 || n > table_.record_count()) return nullptr;
  const size_t length = table_.record_length();
  const uint64_t p = table_.header_length() + uint64_t{n - 1} * length;
  if (p >= offset_ && p + length <= offset_ + bytes_) return window_ + (p - offset_);
  // Reading on from the window is a walk; anything else a jump.
  const bool walks = bytes_ != 0 && p >= offset_ && p <= offset_ + bytes_ + kJumpBytes;
  if (!walks) ++jumps_;
  if (!fill({storage_, window_, capacity_, offset_, bytes_}, table_.fd, length, p,
            walks ? walk_bytes_ : kJumpBytes)) {
    return nullptr;
  }
  return window_ + (p - offset_);
}

const FieldDescriptor* dbf_field(const DbfTable& table, std::string_view name) {
  const size_t k = std::min<size_t>(name.size(), 10);
  for (const FieldDescriptor& d : table.descriptors) {
    if (memcmp(d.image, name.data(), k) == 0) return &d;
  }
  return nullptr;
}

size_t dbf_without_trailing_blanks(const unsigned char* bytes, size_t n) {
#if defined(__SSE2__)
  // Sixteen bytes at a time from the end: names fill a fraction of their
  // 80 bytes, paths of their 255.
  const __m128i blank = _mm_set1_epi8(' ');
  for (; n >= 16; n -= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
    const unsigned others =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank))) & 0xFFFFu;
    if (others != 0) return n - 16 + 32 - static_cast<size_t>(__builtin_clz(others));
  }
#else
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  for (uint64_t word; n >= 8; n -= 8) {
    memcpy(&word, bytes + n - 8, 8);
    if (word != kBlanks) break;
  }
#endif
  while (n > 0 && bytes[n - 1] == ' ') --n;
  return n;
}

size_t dbf_text_length(const unsigned char* bytes, size_t length) {
  // The blanks first: a NUL byte can then only lie in the short rest.
  const size_t n = dbf_without_trailing_blanks(bytes, length);
  const void* nul = memchr(bytes, 0, n);
  if (nul == nullptr) return n;
  return dbf_without_trailing_blanks(
      bytes, static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes));
}

DbfField::DbfField(const DbfTable& table, std::string_view name)
    : field_(dbf_field(table, name)) {
  inside_ = field_ != nullptr &&
            uint64_t{field_->offset} + field_->length() <= table.record_length();
  if (!inside_) return;
  numeric_ = field_->type() == 'N';
  offset_ = field_->offset;
  length_ = field_->length();
  word_ = length_ >= 1 && length_ <= 8;  // a field of 0 bytes has nothing to shift
  in_field_ = dbf_field_mask(length_);
}

bool DbfField::view(const unsigned char* record, std::string_view& value) const {
  if (!inside_ || field_->type() != 'C') return false;
  const unsigned char* bytes = record + field_->offset;
  value = std::string_view(reinterpret_cast<const char*>(bytes),
                           dbf_text_length(bytes, field_->length()));
  return true;
}

bool DbfField::text(const unsigned char* record, std::string& value) const {
  std::string_view seen;
  if (!view(record, seen)) return false;
  value.assign(seen);
  return true;
}

bool dbf_get(const DbfTable& table, const unsigned char* record, std::string_view name,
             void* destination, uint16_t size) {
  const DbfField field(table, name);
  const unsigned char* bytes = field.bytes(record);
  if (bytes == nullptr) return false;
  const FieldDescriptor& d = *field.descriptor();
  if (d.type() == 'C') {
    if (size == 0) return false;
    char* text = static_cast<char*>(destination);
    const size_t n = std::min<size_t>(d.length(), size - 1u);
    memcpy(text, bytes, n);
    text[dbf_text_length(bytes, n)] = '\0';
    return true;
  }
  if (d.type() != 'N') return false;
  const int32_t number = dbf_number(bytes, d.length());
  switch (std::min<uint16_t>(d.length(), size)) {
    case 4: memcpy(destination, &number, 4); return true;
    case 2: {
      const uint16_t low = static_cast<uint16_t>(number);
      memcpy(destination, &low, 2);
      return true;
    }
    case 1: {
      const uint8_t low = static_cast<uint8_t>(number);
      memcpy(destination, &low, 1);
      return true;
    }
    default: return false;
  }
}

bool dbf_get_text(const DbfTable& table, const unsigned char* record, std::string_view name,
                  std::string& value) {
  return DbfField(table, name).text(record, value);
}

bool dbf_get_int(const DbfTable& table, const unsigned char* record, std::string_view name,
                 int32_t& value) {
  return DbfField(table, name).number(record, value);
}
