// Hostile command lines, environments and standard streams, run through both
// browsers: very long values, shell syntax in everything a user can type or
// a database can hold, output that cannot be written and input that is not
// there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const char kDiskFull[] = "\ndisk full or disk writing error - execution stopped\n";
const char kPrompt[] = "' found - edit? (Y[es] N[o] Q[uit]) ";

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Splits the NUL-terminated arguments the recording editor wrote.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = bytes.find('\0', start)) != std::string::npos;
       start = end + 1) {
    out.push_back(bytes.substr(start, end - start));
  }
  return out;
}

// A directory with a database for each browser, a recording editor (it
// writes its arguments, each ended by a NUL, to ARGS) and runs made there.
class HostileInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.at("rec"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + dir_.at("ARGS") + "\"\n");
    ASSERT_EQ(chmod(dir_.at("rec").c_str(), 0755), 0);
  }

  // Both databases: `name` defined at line 3 (loka) or 10 (runa) of the
  // source file `source_name`, which exists in the directory, and
  // referred to at line 12.
  void write_databases(const std::string& name, const std::string& source_name) {
    source_ = dir_.at(source_name);
    write_file(source_, "int x;\n");
    const fixture::FileRow file = fixture::file_on_disk(source_);
    listing_ = "C:" + file.path;
    for (char& c : listing_) {
      if (c == '/') c = '\\';
    }
    listing_ += file.fname;

    fixture::LokaDb loka;
    loka.symbols = {{name, 1, 1, 3}};
    loka.definitions = {{1, 3}};
    loka.references = {{"E", 1, 1, 1, 12}};
    loka.files = {file};
    loka.names = {{"int"}};
    ASSERT_TRUE(loka.write(dir_.at("ZOV")));
    fixture::RunaDb runa;
    runa.symbols = {{name, 1}};
    runa.definitions = {{1, 1, 10}};
    runa.references = {{"E", 1, 1, 1, 12}};
    runa.files = {file};
    runa.names = {{"int"}};
    ASSERT_TRUE(runa.write(dir_.at("ZOV")));
  }

  ProgramRun program(bool runa, const std::vector<std::string>& args) const {
    ProgramRun r;
    r.program = runa ? RUNA_BIN : LOKA_BIN;
    r.args = args;
    r.unset_env = {"LOKABASE", "RUNABASE", "ZOVNBASE", "LOKAEDIT", "RUNAEDIT", "ZOVNEDIT"};
    r.cwd = dir_.path();
    return r;
  }

  ProgramResult run(bool runa, const std::vector<std::string>& args,
                    const std::string& keys = "") const {
    ProgramRun r = program(runa, args);
    r.stdin_text = keys;
    return run_program(r);
  }

  // The program with its standard output redirected by the shell: ">&-"
  // closes it, ">/dev/full" makes every write-out fail.
  ProgramResult run_with_stdout(const std::string& redirection, bool runa,
                                const std::vector<std::string>& args,
                                const std::string& keys = "") const {
    ProgramRun r = program(runa, {});
    r.program = "/bin/sh";
    r.args = {"-c", "exec \"$0\" \"$@\" " + redirection, runa ? RUNA_BIN : LOKA_BIN};
    r.args.insert(r.args.end(), args.begin(), args.end());
    r.stdin_text = keys;
    return run_program(r);
  }

  std::string editor() const { return dir_.at("rec") + " %s %d"; }
  std::vector<std::string> recorded() const { return split_nul(read_file(dir_.at("ARGS"))); }

  TempDir dir_;
  std::string source_;   // host path of the source file
  std::string listing_;  // its path as the lists print it
};

