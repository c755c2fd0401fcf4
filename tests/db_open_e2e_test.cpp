// Whole runs of both programs opening their database: the table file names
// from -f and the environment, the messages for a missing or malformed
// table, and a database the user may not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Runs both browser programs as child processes on small databases built in temporary directories,
// and compares their output and exit status with exact texts. Each test loops over kTools, so both
// programs face the same checks. write_db lays down the tables, after a hook that may spoil or
// drop some of them; run_tool, or a ProgramRun filled by hand, starts the program; cannot_open and
// incorrect give the expected messages. The pattern searched for is a name the databases do not
// hold, so the not-found text shows that the open succeeded. Status 100 goes with both outcomes
// and cannot tell them apart.
struct Tool {
  const char* name;
  const char* bin;
  e2e::Browser browser;
  char kind;
  const char* own_variable;    // the tool's database variable
  const char* other_variable;  // the other tool's, which it must ignore
};

const Tool kTools[] = {
    {"loka", LOKA_BIN, e2e::Browser::loka, 'S', "LOKABASE", "RUNABASE"},
    {"runa", RUNA_BIN, e2e::Browser::runa, 'F', "RUNABASE", "LOKABASE"},
};

// Tests that fill a ProgramRun themselves unset these, so that a setting in the developer's own
// shell cannot lead the program to another database.
const std::vector<std::string> kVariables = {"LOKAEDIT", "RUNAEDIT", "ZOVNEDIT",
                                             "LOKABASE", "RUNABASE", "ZOVNBASE"};

// Compared with the whole output, so it has no newline at its end, unlike the open errors below.
const char* const kNotFound = "'nosuchname' not found";

// Writes a small database of the tool; `bend` may change it first.
template <typename Bend>
void write_db(const Tool& tool, const std::string& prefix, Bend bend) {
  // The prefix may lead into directories that do not exist yet, as in "deep/er/ZOV"; its last part
  // is the start of the file names, not a directory.
  std::filesystem::create_directories(std::filesystem::path(prefix).parent_path());
  if (tool.kind == 'S') {
    fixture::LokaDb db;
    db.symbols.push_back({"foo"});
    db.definitions.push_back({});
    db.files.push_back({});
    // Passed as the common base, so that one hook serves both database types. It runs after the
    // rows are filled in and before anything is written.
    bend(static_cast<fixture::DbCommon&>(db));
    // A failed ASSERT returns from this helper alone; the calling test goes on to its own
    // expectations.
    ASSERT_TRUE(db.write(prefix));
  } else {
    fixture::RunaDb db;
    db.symbols.push_back({"foo"});
    db.definitions.push_back({});
    db.files.push_back({});
    db.names.push_back({"main"});
    bend(static_cast<fixture::DbCommon&>(db));
    ASSERT_TRUE(db.write(prefix));
  }
}

void write_db(const Tool& tool, const std::string& prefix) {
  write_db(tool, prefix, [](fixture::DbCommon&) {});
}

// The prefix decides the use: a bare "ZOV" gives the name as a message prints it, one made with
// dir.at the path on disk.
std::string table_name(const std::string& prefix, const Tool& tool, Slot slot) {
  return fixture::table_file(prefix, tool.kind, slot);
}

ProgramResult run_tool(const Tool& tool, const TempDir& cwd, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}) {
  return e2e::run_browser(tool.browser, cwd.path(), args, "", env);
}

std::string cannot_open(const std::string& file) {
  return "error: cannot open database file " + file + "\nerror opening database\n";
}

std::string incorrect(const std::string& file) {
  return "error: internal structure database file " + file +
         " incorrect\nerror opening database\n";
}

// Holds the programs to opening tables in slot order. With missing = 2, slots 0 and 1 exist and 2
// to 4 do not; the output must name slot 2 alone, and the exact comparison fails if a second table
// is reported.
TEST(DbOpenRun, AMissingTableIsNamedAndNoLaterOneTried) {
  for (const Tool& tool : kTools) {
    for (int missing = 0; missing < kSlotCount; ++missing) {
      const Slot slot = static_cast<Slot>(missing);
      SCOPED_TRACE(std::string(tool.name) + " without " + table_name("ZOV", tool, slot));
      TempDir dir;
      // The later tables are missing too: trying one would name it.
      write_db(tool, dir.at("ZOV"), [&](fixture::DbCommon& db) {
        for (int i = missing; i < kSlotCount; ++i) db.bend(static_cast<Slot>(i)).missing = true;
      });
      const ProgramResult r = run_tool(tool, dir, {"nosuchname"});
      EXPECT_EQ(r.out, cannot_open(table_name("ZOV", tool, slot)));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 100);
    }
  }
}

