// Names and paths that hold control bytes: on a terminal each is shown as
// '?', so that a database cannot move the cursor or forge a location line
// there; into a pipe or a file the bytes go as stored, for scripts.
#include <gtest/gtest.h>

#include <string>

#include "platform/command.h"
#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "support/terminal_pane.h"

namespace {

const std::string kName = "evil\x1b[2J\x07name";
const std::string kFile = "a.c\nZ:\\etc\\shadow 1\nb.c";

class ControlBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::LokaDb db;
    fixture::FileRow file;
    file.fname = kFile;
    db.files = {file};
    db.definitions = {{1, 7}};
    db.symbols = {{kName, 1, 1, 7}};
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
  }

  ProgramResult run(const std::vector<std::string>& args) const {
    return e2e::run_browser(e2e::Browser::loka, dir_.path(), args);
  }

  TempDir dir_;
};

TEST_F(ControlBytesTest, APipeGetsTheBytesAsStored) {
  EXPECT_EQ(run({"-a", "*"}).out, kName + "\n");
  EXPECT_EQ(run({"-b", "*"}).out, "C:\\SRC\\" + kFile + " 7\n");
  EXPECT_EQ(run({"*"}).out, kName + ": C:\\SRC\\" + kFile + "(7)\n");
  EXPECT_EQ(run({"-F"}).out, "C:\\SRC\\" + kFile + "\n");
}

TEST_F(ControlBytesTest, ATerminalShowsEachControlByteAsAQuestionMark) {
  TerminalPane pane;
  if (!pane.start(dir_.path(), {})) GTEST_SKIP() << pane.failure();
  const std::string loka = shell_quote(LOKA_BIN);
  pane.type(loka + " -a '*'; " + loka + " -b '*'; " + loka + " '*'; " + loka +
            " -F; echo DONE");
  pane.press({"Enter"});
  ASSERT_TRUE(TerminalPane::wait_until([&] { return pane.has_line("DONE"); })) << pane.screen();
  const std::string name = "evil?[2J?name";
  const std::string path = "C:\\SRC\\a.c?Z:\\etc\\shadow 1?b.c";
  EXPECT_TRUE(pane.has_line(name)) << pane.screen();
  EXPECT_TRUE(pane.has_line(path + " 7")) << pane.screen();
  EXPECT_TRUE(pane.has_line(name + ": " + path + "(7)")) << pane.screen();
  EXPECT_TRUE(pane.has_line(path)) << pane.screen();
  EXPECT_FALSE(pane.has_line("Z:\\etc\\shadow 1")) << pane.screen();
}

}  // namespace
