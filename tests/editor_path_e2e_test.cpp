// A real vim, started by editor mode in a real terminal with the README's
// `vim +%d %s`, on a database whose file record reads "+" ":" "!touch
// PWNED;" "x": vim must open a file of that name, and never run the
// command the path spells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/command.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "support/terminal_pane.h"

namespace {

TEST(EditorPathTest, VimOpensAPathThatSpellsACommandAsAFile) {
  if (access("/usr/bin/vim", X_OK) != 0) GTEST_SKIP() << "vim is not installed";
  TempDir dir;
  fixture::LokaDb db;
  db.symbols = {{"node", 1, 1, 3}};
  db.definitions = {{1, 3}};
  fixture::FileRow file;
  file.drive = "+";
  file.path = "!touch PWNED;";
  file.fname = "x";
  db.files = {file};
  ASSERT_TRUE(db.write(dir.at("ZOV")));

  TerminalPane pane;
  if (!pane.start(dir.path(), {{"LOKAEDIT", "vim -Nu NONE -i NONE +%d %s"}, {"TERM", "xterm"}})) {
    GTEST_SKIP() << pane.failure();
  }
  pane.type(shell_quote(LOKA_BIN) + " -e node; echo DONE");
  pane.press({"Enter"});
  ASSERT_TRUE(TerminalPane::wait_until([&] {
    return pane.screen().find("'node' found - edit?") != std::string::npos;
  })) << pane.screen();
  pane.press({"y"});
  // vim names the new file it edits on its last line.
  ASSERT_TRUE(TerminalPane::wait_until([&] {
    return pane.screen().find("./+:!touch PWNED;x") != std::string::npos;
  })) << pane.screen();
  pane.press({"Escape"});
  pane.type(":qa!");
  pane.press({"Enter"});
  ASSERT_TRUE(TerminalPane::wait_until([&] { return pane.has_line("DONE"); })) << pane.screen();
  EXPECT_NE(access(dir.at("PWNED").c_str(), F_OK), 0) << "vim ran the path as a command";
}

}  // namespace