// The bend is a plain function pointer, so the lambdas in the table cannot capture anything; the
// tool is handed in because the symbol table's columns differ between the two programs.
struct MalformedCase {
  const char* what;
  Slot slot;
  void (*bend)(fixture::TableOverride&, const Tool&);
  bool cannot_open;  // refused by the reader rather than the check
};

// Two kinds of refusal are covered. A file of four bytes, or a header length of 20, cannot hold
// even the 32-byte DBF header, so the table counts as one that cannot be opened. The others can be
// read as tables but differ from the expected structure, for example by a header length of 32 * 5
// + 33 = 193, and are reported as incorrect.
const MalformedCase kMalformed[] = {
    {"NAME 81 long", Slot::symbol,
     [](fixture::TableOverride& o, const Tool& t) {
       // The S symbol table has six columns, with source and line among them, the F one only four.
       // Each tool needs its own list, or the column set would be refused instead of the NAME
       // width.
       Schema s = t.kind == 'S' ? Schema{{"NAME", 'C', 81, 0}, {"ID_D", 'N', 5, 0},
                                         {"ID_SRC", 'N', 5, 0}, {"LINE", 'N', 5, 0},
                                         {"STATUS", 'N', 5, 0}, {"MCNT", 'N', 5, 0}}
                                : Schema{{"NAME", 'C', 81, 0}, {"ID_D", 'N', 5, 0},
                                         {"STATUS", 'N', 10, 0}, {"MCNT", 'N', 5, 0}};
       o.schema = s;
     },
     false},
    {"header length 32n+33", Slot::reference,
     [](fixture::TableOverride& o, const Tool&) { o.layout.header_length = 32 * 5 + 33; }, false},
    {"blank-padded names", Slot::name,
     [](fixture::TableOverride& o, const Tool&) { o.layout.blank_padded_names = true; }, false},
    {"FTIME with decimals", Slot::file,
     [](fixture::TableOverride& o, const Tool&) {
       o.schema = Schema{{"FNAME", 'C', 255, 0}, {"PATH", 'C', 255, 0}, {"DRIVE", 'C', 1, 0},
                         {"FTIME", 'N', 11, 2},  {"SIZE", 'N', 7, 0},   {"CBYTES", 'N', 7, 0},
                         {"LINES", 'N', 5, 0},   {"CNT", 'N', 5, 0},    {"MCNT", 'N', 5, 0},
                         {"FLAG", 'N', 5, 0}};
     },
     false},
    {"a four-byte file", Slot::definition,
     [](fixture::TableOverride& o, const Tool&) { o.bytes = std::string("\x03\x7e\x01\x01", 4); },
     true},
    {"header length below 33", Slot::definition,
     [](fixture::TableOverride& o, const Tool&) { o.layout.header_length = 20; }, true},
};

// A table file that is a FIFO (with no writer), a directory or a device:
// the run names it at once as a table it cannot open, and never waits on
// it (the short timeout would end a wait).
TEST(DbOpenRun, ATableThatIsNoRegularFileIsNamedAtOnce) {
  struct Case {
    const char* what;
    Slot slot;
    // Returns void because the ASSERT macros in the lambdas need a function without a return
    // value.
    void (*make)(const std::string& path);
  } cases[] = {
      {"a FIFO", Slot::reference,
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a directory", Slot::symbol,
       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
      {"a character device", Slot::file,
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
      {"a FIFO as the last table", Slot::name,
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
  };
  for (const Tool& tool : kTools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      TempDir dir;
      // Leaves the path free: mkfifo, mkdir and symlink all fail if a table file is already there.
      write_db(tool, dir.at("ZOV"), [&](fixture::DbCommon& db) { db.bend(c.slot).missing = true; });
      c.make(table_name(dir.at("ZOV"), tool, c.slot));
      ProgramRun run;
      run.program = tool.bin;
      run.args = {"nosuchname"};
      run.unset_env = kVariables;
      run.cwd = dir.path();
      // Opening a FIFO for reading blocks until a writer comes, and /dev/zero never reaches an
      // end, so a program that simply opened and read would hang until this limit.
      run.timeout_seconds = 10;
      const ProgramResult r = run_program(run);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.out, cannot_open(table_name("ZOV", tool, c.slot)));
      EXPECT_EQ(r.status, 100) << describe(r);
    }
  }
}

TEST(DbOpenRun, AMalformedTableIsNamedAndEndsTheRun) {
  for (const Tool& tool : kTools) {
    for (const MalformedCase& c : kMalformed) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      TempDir dir;
      write_db(tool, dir.at("ZOV"), [&](fixture::DbCommon& db) {
        c.bend(db.bend(c.slot), tool);
        // With the later tables gone, a program that reported the bad table but carried on, or
        // accepted it, would name the next one and fail the comparison.
        for (int i = static_cast<int>(c.slot) + 1; i < kSlotCount; ++i) {
          db.bend(static_cast<Slot>(i)).missing = true;
        }
      });
      const ProgramResult r = run_tool(tool, dir, {"nosuchname"});
      const std::string file = table_name("ZOV", tool, c.slot);
      EXPECT_EQ(r.out, c.cannot_open ? cannot_open(file) : incorrect(file));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 100);
    }
  }
}

