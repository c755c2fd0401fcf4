/*
 * Checks that read_key delivers single bytes from a pipe and from a terminal, returns false when
 * there is nothing more to read, and leaves the terminal as it found it. The plain tests replace
 * the test process's own standard input. The terminal tests let a forked child do the reading: the
 * parent saves the settings before the fork, waits for key mode, sends a key or a signal, reaps
 * the child and then compares the settings.
 */
#include "platform/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/handoff_fixture.h"

namespace {

TEST(ReadKeyTest, ReadsPipedBytesOneByOne) {
  HandoffKeyFeed keys("a\n");
  unsigned char key = 0;
  discard_buffered_input();  // must not touch what the pipe holds
  ASSERT_TRUE(read_key(key));
  EXPECT_EQ(key, 'a');
  ASSERT_TRUE(read_key(key));
  EXPECT_EQ(key, '\n');
  EXPECT_FALSE(read_key(key));
}

TEST(ReadKeyTest, EndsAtAClosedDescriptor) {
  // The copy keeps the real input open so that it can be put back; descriptor 0 would otherwise
  // stay closed for later tests.
  const int saved = dup(STDIN_FILENO);
  close(STDIN_FILENO);
  unsigned char key = 0;
  EXPECT_FALSE(read_key(key));
  dup2(saved, STDIN_FILENO);
  close(saved);
}

// A child reads one key from a pseudo-terminal that is its controlling
// terminal; the parent holds the terminal's other side.
class TerminalKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the test process from taking the terminal as its own; it must be free for the
    // child.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_ = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    ASSERT_TRUE(before_.c_lflag & ICANON);
    ASSERT_TRUE(before_.c_lflag & ECHO);

    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // Exit status: the key read, or 200 at end of input.
      setsid();
      // Needs the new session from setsid; without a controlling terminal Ctrl-C would raise no
      // signal.
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      unsigned char key = 0;
      // _exit skips the exit handlers and buffers copied from the parent.
      _exit(read_key(key) ? key : 200);
    }
  }

  void TearDown() override {
    // Zero means the child is still running, as after a failed assertion.
    if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Waits until the child has put the terminal into key mode.
  bool wait_for_key_mode(struct termios& mode) {
    // Gives up after 5000 tries, at least five seconds.
    for (int i = 0; i < 5000; ++i) {
      if (tcgetattr(slave_, &mode) == 0 && !(mode.c_lflag & ICANON)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  int wait_child() {
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }

  void expect_restored() {
    struct termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  struct termios before_;
};

TEST_F(TerminalKeyTest, ReadsWithoutEchoAndRestores) {
  struct termios mode;
  ASSERT_TRUE(wait_for_key_mode(mode));
  EXPECT_FALSE(mode.c_lflag & ECHO);
  // Ctrl-C has to keep its meaning in key mode.
  EXPECT_TRUE(mode.c_lflag & ISIG);
  ASSERT_EQ(write(master_, "y", 1), 1);
  const int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'y');  // no line end was needed
  expect_restored();
}

TEST_F(TerminalKeyTest, CtrlCInterruptsAndRestores) {
  struct termios mode;
  ASSERT_TRUE(wait_for_key_mode(mode));
  ASSERT_EQ(write(master_, "\x03", 1), 1);
  const int status = wait_child();
  // The child has to die of the signal itself, not exit normally after catching it.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  expect_restored();
}

TEST_F(TerminalKeyTest, TerminationRestores) {
  struct termios mode;
  ASSERT_TRUE(wait_for_key_mode(mode));
  ASSERT_EQ(kill(child_, SIGTERM), 0);
  const int status = wait_child();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  expect_restored();
}

}  // namespace
