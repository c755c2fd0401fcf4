// build/runa's function search on whole databases: plain lines, listings,
// batch lines with the record filter and the source check, the editor
// dialogue with piped keys, and where the editor command and the database
// come from.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/run_program.h"
#include "support/runa_cases.h"
#include "support/temp_dir.h"

namespace {

using e2e::Browser;
using e2e::Case;
using e2e::run_browser;
using runa_cases::db_option;
using runa_cases::location_of;

// Tests on the sample database, which is written afresh for each of them. Cases that need broken
// links, real source files or other directories build their own database further down.
class RunaSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runa_cases::sample_db().write(dir_.at("ZOV"))); }
  TempDir dir_;
};

// Status 101 means that a name matched, not that a line was printed: ghost and the possible-error
// name give empty output and still 101. Only a pattern that matches no name gives the message and
// 100.
TEST_F(RunaSearchTest, PlainLines) {
  // A record with an empty FNAME is skipped and the walk goes on, but a definition whose name
  // record is absent ends it. That is why *e prints six lines and stops at zbroken, and why z*
  // prints nothing although zlater comes after it.
  e2e::expect_cases(Browser::runa, dir_.path(), {db_option(dir_.path())}, {
      {"definition name first", {"main"}, "int main(): C:\\SRC\\MAIN.C(12)\n", 101},
      {"empty definition name leaves a leading blank", {"helper"},
       " helper(): C:\\SRC\\LIB\\UTIL.C(40)\n", 101},
      {"exact: the first of two records only", {"parse"},
       "static void parse(): C:\\SRC\\MAIN.C(30)\n", 101},
      {"prefix: every match in table order", {"pars*"},
       "static void parse(): C:\\SRC\\MAIN.C(30)\n"
       "static void parse(): C:\\SRC\\LIB\\UTIL.C(7)\n",
       101},
      {"user-defined entry: marker then FNAME", {"printf"},
       "char * printf(): user defined nameSTDIO.H(1)\n", 101},
      {"location path normalises the file name", {"subfn"},
       "int subfn(): C:\\SRC\\SUB\\X.C(9)\n", 101},
      {"slashes of PATH become backslashes", {"xfn"}, "int xfn(): D:\\usr\\src\\x.c(8)\n",
       101},
      {"STATUS plays no part outside the listing", {"helper_old"},
       " helper_old(): C:\\SRC\\LIB\\UTIL.C(40)\n", 101},
      {"empty FNAME passed over, still found", {"ghost"}, "", 101},
      {"the walk goes on after an empty FNAME", {"*h"},
       " helper(): C:\\SRC\\LIB\\UTIL.C(40)\n"
       " helper_fast(): C:\\SRC\\LIB\\UTIL.C(40)\n"
       " helper_old(): C:\\SRC\\LIB\\UTIL.C(40)\n",
       101},
      {"possible-error name never printed, still found",
       {"<possible error - check source>"}, "", 101},
      {"possible-error name by substring", {"*check source>"}, "", 101},
      {"missing name-table record ends the walk at once", {"z*"}, "", 101},
      {"earlier reports stay when the walk ends", {"*e"},
       "static void parse(): C:\\SRC\\MAIN.C(30)\n"
       " helper(): C:\\SRC\\LIB\\UTIL.C(40)\n"
       "static void parse(): C:\\SRC\\LIB\\UTIL.C(7)\n"
       "int declared(): C:\\SRC\\EMPTY.C(50)\n"
       " helper_fast(): C:\\SRC\\LIB\\UTIL.C(40)\n"
       " helper_old(): C:\\SRC\\LIB\\UTIL.C(40)\n",
       101},
      {"names compare case included", {"MAIN"}, "'MAIN' not found", 100},
  });
}