TEST_F(HostileInputs, ValuesOfAHundredThousandCharactersAreTakenWhole) {
  write_databases("node", "MAIN.C");
  const std::string big(100000, 'x');

  // A long -b form and a long pattern are used as they stand.
  const std::string form = std::string(99990, 'y') + "%s:%d";
  for (bool runa : {false, true}) {
    SCOPED_TRACE(runa ? "runa" : "loka");
    const ProgramResult batch = run(runa, {"-b" + form, "node"});
    EXPECT_EQ(batch.out, std::string(99990, 'y') + listing_ + (runa ? ":10\n" : ":3\n"));
    EXPECT_EQ(batch.status, 101) << describe(batch);

    const ProgramResult pattern = run(runa, {big});
    EXPECT_EQ(pattern.out, "'" + big + "' not found");
    EXPECT_EQ(pattern.status, 100) << describe(pattern);

    for (const char* option : {"-R", "-D"}) {
      const ProgramResult list = run(runa, {std::string(option) + big});
      EXPECT_EQ(list.out, "") << describe(list);
      EXPECT_EQ(list.status, 100);
    }
  }

  // A long editor command from either variable runs whole.
  struct EditorCase {
    bool runa;
    const char* variable;
  } editors[] = {{false, "LOKAEDIT"}, {true, "RUNAEDIT"}, {false, "ZOVNEDIT"}};
  for (const EditorCase& c : editors) {
    SCOPED_TRACE(c.variable);
    unlink(dir_.at("ARGS").c_str());
    ProgramRun r = program(c.runa, {"-e", "node"});
    r.env = {{c.variable, dir_.at("rec") + " " + big + " %d %s"}};
    r.stdin_text = "y";
    const ProgramResult edit = run_program(r);
    EXPECT_EQ(edit.out, std::string("'node") + kPrompt + "Y\n");
    EXPECT_EQ(recorded(), (std::vector<std::string>{big, c.runa ? "10" : "3", source_}));
    EXPECT_EQ(edit.status, 101) << describe(edit);
  }

  // A long database name from the environment or -f ends in the message.
  std::vector<ProgramRun> long_names = {program(false, {"node"}), program(true, {"node"}),
                                        program(false, {"-f" + big, "node"})};
  long_names[0].env = {{"LOKABASE", big}};
  long_names[1].env = {{"ZOVNBASE", "/" + big + "/"}};
  for (const ProgramRun& r : long_names) {
    const ProgramResult result = run_program(r);
    EXPECT_EQ(result.out.rfind("error: cannot open database file ", 0), 0u) << describe(result);
    EXPECT_NE(result.out.find(".DBF\nerror opening database\n"), std::string::npos);
    EXPECT_EQ(result.status, 100);
  }
}

// Everything a shell would act on, and what a file name may hold besides.
const char kHostile[] = "a'b\"c $(touch INJECTED)`touch INJECTED`;|&><\\\nx*?[z";
const char kHostileFile[] = "it's $(touch INJECTED);`touch INJECTED` \"q\"\n&|<>.c";

