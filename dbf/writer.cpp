/*
 * Builds a whole dBASE III table as one string in memory and can write it to disk. The image is
 * laid down in file order: header, one descriptor per field, terminator, records, end mark, with
 * lengths worked out from the schema unless a bend replaces them. A generation stamp changes a
 * finished image in place, so it belongs between building the image and writing its bytes.
 */
#include "dbf/writer.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

// Low byte first, whatever the host's byte order: 130 becomes 82 00 in hex. Both bytes must
// already exist, as indexing doesn't extend the string.
void put_u16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One field's bytes, exactly `length` long.
std::string field_bytes(const FieldSpec& field, const std::string& value, bool raw) {
  const size_t length = field.length;
  // Raw values skip the right-alignment: "42" in a five-byte 'N' field gives "42" and three blanks
  // when raw, three blanks and "42" otherwise.
  if (raw || field.type != 'N') {
    std::string bytes = value.substr(0, length);
    bytes.resize(length, ' ');
    return bytes;
  }
  // Numbers are right-aligned; a text too long keeps its rightmost bytes.
  if (value.size() >= length) return value.substr(value.size() - length);
  return std::string(length - value.size(), ' ') + value;
}

}  // namespace

std::string dbf_number(int64_t value) { return std::to_string(value); }

std::string dbf_table_image(const Schema& schema, const std::vector<DbfRecord>& records,
                            const DbfLayoutBends& bends) {
  const size_t fields = schema.size();
  // The well-formed lengths, computed here rather than taken from the
  // schema helpers so that tests of those helpers compare two computations.
  size_t data_length = 0;
  for (const FieldSpec& field : schema) data_length += field.length;
  // 32 bytes of header, 32 per field and 2 after the descriptors: three fields give 130.
  const uint16_t header_length = bends.header_length
                                     ? *bends.header_length
                                     : static_cast<uint16_t>(32 * fields + 34);
  // The extra byte is the deletion flag in front of the fields.
  const uint16_t record_length = bends.record_length
                                     ? *bends.record_length
                                     : static_cast<uint16_t>(1 + data_length);
  const uint32_t record_count =
      bends.record_count ? *bends.record_count : static_cast<uint32_t>(records.size());

  std::string image(32, '\0');
  image[0] = 0x03;
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0, hence the + 1 below.
  image[1] = static_cast<char>(today.tm_year & 0xFF);
  image[2] = static_cast<char>(today.tm_mon + 1);
  image[3] = static_cast<char>(today.tm_mday);
  put_u32(image, 4, record_count);
  put_u16(image, 8, header_length);
  put_u16(image, 10, record_length);

  for (const FieldSpec& field : schema) {
    std::string descriptor(32, '\0');
    const std::string name = field.name.substr(0, 10);
    // The name has at most 10 bytes, so the eleventh is always filler: the zero already there, or
    // a blank when bent.
    for (size_t i = 0; i < 11; ++i) {
      if (i < name.size()) {
        descriptor[i] = name[i];
      } else if (bends.blank_padded_names) {
        descriptor[i] = ' ';
      }
    }
    descriptor[11] = field.type;
    descriptor[16] = static_cast<char>(field.length);
    descriptor[17] = static_cast<char>(field.decimals);
    image += descriptor;
  }
  image += '\x0D';
  image += '\0';
  // Records start where the header length says, so a bent header length
  // cuts or pads the header (the descriptors too, when it is short enough).
  image.resize(header_length, '\0');

  for (const DbfRecord& record : records) {
    if (record.values.size() > fields) {
      throw std::invalid_argument("dbf_table_image: more values than fields");
    }
    std::string bytes(1, record.deleted ? '*' : ' ');
    for (size_t i = 0; i < fields; ++i) {
      const std::string value = i < record.values.size() ? record.values[i] : std::string();
      bytes += field_bytes(schema[i], value, record.raw);
    }
    bytes.resize(record_length, ' ');
    image += bytes;
  }
  image += '\x1A';

  if (bends.truncate_at && *bends.truncate_at < image.size()) image.resize(*bends.truncate_at);
  return image;
}

void dbf_stamp_generation(std::string& image, uint64_t mark) {
  // Bytes 12 to 23 lie inside the 32-byte header, so stamping moves no descriptor or record. The
  // resize covers images cut shorter than that.
  if (image.size() < 24) image.resize(24, '\0');
  image.replace(12, 4, "ZOVG");
  for (int i = 0; i < 8; ++i) image[static_cast<size_t>(16 + i)] = static_cast<char>(mark >> (8 * i));
}

bool write_file_bytes(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered bytes, so a write error may show only here. It runs after a short
  // write too, so the file is not left open.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool dbf_write_table(const std::string& path, const Schema& schema,
                     const std::vector<DbfRecord>& records, const DbfLayoutBends& bends) {
  // The image is built before the file is opened, so if that throws, an existing file keeps its
  // contents.
  return write_file_bytes(path, dbf_table_image(schema, records, bends));
}
