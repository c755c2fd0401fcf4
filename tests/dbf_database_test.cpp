// The database set: table file names, the schemas of both browsers, the
// schema check and the opening order with its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/output.h"
#include "dbf/database.h"
#include "funcs/runa.h"
#include "support/fixture.h"
#include "support/handoff_fixture.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

using fixture::LokaDb;
using fixture::RunaDb;

// Each case pairs the name given with the name expected back. An absent name and an empty one are
// separate cases, since completion must keep them apart: neither turns into the other or into the
// default.
struct CompleteCase {
  std::optional<std::string> name;
  std::optional<std::string> completed;
};

// Only a name whose last character is a backslash or a slash gets ZOV appended, directly after
// that separator, which keeps its form. "C:" ends in a colon, so it comes back unchanged, as does
// "DB\X", whose separator is not last.
TEST(DatabaseName, ATrailingSeparatorSelectsZovInThatDirectory) {
  const CompleteCase cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"C:\\WORK\\", "C:\\WORK\\ZOV"},
      {"work/", "work/ZOV"},
      {"\\", "\\ZOV"},
      {"MYDB", "MYDB"},
      {"C:", "C:"},
      {"DB\\X", "DB\\X"},
  };
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)"));
    // db_complete_name works in place, so it gets a copy and the const case stays whole for the
    // comparison.
    std::optional<std::string> name = c.name;
    db_complete_name(name);
    EXPECT_EQ(name, c.completed);
  }
}

// The name goes straight to db_table_path without db_complete_name, so a case may also hold a name
// that completion would have changed, such as "sub/dir/".
struct PathCase {
  std::optional<std::string> name;  // as completed
  char kind;
  Slot slot;
  std::string expected;
};

// The steps show in "D:\PRJ\PROJECT.X" with 'F' and the definition slot: the extension goes,
// leaving PROJECT, the base is cut to six characters, PROJEC, the short name FD.DBF is added, and
// backslashes become slashes, giving "D:/PRJ/PROJECFD.DBF".
TEST(DatabaseName, TableFileNamesComeFromDriveDirectoryAndBaseCutToSix) {
  // Only the last dot of the base name starts an extension, so "x.y.z" keeps "x.y", and a dot in a
  // directory, as in "d.1\NAME", cuts nothing.
  const PathCase cases[] = {
      {std::nullopt, 'S', Slot::symbol, "ZOVSS.DBF"},
      {std::nullopt, 'F', Slot::name, "ZOVFN.DBF"},
      {"C:\\WORK\\ZOV", 'S', Slot::symbol, "C:/WORK/ZOVSS.DBF"},
      {"work/ZOV", 'S', Slot::reference, "work/ZOVSE.DBF"},
      {"D:\\PRJ\\PROJECT.X", 'F', Slot::definition, "D:/PRJ/PROJECFD.DBF"},
      {"MYDB", 'S', Slot::file, "MYDBSF.DBF"},
      {"ABCDEF", 'S', Slot::symbol, "ABCDEFSS.DBF"},
      {"ABCDEFGHIJ.DBF", 'F', Slot::symbol, "ABCDEFFS.DBF"},
      {"x.y.z", 'S', Slot::name, "x.ySN.DBF"},
      {"d.1\\NAME", 'S', Slot::symbol, "d.1/NAMESS.DBF"},
      {"C:FOO.DBF", 'F', Slot::file, "C:FOOFF.DBF"},
      {"..\\DB", 'S', Slot::symbol, "../DBSS.DBF"},
      // Without a base name the default name stands alone.
      {"C:", 'S', Slot::symbol, "ZOVSS.DBF"},
      {"", 'F', Slot::symbol, "ZOVFS.DBF"},
      {"D:\\PRJ\\.CFG", 'S', Slot::definition, "ZOVSD.DBF"},
      {"sub/dir/", 'S', Slot::symbol, "ZOVSS.DBF"},  // uncompleted: no base name
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)") + " " + c.kind);
    // Both names are passed because the choice is made inside: the short one is appended to a base
    // name, the default one replaces the whole path, drive and directory included, when there is
    // no base.
    EXPECT_EQ(db_table_path(c.name, db_default_file_name(c.kind, c.slot),
                            db_short_file_name(c.kind, c.slot)),
              c.expected);
  }
}

