// zov's command-line conventions: where options may stand, how values are
// given, help and version, every error with its message and status,
// colour, and output that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/zov_project.h"

extern char** environ;

namespace {

class ZovConventions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { project_ = std::make_unique<ZovProject>(); }
  static void TearDownTestSuite() { project_.reset(); }
  void SetUp() override { ASSERT_TRUE(project_->scanned()) << describe(project_->scan()); }

  static std::unique_ptr<ZovProject> project_;
};
std::unique_ptr<ZovProject> ZovConventions::project_;

constexpr const char kHelpers[] =
    "src/a.c:3: function static int helper()\n"
    "src/sub/b.c:3: function static int helper()\n";

// HELPER in capitals finds the helpers only when case is folded, so the expected output proves
// that -i was taken wherever it stands.
TEST_F(ZovConventions, OptionsStandAnywhereBeforeTheEndMark) {
  // In a cluster i takes no value and t takes what follows: the next word after -it, the rest of
  // the word in -itfunc.
  const std::vector<std::vector<std::string>> same = {
      {"-t", "func", "def", "HELPER", "-i"},
      {"def", "-tfunc", "-i", "HELPER"},
      {"def", "HELPER", "--type=func", "--ignore-case"},
      {"-it", "func", "def", "HELPER"},
      {"-itfunc", "def", "HELPER"},
      {"--type", "func", "def", "--", "HELPER", "-i"},
  };
  // i + 1 < size leaves out the last row, where -i stands after the end mark and becomes a second
  // pattern.
  for (size_t i = 0; i + 1 < same.size(); ++i) {
    const ProgramResult r = project_->zov(same[i]);
    EXPECT_EQ(r.out, kHelpers) << i;
    EXPECT_EQ(r.err, "") << i;
    EXPECT_EQ(r.status, 0) << i;
  }
  // After "--" every word is an operand: a second one is one too many.
  const ProgramResult r = project_->zov(same.back());
  EXPECT_EQ(r.err, "zov: def takes one PATTERN; quote a pattern with blanks\n");
  EXPECT_EQ(r.status, 2);
  // A pattern that looks like an option, after "--".
  const ProgramResult dash = project_->zov({"def", "--", "-helper"});
  // Status 1 and not 2: the word was taken as a pattern that matches no name, not as an unknown
  // option.
  EXPECT_EQ(dash.out, "");
  EXPECT_EQ(dash.err, "");
  EXPECT_EQ(dash.status, 1);
}

