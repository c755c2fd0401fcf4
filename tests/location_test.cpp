/*
 * Checks the way from a found location to a running editor. fill_form and FormFiller put path and
 * line into a command form, hand_off_location runs the result through the shell, ask_ynq reads an
 * answer, and report_location joins them into one dialogue. The running tests use a shell script
 * that writes down its arguments, while keys are fed in and output is captured, so what was run
 * and what was said can both be compared exactly.
 */
#include "handoff/location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/output.h"
#include "support/handoff_fixture.h"

namespace {

// The first %s and the first %d are replaced, %% becomes %, and the rest is copied. A form that
// contains neither %s nor %d is kept unchanged and the path is added after a blank, so "edit
// 100%%" keeps both signs while "100%% %s" loses one. "%%s" does contain %s, so it gets no path
// appended and yields "%s".
TEST(FillFormTest, FillsPathAndLine) {
  const std::string p = "C:\\SRC\\MAIN.C";
  struct Case {
    const char* form;
    int32_t line;
    std::string expected;
  };
  // The lowest line is spelled -2147483647 - 1 because 2147483648 alone is too large for an int.
  const Case cases[] = {
      {"%s %d", 12, p + " 12"},
      {"+%d %s", 12, "+12 " + p},                 // line first
      {"%d%s", 12, "12" + p},
      {"edit", 12, "edit " + p},                  // no placeholder: form, blank, path
      {"edit 100%%", 12, "edit 100%% " + p},      // ... the form as it stands
      {"%", 12, "% " + p},
      {"line %d", 12, "line 12"},                 // line alone
      {"open %s", 12, "open " + p},               // path alone
      {"b -m\"goto_line %d\" %s", 7, "b -m\"goto_line 7\" " + p},
      {"%s %s %d %d", 12, p + " %s 12 %d"},       // only the first of each is filled
      {"100%% %s", 12, "100% " + p},
      {"%%s %s", 12, "%s " + p},
      {"%%s", 12, "%s"},
      {"%5d %s", 12, "%5d " + p},                 // other sequences stay as they are
      {"%s %x %", 12, p + " %x %"},
      {"%s:%d", -5, p + ":-5"},
      {"%s:%d", 2147483647, p + ":2147483647"},
      {"%s:%d", -2147483647 - 1, p + ":-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill_form(c.form, p, c.line), c.expected) << "form " << c.form;
  }
}

// One filler serves every location of a run: each fill starts afresh.
TEST(FillFormTest, AFillerFilledAgainGivesEachLocationAlone) {
  const FormFiller filler("vi +%d %s # 100%%");
  // Earlier content must be replaced, not added to.
  std::string text = "left over";
  filler.fill(text, "C:\\A.C", 7);
  EXPECT_EQ(text, "vi +7 C:\\A.C # 100%");
  filler.fill(text, "B.C", -12);
  EXPECT_EQ(text, "vi +-12 B.C # 100%");
  const FormFiller bare("edit");
  bare.fill(text, "X.C", 1);
  EXPECT_EQ(text, "edit X.C");
}

TEST(FillFormTest, KeepsLongPathsWhole) {
  const std::string path(600, 'a');
  EXPECT_EQ(fill_form("vi +%d %s", path, 3), "vi +3 " + path);
}

// Runs a recorder script that writes one line per argument, so a test sees
// exactly what the command received; the output stream is captured.
class HandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first argument names the record file and is shifted away. Brackets show where each
    // argument begins and ends. The >> adds to the file, so a test that runs several commands has
    // to delete it in between.
    write_file(script_,
               "out=$1; shift\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$out\"\n");
  }

  // A form that runs the recorder with `rest` after its own arguments.
  std::string recorder(const std::string& rest) const {
    // The paths go in unquoted, so the temporary directory's name must contain nothing the shell
    // treats specially.
    return "sh " + dir_.path() + "/record.sh " + record_ + " " + rest;
  }

  // Must stay first: the two paths below are initialised from it, and members are initialised in
  // order of declaration.
  TempDir dir_;
  std::string script_ = dir_.at("record.sh");
  std::string record_ = dir_.at("record.txt");
};