// The arrays are indexed by the numeric value of Slot, so this pins the enum's order: symbol,
// definition, reference, file, name. Reordering the enum would pair tables with the wrong files.
TEST(DatabaseName, ShortAndDefaultNamesFollowSlotOrder) {
  const char* const loka[] = {"SS.DBF", "SD.DBF", "SE.DBF", "SF.DBF", "SN.DBF"};
  const char* const runa[] = {"FS.DBF", "FD.DBF", "FE.DBF", "FF.DBF", "FN.DBF"};
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    EXPECT_EQ(db_short_file_name('S', slot), loka[i]);
    EXPECT_EQ(db_short_file_name('F', slot), runa[i]);
    EXPECT_EQ(db_default_file_name('S', slot), std::string("ZOV") + loka[i]);
  }
}

// The schemas as the analyzer writes them.
struct ExpectedTable {
  const char* tool;
  Slot slot;
  Schema fields;
  // 32 bytes of file header, 32 for each field and 2 closing bytes: LOKA's symbol table with six
  // fields has 32 * 6 + 34 = 226.
  uint16_t header_length;
  // The field lengths plus one byte for the deletion mark: LOKA's symbol table has 1 + 80 + 5 * 5
  // = 106.
  uint16_t record_length;
};

// Both tools share this structure, so a change here changes what is expected of LOKA and RUNA
// alike. Its ten fields sum to 556 bytes, which makes the record length 557.
Schema file_fields() {
  return {{"FNAME", 'C', 255, 0}, {"PATH", 'C', 255, 0}, {"DRIVE", 'C', 1, 0},
          {"FTIME", 'N', 11, 0},  {"SIZE", 'N', 7, 0},   {"CBYTES", 'N', 7, 0},
          {"LINES", 'N', 5, 0},   {"CNT", 'N', 5, 0},    {"MCNT", 'N', 5, 0},
          {"FLAG", 'N', 5, 0}};
}

Schema reference_fields() {
  return {{"TYPE", 'C', 1, 0}, {"ID_D", 'N', 5, 0}, {"ID_N", 'N', 5, 0},
          {"ID_S", 'N', 5, 0}, {"LINE", 'N', 5, 0}};
}

// The two lengths are written out as numbers rather than computed from the fields, so that
// schema_header_length and schema_record_length are checked against something independent of them.
std::vector<ExpectedTable> expected_tables() {
  return {
      {"LOKA", Slot::symbol,
       {{"NAME", 'C', 80, 0}, {"ID_D", 'N', 5, 0}, {"ID_SRC", 'N', 5, 0},
        {"LINE", 'N', 5, 0}, {"STATUS", 'N', 5, 0}, {"MCNT", 'N', 5, 0}},
       226, 106},
      {"LOKA", Slot::definition,
       {{"ID_SRC", 'N', 5, 0}, {"LINE", 'N', 5, 0}, {"TYPE", 'N', 5, 0}, {"USED", 'N', 1, 0}},
       162, 17},
      {"LOKA", Slot::reference, reference_fields(), 194, 22},
      {"LOKA", Slot::file, file_fields(), 354, 557},
      {"LOKA", Slot::name, {{"NAME", 'C', 80, 0}}, 66, 81},
      {"RUNA", Slot::symbol,
       {{"NAME", 'C', 80, 0}, {"ID_D", 'N', 5, 0}, {"STATUS", 'N', 10, 0}, {"MCNT", 'N', 5, 0}},
       162, 101},
      {"RUNA", Slot::definition,
       {{"ID_N", 'N', 5, 0}, {"ID_SRC", 'N', 5, 0}, {"LINE", 'N', 5, 0},
        {"OFFSET", 'N', 7, 0}, {"F_BYTES", 'N', 7, 0}, {"F_CBYTES", 'N', 7, 0},
        {"F_LINES", 'N', 5, 0}, {"F_BRACES", 'N', 5, 0}, {"F_CTRLS", 'N', 5, 0},
        {"STATUS", 'N', 10, 0}, {"OVERLOAD", 'N', 5, 0}},
       386, 67},
      {"RUNA", Slot::reference, reference_fields(), 194, 22},
      {"RUNA", Slot::file, file_fields(), 354, 557},
      {"RUNA", Slot::name, {{"NAME", 'C', 80, 0}}, 66, 81},
  };
}

