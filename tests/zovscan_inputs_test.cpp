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
  // The iterator gives entries in no fixed order and leaves out "." and ".."; a subdirectory
  // counts as one name and is not entered.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Each case puts one offending file beside a valid ok.c, so status 1 shows that a single file over
// a limit stops the whole scan and is not merely left out of it.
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
  // 200 + 1 + 60 makes 261 characters, past 255 before the root and the file name are added. The
  // length is split over two directories because common file systems refuse a single name longer
  // than 255 bytes.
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
    // Three bytes that are no real table, so a table written over them shows in the comparisons
    // below.
    write_file(root + "/ZOVSS.DBF", "old");
    write_file(root + "/ZOVFS.DBF", "old");
    ProgramResult r = run_in(root, ZOVSCAN_BIN, {"src"});
    EXPECT_EQ(r.status, 1) << c.limit << ": " << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.limit << ": " << r.err;
    // The record limit belongs to a table and not to a source file, so that message must name
    // ZOVSS.DBF. Making a std::string of one side compares the text; two plain char pointers would
    // compare addresses.
    const std::string file = c.limit == std::string("records") ? "ZOVSS.DBF" : c.file;
    EXPECT_NE(r.err.find(file), std::string::npos) << c.limit << ": " << r.err;
    EXPECT_NE(r.err.find("no tables written"), std::string::npos) << c.limit << ": " << r.err;
    // The old database stands as it was, with nothing beside it.
    EXPECT_EQ(read_file(root + "/ZOVSS.DBF"), "old") << c.limit;
    EXPECT_EQ(read_file(root + "/ZOVFS.DBF"), "old") << c.limit;
    // The whole listing is compared, so a leftover temporary file would fail the test. The lock
    // file is expected to remain after the refused scan.
    EXPECT_EQ(listing(root),
              (std::vector<std::string>{"ZOVFS.DBF", "ZOVFS.DBF.lock", "ZOVSS.DBF", "src"}))
        << c.limit;
  }
}

TEST(ZovscanParseTest, ParseErrorsAreReportedAndTheScanGoesOn) {
  TempDir dir;
  // The answer expected below spells out this path in full, so symbolic links in it are resolved
  // first; a temporary directory reached through a link could be spelled another way.
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/bad.c", "int fine(void) { return 1; }\n\nint broken(void) { return 1 +; }\n");
  write_file(root + "/src/good.c", "int good(void) { return 2; }\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  // A syntax error alone does not fail the scan: it is reported on stderr and counted in the
  // summary, and the status stays 0.
  EXPECT_EQ(scan.status, 0) << describe(scan);
  EXPECT_NE(scan.err.find("bad.c:3:"), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("error:"), std::string::npos) << scan.err;
  EXPECT_NE(scan.out.find("(1 file with parse errors)"), std::string::npos) << scan.out;
  // The browser answers with DOS paths: "Z:" goes in front and each slash becomes a backslash, so
  // /tmp/q is expected as Z:\tmp\q.
  const std::string bad = "Z:" + std::regex_replace(root, std::regex("/"), "\\") + "\\src\\bad.c";
  EXPECT_EQ(run_in(root, RUNA_BIN, {"fine"}).out, "int fine(): " + bad + "(1)\n");
  // The function holding the error is recorded too. The names come in the order of files and
  // lines, not of the alphabet, or broken would be first.
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "fine\nbroken\ngood\n");
}

// The summary counts what the scanned sources declare, not the system
// headers' names they use.
TEST(ZovscanOutputTest, SummaryCountsTheScannedSources) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/one.c",
             "#include <stdio.h>\ntypedef int len_t;\n"
             "len_t main(void) { FILE *f = stdout; return fputs(\"x\", f) < 0; }\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"one.c"});
  EXPECT_EQ(scan.status, 0) << describe(scan);
  // The time varies, so a pattern stands for it. regex_match must cover the whole output, so any
  // further line on stdout fails the test. Only the word "file" follows its number; the others
  // stay plural, as in "1 types".
  EXPECT_TRUE(std::regex_match(
      scan.out, std::regex("zovscan: 1 file, 1 types, 1 functions, 3 references in [0-9]+\\.[0-9] s\n")))
      << scan.out;
  write_file(root + "/two.c", "int two(void) { return 1 +; }\n");
  scan = run_in(root, ZOVSCAN_BIN, {"one.c", "two.c"});
  // The dot does not match a newline, so the counts and the note on parse errors have to be on the
  // same line.
  EXPECT_TRUE(std::regex_search(scan.out, std::regex("^zovscan: 2 files, .* \\(1 file with parse errors\\)\n$")))
      << scan.out;
}