TEST_F(HandOffTest, RunsTheCommandWithThePathIntact) {
  // Blank, quote, $( ), backquotes and semicolon all mean something to the shell. If the path were
  // not quoted fully, the touch would create the file looked for at the end.
  const std::string awkward = "C:\\My Src\\it's $(touch " + dir_.at("injected") + ") `x`;.c";
  struct Case {
    std::string form;
    std::string path;
    std::string recorded;
  };
  const Case cases[] = {
      {recorder("%d %s"), awkward, "[12]\n[" + awkward + "]\n"},
      {recorder("%s"), "C:\\SRC\\MAIN.C", "[C:\\SRC\\MAIN.C]\n"},
      {recorder(""), "\\A\\B.C", "[\\A\\B.C]\n"},  // no placeholder: path appended
      {recorder("-m\"goto_line %d\" %s"), "x y.c", "[-mgoto_line 12]\n[x y.c]\n"},
      {recorder("%s %s"), "p.c", "[p.c]\n[%s]\n"},
      // A path that would pass for an option or a command gets a "./".
      {recorder("%s"), "-rf.c", "[./-rf.c]\n"},
      {recorder("%d %s"), "+q", "[12]\n[./+q]\n"},
  };
  for (const Case& c : cases) {
    unlink(record_.c_str());
    HandoffOutputCapture out;
    hand_off_location(c.path, 12, c.form);
    EXPECT_EQ(read_file(record_), c.recorded) << "form " << c.form;
    EXPECT_EQ(out.text(), "") << "form " << c.form;
  }
  EXPECT_NE(access(dir_.at("injected").c_str(), F_OK), 0) << "the path ran as shell syntax";
}

TEST_F(HandOffTest, TheCommandGetsTheHostPath) {
  // The old path has a drive, backslashes and capitals; the command must receive the existing
  // Src/Main.c instead.
  write_file(dir_.at("Src/Main.c"), "");
  std::string old_style = "C:" + dir_.path() + "/SRC/MAIN.C";
  for (char& c : old_style) {
    if (c == '/') c = '\\';
  }
  hand_off_location(old_style, 3, recorder("%s"));
  EXPECT_EQ(read_file(record_), "[" + dir_.path() + "/Src/Main.c]\n");
}

TEST_F(HandOffTest, EmptyFormRunsNothing) {
  hand_off_location("x.c", 1, "");
  EXPECT_EQ(access(record_.c_str(), F_OK), -1);
}

TEST_F(HandOffTest, PendingOutputComesBeforeTheCommandsOwn) {
  HandoffOutputCapture out;
  out_printf("before ");
  // The form has no placeholder, so the path is appended, and the # turns it into a shell comment.
  // The pending "before " has to be flushed before the command adds its own text to the same file.
  hand_off_location("x", 1, "printf after >> " + out.path() + " #");
  EXPECT_EQ(out.text(), "before after");
}

TEST(AskYnqTest, AnswersFromPipedKeys) {
  struct Case {
    const char* keys;
    char answer;
    const char* echo;
  };
  const Case cases[] = {
      {"Y", 'Y', "Y\n"},  {"y", 'Y', "Y\n"},  {"n", 'N', "N\n"},
      {"q", 'Q', "Q\n"},  {"N", 'N', "N\n"},
      {"x1\r\n \x1b" "y", 'Y', "Y\n"},  // other keys are swallowed without a word
      {"", 'Q', "Q\n"},                // end of input stops
      {"abc", 'Q', "Q\n"},
  };
  for (const Case& c : cases) {
    HandoffKeyFeed keys(c.keys);
    HandoffOutputCapture out;
    EXPECT_EQ(ask_ynq(), c.answer) << "keys " << c.keys;
    EXPECT_EQ(out.text(), c.echo) << "keys " << c.keys;
  }
}

// The 7 is swallowed by the second call, not the first. An ask that read ahead or dropped waiting
// keys would lose the later answers.
TEST(AskYnqTest, TakesOneKeyPerAnswer) {
  HandoffKeyFeed keys("n7Yq");
  HandoffOutputCapture out;
  EXPECT_EQ(ask_ynq(), 'N');
  EXPECT_EQ(ask_ynq(), 'Y');
  EXPECT_EQ(ask_ynq(), 'Q');
  EXPECT_EQ(ask_ynq(), 'Q');  // end of input
  EXPECT_EQ(out.text(), "N\nY\nQ\nQ\n");
}

TEST(AskYnqTest, ThePromptIsOutBeforeTheKeyIsRead) {
  HandoffKeyFeed keys("y");
  HandoffOutputCapture out;
  // There is no line end here, so line buffering would not bring the prompt out by itself.
  out_printf("edit? ");
  ask_ynq();
  EXPECT_EQ(out.on_disk().substr(0, 6), "edit? ");
}

