// Whole runs of both programs: the usage text, the early ends, the
// environment and the option grammar as a user meets them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "funcs/runa.h"
#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

struct Tool {
  const char* bin;
  const ToolProfile& profile;
  const char* noun;
  const char* output_file;
  char kind_letter;
};

const Tool kTools[] = {
    {LOKA_BIN, loka_profile(), "data type", "LOKA.OUT", 'S'},
    {RUNA_BIN, runa_profile(), "function", "RUNA.OUT", 'F'},
};

const std::vector<std::string> kToolVariables = {"LOKAEDIT", "RUNAEDIT", "ZOVNEDIT",
                                                 "LOKABASE", "RUNABASE", "ZOVNBASE"};

std::string usage_text(const Tool& t) {
  const std::string name = t.profile.tool_name;
  return std::string("\n") + t.profile.title_line + "\n\n" +
         "Syntax: " + name + " [options] pattern\n" +
         "-Eedit    editor invocation command 'edit'\n"
         "-F        display all source filenames\n"
         "-a        print all " + t.noun + "s\n" +
         "-B        print all " + t.noun + "s and their record #\n" +
         "-b[form]  batch mode, display location: 'file line' (or user defined 'form')\n"
         "-e        start editor and go to item (if found)\n"
         "-fname    assume database 'name'\n"
         "-r#       print location for record # (-r# pattern)\n"
         "-Ritem    print cross reference list (file line) for 'item'\n"
         "-Dfile    print contents list for 'file'\n"
         "-o[name]  print output to file 'name' (default: " + t.output_file + ")\n" +
         "pattern   search item, *pattern = substring, pattern* = startstring,\n"
         "          if pattern contains spaces, it must be 'quoted' like \"x y\"\n" +
         name + " is part of ZOV - the VELDMARK\n";
}

// A run in an empty directory of its own, without the tools' variables.
ProgramResult run_in(const TempDir& dir, const char* bin, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
  ProgramRun run;
  run.program = bin;
  run.args = args;
  run.unset_env = kToolVariables;
  run.env = env;
  run.cwd = dir.path();
  return run_program(run);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

TEST(UsageTest, PrintedForNoArgumentsAndForHelp) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-h"},
      {"-?"},
      {"--help"},
      {"-hfoo"},
      {"-a", "-F", "-Rx", "-h", "foo"},  // whatever came before
      {"-x", "-", "", "-?", "-F"},
  };
  for (const Tool& t : kTools) {
    for (const auto& args : cases) {
      TempDir dir;
      const ProgramResult r = run_in(dir, t.bin, args);
      EXPECT_EQ(r.out, usage_text(t)) << t.bin << joined(args);
      EXPECT_EQ(r.err, "") << t.bin << joined(args);
      EXPECT_EQ(r.status, 0) << t.bin << joined(args);
    }
  }
}

TEST(UsageTest, GoesToTheDefaultOutputFileAfterDashO) {
  for (const Tool& t : kTools) {
    TempDir dir;
    const ProgramResult r = run_in(dir, t.bin, {"-o", "-h"});
    EXPECT_EQ(r.out, "") << t.bin;
    EXPECT_EQ(r.status, 0) << t.bin;
    EXPECT_EQ(read_file(dir.at(t.output_file)), usage_text(t)) << t.bin;
  }
}

TEST(UsageTest, VersionPrintsTheTitleLine) {
  for (const Tool& t : kTools) {
    TempDir dir;
    const ProgramResult r = run_in(dir, t.bin, {"--version"});
    EXPECT_EQ(r.out, std::string(t.profile.title_line) + "\n") << t.bin;
    EXPECT_EQ(r.err, "") << t.bin;
    EXPECT_EQ(r.status, 0) << t.bin;
  }
}

TEST(EarlyEndTest, NoPatternSpecified) {
  const std::vector<std::vector<std::string>> cases = {
      {"-a"},
      {"-ae"},
      {""},  // an empty argument is still an argument: no usage text
      {"-"},
      {"-B", "-e", "-b", "-r3", "-fX", "-Evi", "-x"},
  };
  for (const Tool& t : kTools) {
    for (const auto& args : cases) {
      TempDir dir;
      const ProgramResult r = run_in(dir, t.bin, args);
      EXPECT_EQ(r.out, "no search pattern specified\n") << t.bin << joined(args);
      EXPECT_EQ(r.err, "") << t.bin << joined(args);
      EXPECT_EQ(r.status, 0) << t.bin << joined(args);
    }
  }
}