// Any name but "LOKA" selects RUNA's profile, so a misspelt tool in the expected tables would be
// compared with the wrong schemas instead of being refused.
const ToolProfile& profile_of(const std::string& tool) {
  return tool == "LOKA" ? loka_profile() : runa_profile();
}

TEST(Schemas, BothBrowsersExpectTheAnalyzersTables) {
  for (const ExpectedTable& e : expected_tables()) {
    SCOPED_TRACE(std::string(e.tool) + " slot " + std::to_string(static_cast<int>(e.slot)));
    const Schema& schema = profile_of(e.tool).schemas[e.slot];
    // This has to be an ASSERT: the loop below indexes both lists by the schema's size and would
    // run past the shorter one.
    ASSERT_EQ(schema.size(), e.fields.size());
    for (size_t i = 0; i < schema.size(); ++i) {
      SCOPED_TRACE(e.fields[i].name);
      EXPECT_EQ(schema[i].name, e.fields[i].name);
      EXPECT_EQ(schema[i].type, e.fields[i].type);
      EXPECT_EQ(schema[i].length, e.fields[i].length);
      EXPECT_EQ(schema[i].decimals, e.fields[i].decimals);
    }
    EXPECT_EQ(schema_header_length(schema), e.header_length);
    EXPECT_EQ(schema_record_length(schema), e.record_length);
  }
  EXPECT_EQ(loka_profile().kind_letter, 'S');
  EXPECT_EQ(runa_profile().kind_letter, 'F');
}

// Every numeric field a query reads holds a full 32-bit value, and every
// field is found by its full name (no name begins with a later one's).
TEST(Schemas, EveryFieldIsFoundByItsOwnName) {
  for (const ExpectedTable& e : expected_tables()) {
    const Schema& schema = profile_of(e.tool).schemas[e.slot];
    for (size_t i = 0; i < schema.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        EXPECT_NE(schema[i].name.compare(0, schema[j].name.size(), schema[j].name), 0)
            << e.tool << ": " << schema[j].name << " would find " << schema[i].name;
      }
    }
  }
}

// One table image of LOKA's symbol schema, bent one way.
struct CheckCase {
  const char* what;
  Schema written;  // empty: the expected schema itself
  DbfLayoutBends bends;
  bool passes;
};

// Returns a copy, so the cases below can bend it without touching the profile that other tests
// read.
Schema symbol_schema() { return loka_profile().schemas[Slot::symbol]; }

// Takes the schema by value and replaces field i in that copy; i must be below the field count, as
// nothing checks it.
Schema with(Schema schema, size_t i, const FieldSpec& field) {
  schema[i] = field;
  return schema;
}