// The message quotes the pattern after preparation: outer blanks are trimmed, an inner run of
// blanks and tabs becomes one blank, and the star is dropped. Batch mode stays silent, so its
// caller has only the status 100 to go by.
TEST_F(RunaSearchTest, NotFoundMessageHasNoLineEnd) {
  e2e::expect_cases(Browser::runa, dir_.path(), {db_option(dir_.path())}, {
      {"plain", {"nosuch"}, "'nosuch' not found", 100},
      {"the prepared pattern", {"  no \t such  "}, "'no such' not found", 100},
      {"without its star", {"*nosuch"}, "'nosuch' not found", 100},
      {"listing", {"-a", "nosuch"}, "'nosuch' not found", 100},
      {"listing with numbers", {"-B", "nosuch*"}, "'nosuch' not found", 100},
      {"editor", {"-e", "nosuch"}, "'nosuch' not found", 100},
      {"batch says nothing", {"-b", "nosuch"}, "", 100},
  });
}

TEST_F(RunaSearchTest, Listings) {
  // The two parse entries are separate symbols, so the name comes twice. zbroken and zlater are
  // here although a located search stops at zbroken, because a listing follows no links.
  const std::string all =
      "parse\nmain\nmainalias\nhelper\nparse\nprintf\ndupfn\nxfn\nsubfn\ndeclared\n"
      "ghost\nhelper_fast\nzbroken\nzlater\n";
  // A symbol is listed when STATUS AND 0x17 is not zero. 16 AND 0x17 is 16, so helper_fast
  // appears; 8 AND 0x17 is 0, so helper_old does not, yet its match still gives 101. The order of
  // -a, -B, -b and -e on the command line does not matter: a listing wins in each case here.
  e2e::expect_cases(Browser::runa, dir_.path(), {db_option(dir_.path())}, {
      {"-a: STATUS AND 0x17, no location resolved", {"-a", "*"}, all, 101},
      {"-B: the ID_D after a tab", {"-B", "*"},
       "parse\t4\nmain\t1\nmainalias\t1\nhelper\t2\nparse\t3\nprintf\t5\ndupfn\t6\n"
       "xfn\t7\nsubfn\t8\ndeclared\t9\nghost\t10\nhelper_fast\t2\nzbroken\t11\nzlater\t12\n",
       101},
      {"-a with -B acts as -a", {"-a", "-B", "*"}, all, 101},
      {"-B with -a acts as -a", {"-B", "-a", "*"}, all, 101},
      {"exact pattern: no stop after the first", {"-a", "parse"}, "parse\nparse\n", 101},
      {"STATUS 16 listed", {"-B", "helper_fast"}, "helper_fast\t2\n", 101},
      {"STATUS 8 not listed, still found", {"-a", "helper_old"}, "", 101},
      {"possible-error name not listed", {"-a", "<possible error - check source>"}, "",
       101},
      {"listing wins over batch", {"-b", "-a", "z*"}, "zbroken\nzlater\n", 101},
      {"listing wins over the record filter", {"-B", "-b", "-r3", "parse"},
       "parse\t4\nparse\t3\n", 101},
      {"listing wins over editor mode", {"-e", "-a", "parse"}, "parse\nparse\n", 101},
  });
}

// The number given to -r is the ID_D that -B prints, not a position in the listing: the first
// parse has number 4 and the second has 3.
TEST_F(RunaSearchTest, BatchLinesAndRecordFilter) {
  // An exact search stops after the first match that passes the filter, not after the first equal
  // name. With -r3, the parse numbered 4 is passed over and the one in UTIL.C is reported. A
  // filter that lets nothing through still ends with 101, because the name was found.
  e2e::expect_cases(Browser::runa, dir_.path(), {db_option(dir_.path())}, {
      {"default form, exact stop", {"-b", "parse"}, "C:\\SRC\\MAIN.C 30\n", 101},
      {"every match of a prefix", {"-b", "pars*"},
       "C:\\SRC\\MAIN.C 30\nC:\\SRC\\LIB\\UTIL.C 7\n", 101},
      {"own form", {"-b%d:%s", "main"}, "12:C:\\SRC\\MAIN.C\n", 101},
      {"-B's number 3 selects the second parse", {"-b", "-r3", "parse"},
       "C:\\SRC\\LIB\\UTIL.C 7\n", 101},
      {"-B's number 4 selects the first of a prefix", {"-b", "-r4", "pars*"},
       "C:\\SRC\\MAIN.C 30\n", 101},
      {"-r without -b changes nothing", {"-r3", "parse"},
       "static void parse(): C:\\SRC\\MAIN.C(30)\n", 101},
      {"-r0 filters nothing", {"-b", "-r0", "pars*"},
       "C:\\SRC\\MAIN.C 30\nC:\\SRC\\LIB\\UTIL.C 7\n", 101},
      {"no match of the filter, still found", {"-b", "-r99", "parse"}, "", 101},
      {"batch wins over editor mode", {"-e", "-b", "main"}, "C:\\SRC\\MAIN.C 12\n", 101},
      {"user-defined entry in the batch form", {"-b", "printf"},
       "user defined nameSTDIO.H 1\n", 101},
      {"empty FNAME passed over", {"-b", "ghost"}, "", 101},
      {"missing name-table record", {"-b", "z*"}, "", 101},
  });
}