// 1995-06-15 12:30:45 UTC and its file time count.
constexpr time_t kMtime = 803219445;
// Exactly six days, 518,400 seconds, below kMtime: for this date the count is not the plain
// seconds since 1970.
constexpr int32_t kCount = 802701045;
constexpr int32_t kSize = 10;

class ReportLocationTest : public HandOffTest {
 protected:
  void SetUp() override {
    HandOffTest::SetUp();
    // Written before its time is set, as writing would change the time.
    write_file(host_, std::string(kSize, 'x'));
    handoff_set_mtime(host_, kMtime);
    for (char& c : path_) {
      if (c == '/') c = '\\';
    }
  }

  // With the default size this matches the file on disk in time and size; the dialogue test passes
  // another size to make the file count as changed.
  SourceLocation location(int32_t size = kSize) const {
    SourceLocation where;
    where.path = path_;
    where.line = 42;
    where.ftime = kCount;
    where.size = size;
    return where;
  }

  // The same file in two spellings: as it exists on the host, and as a database would give it.
  std::string host_ = dir_.at("Src/Main.c");
  std::string path_ = "C:" + dir_.path() + "/SRC/MAIN.C";  // backslashes after SetUp
};

// A Y to the first question leads to a second one if the file has changed, so a single "y" runs
// into the end of input there and stops. A missing file brings a message but no question, and the
// command still runs, with the path as given.
TEST_F(ReportLocationTest, EditorDialogue) {
  const std::string found = "'foo' found - edit? (Y[es] N[o] Q[uit]) ";
  const std::string changed_question =
      "file '" + path_ + "' has changed, database may be not up-to-date - continue? "
      "(Y[es] N[o] Q[uit]) ";
  const std::string not_found = "error, file '" + path_ + "' not found\n";
  const std::string ran_host = "[42]\n[" + host_ + "]\n";
  const std::string ran_as_is = "[42]\n[" + path_ + "]\n";
  enum File { unchanged, changed, missing };
  struct Case {
    File file;
    const char* keys;
    ReportOutcome outcome;
    std::string output;
    std::string recorded;
  };
  const Case cases[] = {
      {unchanged, "y", ReportOutcome::reported, found + "Y\n", ran_host},
      {unchanged, "9n", ReportOutcome::skip, found + "N\n", ""},
      {unchanged, "Q", ReportOutcome::stop, found + "Q\n", ""},
      {unchanged, "", ReportOutcome::stop, found + "Q\n", ""},
      {changed, "yy", ReportOutcome::reported, found + "Y\n" + changed_question + "Y\n", ran_host},
      {changed, "yn", ReportOutcome::skip, found + "Y\n" + changed_question + "N\n", ""},
      {changed, "yq", ReportOutcome::stop, found + "Y\n" + changed_question + "Q\n", ""},
      {changed, "y", ReportOutcome::stop, found + "Y\n" + changed_question + "Q\n", ""},
      {missing, "y", ReportOutcome::reported, found + "Y\n" + not_found, ran_as_is},
  };
  for (const Case& c : cases) {
    // Restored for each case, since the missing one deletes it.
    write_file(host_, std::string(kSize, 'x'));
    handoff_set_mtime(host_, kMtime);
    if (c.file == missing) unlink(host_.c_str());
    // Where no command runs, the record stays absent and is expected to read as empty.
    unlink(record_.c_str());
    HandoffKeyFeed keys(c.keys);
    HandoffOutputCapture out;
    // One byte less than the file has; the time still agrees.
    const SourceLocation where = location(c.file == changed ? kSize - 1 : kSize);
    EXPECT_EQ(report_location(recorder("%d %s"), "foo", where), c.outcome)
        << "keys " << c.keys << " file " << c.file;
    EXPECT_EQ(out.text(), c.output) << "keys " << c.keys << " file " << c.file;
    EXPECT_EQ(read_file(record_), c.recorded) << "keys " << c.keys << " file " << c.file;
  }
}

TEST_F(ReportLocationTest, EmptyEditorCommandStillReports) {
  HandoffKeyFeed keys("y");
  HandoffOutputCapture out;
  // With no command to run, the question is still asked and a Y still counts as reported.
  EXPECT_EQ(report_location("", "foo", location()),
            ReportOutcome::reported);
  EXPECT_EQ(out.text(), "'foo' found - edit? (Y[es] N[o] Q[uit]) Y\n");
}

}  // namespace