TEST(EarlyEndTest, ListModesNeedNoPattern) {
  // Without a database in the directory the run gets as far as opening it.
  for (const Tool& t : kTools) {
    for (const char* mode : {"-F", "-R", "-Dmain.c"}) {
      TempDir dir;
      const ProgramResult r = run_in(dir, t.bin, {mode});
      EXPECT_EQ(r.out, std::string("error: cannot open database file ZOV") + t.kind_letter +
                           "S.DBF\nerror opening database\n")
          << t.bin << " " << mode;
      EXPECT_EQ(r.status, 100) << t.bin << " " << mode;
    }
  }
}

TEST(EnvironmentTest, DatabaseNameFromToolThenFamilyVariable) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string loka_table;  // the symbol table each tool then looks for
    std::string runa_table;
  };
  const std::vector<Case> cases = {
      {{}, {"foo"}, "ZOVSS.DBF", "ZOVFS.DBF"},
      {{{"LOKABASE", "/nowhere/T"}, {"RUNABASE", "/nowhere/R"}, {"ZOVNBASE", "/nowhere/F"}},
       {"foo"}, "/nowhere/TSS.DBF", "/nowhere/RFS.DBF"},
      {{{"ZOVNBASE", "/nowhere/F"}}, {"foo"}, "/nowhere/FSS.DBF", "/nowhere/FFS.DBF"},
      {{{"LOKABASE", "/nowhere/T"}}, {"foo"}, "/nowhere/TSS.DBF", "ZOVFS.DBF"},
      // Present but empty still counts, and an empty name means the default.
      {{{"LOKABASE", ""}, {"RUNABASE", ""}, {"ZOVNBASE", "/nowhere/F"}},
       {"foo"}, "ZOVSS.DBF", "ZOVFS.DBF"},
      // Names are matched exactly, case included.
      {{{"lokabase", "/nowhere/T"}, {"runabase", "/nowhere/R"}, {"zovnbase", "/nowhere/F"}},
       {"foo"}, "ZOVSS.DBF", "ZOVFS.DBF"},
      // -f with a name wins; without one it keeps what the environment gave.
      {{{"LOKABASE", "/nowhere/T"}, {"RUNABASE", "/nowhere/R"}},
       {"-f/nowhere/C", "foo"}, "/nowhere/CSS.DBF", "/nowhere/CFS.DBF"},
      {{{"LOKABASE", "/nowhere/T"}, {"RUNABASE", "/nowhere/R"}},
       {"-f", "foo"}, "/nowhere/TSS.DBF", "/nowhere/RFS.DBF"},
      // A long name is taken whole.
      {{{"ZOVNBASE", "/nowhere/" + std::string(300, 'd') + "/NAME"}}, {"foo"},
       "/nowhere/" + std::string(300, 'd') + "/NAMESS.DBF",
       "/nowhere/" + std::string(300, 'd') + "/NAMEFS.DBF"},
  };
  for (const Case& c : cases) {
    for (const Tool& t : kTools) {
      TempDir dir;
      const ProgramResult r = run_in(dir, t.bin, c.args, c.env);
      const std::string& table = t.kind_letter == 'S' ? c.loka_table : c.runa_table;
      EXPECT_EQ(r.out, "error: cannot open database file " + table + "\nerror opening database\n")
          << t.bin << joined(c.args);
      EXPECT_EQ(r.status, 100) << t.bin << joined(c.args);
    }
  }
}

