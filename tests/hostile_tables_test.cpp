// Damaged and hostile databases run through both browsers: each one ends in
// the browser's message or at the end of a walk, never in a crash (the
// sanitizer build runs these too).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "funcs/runa.h"
#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

using fixture::NamedRecord;

ProgramResult run_in(const std::string& dir, bool runa, const std::vector<std::string>& args) {
  return e2e::run_browser(runa ? e2e::Browser::runa : e2e::Browser::loka, dir, args);
}

// Smallest database with something to list. Records refer to each other by 1-based number: alpha's
// first 1 names definition 1, its second 1 names file 1, and 3 is the line the listing prints.
// Tests replace single tables of it, so a replacement has to keep the numbers that other tables
// point to.
fixture::LokaDb loka_db() {
  fixture::LokaDb db;
  db.symbols = {{"alpha", 1, 1, 3}, {"beta", 2, 1, 9}};
  db.definitions = {{1, 3}, {1, 9}};
  db.references = {{"E", 1, 1, 1, 12}};
  db.files = {{"MAIN.C", "\\SRC\\"}};
  db.names = {{"int"}};
  return db;
}

fixture::RunaDb runa_db() {
  fixture::RunaDb db;
  db.symbols = {{"main", 1}, {"helper", 2}};
  db.definitions = {{1, 1, 10}, {1, 1, 20}};
  db.references = {{"E", 1, 1, 1, 12}};
  db.files = {{"MAIN.C", "\\SRC\\"}};
  db.names = {{"int"}};
  return db;
}

// What "*" lists from the undamaged fixtures. Cases that alter bytes the browser does not examine,
// or that overstate the record count, expect exactly this text.
const char kLokaAll[] = "alpha: C:\\SRC\\MAIN.C(3)\nbeta: C:\\SRC\\MAIN.C(9)\n";
const char kRunaAll[] = "int main(): C:\\SRC\\MAIN.C(10)\nint helper(): C:\\SRC\\MAIN.C(20)\n";

// Expected when the header or its descriptors cannot be read in full: the header length is too
// small, or the file ends too early for it.
std::string cannot_open(const std::string& file) {
  return "error: cannot open database file " + file + "\nerror opening database\n";
}

// Expected when the descriptors can be read but the header or the fields do not have the form the
// table should have.
std::string incorrect(const std::string& file) {
  return "error: internal structure database file " + file + " incorrect\n" +
         "error opening database\n";
}

// Edits of a table file's bytes.
using Bend = std::function<void(std::string&)>;

// Stores the value low byte first, as the header's 16-bit numbers are laid out: 258 becomes 02 01
// in hex. The lambda captures by copy because it runs long after this call has returned. It writes
// without a bounds check, so the image must hold at least offset + 2 bytes.
Bend u16_at(size_t offset, uint16_t value) {
  return [=](std::string& image) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
  };
}

Bend header_length(uint16_t value) { return u16_at(8, value); }
Bend record_length(uint16_t value) { return u16_at(10, value); }

