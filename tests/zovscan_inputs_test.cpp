// zovscan's inputs and failures: the format's limits, parse errors,
// compile flags, the database names and what it prints.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {



// Every file name in a directory, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(ZovscanLimitsTest, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
  struct Case {
    const char* limit;
    std::string file;      // relative to src/
    std::string content;
    std::string message;   // part of the message
  };
  std::string many_types;
  for (int line = 0; line < 10000; ++line) {
    for (int k = 0; k < 10; ++k) many_types += "typedef int t" + std::to_string(line * 10 + k) + "; ";
    many_types += "\n";
  }
  const std::string deep = repeat("d", 200) + "/" + repeat("e", 60);
  const std::vector<Case> cases = {
      {"name", "long.h", "typedef int " + repeat("n", 81) + ";\n", "longer than 80 characters"},
      {"line", "tall.h", repeat("\n", 100000) + "typedef int late_t;\n", "line 100001 is past 99,999"},
      {"path", deep + "/p.h", "typedef int p_t;\n", "longer than 255 characters"},
      {"records", "many.h", many_types, "ZOVSS.DBF would hold 100000 records"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    write_file(root + "/src/" + c.file, c.content);
    write_file(root + "/src/ok.c", "int ok(void) { return 0; }\n");
    write_file(root + "/ZOVSS.DBF", "old");
    write_file(root + "/ZOVFS.DBF", "old");
    ProgramResult r = run_in(root, ZOVSCAN_BIN, {"src"});
    EXPECT_EQ(r.status, 1) << c.limit << ": " << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.limit << ": " << r.err;
    const std::string file = c.limit == std::string("records") ? "ZOVSS.DBF" : c.file;
    EXPECT_NE(r.err.find(file), std::string::npos) << c.limit << ": " << r.err;
    EXPECT_NE(r.err.find("no tables written"), std::string::npos) << c.limit << ": " << r.err;
    // The old database stands as it was, with nothing beside it.
    EXPECT_EQ(read_file(root + "/ZOVSS.DBF"), "old") << c.limit;
    EXPECT_EQ(read_file(root + "/ZOVFS.DBF"), "old") << c.limit;
    EXPECT_EQ(listing(root), (std::vector<std::string>{"ZOVFS.DBF", "ZOVSS.DBF", "src"}))
        << c.limit;
  }
}

TEST(ZovscanParseTest, ParseErrorsAreReportedAndTheScanGoesOn) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/bad.c", "int fine(void) { return 1; }\n\nint broken(void) { return 1 +; }\n");
  write_file(root + "/src/good.c", "int good(void) { return 2; }\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  EXPECT_EQ(scan.status, 0) << describe(scan);
  EXPECT_NE(scan.err.find("bad.c:3:"), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("error:"), std::string::npos) << scan.err;
  EXPECT_NE(scan.out.find("(1 files with parse errors)"), std::string::npos) << scan.out;
  const std::string bad = "Z:" + std::regex_replace(root, std::regex("/"), "\\") + "\\src\\bad.c";
  EXPECT_EQ(run_in(root, RUNA_BIN, {"fine"}).out, "int fine(): " + bad + "(1)\n");
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "fine\nbroken\ngood\n");
}

TEST(ZovscanOutputTest, QuietOffATerminalWithASummaryLine) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/a.h", "typedef struct pair { int a, b; } pair_t;\nint sum(pair_t p);\n");
  write_file(root + "/src/a.c", "#include \"a.h\"\nint sum(pair_t p) { return p.a + p.b; }\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  EXPECT_EQ(scan.status, 0);
  EXPECT_EQ(scan.err, "");
  EXPECT_TRUE(std::regex_match(
      scan.out, std::regex("zovscan: 2 files, 2 types, 1 functions, 2 references in [0-9]+\\.[0-9] s\n")))
      << scan.out;
}