// Most cases differ from the expected schema in one respect, so that a check left out of
// dbf_check_schema shows as one named case. ID_D of type C, for example, keeps the header at 226
// bytes and the record at 106, and only the type tells it apart.
std::vector<CheckCase> check_cases() {
  const Schema s = symbol_schema();
  DbfLayoutBends short_header;
  // The right value for six fields is 32 * 6 + 34 = 226; this and the long header below stand one
  // byte to either side of it.
  short_header.header_length = 32 * 6 + 33;
  DbfLayoutBends long_header;
  long_header.header_length = 32 * 6 + 35;
  DbfLayoutBends blank_names;
  blank_names.blank_padded_names = true;
  DbfLayoutBends record_plus_one;
  record_plus_one.record_length = 107;
  DbfLayoutBends many_records;
  // The image holds a single row, yet this case passes: the record count is no part of the
  // structure compared.
  many_records.record_count = 1000;
  Schema extra = s;
  extra.push_back({"EXTRA", 'N', 5, 0});
  Schema fewer(s.begin(), s.end() - 1);
  Schema swapped = s;
  // ID_D and ID_SRC are both numeric and 5 long, so every length stays right and only the order of
  // the names is wrong.
  std::swap(swapped[1], swapped[2]);
  return {
      {"well formed", {}, {}, true},
      {"record count beyond the file", {}, many_records, true},
      {"NAME 81 long", with(s, 0, {"NAME", 'C', 81, 0}), {}, false},
      {"LINE 4 long", with(s, 3, {"LINE", 'N', 4, 0}), {}, false},
      {"header length 32n+33", {}, short_header, false},
      {"header length 32n+35", {}, long_header, false},
      {"record length off by one", {}, record_plus_one, false},
      {"blank-padded names", {}, blank_names, false},
      {"ID_D of type C", with(s, 1, {"ID_D", 'C', 5, 0}), {}, false},
      {"ID_D with a decimal", with(s, 1, {"ID_D", 'N', 5, 1}), {}, false},
      {"lower-case name", with(s, 2, {"id_src", 'N', 5, 0}), {}, false},
      {"longer name", with(s, 5, {"MCNTX", 'N', 5, 0}), {}, false},
      {"shorter name", with(s, 5, {"MCN", 'N', 5, 0}), {}, false},
      {"fields swapped", swapped, {}, false},
      {"one field more", extra, {}, false},
      {"one field fewer", fewer, {}, false},
  };
}

class SchemaCheck : public ::testing::Test {
 protected:
  // A table that does not open is recorded as a test failure besides answering false. Without
  // that, a case expecting a mismatch would pass although the schema was never compared.
  bool check(const std::string& image, const Schema& expected) {
    const std::string path = dir_.at("T" + std::to_string(++count_) + ".DBF");
    EXPECT_TRUE(write_file_bytes(path, image));
    DbfTablePtr t = dbf_open(path);
    if (!t) {
      ADD_FAILURE() << "cannot open the table at all";
      return false;
    }
    return dbf_check_schema(*t, expected);
  }

  TempDir dir_;
  int count_ = 0;
};

TEST_F(SchemaCheck, TheTableMustHaveExactlyTheSchemasStructure) {
  const std::vector<DbfRecord> rows = {{{"foo", "1", "1", "10", "3"}}};
  for (const CheckCase& c : check_cases()) {
    SCOPED_TRACE(c.what);
    // One arm is a temporary, so the conditional yields a temporary Schema, and binding it to a
    // const reference keeps it alive to the end of the loop body.
    const Schema& written = c.written.empty() ? symbol_schema() : c.written;
    EXPECT_EQ(check(dbf_table_image(written, rows, c.bends), symbol_schema()), c.passes);
  }
}

// Offsets from 32 on lie in the descriptor of the first field, NAME, so 32 + 6 is byte 6 of its
// name. Bytes 0 to 9 of a name are compared, even those after its NUL, while byte 10 is not. Six
// descriptors after the 32-byte header put the terminator at 32 * 7 = 224.
TEST_F(SchemaCheck, BytesOutsideTheComparedOnesDoNotCount) {
  const Schema s = symbol_schema();
  const std::string good = dbf_table_image(s, {{{"foo"}}});
  struct Poke {
    const char* what;
    size_t at;
    char byte;
    bool passes;
  } pokes[] = {
      {"version byte", 0, '\x83', true},
      {"date", 2, '\x0C', true},
      {"reserved header byte", 20, 'x', true},
      {"byte 10 of a name", 32 + 10, 'Z', true},
      {"field data address", 32 + 12, '\x7F', true},
      {"reserved descriptor byte", 32 + 20, 'r', true},
      {"header terminator", 32 * 7, 'T', true},
      {"byte after the terminator", 32 * 7 + 1, '\xFF', true},
      {"byte after a name's NUL", 32 + 6, 'Q', false},
      {"byte 9 of a name", 32 + 9, 'Q', false},
  };
  for (const Poke& p : pokes) {
    SCOPED_TRACE(p.what);
    // Each poke starts from the good image again, so that no earlier changed byte can decide the
    // outcome.
    std::string image = good;
    image[p.at] = p.byte;
    EXPECT_EQ(check(image, s), p.passes);
  }
}

