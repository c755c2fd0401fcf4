// loka's editor mode in a real terminal: the prompts as the user sees them,
// keys read one at a time without echo, the editor started on the terminal,
// and the terminal left as it was found, also when the run is interrupted.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/command.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "support/terminal_pane.h"

namespace {

std::string prompt(const std::string& name) {
  return "'" + name + "' found - edit? (Y[es] N[o] Q[uit]) ";
}

std::string changed(const std::string& path) {
  return "file '" + path + "' has changed, database may be not up-to-date - continue? " +
         "(Y[es] N[o] Q[uit]) ";
}

// Three symbols named node: [1] SRC/MAIN.C line 10 as on disk, [2]
// SRC/LIST.H line 20 one byte longer on disk than recorded, [3] SRC/MAIN.C
// line 30. The editor prints its arguments and records the terminal
// settings it was started with.
class TerminalEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.at("SRC/MAIN.C"), "int main(void) { return 0; }\n");
    write_file(dir_.at("SRC/LIST.H"), "struct list { struct list *next; };\n");
    write_file(dir_.at("ed.sh"), "echo \"EDIT: $*\"\nstty -g >> editor.stty\n");

    fixture::FileRow main_c{"MAIN.C", "SRC\\"};
    fixture::FileRow list_h{"LIST.H", "SRC\\"};
    ASSERT_TRUE(fixture::stamp_from_disk(main_c, dir_.at("SRC/MAIN.C")));
    ASSERT_TRUE(fixture::stamp_from_disk(list_h, dir_.at("SRC/LIST.H")));
    list_h.size -= 1;
    fixture::LokaDb db;
    db.files = {main_c, list_h};
    db.definitions = {{1, 10}, {2, 20}, {1, 30}};
    db.symbols = {{"node", 1, 1, 10}, {"node", 2, 2, 20}, {"node", 3, 1, 30}};
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
  }

  // A fresh terminal with a shell in the database's directory, and its
  // settings before anything runs. False when tmux cannot give one.
  bool open_terminal() {
    pane_ = std::make_unique<TerminalPane>();
    if (!pane_->start(dir_.path(), {{"LOKAEDIT", "sh ed.sh +%d %s"}})) return false;
    before_ = shell_stty("before");
    EXPECT_FALSE(before_.empty()) << pane_->screen();
    return true;
  }

  // `stty -g` as the shell in the pane sees it, through a file so that no
  // line wrap can cut it.
  std::string shell_stty(const std::string& name) {
    const std::string file = name + ".stty";
    // A marker of its own for each call: the line of an earlier call with
    // the same name is still on the screen.
    const std::string tag = name + std::to_string(++stty_calls_);
    const std::string done = "STTY-" + tag;
    pane_->type("stty -g > " + file + "; echo 'STTY-'" + tag);
    pane_->press({"Enter"});
    if (!TerminalPane::wait_until([&] { return pane_->has_line(done); })) return {};
    return read_file(dir_.at(file));
  }

  void start_loka() {
    pane_->type(shell_quote(LOKA_BIN) + " -e 'node*'");
    pane_->press({"Enter"});
  }

  // What loka wrote: the lines from its first prompt on, up to the line
  // where the cursor waits.
  std::vector<std::string> dialogue() const {
    const std::vector<std::string> all = pane_->lines();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].rfind(prompt("node"), 0) == 0) return {all.begin() + i, all.end()};
    }
    return {};
  }

  // No line editing, no echo, Ctrl-C still a signal.
  bool key_mode() const {
    const auto modes = pane_->modes();
    return modes && (modes->c_lflag & (ICANON | ECHO | ISIG)) == ISIG;
  }

  // Waits until the dialogue reads `lines` and loka waits for a key with the
  // terminal in key mode: only then are typed keys its own.
  ::testing::AssertionResult awaits_key(const std::vector<std::string>& lines) const {
    if (TerminalPane::wait_until([&] { return dialogue() == lines && key_mode(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "key mode " << key_mode() << ", screen:\n"
                                         << pane_->screen();
  }

  ::testing::AssertionResult shows_line(const std::string& line) const {
    if (TerminalPane::wait_until([&] { return pane_->has_line(line); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no line \"" << line << "\" on the screen:\n"
                                         << pane_->screen();
  }

  // The shell reports the status of the command it ran last. Typed only once
  // loka has gone, so that no key of it reaches loka or shows up in its
  // output.
  ::testing::AssertionResult last_status_is(int status) {
    if (!TerminalPane::wait_until([&] { return pane_->foreground_child() == 0; })) {
      return ::testing::AssertionFailure() << "loka is still running:\n" << pane_->screen();
    }
    pane_->type("echo \"st\"\"atus=$?\"");
    pane_->press({"Enter"});
    return shows_line("status=" + std::to_string(status));
  }

  // The terminal is back in line mode with echo, settings as before the run.
  void expect_terminal_restored() {
    const auto modes = pane_->modes();
    ASSERT_TRUE(modes.has_value());
    EXPECT_NE(modes->c_lflag & ICANON, 0u);
    EXPECT_NE(modes->c_lflag & ECHO, 0u);
    EXPECT_EQ(shell_stty("after"), before_) << pane_->screen();
  }

  TempDir dir_;
  std::unique_ptr<TerminalPane> pane_;
  std::string before_;
  int stty_calls_ = 0;
};

TEST_F(TerminalEditorTest, DialogueShowsPromptsEchoesAnswersAndRunsTheEditor) {
  if (!open_terminal()) GTEST_SKIP() << pane_->failure();
  start_loka();
  std::vector<std::string> seen = {prompt("node")};
  ASSERT_TRUE(awaits_key(seen));
  // A digit, Enter and a letter are swallowed without a trace; the answer
  // shows in upper case only.
  pane_->press({"7", "Enter", "x", "y"});
  seen = {prompt("node") + "Y", "EDIT: +10 SRC/MAIN.C", prompt("node")};
  ASSERT_TRUE(awaits_key(seen));

  pane_->press({"y"});
  seen.back() += "Y";
  seen.push_back(changed("C:SRC\\LIST.H"));
  ASSERT_TRUE(awaits_key(seen));

  pane_->press({"x", "y"});
  seen.back() += "Y";
  seen.insert(seen.end(), {"EDIT: +20 SRC/LIST.H", prompt("node")});
  ASSERT_TRUE(awaits_key(seen));

  pane_->press({"n"});
  ASSERT_TRUE(last_status_is(101));
  std::vector<std::string> shown = dialogue();
  ASSERT_GE(shown.size(), seen.size());
  seen.back() += "N";
  shown.resize(seen.size());
  EXPECT_EQ(shown, seen);

  // The editor had the terminal as the shell keeps it, not in key mode.
  EXPECT_EQ(read_file(dir_.at("editor.stty")), before_ + before_);
  expect_terminal_restored();
}

// A key answered once loka waits, and the question it leads to.
struct Answer {
  char key;
  std::string next;
};

struct Interruption {
  const char* name;
  std::vector<Answer> answers;
  int signal;  // then sent at the question the answers led to
};

TEST_F(TerminalEditorTest, SignalAtAPromptEndsTheRunAndRestoresTheTerminal) {
  const Interruption cases[] = {
      {"Ctrl-C at the first prompt", {}, SIGINT},
      {"Ctrl-C at the changed-file question",
       {{'n', prompt("node")}, {'y', changed("C:SRC\\LIST.H")}}, SIGINT},
      {"SIGTERM at the first prompt", {}, SIGTERM},
  };
  for (const Interruption& c : cases) {
    SCOPED_TRACE(c.name);
    if (!open_terminal()) GTEST_SKIP() << pane_->failure();
    start_loka();
    std::vector<std::string> seen = {prompt("node")};
    ASSERT_TRUE(awaits_key(seen));
    for (const Answer& answer : c.answers) {
      pane_->press({std::string(1, answer.key)});
      seen.back() += static_cast<char>(std::toupper(answer.key));
      seen.push_back(answer.next);
      ASSERT_TRUE(awaits_key(seen));
    }
    if (c.signal == SIGINT) {
      pane_->press({"C-c"});
    } else {
      const pid_t loka = pane_->foreground_child();
      ASSERT_GT(loka, 0);
      ASSERT_EQ(kill(loka, SIGTERM), 0);
    }
    ASSERT_TRUE(last_status_is(128 + c.signal));
    // Nothing after the prompt that was interrupted: no echo, no editor.
    const std::vector<std::string> shown = dialogue();
    ASSERT_GE(shown.size(), seen.size());
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(shown[i], seen[i]);
    EXPECT_EQ(shown[seen.size() - 1].rfind(seen.back(), 0), 0u) << pane_->screen();
    EXPECT_EQ(shown[seen.size() - 1].find_first_of("YNQ", seen.back().size()),
              std::string::npos)
        << pane_->screen();
    for (const std::string& line : shown) EXPECT_NE(line.rfind("EDIT:", 0), 0u) << line;
    expect_terminal_restored();
  }
}

// Ctrl-Z at a prompt hands the shell its terminal as it was; after fg the
// same prompt takes keys again, without echo.
TEST_F(TerminalEditorTest, StopAtAPromptGivesTheShellItsTerminalUntilContinued) {
  if (!open_terminal()) GTEST_SKIP() << pane_->failure();
  start_loka();
  ASSERT_TRUE(awaits_key({prompt("node")}));
  pane_->press({"C-z"});
  // The shell tells of the stopped job and prompts again.
  ASSERT_TRUE(TerminalPane::wait_until([&] {
    const std::vector<std::string> lines = pane_->lines();
    return pane_->screen().find("Stopped") != std::string::npos && !lines.empty() &&
           (lines.back().rfind("# ", 0) == 0 || lines.back().rfind("$ ", 0) == 0);
  })) << pane_->screen();
  expect_terminal_restored();

  pane_->type("fg");
  pane_->press({"Enter"});
  ASSERT_TRUE(TerminalPane::wait_until([&] { return key_mode(); })) << pane_->screen();
  pane_->press({"x", "y"});
  ASSERT_TRUE(shows_line("EDIT: +10 SRC/MAIN.C"));
  EXPECT_FALSE(pane_->has_line("x")) << pane_->screen();
  ASSERT_TRUE(TerminalPane::wait_until([&] { return key_mode(); })) << pane_->screen();
  pane_->press({"q"});
  ASSERT_TRUE(last_status_is(101));
  expect_terminal_restored();
}

}  // namespace