// Bytes 4 to 7 hold the count, lowest byte first: 0xFFFFFFFE is written as FE FF FF FF. Just the
// claim changes; the records in the file stay as they were.
Bend record_count(uint32_t value) {
  return [=](std::string& image) {
    for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
}

// Leaves the header's numbers untouched, so the file becomes shorter than they claim. With 226 +
// 106 + 50 = 382 bytes, the header, the first record and 50 bytes of the second survive. A size
// above the image's own would pad it with NULs instead.
Bend cut_to(size_t size) {
  return [=](std::string& image) { image.resize(size); };
}

// Byte `at` of descriptor `field` (0-based) set to `value`.
Bend descriptor_byte(int field, size_t at, unsigned char value) {
  // Descriptors are 32 bytes each and follow 32 bytes of header, so byte 9 of field 1 is at 32 +
  // 32 + 9 = 73. Within a descriptor the name starts at byte 0, the type letter is byte 11, the
  // field length byte 16 and the decimal count byte 17.
  return [=](std::string& image) { image[32 + 32 * field + at] = static_cast<char>(value); };
}

// The end is exclusive: 224 to 226 touches just the two bytes between the sixth descriptor, which
// ends at 32 + 6 * 32 = 224, and the first record.
Bend bytes_filled(size_t from, size_t to, unsigned char value) {
  return [=](std::string& image) {
    for (size_t i = from; i < to; ++i) image[i] = static_cast<char>(value);
  };
}

// One damaged table and the outcome it must lead to. The bend is applied to the file of a single
// slot, in a database that is otherwise whole.
struct TableCase {
  const char* what;
  bool runa;
  Slot slot;
  Bend bend;
  std::vector<std::string> args;
  std::string out;
  // In these cases 100 goes with a refused database or an empty result, 101 with at least one
  // listed line.
  int status;
};

// Symbol tables: loka 6 fields, header 226, records of 106; runa 4 fields,
// header 162, records of 101. The file table: 10 fields, header 354.
TEST(HostileTables, HeadersThatDisagreeWithTheFileOrThemselves) {
  const std::string ss = "ZOVSS.DBF";
  // The header length is 32 + 32 per field + 2, so six fields give 226, and 258 claims a seventh.
  // A table that disagrees with its own layout is refused at opening. A false record count is not:
  // the walk goes on until the file has no further whole record, so even 2^32-1 lists alpha and
  // beta and ends with 101, while a count of 0 hides records that are there.
  const std::vector<TableCase> cases = {
      // Header length against the field count and the file.
      {"header length 32", false, Slot::symbol, header_length(32), {"*"}, cannot_open(ss), 100},
      {"header length 0", false, Slot::symbol, header_length(0), {"*"}, cannot_open(ss), 100},
      {"header length 65535: descriptors past the end of the file", false, Slot::file,
       header_length(65535), {"-F"}, cannot_open("ZOVSF.DBF"), 100},
      {"one descriptor more than the table has", false, Slot::symbol,
       header_length(32 * 7 + 34), {"*"}, incorrect(ss), 100},
      {"one descriptor fewer", false, Slot::symbol, header_length(32 * 5 + 34), {"*"},
       incorrect(ss), 100},
      {"header length 32n+33", false, Slot::symbol, header_length(32 * 6 + 33), {"*"},
       incorrect(ss), 100},
      {"header length 32n+35", false, Slot::symbol, header_length(32 * 6 + 35), {"*"},
       incorrect(ss), 100},
      {"the file ends inside the descriptors", false, Slot::symbol, cut_to(100), {"*"},
       cannot_open(ss), 100},
      {"the file ends inside the header", false, Slot::symbol, cut_to(20), {"*"},
       cannot_open(ss), 100},
      // Record length against the fields.
      {"record length one short", false, Slot::symbol, record_length(105), {"*"},
       incorrect(ss), 100},
      {"record length one long", false, Slot::symbol, record_length(107), {"*"},
       incorrect(ss), 100},
      {"record length 0", false, Slot::symbol, record_length(0), {"*"}, incorrect(ss), 100},
      {"record length 65535", false, Slot::symbol, record_length(65535), {"*"}, incorrect(ss),
       100},
      {"a field longer than its record holds", false, Slot::symbol,
       descriptor_byte(0, 16, 255), {"*"}, incorrect(ss), 100},
      // Record count against the file size.
      {"no record where the header ends", false, Slot::symbol, cut_to(224), {"*"},
       "'' not found", 100},
      {"the file ends inside the second record", false, Slot::symbol,
       cut_to(226 + 106 + 50), {"*"}, "alpha: C:\\SRC\\MAIN.C(3)\n", 101},
      {"record count 2^32-1", false, Slot::symbol, record_count(0xFFFFFFFF), {"*"}, kLokaAll,
       101},
      {"record count 2^32-2", false, Slot::symbol, record_count(0xFFFFFFFE), {"*"}, kLokaAll,
       101},
      {"record count 2^31", false, Slot::symbol, record_count(0x80000000), {"*"}, kLokaAll,
       101},
      {"record count 2^32-1 in the file list", false, Slot::file, record_count(0xFFFFFFFF),
       {"-F"}, "C:\\SRC\\MAIN.C\n", 101},
      {"record count 0 with records present", false, Slot::symbol, record_count(0), {"*"},
       "'' not found", 100},
      // Descriptor bytes: NUL and high-bit bytes where names and types are compared.
      {"a NUL inside a field name", false, Slot::symbol, descriptor_byte(0, 2, 0), {"*"},
       incorrect(ss), 100},
      {"a high-bit byte after a field name", false, Slot::symbol,
       descriptor_byte(0, 4, 0xFF), {"*"}, incorrect(ss), 100},
      {"a high-bit byte at name byte 9", false, Slot::symbol, descriptor_byte(1, 9, 0x80),
       {"*"}, incorrect(ss), 100},
      {"a NUL as the first name byte", false, Slot::symbol, descriptor_byte(2, 0, 0), {"*"},
       incorrect(ss), 100},
      {"a high-bit type letter", false, Slot::symbol, descriptor_byte(0, 11, 'C' | 0x80),
       {"*"}, incorrect(ss), 100},
      {"a decimal count of 255", false, Slot::symbol, descriptor_byte(1, 17, 0xFF), {"*"},
       incorrect(ss), 100},
      // Bytes that are not examined may hold anything.
      {"name byte 10 high-bit", false, Slot::symbol, descriptor_byte(0, 10, 0xFF), {"*"},
       kLokaAll, 101},
      {"data address and reserved bytes high-bit", false, Slot::symbol,
       bytes_filled(32 + 12, 32 + 16, 0xFF), {"*"}, kLokaAll, 101},
      {"header version, date and reserved bytes high-bit", false, Slot::symbol,
       [](std::string& image) {
         // The two fills leave bytes 4 to 11 alone. These hold the record count, the header length
         // and the record length, and changing them would bring in the failures tested above.
         bytes_filled(0, 4, 0xFF)(image);
         bytes_filled(12, 32, 0xFF)(image);
       },
       {"*"}, kLokaAll, 101},
      {"the two bytes after the descriptors high-bit", false, Slot::symbol,
       bytes_filled(224, 226, 0xFF), {"*"}, kLokaAll, 101},
      // The function browser reads the same way.
      {"runa: header length 1 in the definition table", true, Slot::definition,
       header_length(1), {"*"}, cannot_open("ZOVFD.DBF"), 100},
      {"runa: record count 2^32-1 in the definition table", true, Slot::definition,
       record_count(0xFFFFFFFF), {"*"}, kRunaAll, 101},
      {"runa: record count 2^32-1 in the contents list", true, Slot::definition,
       record_count(0xFFFFFFFF), {"-DC:\\SRC\\MAIN.C"}, "main\t10\nhelper\t20\n", 101},
      {"runa: a high-bit byte in the name table's field name", true, Slot::name,
       descriptor_byte(0, 3, 0xC5), {"*"}, incorrect("ZOVFN.DBF"), 100},
      {"runa: the symbol table ends inside its first record", true, Slot::symbol,
       cut_to(162 + 40), {"*"}, "'' not found", 100},
  };
  // Each case gets a new directory and database, so the damage of one cannot reach the next.
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(c.runa ? runa_db().write(dir.at("ZOV")) : loka_db().write(dir.at("ZOV")));
    const std::string file =
        fixture::table_file(dir.at("ZOV"), c.runa ? 'F' : 'S', c.slot);
    std::string image = read_file(file);
    // Must come before the bend, which indexes the image unchecked.
    ASSERT_FALSE(image.empty());
    c.bend(image);
    write_file(file, image);

    const ProgramResult r = run_in(dir.path(), c.runa, c.args);
    EXPECT_EQ(r.out, c.out) << describe(r);
    // Refusals are expected on standard output, so nothing may appear here; a sanitizer's report
    // would.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status) << describe(r);
  }
}