// def is given without a pattern, which is an error by itself; the request for help wins.
TEST_F(ZovConventions, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramResult r = project_->zov({"def", help});
    EXPECT_EQ(r.out.rfind("Usage: zov [options] COMMAND [ARG]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  refs NAME "), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  for (const char* version : {"--version", "-V"}) {
    const ProgramResult r = project_->zov({version});
    EXPECT_EQ(r.out, "zov 1.0\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(ZovConventions, EveryErrorHasItsMessageAndStatusTwo) {
  const std::string top = project_->top();
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::string err;
  };
  // In a cluster the message names the unknown letter, -x for -ix. An empty value and a missing
  // one are different errors: compare --db= with a closing --db. The search upwards from top must
  // fail, so neither top nor a directory above it may hold a database.
  const std::vector<Case> cases = {
      {{}, "", "zov: no command given (def, refs, file, files, stale); see zov --help\n"},
      {{"--bogus", "files"}, "", "zov: unknown option '--bogus'\n"},
      {{"files", "-x"}, "", "zov: unknown option '-x'\n"},
      {{"-ix", "files"}, "", "zov: unknown option '-x'\n"},
      {{"frob"}, "", "zov: unknown command 'frob' (def, refs, file, files, stale)\n"},
      {{"def"}, "", "zov: def needs a PATTERN\n"},
      {{"refs"}, "", "zov: refs needs a NAME\n"},
      {{"file"}, "", "zov: file needs a PATH\n"},
      {{"refs", "a", "b"}, "", "zov: refs takes one NAME; quote a pattern with blanks\n"},
      {{"files", "x"}, "", "zov: files takes no argument\n"},
      {{"stale", "x"}, "", "zov: stale takes no argument\n"},
      {{"-t", "both", "files"}, "", "zov: option --type takes type or func, not 'both'\n"},
      {{"--color=sometimes", "files"}, "", "zov: option --color takes auto, always or never, not 'sometimes'\n"},
      {{"files", "-d"}, "", "zov: option '-d' needs a value\n"},
      {{"files", "--db"}, "", "zov: option '--db' needs a value\n"},
      {{"--db=", "files"}, "", "zov: option --db needs a directory\n"},
      {{"--json=yes", "files"}, "", "zov: option '--json' takes no value\n"},
      {{"files"}, top,
       "zov: no database found in " + top +
           " or any directory above it (zovscan writes one; -d names its directory)\n"},
      {{"-d", top + "/nowhere", "files"}, "",
       "zov: no database at " + top + "/nowhere (zovscan writes one; -d names its directory)\n"},
      {{"-d", top, "-t", "func", "files"}, "",
       "zov: no function database at " + top + "/ (zovscan writes one; -d names its directory)\n"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    const ProgramResult r = project_->zov(c.args, c.cwd);
    EXPECT_EQ(r.err, c.err) << "zov" << args;
    EXPECT_EQ(r.out, "") << "zov" << args;
    EXPECT_EQ(r.status, 2) << "zov" << args;
  }
}

TEST_F(ZovConventions, ATableThatCannotBeReadIsAnError) {
  TempDir broken;
  // Only ZOVFD.DBF is spoiled below; the other four stay as the scan wrote them, so the error must
  // come from that one.
  for (const char* table : {"ZOVFS.DBF", "ZOVFD.DBF", "ZOVFE.DBF", "ZOVFF.DBF", "ZOVFN.DBF"}) {
    std::filesystem::copy_file(project_->at(table), broken.at(table));
  }
  // Another structure: a table of the right name that is the name table.
  std::filesystem::copy_file(project_->at("ZOVFN.DBF"), broken.at("ZOVFD.DBF"),
                             std::filesystem::copy_options::overwrite_existing);
  // main is a name the project defines, so an unreadable table must not pass for a search without
  // hits, which would return 1.
  ProgramResult r = project_->zov({"-d", broken.path(), "def", "main"});
  EXPECT_EQ(r.err, "zov: database table " + broken.path() + "/ZOVFD.DBF is not of the expected structure\n");
  EXPECT_EQ(r.status, 2);
  // Cut short: the header cannot be read.
  write_file(broken.at("ZOVFD.DBF"), "\x03\x7a");
  // The table now holds two bytes. It fails at opening, with another message than a whole table of
  // the wrong structure.
  r = project_->zov({"-d", broken.path(), "def", "main"});
  EXPECT_EQ(r.err, "zov: cannot open database table " + broken.path() + "/ZOVFD.DBF\n");
  EXPECT_EQ(r.status, 2);
}

TEST(ZovLinks, RecordsThatLinkNowhereArePassedOver) {
  TempDir dir;
  fixture::RunaDb db;
  // The number after a name is the one-based place of its definition, so 1 means definitions[0].
  // With four definitions, 99 leads nowhere. Two records are called good, and both must be listed.
  db.symbols = {
      {"good", 1}, {"dangling", 99}, {"nofile", 2}, {"marker", 3}, {"good", 4},
  };
  // The last definition sets no id_src and yet prints as MAIN.C, so the test relies on the
  // fixture's default leading to the first file.
  db.definitions.resize(4);
  db.definitions[0].id_src = 1;
  db.definitions[0].line = 10;
  db.definitions[1].id_src = 7;  // no such file record
  db.definitions[2].id_src = 2;  // the "user defined name" marker
  db.definitions[3].line = 20;
  db.definitions[3].id_n = 99;   // no such name record: no return text
  db.files = {{"MAIN.C", "\\SRC\\"}, {"", "user defined name"}};
  db.names = {{"int"}};
  // Only the first record gives a line. Each other one differs from it in the letter or in one
  // number, besides the last field, the line, which is different everywhere and would show which
  // record got through.
  db.references = {
      {"E", 1, 0, 1, 11},  {"E", 99, 0, 1, 12}, {"E", 2, 0, 1, 13},  {"X", 1, 0, 1, 14},
      {"E", 1, 0, 0, 15},  {"E", 1, 0, 9999, 16}, {"E", -4, 0, 1, 17},
  };
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  ProgramRun run;
  run.program = zov_bin();
  run.cwd = dir.path();
  // These variables name a database and would lead away from the one in cwd if the caller's
  // environment had them set.
  run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
  run.args = {"-t", "func", "def", "*"};
  ProgramResult r = run_program(run);
  EXPECT_EQ(r.out, "/SRC/MAIN.C:10: function int good()\n/SRC/MAIN.C:20: function good()\n");
  EXPECT_EQ(r.status, 0) << describe(r);
  run.args = {"-t", "func", "refs", "--flat", "--json", "good"};
  r = run_program(run);
  // The file is not on this machine: no text, and not marked as changed.
  EXPECT_EQ(r.out,
            "{\"path\":\"/SRC/MAIN.C\",\"line\":11,\"kind\":\"reference\",\"name\":\"good\","
            "\"container\":\"good\",\"text\":\"\",\"stale\":false}\n");
  EXPECT_EQ(r.status, 0) << describe(r);
  run.args = {"-t", "func", "files"};
  r = run_program(run);
  EXPECT_EQ(r.out, "/SRC/MAIN.C\n");
}

// A name or path that holds control bytes cannot forge a line or reach the
// terminal: text output writes them as \xHH, JSON as \u00HH.
TEST(ZovLinks, ControlBytesAreEscapedAlways) {
  TempDir dir;
  fixture::RunaDb db;
  db.symbols = {{"evil\x1b[2J", 1}};
  db.definitions = {{1, 1, 10}};
  // The newline and what follows it look like a second result, with a path and a line number of
  // its own.
  db.files = {{"a.c\nZ:\\etc\\shadow 1", "\\SRC\\"}};
  db.names = {{"int"}};
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  ProgramRun run;
  run.program = zov_bin();
  run.cwd = dir.path();
  run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
  run.args = {"-t", "func", "def", "evil*"};
  ProgramResult r = run_program(run);
  // The whole name stays on one line, as the newline is written \x0a. Backslashes of the stored
  // path become slashes, but the one of the escape stays.
  EXPECT_EQ(r.out, "/SRC/a.c\\x0aZ:/etc/shadow 1:10: function int evil\\x1b[2J()\n")
      << describe(r);
  run.args = {"-t", "func", "--json", "def", "evil*"};
  r = run_program(run);
  EXPECT_NE(r.out.find("\"name\":\"evil\\u001b[2J\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

// Texts are checked for control bytes a word at a time: a byte must be
// found wherever it stands in a text of any length, and a tab or a byte
// above 0x7F left as it is.
TEST(ZovLinks, ControlBytesAreFoundAtEveryPlace) {
  struct Case {
    std::string name;
    std::string return_text;
    std::string shown;  // the line's text as printed
  };
  // The words are eight bytes long: after abcdefg the control byte is the eighth, the last of the
  // first word; after abcdefgh it is the ninth and stands alone. 0x7f counts as a control byte
  // although it lies above the printable characters. Both the name and the return text are tried.
  const std::vector<Case> cases = {
      {"a\x01", "int", "int a\\x01()"},
      {"\x02start", "int", "int \\x02start()"},
      {"abcdefg\x7f", "int", "int abcdefg\\x7f()"},              // the last of one word
      {"abcdefgh\x1f", "int", "int abcdefgh\\x1f()"},           // a word and one byte
      {"abcdefghijklmno\x1f", "int", "int abcdefghijklmno\\x1f()"},
      {"abcdefghijklmnop", "char\x03*", "char\\x03*abcdefghijklmnop()"},
      {"abcdefghijklmnopqr\x05s", "int", "int abcdefghijklmnopqr\\x05s()"},  // in the last block
      {"tab\there", "unsigned\tlong", "unsigned\tlong tab\there()"},
      {"caf\xc3\xa9_plain_longer_name", "", "caf\xc3\xa9_plain_longer_name()"},
  };
  TempDir dir;
  fixture::RunaDb db;
  std::string every;
  for (size_t i = 0; i < cases.size(); ++i) {
    // n links the records of one row by their one-based place, and 10 * n gives each row a line of
    // its own. Lines rise with n, so every lists the rows in the order zov prints them.
    const int32_t n = static_cast<int32_t>(i + 1);
    db.symbols.push_back({cases[i].name, n});
    db.definitions.push_back({n, 1, 10 * n});
    db.names.push_back({cases[i].return_text});
    every += "/SRC/MAIN.C:" + std::to_string(10 * n) + ": function " + cases[i].shown + "\n";
  }
  db.files = {{"MAIN.C", "\\SRC\\"}};
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  ProgramRun run;
  run.program = zov_bin();
  run.cwd = dir.path();
  run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
  run.args = {"-t", "func", "def", "*"};
  ProgramResult r = run_program(run);
  EXPECT_EQ(r.out, every) << describe(r);
  for (size_t i = 0; i < cases.size(); ++i) {
    // The exact name is printed by the other way of writing a line.
    run.args = {"-t", "func", "def", "--", cases[i].name};
    r = run_program(run);
    EXPECT_EQ(r.out, "/SRC/MAIN.C:" + std::to_string(10 * (i + 1)) + ": function " +
                         cases[i].shown + "\n")
        << describe(r);
  }
}

TEST_F(ZovConventions, ColourOnlyWhenAskedOrOnATerminal) {
  // Output goes to a pipe here, so only always can bring colour. Path, line number and kind are
  // each closed with a reset, and the colons stay plain.
  ProgramResult r = project_->zov({"--color=always", "def", "area"});
  EXPECT_EQ(r.out, "\033[35msrc/a.c\033[0m:\033[32m5\033[0m: \033[1mfunction\033[0m int area()\n");
  r = project_->zov({"--color", "def", "area"});  // auto, into a pipe
  EXPECT_EQ(r.out, "src/a.c:5: function int area()\n");
  r = project_->zov({"--color=never", "def", "area"});
  EXPECT_EQ(r.out, "src/a.c:5: function int area()\n");
  r = project_->zov({"--color=always", "--flat", "refs", "area"});
  EXPECT_EQ(r.out,
            "\033[35msrc/sub/b.c\033[0m:\033[32m13\033[0m:   n.i = helper(\033[1;31marea\033[0m(q));\n");

  // On a terminal (script(1) gives the run one): colour unless NO_COLOR.
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
  const std::string command = zov_bin() + " def area";
  ProgramRun run;
  run.program = "/usr/bin/script";
  // script runs the command on a terminal of its own: -q drops its messages, -e passes on the exit
  // status, and /dev/null takes the recording.
  run.args = {"-qec", command, "/dev/null"};
  run.cwd = project_->root();
  run.unset_env = {"NO_COLOR", "ZOVNBASE", "LOKABASE", "RUNABASE"};
  run.env = {{"TERM", "xterm"}};
  r = run_program(run);
  // find instead of an exact match, as a terminal turns each newline into a carriage return and
  // newline.
  EXPECT_NE(r.out.find("\033[35msrc/a.c\033[0m"), std::string::npos) << describe(r);
  // NO_COLOR is in unset_env too, so this needs run_program to unset first and set afterwards.
  run.env["NO_COLOR"] = "1";
  r = run_program(run);
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << describe(r);
  EXPECT_NE(r.out.find("src/a.c:5: function int area()"), std::string::npos) << describe(r);
}

TEST_F(ZovConventions, AFailedWriteIsAnErrorAndAClosedPipeIsNot) {
  ProgramRun run;
  run.program = zov_bin();
  run.args = {"def", "*"};
  run.cwd = project_->root();
  // /dev/full can be opened, but every write to it fails with ENOSPC.
  run.stdout_path = "/dev/full";
  const ProgramResult full = run_program(run);
  EXPECT_EQ(full.err, "zov: cannot write the output: No space left on device\n");
  EXPECT_EQ(full.status, 2);

  // A pipe whose reader is gone before the first line.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The reading end is closed before the child starts, so its first write already meets a broken
  // pipe, with no race.
  close(fds[0]);
  TempDir dir;
  const std::string err_path = dir.at("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string program = zov_bin();
  const std::string db = project_->root();
  std::vector<std::string> words = {program, "-d", db, "def", "*"};
  // argv points into the strings of words, so words must not change until the spawn. The null at
  // the end marks where the list stops.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not report through errno.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A broken pipe ends a program by SIGPIPE unless it handles or ignores the signal, so a normal
  // exit must be proved before the status is read.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(err_path), "");
}

}  // namespace