// The expected name is 16 characters long and the table holds its first ten, "ABCDEFGHIJ"; the
// rest must be ignored for the check to pass.
TEST_F(SchemaCheck, OnlyTheFirstTenCharactersOfAnExpectedNameCount) {
  const Schema written = {{"ABCDEFGHIJ", 'C', 5, 0}};
  const Schema expected = {{"ABCDEFGHIJKLMNOP", 'C', 5, 0}};
  EXPECT_TRUE(check(dbf_table_image(written, {}), expected));
}

// Opening a whole database with db_open_all: what it opens, and the table
// and kind of the failure it answers (the run control words the message).
class OpenAll : public ::testing::Test {
 protected:
  std::string prefix() const { return dir_.at("ZOV"); }
  std::string file(char kind, Slot slot) const { return fixture::table_file(prefix(), kind, slot); }

  // Opens with the database name given; prints nothing.
  DbOpenFailure open_all(const ToolProfile& profile, const std::optional<std::string>& name) {
    HandoffOutputCapture capture;
    // The name is set as it stands, without db_complete_name, so tests pass a full prefix ending
    // in a base name.
    db_.name = name;
    const DbOpenFailure failure = db_open_all(db_, profile.schemas, profile.kind_letter);
    EXPECT_EQ(capture.text(), "");
    return failure;
  }

  // Runs even when an ASSERT ends a test early. After a test that closed the database itself this
  // is a second close, so db_close_all must accept slots that are already empty.
  void TearDown() override { db_close_all(db_); }

  TempDir dir_;
  Database db_;
};

TEST_F(OpenAll, AWholeDatabaseOpensWithNoCurrentRecord) {
  LokaDb loka;
  loka.symbols.push_back({"foo"});
  ASSERT_TRUE(loka.write(prefix()));
  const DbOpenFailure failure = open_all(loka_profile(), prefix());
  EXPECT_EQ(failure.kind, DbOpenFailure::none) << failure.path;
  for (const DbfTablePtr& t : db_.slots) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->current_record, 0u);
  }
  EXPECT_EQ(db_.symbols().file_name, file('S', Slot::symbol));
  EXPECT_EQ(db_.names().file_name, file('S', Slot::name));
  db_close_all(db_);
  for (const DbfTablePtr& t : db_.slots) EXPECT_EQ(t, nullptr);
}

// With slot 2 missing, slots 0 and 1 stay open and 2 to 4 stay null: a failed opening does not
// undo itself, and closing is left to the caller.
TEST_F(OpenAll, TheFirstMissingTableIsReportedAndNoLaterOneTried) {
  for (const ToolProfile* profile : {&loka_profile(), &runa_profile()}) {
    for (int missing = 0; missing < kSlotCount; ++missing) {
      SCOPED_TRACE(std::string(profile->tool_name) + " without slot " + std::to_string(missing));
      TempDir dir;
      const std::string at = dir.at("ZOV");
      // Later tables are missing too: the failure names the first.
      LokaDb loka;
      RunaDb runa;
      // Both databases are bent alike, though only the one matching the profile is written below.
      for (int i = missing; i < kSlotCount; ++i) {
        loka.bend(static_cast<Slot>(i)).missing = true;
        runa.bend(static_cast<Slot>(i)).missing = true;
      }
      ASSERT_TRUE(profile->kind_letter == 'S' ? loka.write(at) : runa.write(at));
      const DbOpenFailure failure = open_all(*profile, at);
      EXPECT_EQ(failure.kind, DbOpenFailure::cannot_open);
      EXPECT_EQ(failure.path,
                fixture::table_file(at, profile->kind_letter, static_cast<Slot>(missing)));
      for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(db_.slots[i] != nullptr, i < missing);
      // db_ is shared by all rounds, so the tables left open must go before the next one, whose
      // null checks would otherwise see them.
      db_close_all(db_);
    }
  }
}