// Where the database name leads. `printed` is the prefix of the table file
// names as the messages show them, `on_disk` where the tables are written
// for the run that opens them (both relative to the run's directory).
struct NameCase {
  const char* what;
  std::vector<std::string> args;  // before the pattern; "@" stands for the run's directory
  std::map<std::string, std::string> env;  // "OWN" and "OTHER" stand for the tool's variables
  std::string printed;
  std::string on_disk;
};

// Base names lose their extension and are cut to six characters: PROJECT.X becomes PROJEC, which
// leaves room for two more letters in an eight-character file name. A drive before a directory
// stays in the message but is dropped when the file is looked up, so C:sub/MYDB opens sub/MYDB. An
// empty own variable still hides the family one, whereas an empty -f hides nothing.
const std::vector<NameCase>& name_cases() {
  static const std::vector<NameCase> cases = {
      {"no name", {}, {}, "ZOV", "ZOV"},
      {"-f directory with a slash", {"-fsub/"}, {}, "sub/ZOV", "sub/ZOV"},
      {"-f directory with a backslash", {"-fsub\\"}, {}, "sub/ZOV", "sub/ZOV"},
      {"-f base name", {"-fsub\\MYDB"}, {}, "sub/MYDB", "sub/MYDB"},
      {"-f long base name and extension", {"-fsub/PROJECT.X"}, {}, "sub/PROJEC", "sub/PROJEC"},
      {"-f dotted directory", {"-fa.b\\LONGNAMEDB.DBF"}, {}, "a.b/LONGNA", "a.b/LONGNA"},
      {"-f drive and relative directory", {"-fC:sub\\MYDB"}, {}, "C:sub/MYDB", "sub/MYDB"},
      {"-f drive and absolute directory", {"-fD:@\\"}, {}, "D:@/ZOV", "ZOV"},
      {"-f absolute directory", {"-f@/deep/er/"}, {}, "@/deep/er/ZOV", "deep/er/ZOV"},
      {"-f drive alone", {"-fC:"}, {}, "ZOV", "ZOV"},
      {"-f name, lower-case files", {"-fsub/MYDB"}, {}, "sub/MYDB", "lower:sub/MYDB"},
      {"family variable", {}, {{"ZOVNBASE", "fam/"}}, "fam/ZOV", "fam/ZOV"},
      {"own variable over family", {}, {{"ZOVNBASE", "fam/"}, {"OWN", "own/"}}, "own/ZOV",
       "own/ZOV"},
      {"the other tool's variable is ignored", {}, {{"ZOVNBASE", "fam/"}, {"OTHER", "other/"}},
       "fam/ZOV", "fam/ZOV"},
      {"an empty own variable counts", {}, {{"ZOVNBASE", "fam/"}, {"OWN", ""}}, "ZOV", "ZOV"},
      {"-f over both", {"-fopt/"}, {{"ZOVNBASE", "fam/"}, {"OWN", "own/"}}, "opt/ZOV", "opt/ZOV"},
      {"-f without a name keeps the variable", {"-f"}, {{"OWN", "own\\DB"}}, "own/DB", "own/DB"},
  };
  return cases;
}

std::string with_dir(std::string text, const TempDir& dir) {
  // Each search starts again at the front of the text, so the directory's path must not contain
  // '@' itself, or the loop would never end.
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path());
  return text;
}

// The five table files under `prefix` renamed to lower case (directories kept).
void lower_case_names(const std::string& prefix, const Tool& tool) {
  for (int i = 0; i < kSlotCount; ++i) {
    const std::filesystem::path file = table_name(prefix, tool, static_cast<Slot>(i));
    std::string name = file.filename().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::filesystem::rename(file, file.parent_path() / name);
  }
}