// The numbers that -B prints are the ones -r selects by.
TEST_F(RunaSearchTest, ListedNumberSelectsOneFunction) {
  const ProgramResult listed =
      run_browser(Browser::runa, dir_.path(), {db_option(dir_.path()), "-B", "pars*"});
  // The numbers below are written out by hand, so the test stops here if the listing no longer
  // gives them.
  ASSERT_EQ(listed.out, "parse\t4\nparse\t3\n");
  const std::map<std::string, std::string> located = {
      {"4", "C:\\SRC\\MAIN.C 30\n"}, {"3", "C:\\SRC\\LIB\\UTIL.C 7\n"}};
  for (const auto& [number, line] : located) {
    SCOPED_TRACE(number);
    // The exact, prefix and substring forms match the same two records, so the number alone has to
    // decide which one is printed.
    for (const char* pattern : {"parse", "pars*", "*arse"}) {
      const ProgramResult r = run_browser(Browser::runa, dir_.path(),
                                          {db_option(dir_.path()), "-b", "-r" + number, pattern});
      EXPECT_EQ(r.out, line) << pattern;
      EXPECT_EQ(r.status, 101) << describe(r);
    }
  }
}

// A link that leads nowhere ends the walk where it stands, without a word.
TEST(RunaSearchBrokenLinkTest, EndsTheWalkAfterEarlierReports) {
  // One way to break a single link in an otherwise sound database of three functions.
  struct Broken {
    const char* what;
    // Called once the rows are filled in and before the tables are written, so the broken value
    // ends up on disk.
    void (*bend)(fixture::RunaDb& db);  // on the second of three matches
    size_t reported;                    // how many matches reach a report
  };
  // Links count records from 1. 0 therefore points at nothing, and the smallest number past the
  // end is 2 for the single name or file and 4 for the three definitions. Each break hits the
  // second row, so a1 is reported and a3 is not, although its own links are good.
  const std::vector<Broken> cases = {
      {"nothing broken", [](fixture::RunaDb&) {}, 3},
      {"ID_N 0", [](fixture::RunaDb& db) { db.definitions[1].id_n = 0; }, 1},
      {"ID_N past the name table", [](fixture::RunaDb& db) { db.definitions[1].id_n = 2; }, 1},
      {"ID_D 0", [](fixture::RunaDb& db) { db.symbols[1].id_d = 0; }, 1},
      {"ID_D past the definition table", [](fixture::RunaDb& db) { db.symbols[1].id_d = 4; },
       1},
      {"ID_SRC 0", [](fixture::RunaDb& db) { db.definitions[1].id_src = 0; }, 1},
      {"ID_SRC past the file table", [](fixture::RunaDb& db) { db.definitions[1].id_src = 2; },
       1},
  };
  const char* const plain_lines[] = {"int a1(): C:\\SRC\\A.C(10)\n",
                                     "int a2(): C:\\SRC\\A.C(20)\n",
                                     "int a3(): C:\\SRC\\A.C(30)\n"};
  // Batch lines do not show the definition name, yet a broken ID_N must end the batch walk at the
  // same place as the plain one.
  const char* const batch_lines[] = {"C:\\SRC\\A.C 10\n", "C:\\SRC\\A.C 20\n",
                                     "C:\\SRC\\A.C 30\n"};
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fixture::RunaDb db;
    // This source does not exist on disk. Batch mode counts an absent file as unchanged, so its
    // runs end with 101 and not 102.
    db.files = {{"A.C", "\\SRC\\", "C"}};
    db.names = {{"int"}};
    db.definitions = {{1, 1, 10}, {1, 1, 20}, {1, 1, 30}};
    db.symbols = {{"a1", 1}, {"a2", 2}, {"a3", 3}};
    c.bend(db);
    ASSERT_TRUE(db.write(dir.at("ZOV")));

    std::string plain, batch;
    // Expected output is the first lines up to the count, so one table serves both modes.
    for (size_t i = 0; i < c.reported; ++i) {
      plain += plain_lines[i];
      batch += batch_lines[i];
    }
    ProgramResult r = run_browser(Browser::runa, dir.path(), {db_option(dir.path()), "a*"});
    EXPECT_EQ(r.out, plain);
    // 101 in every case, because a1 has been found before the walk reaches the broken row.
    EXPECT_EQ(r.status, 101) << describe(r);
    r = run_browser(Browser::runa, dir.path(), {db_option(dir.path()), "-b", "a*"});
    EXPECT_EQ(r.out, batch);
    EXPECT_EQ(r.status, 101) << describe(r);
  }
}