// A type database in the run's directory whose item foo is defined in a
// real file, so that editor mode finds it and runs its command.
class LokaRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(source_, "struct foo { int x; };\n");
    fixture::LokaDb db;
    db.symbols.push_back({"foo", 1, 1, 10});
    db.symbols.push_back({"foobar", 2, 1, 20});
    db.definitions.push_back({1, 10});
    db.definitions.push_back({1, 20});
    db.files.push_back(fixture::file_on_disk(source_));
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
  }

  ProgramResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& keys = "") {
    ProgramRun r;
    r.program = LOKA_BIN;
    r.args = args;
    r.unset_env = kToolVariables;
    r.unset_env.push_back("TZ");
    r.env = env;
    r.cwd = dir_.path();
    r.stdin_text = keys;
    return run_program(r);
  }

  // The file record's directory as the tools print it: drive, backslashes.
  std::string shown_dir() const {
    std::string dir = "C:" + dir_.path() + "/";
    for (char& c : dir) {
      if (c == '/') c = '\\';
    }
    return dir;
  }
  std::string foo_line() const { return "foo: " + shown_dir() + "main.c(10)\n"; }

  TempDir dir_;
  std::string source_ = dir_.at("main.c");
};

TEST_F(LokaRunTest, ThePatternEndsOptionReading) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"foo"}, foo_line()},
      {{"foo", "-a"}, foo_line()},        // -a is not read: no listing
      {{"-a", "foo*"}, "foo\nfoobar\n"},
      {{"-ae", "foo*"}, "foo\nfoobar\n"},  // -ae acts as -a, not as -e
      {{"-x", "foo"}, foo_line()},
      {{"-a", "*"}, "foo\nfoobar\n"},       // the empty prefix
      {{"-a", "*bar"}, "foobar\n"},
      {{"-a", " foo "}, "foo\n"},
      {{"-F", "nothing"}, shown_dir() + "main.c\n"},  // the pattern is read, not used
  };
  for (const Case& c : cases) {
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args) << "\n" << describe(r);
    EXPECT_EQ(r.status, 101) << joined(c.args);
  }
}

TEST_F(LokaRunTest, DashOThenANameOpensTheDefaultFile) {
  // -o takes no value from the next argument: out.txt is the pattern, and
  // foo is never read.
  const ProgramResult r = run({"-o", "out.txt", "foo"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir_.at("LOKA.OUT")), "'out.txt' not found");
  EXPECT_EQ(r.status, 100);
  EXPECT_FALSE(exists(dir_.at("out.txt")));
  EXPECT_FALSE(exists(dir_.at("foo")));
}

TEST_F(LokaRunTest, EditorCommandFromToolThenFamilyVariable) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string ran;  // what the command printed
  };
  const std::string prompt = "'foo' found - edit? (Y[es] N[o] Q[uit]) Y\n";
  const std::vector<Case> cases = {
      {{{"LOKAEDIT", "echo tool %d"},
        {"RUNAEDIT", "echo other %d"},
        {"ZOVNEDIT", "echo family %d"}},
       {"-e", "foo"}, "tool 10\n"},
      {{{"RUNAEDIT", "echo other %d"}, {"ZOVNEDIT", "echo family %d"}}, {"-e", "foo"},
       "family 10\n"},
      // Present but empty counts: the empty command runs nothing.
      {{{"LOKAEDIT", ""}, {"ZOVNEDIT", "echo family %d"}}, {"-e", "foo"}, ""},
      {{{"LOKAEDIT", "echo tool %d"}}, {"-Eecho option %d", "-e", "foo"}, "option 10\n"},
      // -E without a value keeps the environment's command; foo is the pattern.
      {{{"LOKAEDIT", "echo tool %d"}}, {"-e", "-E", "foo"}, "tool 10\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = run(c.args, c.env, "Y");
    EXPECT_EQ(r.out, prompt + c.ran) << joined(c.args) << "\n" << describe(r);
    EXPECT_EQ(r.status, 101) << joined(c.args);
  }
}

TEST_F(LokaRunTest, TheEditorInheritsTheGmtZone) {
  for (const char* zone : {"", "Europe/Amsterdam", "EST5EDT"}) {
    std::map<std::string, std::string> env{{"LOKAEDIT", "echo \"[$TZ]\" %d"}};
    if (*zone != '\0') env["TZ"] = zone;
    const ProgramResult r = run({"-e", "foo"}, env, "y");
    EXPECT_EQ(r.out, "'foo' found - edit? (Y[es] N[o] Q[uit]) Y\n[GMT0] 10\n")
        << "TZ " << zone << "\n" << describe(r);
    EXPECT_EQ(r.status, 101);
  }
}

}  // namespace