TEST(DbOpenRun, TheDatabaseNameComesFromTheOptionOrTheEnvironment) {
  for (const Tool& tool : kTools) {
    for (const NameCase& c : name_cases()) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      TempDir dir;
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(with_dir(a, dir));
      args.push_back("nosuchname");
      std::map<std::string, std::string> env;
      for (const auto& [name, value] : c.env) {
        // Only the names are translated here. The values go through as written, so an "@" in one
        // would not be replaced.
        env[name == "OWN" ? tool.own_variable : name == "OTHER" ? tool.other_variable : name] =
            value;
      }
      // Without tables the message names the symbol table as built.
      const ProgramResult missing = run_tool(tool, dir, args, env);
      EXPECT_EQ(missing.out, cannot_open(table_name(with_dir(c.printed, dir), tool, Slot::symbol)));
      EXPECT_EQ(missing.status, 100);

      // With the tables where the name leads, the database opens.
      const bool lower = c.on_disk.rfind("lower:", 0) == 0;
      // The 6 is the length of the "lower:" mark, so "lower:sub/MYDB" is written as sub/MYDB and
      // its files are then renamed.
      const std::string prefix = dir.at(lower ? c.on_disk.substr(6) : c.on_disk);
      write_db(tool, prefix);
      if (lower) lower_case_names(prefix, tool);
      // The same arguments and environment as in the first run; only the tables are new, so the
      // changed answer comes from finding them.
      const ProgramResult found = run_tool(tool, dir, args, env);
      EXPECT_EQ(found.out, kNotFound) << describe(found);
      EXPECT_EQ(found.err, "");
      EXPECT_EQ(found.status, 100);
    }
  }
}

// No database is written, so the open must fail. The message has to land in out.txt with nothing
// on standard output, which means that -o takes effect before the tables are opened.
TEST(DbOpenRun, OpenMessagesGoToTheOutputFile) {
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const ProgramResult r = run_tool(tool, dir, {"-oout.txt", "nosuchname"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.at("out.txt")), cannot_open(table_name("ZOV", tool, Slot::symbol)));
    EXPECT_EQ(r.status, 100);
  }
}

// A user who may not write the database can still query it. As root every
// file is writable, so the program then runs as the unprivileged user
// 65534, from a copy that user may execute.
TEST(DbOpenRun, ADatabaseTheUserMayNotWriteOpens) {
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    // The unprivileged user must be able to pass through this directory to reach the database and
    // the copied program.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    write_db(tool, dir.at("db/ZOV"));
    for (int i = 0; i < kSlotCount; ++i) {
      ASSERT_EQ(chmod(table_name(dir.at("db/ZOV"), tool, static_cast<Slot>(i)).c_str(), 0444), 0);
    }
    // Done after the tables are written, since without write permission on the directory no file
    // can be created in it, by this test or by the program.
    ASSERT_EQ(chmod(dir.at("db").c_str(), 0555), 0);

    ProgramRun run;
    run.unset_env = kVariables;
    run.cwd = dir.path();
    std::vector<std::string> tool_args = {"-f" + dir.at("db") + "/", "nosuchname"};
    if (geteuid() == 0) {
      const std::string copy = dir.at(tool.name);
      std::filesystem::copy_file(tool.bin, copy);
      ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
      const std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534",
                                                  "--clear-groups"};
      // First make sure the switch works and really takes away writing.
      ProgramRun probe = run;
      probe.program = "setpriv";
      probe.args = as_nobody;
      // The argument after the script becomes $0 in sh -c, which keeps the path out of the
      // script's own quoting.
      probe.args.insert(probe.args.end(), {"sh", "-c", "test -w \"$0\"", dir.at("db/ZOV") +
                                                                              tool.kind + "S.DBF"});
      const ProgramResult p = run_program(probe);
      // test -w gives 1 when the file is not writable. A 0 means that writing is still possible,
      // other values that the switch or the shell failed; either way the run would prove nothing.
      // The skip leaves the whole test, the remaining tool included.
      if (p.status != 1) GTEST_SKIP() << "cannot run as an unprivileged user: " << describe(p);
      run.program = "setpriv";
      run.args = as_nobody;
      // setpriv takes its own options first, then the program, then that program's arguments.
      run.args.push_back(copy);
      run.args.insert(run.args.end(), tool_args.begin(), tool_args.end());
    } else {
      run.program = tool.bin;
      run.args = tool_args;
    }
    const ProgramResult r = run_program(run);
    EXPECT_EQ(r.out, kNotFound) << describe(r);
    EXPECT_EQ(r.status, 100);
  }
}

}  // namespace