// Batch mode checks every reported source against its recorded size and
// time; the first difference makes the run end with 102.
TEST(RunaBatchCurrencyTest, ChangedFileEndsWith102) {
  TempDir dir;
  const std::string same = dir.at("src/same.c");
  const std::string grown = dir.at("src/grown.c");
  const std::string older = dir.at("src/older.c");
  // The sources must exist before their rows are made, since the rows record the state of the
  // files on disk.
  write_file(same, "int fn_same(void) { return 0; }\n");
  write_file(grown, "int fn_grown(void) { return 0; }\n");
  write_file(older, "int fn_older(void) { return 0; }\n");

  fixture::RunaDb db;
  db.files.push_back(fixture::file_on_disk(same));
  db.files.push_back(fixture::file_on_disk(grown));
  db.files.push_back(fixture::file_on_disk(older));
  // The file itself is left alone, so only the time differs here and the size still agrees.
  db.files.back().ftime -= 60;  // recorded a minute before the file's time
  // A copy of the row for same.c under a name that is never created on disk.
  fixture::FileRow missing = db.files.front();
  missing.fname = "missing.c";
  db.files.push_back(missing);
  db.names = {{"int"}};
  // The second number is the file record and the third the line. The fifth definition goes back to
  // file 1, so that an unchanged source follows the changed ones and shows that 102 is not reset.
  db.definitions = {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}, {1, 1, 5}};
  db.symbols = {{"fn_same", 1}, {"fn_grown", 2}, {"fn_older", 3}, {"fn_missing", 4},
                {"fn_same2", 5}};
  ASSERT_TRUE(db.write(dir.at("ZOV")));
  // The new text is four characters longer, so the size differs even if both writes fall within
  // the same second.
  write_file(grown, "int fn_grown(void) { return 1 + 1; }\n");  // after the database

  const std::string l_same = location_of(same);
  const std::string l_grown = location_of(grown);
  const std::string l_older = location_of(older);
  const std::string l_missing = location_of(dir.at("src/missing.c"));
  // Both kinds of difference give 102 and the location is printed all the same. Only the status
  // tells the caller that it may be out of date, and the plain search leaves it at 101.
  e2e::expect_cases(Browser::runa, dir.path(), {db_option(dir.path())}, {
      {"unchanged", {"-b", "fn_same"}, l_same + " 1\n", 101},
      {"size differs", {"-b", "fn_grown"}, l_grown + " 2\n", 102},
      {"time differs", {"-b", "fn_older"}, l_older + " 3\n", 102},
      {"missing file counts as unchanged", {"-b", "fn_missing"}, l_missing + " 4\n", 101},
      {"102 stays after later unchanged files", {"-b", "fn_*"},
       l_same + " 1\n" + l_grown + " 2\n" + l_older + " 3\n" + l_missing + " 4\n" + l_same +
           " 5\n",
       102},
      {"own form", {"-b%s:%d", "fn_grown"}, l_grown + ":2\n", 102},
      {"plain mode never checks", {"fn_grown"}, "int fn_grown(): " + l_grown + "(2)\n", 101},
  });
}

