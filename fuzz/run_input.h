// The input format of the whole-run fuzz target, shared with the program
// that writes its seed corpus:
//
//   byte 0      bit 0: the tool (0 loka, 1 runa); bit 1 + i: table i is
//               given as record bytes only, behind a well-formed header for
//               its schema (so mutations reach the queries); bit 6: the
//               output goes to /dev/full, so that writes fail
//   then        up to six parts separated by kPartSeparator: the arguments
//               (one per line), then the symbol, definition, reference, file
//               and name tables; a table without a part is not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "dbf/schema.h"

inline constexpr char kPartSeparator[] = "@@@";
inline constexpr size_t kMaxArgs = 8;

struct RunInput {
  bool runa = false;
  std::vector<std::string> args;
  std::optional<std::string> tables[kSlotCount];  // file bytes, or record bytes
  bool records_only[kSlotCount] = {};
  bool full_disk = false;
};

RunInput decode_run_input(const uint8_t* data, size_t size);
std::string encode_run_input(const RunInput& input);

const ToolProfile& profile_of(const RunInput& input);

// The table file for one slot: the part itself, or a header for the schema
// with as many records as the bytes start (a last partial one included).
std::string table_file_bytes(const RunInput& input, Slot slot);