TEST(ZovscanOutputTest, QuietOffATerminalWithASummaryLine) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/a.h", "typedef struct pair { int a, b; } pair_t;\nint sum(pair_t p);\n");
  write_file(root + "/src/a.c", "#include \"a.h\"\nint sum(pair_t p) { return p.a + p.b; }\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  EXPECT_EQ(scan.status, 0);
  EXPECT_EQ(scan.err, "");
  // struct pair and pair_t count as two types, while sum, declared in a.h and defined in a.c,
  // counts as one function.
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
  // An argument after -- counts from the directory the scan runs in, hence src/inc there. The last
  // two cases show that -p takes its directory either as the next argument or attached.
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
    // -Iinc finds flags.h only when it is taken from "directory", as src/inc; from the root, where
    // the scan runs, there is no inc.
    write_file(root + "/build/compile_commands.json",
               "[{\"directory\": \"" + root + "/src\", \"command\": \"cc -Iinc -c "
               "feature.c -o feature.o\", \"file\": \"feature.c\"}]\n");
    // Compiled code alone: what the flags leave out is otherwise found as
    // skipped code.
    std::vector<std::string> args = c.args;
    // It goes to the front because one case holds "--", and what follows that is meant for the
    // parser.
    args.insert(args.begin(), "--active-only");
    ProgramResult scan = run_in(root, ZOVSCAN_BIN, args);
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
  // The cases run from the weakest setting to the strongest: the variable of one browser beats the
  // shared ZOVNBASE, and -f beats the variable. In the last case PROJECT loses its extension and
  // its seventh letter, so that six letters and the two of the table make eight: PROJECSS.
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
  // No case puts a file here, so the names missing and nowhere do not exist for the runs below.
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A bare -f does not take the next argument as its name, whereas -p does. Wrong command lines
  // end with status 2, apart from the 1 of a scan that fails.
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
  // Zero, a negative number, no number at all, and one too large for a 32-bit int.
  for (const char* bad_threads : {"-j0", "-j-1", "-jx", "-j99999999999"}) {
    // The path is valid, so the thread count is all that is wrong with the command line.
    ProgramResult r = run_in(dir.path(), ZOVSCAN_BIN, {bad_threads, "."});
    EXPECT_EQ(r.status, 2) << bad_threads;
    EXPECT_NE(r.err.find("-j needs a number of threads\nSyntax: zovscan"), std::string::npos)
        << bad_threads << ": " << r.err;
  }
  for (const char* help_option : {"-h", "--help"}) {
    ProgramResult help = run_in(dir.path(), ZOVSCAN_BIN, {help_option});
    EXPECT_EQ(help.status, 0) << help_option;
    // rfind from position 0 can match only at the start, so the help text must open stdout; after
    // an error the syntax is looked for on stderr instead.
    EXPECT_EQ(help.out.rfind("Syntax: zovscan", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  }
  ProgramResult version = run_in(dir.path(), ZOVSCAN_BIN, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zovscan 1.0\n");
}

// A scan that finds nothing to record keeps the database it would replace.
TEST(ZovscanFailureTest, NothingParsedKeepsThePreviousDatabase) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  // The second case gives a language standard that libclang does not know, so the units fail as a
  // whole, unlike a syntax error inside a file, which still leaves something to record.
  const std::vector<Case> cases = {
      {"no sources", {{"docs/readme.txt", "words\n"}}, {"docs"},
       {"zovscan: no C source files in docs; no tables written\n"}},
      {"every unit fails",
       {{"src/x.c", "int x(void) { return 0; }\n"}, {"src/y.c", "int y;\n"}},
       {"src", "--", "-std=zov-none"},
       {"/src/x.c: error: libclang could not parse this file (code 4); flags: -std=zov-none\n",
        "/src/y.c: error:", "zovscan: no file could be parsed; no tables written\n"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    for (const auto& [name, text] : c.files) write_file(root + "/" + name, text);
    write_file(root + "/ZOVSS.DBF", "old");
    write_file(root + "/ZOVFE.DBF", "old");
    ProgramResult r = run_in(root, ZOVSCAN_BIN, c.args);
    EXPECT_EQ(r.status, 1) << c.label << ": " << describe(r);
    EXPECT_EQ(r.out, "") << c.label;
    for (const std::string& m : c.messages)
      EXPECT_NE(r.err.find(m), std::string::npos) << c.label << ": " << r.err;
    EXPECT_EQ(read_file(root + "/ZOVSS.DBF"), "old") << c.label;
    EXPECT_EQ(read_file(root + "/ZOVFE.DBF"), "old") << c.label;
    // The lock is named after ZOVFS.DBF, a table that was not there before and must not appear.
    // The last entry is the part of the first file's path before the slash, "docs" or "src", so
    // the files of one case must share one top directory.
    std::vector<std::string> expected = {
        "ZOVFE.DBF", "ZOVFS.DBF.lock", "ZOVSS.DBF",
        c.files.begin()->first.substr(0, c.files.begin()->first.find('/'))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(root), expected) << c.label;
  }
}

// Some units fail (a -std= that no libclang knows, as a newer compiler's
// flags in an older libclang): the rest is written, and the failed ones are named, a few
// of them by name and the others by count.
TEST(ZovscanFailureTest, FailedUnitsAreNamedAndTheRestIsWritten) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  std::string commands = "[";
  for (int i = 1; i <= 7; ++i) {
    const std::string name = "bad" + std::to_string(i) + ".c";
    write_file(root + "/src/" + name, "int bad" + std::to_string(i) + "(void) { return 0; }\n");
    // Each of these entries ends in a comma; the entry of good.c comes last and closes the array,
    // since JSON allows no comma there.
    commands += "{\"directory\": \"" + root + "/src\", \"command\": \"cc -std=zov-none -c " + name +
                "\", \"file\": \"" + name + "\"},\n";
  }
  write_file(root + "/src/good.c", "int good(void) { return 1; }\n");
  commands += "{\"directory\": \"" + root + "/src\", \"command\": \"cc -c good.c\", \"file\": \"good.c\"}]\n";
  write_file(root + "/build/compile_commands.json", commands);
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"-p", "build"});
  // One unit that parses is enough for status 0, though seven of the eight fail.
  ASSERT_EQ(scan.status, 0) << describe(scan);
  for (int i = 1; i <= 5; ++i)
    EXPECT_NE(scan.err.find("zovscan: not parsed: " + root + "/src/bad" + std::to_string(i) +
                            ".c: error: libclang could not parse this file (code 4); flags: -std=zov-none"),
              std::string::npos)
        << i << ": " << scan.err;
  // Five names are printed at most: bad6 and bad7 are left to the count, 7 - 5 = 2.
  EXPECT_EQ(scan.err.find("zovscan: not parsed: " + root + "/src/bad6.c"), std::string::npos);
  EXPECT_NE(scan.err.find("zovscan: and 2 more files not parsed\n"), std::string::npos) << scan.err;
  // The 8 files include the failed ones, while the single function comes from good.c alone.
  EXPECT_TRUE(std::regex_search(scan.out, std::regex("^zovscan: 8 files, 0 types, 1 functions, 0 references in [0-9.]+ s \\(7 files not parsed\\)\n$")))
      << scan.out;
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "good\n");
}

}  // namespace

#else
// Without the program a skipped test stands in for the others, so the test run shows that they
// were left out.
TEST(ZovscanInputsTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