// The editor dialogue: piped keys answer the prompts, and the editor command
// (a script that prints its arguments) shows what was run, in order with the
// prompts.
class RunaEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // printf repeats its format for each argument, so the arguments 5 and a path come out as
    // [5][path] on one line. This shows how the command was split as well as what was passed.
    write_file(dir_.at("ed.sh"), "printf '[%s]' \"$@\"; echo\n");
    one_ = dir_.at("src/one.c");
    two_ = dir_.at("src/two.c");
    stale_ = dir_.at("src/stale.c");
    write_file(one_, "int parse(void) { return 1; }\n");
    write_file(two_, "int parse(void) { return 2; }\n");
    write_file(stale_, "int stale(void) { return 3; }\n");

    fixture::RunaDb db;
    db.files = {fixture::file_on_disk(one_), fixture::file_on_disk(two_),
                fixture::file_on_disk(stale_)};
    // Takes over the row of one.c under a name that has no file, for the case where the source
    // cannot be found.
    fixture::FileRow gone = db.files.front();
    gone.fname = "gone.c";
    db.files.push_back(gone);
    db.names = {{"int"}};
    db.definitions = {{1, 1, 5}, {1, 2, 9}, {1, 3, 3}, {1, 4, 4}};
    // Two records share the name parse, so N can move on to a second match and Y on the first can
    // be seen to end an exact search.
    db.symbols = {{"parse", 1}, {"parse", 2}, {"stale", 3}, {"gone", 4}};
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
    // Rewritten after its size was recorded and one character longer, so the editor dialogue has
    // to ask about the change.
    write_file(stale_, "int stale(void) { return 33; }\n");
  }

  // The database option is put in front because the pattern ends option reading; anything added
  // after it would be ignored. The keys become the program's standard input.
  ProgramResult run(std::vector<std::string> args, const std::string& keys,
                    const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), db_option(dir_.path()));
    return run_browser(Browser::runa, dir_.path(), args, keys, env);
  }

  // The prompt has no line end of its own. The expected texts add the accepted key in upper case
  // and a newline, which is what the program prints as its answer.
  static std::string prompt(const std::string& name) {
    return "'" + name + "' found - edit? (Y[es] N[o] Q[uit]) ";
  }

  TempDir dir_;
  std::string one_, two_, stale_;
};