// The flags a file is compiled with decide what the parser sees; relative
// include directories of a compile command count from its directory.
TEST(ZovscanFlagsTest, CompileCommandsAndExtraArgumentsReachTheParser) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"plain", {"src"}, "base\n"},  // flags.h is not found: a parse error
      {"after --", {"src", "--", "-Isrc/inc"}, "extra\nbase\n"},
      {"compile database", {"-p", "build"}, "extra\nbase\n"},
      {"database and path", {"-pbuild", "src"}, "extra\nbase\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    write_file(root + "/src/feature.c",
               "#include \"flags.h\"\n#ifdef WITH_EXTRA\nint extra(void) { return 1; }\n#endif\n"
               "int base(void) { return 0; }\n");
    write_file(root + "/src/inc/flags.h", "#define WITH_EXTRA 1\n");
    write_file(root + "/build/compile_commands.json",
               "[{\"directory\": \"" + root + "/src\", \"command\": \"cc -Iinc -c "
               "feature.c -o feature.o\", \"file\": \"feature.c\"}]\n");
    ProgramResult scan = run_in(root, ZOVSCAN_BIN, c.args);
    ASSERT_EQ(scan.status, 0) << c.label << ": " << describe(scan);
    EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, c.found) << c.label;
  }
}

// Each browser finds the tables where it looks for them.
TEST(ZovscanNamesTest, TablesGoWhereEachBrowserLooks) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string type_table, function_table;  // relative to the directory
  };
  const std::vector<Case> cases = {
      {"default", {}, {}, "ZOVSS.DBF", "ZOVFS.DBF"},
      {"family variable", {}, {{"ZOVNBASE", "both/"}}, "both/ZOVSS.DBF", "both/ZOVFS.DBF"},
      {"own variables", {}, {{"LOKABASE", "t/"}, {"RUNABASE", "f/"}, {"ZOVNBASE", "both/"}},
       "t/ZOVSS.DBF", "f/ZOVFS.DBF"},
      {"-f wins", {"-fx/PROJECT.DB"}, {{"LOKABASE", "t/"}}, "x/PROJECSS.DBF",
       "x/PROJECFS.DBF"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    for (const char* sub : {"both", "t", "f", "x"}) fs::create_directory(root + "/" + sub);
    write_file(root + "/src/one.c", "typedef int one_t;\none_t one(void) { return 1; }\n");
    std::vector<std::string> args = c.args;
    args.push_back("src");
    ProgramResult scan = run_in(root, ZOVSCAN_BIN, args, c.env);
    ASSERT_EQ(scan.status, 0) << c.label << ": " << describe(scan);
    EXPECT_TRUE(fs::exists(root + "/" + c.type_table)) << c.label;
    EXPECT_TRUE(fs::exists(root + "/" + c.function_table)) << c.label;
    // The browsers, given the same environment and -f, find their items.
    EXPECT_EQ(run_in(root, LOKA_BIN, {c.args.empty() ? "-a" : c.args[0], "-a", "one_t"}, c.env).status,
              101)
        << c.label;
    EXPECT_EQ(run_in(root, RUNA_BIN, {c.args.empty() ? "-a" : c.args[0], "-a", "one"}, c.env).status,
              101)
        << c.label;
  }
}

TEST(ZovscanUsageTest, BadCommandLinesSayWhatIsWrong) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "nothing to scan"},
      {{"-f", "src"}, "-f needs a database name attached"},
      {{"-q", "src"}, "unknown option -q"},
      {{"missing"}, "missing: no such file or directory"},
      {{"-p", "nowhere"}, "nowhere: cannot read compile_commands.json"},
  };
  for (const Case& c : cases) {
    ProgramResult r = run_in(dir.path(), ZOVSCAN_BIN, c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  ProgramResult help = run_in(dir.path(), ZOVSCAN_BIN, {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Syntax: zovscan", 0), 0u) << help.out;
}

}  // namespace

#else
TEST(ZovscanInputsTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