// A source file whose modification time gives the file time count
// 1,215,752,191 (in 2008, where the count is the true seconds since 1970).
constexpr time_t kSourceTime = 1215752191;

// The digits are taken modulo 2^32 as a signed 32-bit value: 99999999999 - 23 * 4294967296 =
// 1215752191, exactly the count of the file.
TEST(HostileTables, NumericFieldsFullOfDigitsWrapAsAtolDoes) {
  // FTIME (11 digits) decides the currency check of batch mode.
  struct StampCase {
    const char* ftime;
    // 101 when the wrapped count equals the file's, 102 when it does not.
    int status;
  } stamps[] = {
      {"1215752191", 101},
      {"99999999999", 101},   // wraps onto the file's count
      {"5510719487", 101},    // the count plus 2^32
      {"-3079215105", 101},   // the count minus 2^32
      {"99999999993", 102},   // wraps to six seconds off
      {"1215752197", 102},
  };
  for (const StampCase& c : stamps) {
    SCOPED_TRACE(c.ftime);
    TempDir dir;
    const std::string source = dir.at("SRC.C");
    // Seven bytes, to agree with SIZE below, and written before the time is set because writing
    // would move it.
    write_file(source, "int x;\n");
    const struct timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    fixture::LokaDb db = loka_db();
    const fixture::FileRow row = fixture::file_on_disk(source);
    const Schema& schema = loka_profile().schemas[Slot::file];
    // The record is built from text, since a value such as 99999999999 does not fit a 32-bit
    // number. It takes the place of the fixture's single file record, number 1, which alpha refers
    // to.
    db.bend(Slot::file).records = std::vector<DbfRecord>{fixture::record_for(
        schema, NamedRecord{{{"FNAME", row.fname},
                             {"PATH", row.path},
                             {"DRIVE", "C"},
                             {"FTIME", c.ftime},
                             {"SIZE", "7"}}})};
    ASSERT_TRUE(db.write(dir.at("ZOV")));

    std::string location = "C:" + row.path + row.fname;
    for (char& ch : location) {
      if (ch == '/') ch = '\\';
    }
    const ProgramResult r = run_in(dir.path(), false, {"-b", "alpha"});
    // The location is printed even when the time disagrees; the status alone tells the two apart.
    EXPECT_EQ(r.out, location + " 3\n");
    EXPECT_EQ(r.status, c.status) << describe(r);
  }

  // runa's STATUS (10 digits) decides what is listed (bits 0x17); ID_D is
  // printed as unsigned.
  TempDir dir;
  fixture::RunaDb db = runa_db();
  const Schema& schema = runa_profile().schemas[Slot::symbol];
  std::vector<DbfRecord> symbols;
  // 0x17 is 1 + 2 + 4 + 16, so a wrapped status of 8 drops the symbol while 16 keeps it. The ID_D
  // values -9999 and 99999 match no definition, which does not matter to -B: it prints the number
  // itself.
  for (const auto& [name, id_d, status] : std::vector<std::array<const char*, 3>>{
           {"zero", "1", "4294967296"},       // wraps to 0
           {"one", "1", "4294967297"},        // to 1
           {"many", "-9999", "9999999999"},   // to 0x540BE3FF
           {"eight", "1", "8589934600"},      // to 8
           {"sixteen", "99999", "4294967312"},  // to 16
       }) {
    symbols.push_back(fixture::record_for(
        schema, NamedRecord{{{"NAME", name}, {"ID_D", id_d}, {"STATUS", status}}}));
  }
  db.bend(Slot::symbol).records = symbols;
  ASSERT_TRUE(db.write(dir.at("ZOV")));
  const ProgramResult r = run_in(dir.path(), true, {"-B", "*"});
  // -9999 comes out as 4294967296 - 9999 = 4294957297.
  EXPECT_EQ(r.out, "one\t1\nmany\t4294957297\nsixteen\t99999\n") << describe(r);
  EXPECT_EQ(r.status, 101);
}