TEST_F(RunaEditorTest, KeysDecideWhatIsEdited) {
  const std::string editor = "-Esh ed.sh %d %s";
  const std::string edit_one = "[5][" + one_ + "]\n";
  const std::string edit_two = "[9][" + two_ + "]\n";
  // Messages show a source with drive and backslashes, while the editor gets the real path of a
  // file that exists. For gone.c there is no such file, and the editor is handed the printed form
  // instead.
  const std::string l_stale = location_of(stale_);
  const std::string l_gone = location_of(dir_.at("src/gone.c"));
  const std::string changed = "file '" + l_stale +
                              "' has changed, database may be not up-to-date - continue? "
                              "(Y[es] N[o] Q[uit]) ";
  struct EditorCase {
    const char* what;
    std::string pattern;
    std::string keys;
    std::string out;
  };
  // Keys are consumed one per question, in order. In NNYNN the first two refuse both parse
  // records, Y accepts stale, the next N declines its change question, and the last refuses gone.
  // Keys that are not an answer are dropped without printing the prompt again, so "x\n7 Y" counts
  // as a plain Y. Left-over keys are never read, as in QY.
  const std::vector<EditorCase> cases = {
      {"N offers the next record of the name, Y edits it", "parse", "NY",
       prompt("parse") + "N\n" + prompt("parse") + "Y\n" + edit_two},
      {"Y ends an exact search", "parse", "YY", prompt("parse") + "Y\n" + edit_one},
      {"Q stops", "parse", "QY", prompt("parse") + "Q\n"},
      {"end of input answers Q", "parse", "", prompt("parse") + "Q\n"},
      {"N for every record ends the walk", "parse", "NNY",
       prompt("parse") + "N\n" + prompt("parse") + "N\n"},
      {"lower case folded, prefix edits every match", "pars*", "yy",
       prompt("parse") + "Y\n" + edit_one + prompt("parse") + "Y\n" + edit_two},
      {"other keys swallowed", "parse", "x\n7 Y", prompt("parse") + "Y\n" + edit_one},
      {"Q ends a walk with matches left", "*", "NQY",
       prompt("parse") + "N\n" + prompt("parse") + "Q\n"},
      {"changed file: Y goes on", "stale", "YY",
       prompt("stale") + "Y\n" + changed + "Y\n" + "[3][" + stale_ + "]\n"},
      {"changed file: N skips to the next match", "*", "NNYNN",
       prompt("parse") + "N\n" + prompt("parse") + "N\n" + prompt("stale") + "Y\n" + changed +
           "N\n" + prompt("gone") + "N\n"},
      {"changed file: Q stops", "*", "NNYQN",
       prompt("parse") + "N\n" + prompt("parse") + "N\n" + prompt("stale") + "Y\n" + changed +
           "Q\n"},
      {"missing file: the editor still runs", "gone", "Y",
       prompt("gone") + "Y\n" + "error, file '" + l_gone + "' not found\n" + "[4][" + l_gone +
           "]\n"},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = run({"-e", editor, c.pattern}, c.keys);
    EXPECT_EQ(r.out, c.out);
    // The status reports the search and not the editing, so it is 101 even where every match was
    // refused or the dialogue was quit.
    EXPECT_EQ(r.status, 101) << describe(r);
  }
}

TEST_F(RunaEditorTest, EditorCommandFromEnvironmentOrOption) {
  const std::string asked = prompt("parse") + "Y\n";
  struct EnvCase {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> options;
    std::string out;
  };
  // A variable that is set but empty still counts: it hides ZOVNEDIT, and no command is run. A
  // form without %d and %s gets only the path added, so the line number does not reach the editor.
  const std::vector<EnvCase> cases = {
      {"RUNAEDIT", {{"RUNAEDIT", "sh ed.sh runa %d %s"}}, {}, asked + "[runa][5][" + one_ + "]\n"},
      {"ZOVNEDIT", {{"ZOVNEDIT", "sh ed.sh zovn %d %s"}}, {}, asked + "[zovn][5][" + one_ + "]\n"},
      {"RUNAEDIT before ZOVNEDIT",
       {{"RUNAEDIT", "sh ed.sh runa %d %s"}, {"ZOVNEDIT", "sh ed.sh zovn %d %s"}},
       {},
       asked + "[runa][5][" + one_ + "]\n"},
      {"-E before RUNAEDIT",
       {{"RUNAEDIT", "sh ed.sh runa %d %s"}},
       {"-Esh ed.sh opt %d %s"},
       asked + "[opt][5][" + one_ + "]\n"},
      {"empty RUNAEDIT runs nothing, and the match counts as edited",
       {{"RUNAEDIT", ""}, {"ZOVNEDIT", "sh ed.sh zovn %d %s"}},
       {},
       asked},
      {"form without placeholders gets a blank and the path",
       {},
       {"-Esh ed.sh plain"},
       asked + "[plain][" + one_ + "]\n"},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.options;
    args.push_back("-e");
    args.push_back("parse");
    // Only one Y should be used. If a match with an empty command did not count as edited, the
    // second Y would answer a prompt for the other parse record and show up in the output.
    const ProgramResult r = run(args, "YY", c.env);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 101) << describe(r);
  }
}

