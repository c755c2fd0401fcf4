/*
 * Converts between one flat byte string and a RunInput, and builds a table's file bytes from its
 * part. Decoding accepts any bytes, empty input giving the defaults. The flag byte picks the
 * profile, whose schemas table_file_bytes uses for parts holding bare records.
 */
#include "run_input.h"

#include <cstring>

#include "dbf/writer.h"
#include "funcs/runa.h"
#include "types/loka.h"

RunInput decode_run_input(const uint8_t* data, size_t size) {
  RunInput input;
  if (size == 0) return input;
  input.runa = (data[0] & 1) != 0;
  for (int i = 0; i < kSlotCount; ++i) input.records_only[i] = (data[0] >> (1 + i)) & 1;
  input.full_disk = (data[0] >> 6) & 1;

  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type at = rest.find(kPartSeparator, start);
    // Once kSlotCount parts are split off, the remainder is the last table whole, separators
    // included.
    if (at == std::string::npos || parts.size() == kSlotCount) {
      parts.push_back(rest.substr(start));
      break;
    }
    parts.push_back(rest.substr(start, at - start));
    start = at + std::strlen(kPartSeparator);
  }

  const std::string& args = parts[0];
  for (std::string::size_type pos = 0; pos <= args.size() && input.args.size() < kMaxArgs;) {
    std::string::size_type end = args.find('\n', pos);
    if (end == std::string::npos) end = args.size();
    // Only the empty piece at the very end is dropped: "a\n" gives one argument, "a\n\nb" gives
    // three, the middle one empty.
    if (!(pos == args.size() && end == pos)) input.args.push_back(args.substr(pos, end - pos));
    pos = end + 1;
  }
  for (size_t i = 1; i < parts.size(); ++i) input.tables[i - 1] = parts[i];
  return input;
}

std::string encode_run_input(const RunInput& input) {
  unsigned char flags = input.runa ? 1 : 0;
  for (int i = 0; i < kSlotCount; ++i) {
    if (input.records_only[i]) flags |= static_cast<unsigned char>(1 << (1 + i));
  }
  if (input.full_disk) flags |= 1 << 6;
  std::string out(1, static_cast<char>(flags));
  for (size_t i = 0; i < input.args.size(); ++i) {
    if (i > 0) out += '\n';
    out += input.args[i];
  }
  for (const auto& table : input.tables) {
    // Parts are known by position alone, so a gap cannot be written: tables after the first absent
    // one are left out.
    if (!table) break;
    out += kPartSeparator;
    out += *table;
  }
  return out;
}

const ToolProfile& profile_of(const RunInput& input) {
  return input.runa ? runa_profile() : loka_profile();
}

std::string table_file_bytes(const RunInput& input, Slot slot) {
  const int i = static_cast<int>(slot);
  // The slot must hold a table; callers check this first.
  const std::string& bytes = *input.tables[i];
  if (!input.records_only[i]) return bytes;
  const Schema& schema = profile_of(input).schemas[slot];
  const size_t record_length = schema_record_length(schema);
  DbfLayoutBends bends;
  // Rounds up so that a partial record counts: 25 bytes at record length 10 give (25 + 9) / 10 =
  // 3.
  bends.record_count = static_cast<uint32_t>((bytes.size() + record_length - 1) / record_length);
  std::string image = dbf_table_image(schema, {}, bends);
  // With the marker gone, the bytes start right where the header ends.
  image.pop_back();  // the end-of-file marker
  return image + bytes;
}