// Values as wide as their fields leave no trailing blank to mark the end, so the browser has to
// stop at the field's width. One character too many or too few would show in the exact comparison.
TEST(HostileTables, CharacterFieldsWithoutABlankComeBackWhole) {
  const std::string name(80, 'n');
  // Bytes above 0x7F are negative where char is signed, which can upset comparisons and table
  // lookups.
  const std::string high_name(80, '\xE9');
  const std::string fname(255, 'f');
  const std::string path = std::string(254, 'p') + "\\";
  // Drive and colon, then two full fields: 2 + 255 + 255 = 512.
  const std::string listing = "C:" + path + fname;  // 512 characters
  const std::string type_name(80, 't');

  TempDir dir;
  fixture::LokaDb loka = loka_db();
  loka.symbols = {{name, 1, 1, 3}, {high_name, 1, 1, 3}};
  loka.files = {{fname, path}};
  ASSERT_TRUE(loka.write(dir.at("ZOV")));
  fixture::RunaDb runa = runa_db();
  runa.symbols = {{name, 1}};
  runa.files = {{fname, path}};
  runa.names = {{type_name}};
  // Both databases share the base name ZOV in one directory; their files differ in the letter
  // after it, S or F.
  ASSERT_TRUE(runa.write(dir.at("ZOV")));

  struct Case {
    bool runa;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {false, {name}, name + ": " + listing + "(3)\n"},
      {false, {"-a", "*"}, name + "\n" + high_name + "\n"},
      {false, {"-F"}, listing + "\n"},
      {false, {"-D" + listing}, name + "\t3\n" + high_name + "\t3\n"},
      {false, {"-b", high_name}, listing + " 3\n"},
      {true, {"*"}, type_name + " " + name + "(): " + listing + "(10)\n"},
      {true, {"-D" + listing}, name + "\t10\n"},
  };
  for (const Case& c : cases) {
    // Some arguments run past 500 characters, so just their start goes into the trace.
    SCOPED_TRACE(c.args.front().substr(0, 20));
    const ProgramResult r = run_in(dir.path(), c.runa, c.args);
    EXPECT_EQ(r.out, c.out) << describe(r);
    EXPECT_EQ(r.status, 101);
  }
}

}  // namespace