// Where the database comes from: RUNABASE, else ZOVNBASE, else ZOV in the
// working directory; -f before either; only tables of kind letter F.
TEST(RunaDatabaseTest, NameFromEnvironmentOptionOrDefault) {
  TempDir dir;
  // These files only serve to make the directories exist, since some of the runs below start in
  // them.
  write_file(dir.at("db/.keep"), "");
  write_file(dir.at("loka/.keep"), "");
  write_file(dir.at("empty/.keep"), "");
  ASSERT_TRUE(runa_cases::sample_db().write(dir.at("ZOV")));
  ASSERT_TRUE(runa_cases::sample_db().write(dir.at("db/OTHER")));
  fixture::LokaDb loka;
  loka.symbols.push_back({"main"});
  loka.definitions.push_back({1, 12});
  loka.files.push_back({"MAIN.C", "\\SRC\\"});
  ASSERT_TRUE(loka.write(dir.at("loka/ZOV")));

  const std::string found = "int main(): C:\\SRC\\MAIN.C(12)\n";
  // The error names the table that was tried, so it also proves which of the possible database
  // names was chosen.
  auto cannot_open = [](const std::string& table) {
    return "error: cannot open database file " + table + "\nerror opening database\n";
  };
  struct DbCase {
    const char* what;
    std::string cwd;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // The database name is a prefix for the table names, not a directory. One that ends in a slash
  // gets the default ZOV added, so "empty/" leads to empty/ZOVFS.DBF, while db/OTHER is used as it
  // stands. The first source that is set decides alone: when RUNABASE leads nowhere, the run fails
  // and does not go on to ZOVNBASE.
  const std::vector<DbCase> cases = {
      {"ZOV in the working directory", dir.path(), {}, {"main"}, found, 101},
      {"RUNABASE", dir.at("empty"), {{"RUNABASE", dir.path() + "/"}}, {"main"}, found, 101},
      {"ZOVNBASE", dir.at("empty"), {{"ZOVNBASE", dir.at("db/OTHER")}}, {"main"}, found, 101},
      {"RUNABASE before ZOVNBASE",
       dir.at("empty"),
       {{"RUNABASE", dir.at("empty") + "/"}, {"ZOVNBASE", dir.path() + "/"}},
       {"main"},
       cannot_open(dir.at("empty/ZOVFS.DBF")),
       100},
      {"-f before RUNABASE",
       dir.at("empty"),
       {{"RUNABASE", dir.at("empty") + "/"}},
       {"-f" + dir.at("db/OTHER"), "main"},
       found,
       101},
      {"LOKABASE is not runa's", dir.at("empty"), {{"LOKABASE", dir.path() + "/"}}, {"main"},
       cannot_open("ZOVFS.DBF"), 100},
      {"tables of letter S are not runa's", dir.at("loka"), {}, {"main"},
       cannot_open("ZOVFS.DBF"), 100},
  };
  for (const DbCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty string stands for the keys, as a plain search asks nothing; it is there to reach
    // the environment argument.
    const ProgramResult r = run_browser(Browser::runa, c.cwd, c.args, "", c.env);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status) << describe(r);
  }
}

TEST(RunaOutputFileTest, DefaultNameIsRunaOut) {
  TempDir dir;
  ASSERT_TRUE(runa_cases::sample_db().write(dir.at("ZOV")));
  // -o takes a file name only when it is attached, so pars* remains the search pattern. The
  // database is found under its default name in the working directory, where the output file is
  // written too.
  const ProgramResult r = run_browser(Browser::runa, dir.path(), {"-o", "pars*"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 101) << describe(r);
  EXPECT_EQ(read_file(dir.at("RUNA.OUT")),
            "static void parse(): C:\\SRC\\MAIN.C(30)\n"
            "static void parse(): C:\\SRC\\LIB\\UTIL.C(7)\n");
}

}  // namespace
