#include "dbf/table.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "platform/host_path.h"

namespace {

constexpr size_t kStreamBufferSize = 64 * 1024;
constexpr uint16_t kMinValueSize = 50;

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

DbfTable::~DbfTable() {
  if (stream != nullptr) fclose(stream);
}

uint32_t DbfTable::record_count() const { return le32(header + 4); }
uint16_t DbfTable::header_length() const { return le16(header + 8); }
uint16_t DbfTable::record_length() const { return le16(header + 10); }

DbfTablePtr dbf_open(const std::string& name) {
  auto table = std::make_unique<DbfTable>();
  table->file_name = name;
  // Read-only: the browsers never write a table, and a database on
  // read-only media must still open.
  table->stream = fopen(resolve_host_path(name).c_str(), "rb");
  if (table->stream == nullptr) return nullptr;
  table->stream_buffer.resize(kStreamBufferSize);
  setvbuf(table->stream, table->stream_buffer.data(), _IOFBF, table->stream_buffer.size());

  if (fread(table->header, 1, sizeof table->header, table->stream) != sizeof table->header) {
    return nullptr;
  }
  // Below 33 the field count would wrap to a huge number.
  if (table->header_length() < 33) return nullptr;
  table->field_count = static_cast<uint16_t>((table->header_length() - 33) >> 5);

  if (fseek(table->stream, 32, SEEK_SET) != 0) return nullptr;
  table->descriptors.resize(table->field_count);
  uint32_t offset = 1;
  uint8_t longest = 0;
  for (FieldDescriptor& d : table->descriptors) {
    if (fread(d.image, 1, sizeof d.image, table->stream) != sizeof d.image) return nullptr;
    d.offset = offset;
    offset += d.length();
    longest = std::max(longest, d.length());
  }

  table->record_buffer.assign(table->record_length(), 0);
  table->value_size = std::max<uint16_t>(static_cast<uint16_t>(longest + 1), kMinValueSize);
  table->value_buffer.assign(table->value_size, 0);

  if (fseek(table->stream, table->header_length() - 1, SEEK_SET) != 0) return nullptr;
  return table;
}

bool dbf_close(DbfTablePtr& table) {
  table.reset();
  return true;
}

bool dbf_read(DbfTable& table, uint32_t n) {
  if (n == 0 || n > table.record_count()) return false;
  // A walk reads record after record: the file already stands at the next
  // one, so it is neither asked for its position nor moved.
  if (!(table.has_current && n == table.current_record + 1)) {
    // 64-bit, so a record count that claims more than the file holds fails
    // on a short read instead of wrapping back into the file.
    const uint64_t p = table.header_length() +
                       static_cast<uint64_t>(n - 1) * table.record_length();
    const off_t here = ftello(table.stream);
    if (here < 0 || static_cast<uint64_t>(here) != p) {
      if (fseeko(table.stream, static_cast<off_t>(p), SEEK_SET) != 0) return false;
    }
  }
  const size_t length = table.record_length();
  if (fread(table.record_buffer.data(), 1, length, table.stream) != length) return false;
  table.current_record = n;
  table.has_current = true;
  return true;
}

const FieldDescriptor* dbf_field(const DbfTable& table, std::string_view name) {
  const size_t k = std::min<size_t>(name.size(), 10);
  for (const FieldDescriptor& d : table.descriptors) {
    if (memcmp(d.image, name.data(), k) == 0) return &d;
  }
  return nullptr;
}

bool dbf_get(DbfTable& table, std::string_view name, void* destination, uint16_t size) {
  const FieldDescriptor* d = dbf_field(table, name);
  if (d == nullptr) return false;
  // Whatever the descriptors say, nothing is read outside the record.
  if (static_cast<uint64_t>(d->offset) + d->length() > table.record_buffer.size()) return false;
  const unsigned char* field = table.record_buffer.data() + d->offset;

  if (d->type() == 'C') {
    if (size == 0) return false;
    char* text = static_cast<char*>(destination);
    const size_t n = std::min<size_t>(d->length(), size - 1u);
    memcpy(text, field, n);
    text[n] = '\0';
    rtrim(text);
    return true;
  }
  if (d->type() == 'N') {
    char* value = table.value_buffer.data();
    memcpy(value, field, d->length());
    value[d->length()] = '\0';
    rtrim(value);
    if (value[0] == '\0') strcpy(value, "0");
    const int32_t number = atol32(value);
    const uint16_t width = std::min<uint16_t>(d->length(), size);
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

bool dbf_get_text(DbfTable& table, std::string_view name, std::string& value) {
  char text[256];  // a field holds at most 255 bytes
  if (!dbf_get(table, name, text, sizeof text)) return false;
  value = text;
  return true;
}

bool dbf_get_int(DbfTable& table, std::string_view name, int32_t& value) {
  int32_t number = 0;
  if (!dbf_get(table, name, &number, 4)) return false;
  value = number;
  return true;
}