TEST_F(HostileInputs, ShellSyntaxReachesNoShell) {
  write_databases(kHostile, kHostileFile);
  const std::string name = kHostile;

  struct Case {
    const char* what;
    bool runa;
    std::vector<std::string> args;
    std::string keys;
    std::string out;
    std::vector<std::string> editor_args;  // empty: the editor must not run
  };
  const std::vector<Case> cases = {
      {"loka editor", false, {"-e", "-E" + editor(), name}, "y",
       "'" + name + kPrompt + "Y\n", {source_, "3"}},
      {"runa editor", true, {"-e", "-E" + editor(), name}, "y",
       "'" + name + kPrompt + "Y\n", {source_, "10"}},
      {"editor declined", false, {"-e", "-E" + editor(), name}, "n",
       "'" + name + kPrompt + "N\n", {}},
      {"batch prints the path as it stands", false, {"-b", name}, "", listing_ + " 3\n", {}},
      {"plain", true, {name}, "", "int " + name + "(): " + listing_ + "(10)\n", {}},
      {"loka cross reference", false, {"-R" + name}, "", listing_ + "\t12\n", {}},
      {"runa cross reference", true, {"-R\"" + name + "\""}, "", listing_ + "\t12\n", {}},
      {"loka contents list", false, {"-D" + listing_}, "", name + "\t3\n", {}},
      {"runa contents list", true, {"-D" + listing_}, "", name + "\t10\n", {}},
      {"a substring with the metacharacters", false, {"*$(touch INJECTED)`"}, "",
       name + ": " + listing_ + "(3)\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir_.at("ARGS").c_str());
    const ProgramResult r = run(c.runa, c.args, c.keys);
    EXPECT_EQ(r.out, c.out) << describe(r);
    EXPECT_EQ(r.status, 101) << describe(r);
    if (c.editor_args.empty()) {
      EXPECT_FALSE(exists(dir_.at("ARGS")));
    } else {
      EXPECT_EQ(recorded(), c.editor_args);
    }
    EXPECT_FALSE(exists(dir_.at("INJECTED")));
  }
}

// The symbol table is larger than any stream buffer, and its later bytes
// are all answers that would start the editor.
void write_large_symbol_table(const std::string& prefix) {
  fixture::LokaDb db;
  db.symbols.push_back({"node", 1, 1, 3});
  for (int i = 0; i < 2000; ++i) db.symbols.push_back({"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"});
  db.definitions = {{1, 3}};
  db.files = {{"MAIN.C", "\\SRC\\"}};
  db.names = {{"int"}};
  ASSERT_TRUE(db.write(prefix));
}

TEST_F(HostileInputs, AClosedStandardInputAnswersQuit) {
  write_large_symbol_table(dir_.at("ZOV"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-e", "-E" + editor(), "node"},
        std::vector<std::string>{"-e", "-E" + editor(), "-o" + dir_.at("out"), "node"}}) {
    unlink(dir_.at("ARGS").c_str());
    ProgramRun r = program(false, args);
    r.stdin_text = std::nullopt;  // descriptor 0 closed
    const ProgramResult result = run_program(r);
    const std::string out = args.size() == 4 ? read_file(dir_.at("out")) : result.out;
    EXPECT_EQ(out, std::string("'node") + kPrompt + "Q\n") << describe(result);
    EXPECT_FALSE(exists(dir_.at("ARGS")));
    EXPECT_EQ(result.status, 101);
  }
}

TEST_F(HostileInputs, OutputThatCannotBeWrittenStopsTheRunOnce) {
  write_large_symbol_table(dir_.at("ZOV"));
  struct Case {
    const char* what;
    const char* redirection;
    std::vector<std::string> args;
    std::string keys;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      // The list outgrows the stream buffer, so a write during it fails.
      {"a long list to a closed output", ">&-", {"-a", "*"}, "", kDiskFull, 101},
      {"a long list to a full disk", ">/dev/full", {"-a", "*"}, "", kDiskFull, 101},
      // The prompt is written out before the key is read: the run ends there.
      {"a prompt to a closed output", ">&-", {"-e", "-E" + editor(), "node"}, "y", kDiskFull,
       101},
      {"a prompt to a full disk", ">/dev/full", {"-e", "-E" + editor(), "node"}, "y",
       kDiskFull, 101},
      // Short output is written at the close-down; its failure is reported too.
      {"the usage text to a closed output", ">&-", {"-h"}, "", kDiskFull, 0},
      {"a message to a closed output", ">&-", {"nosuch"}, "", kDiskFull, 100},
      // An output file does not depend on standard output.
      {"-o with a closed output", ">&-", {"-o" + dir_.at("out"), "-e", "-E" + editor(), "node"},
       "y", "", 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir_.at("ARGS").c_str());
    const ProgramResult r = run_with_stdout(c.redirection, false, c.args, c.keys);
    EXPECT_EQ(r.err, c.err) << describe(r);
    EXPECT_EQ(r.status, c.status) << describe(r);
    const bool editor_ran = exists(dir_.at("ARGS"));
    EXPECT_EQ(editor_ran, c.args.front().rfind("-o", 0) == 0);
  }
  EXPECT_EQ(read_file(dir_.at("out")), std::string("'node") + kPrompt +
                                           "Y\nerror, file 'C:\\SRC\\MAIN.C' not found\n");
}

}  // namespace

namespace {

// A database may name a file whose path begins like an option or an editor
// command ("+:!touch PWNED" with the README's `vim +%d %s`): the editor gets
// it behind "./", as one argument, and nothing else.
TEST_F(HostileInputs, APathThatLooksLikeAnOptionReachesTheEditorAsAPath) {
  struct Case {
    const char* drive;
    const char* path;
    const char* fname;
    std::string handed;  // what the editor gets as its path
  };
  const std::vector<Case> cases = {
      {"+", "!touch PWNED;", "x", "./+:!touch PWNED;x"},
      {"-", "-rf", "x.c", "./-:-rfx.c"},
      {"C", "\\SRC\\", "MAIN.C", "C:\\SRC\\MAIN.C"},  // no host file: as recorded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fixture::LokaDb db;
    db.symbols = {{"node", 1, 1, 3}};
    db.definitions = {{1, 3}};
    fixture::FileRow file;
    file.drive = c.drive;
    file.path = c.path;
    file.fname = c.fname;
    db.files = {file};
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
    unlink(dir_.at("ARGS").c_str());
    const ProgramResult r = run(false, {"-e", "-E" + editor(), "node"}, "y");
    EXPECT_EQ(r.status, 101) << describe(r);
    EXPECT_EQ(recorded(), (std::vector<std::string>{c.handed, "3"}));
    EXPECT_FALSE(exists(dir_.at("PWNED")));
  }
}

}  // namespace