// The malformed table opens as a file but fails the schema check, hence the kind structure. Its
// slot must be null again afterwards, while the slots before it stay open.
TEST_F(OpenAll, AMalformedTableIsReportedClosedAndEndsTheOpening) {
  for (int bad = 0; bad < kSlotCount; ++bad) {
    SCOPED_TRACE("malformed slot " + std::to_string(bad));
    TempDir dir;
    const std::string at = dir.at("ZOV");
    RunaDb runa;
    // One byte less than the right 32n + 34: for the name table with its single field, 65 instead
    // of 66.
    runa.bend(static_cast<Slot>(bad)).layout.header_length = static_cast<uint16_t>(
        32 * runa_profile().schemas[static_cast<Slot>(bad)].size() + 33);
    // With the later tables missing, an opening that went on past the malformed one would meet a
    // cannot_open, so the kind also shows where it stopped.
    for (int i = bad + 1; i < kSlotCount; ++i) runa.bend(static_cast<Slot>(i)).missing = true;
    ASSERT_TRUE(runa.write(at));
    const DbOpenFailure failure = open_all(runa_profile(), at);
    EXPECT_EQ(failure.kind, DbOpenFailure::structure);
    EXPECT_EQ(failure.path, fixture::table_file(at, 'F', static_cast<Slot>(bad)));
    for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(db_.slots[i] != nullptr, i < bad);
    db_close_all(db_);
  }
}

TEST_F(OpenAll, EveryTableIsCheckedAgainstItsSchema) {
  LokaDb loka;
  loka.bend(Slot::symbol).schema = Schema{{"NAME", 'C', 81, 0}};
  ASSERT_TRUE(loka.write(prefix()));
  const DbOpenFailure failure = open_all(loka_profile(), prefix());
  EXPECT_EQ(failure.kind, DbOpenFailure::structure);
  EXPECT_EQ(failure.path, file('S', Slot::symbol));
}

// The file exists but its three bytes are fewer than the 32 of a header, so the failure counts as
// cannot_open and not as structure.
TEST_F(OpenAll, AnUnreadableHeaderIsACannotOpen) {
  LokaDb loka;
  loka.bend(Slot::reference).bytes = std::string("\x03\x7e\x01", 3);
  ASSERT_TRUE(loka.write(prefix()));
  const DbOpenFailure failure = open_all(loka_profile(), prefix());
  EXPECT_EQ(failure.kind, DbOpenFailure::cannot_open);
  EXPECT_EQ(failure.path, file('S', Slot::reference));
}

// The files are written as projSS.DBF, renamed to projss.dbf and asked for as PROJSS.DBF, so on a
// case-sensitive file system neither the name written nor the one built matches exactly.
TEST_F(OpenAll, TableFilesAreFoundWhateverTheirLetterCase) {
  LokaDb loka;
  ASSERT_TRUE(loka.write(dir_.at("proj")));  // projSS.DBF ...
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string written = fixture::table_file(dir_.at("proj"), 'S', static_cast<Slot>(i));
    // Only the part after the temporary directory is lowered; the directory's own path may hold
    // capitals and must stay as it is for the rename to work.
    std::string lower = written.substr(dir_.path().size());
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::filesystem::rename(written, dir_.path() + lower);
  }
  const DbOpenFailure failure = open_all(loka_profile(), dir_.at("PROJ"));
  // An ASSERT, because symbols() below needs an open table.
  ASSERT_EQ(failure.kind, DbOpenFailure::none) << failure.path;
  // The name kept is the one built, not the one found.
  EXPECT_EQ(db_.symbols().file_name, dir_.at("PROJSS.DBF"));
}

}  // namespace
