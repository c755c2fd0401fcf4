#include "platform/keys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

void discard_buffered_input() { __fpurge(stdin); }

namespace {

// The terminal state to put back, reachable from the signal handler.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_changed = 0;

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};  // SIGTSTP last
constexpr std::size_t kSignalCount = std::size(kRestoreSignals);
struct sigaction g_previous[kSignalCount];

void restore_terminal() {
  if (g_terminal_changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_changed = 0;
  }
}

// Ctrl-Z: the shell gets its terminal back while the tool is stopped. The
// stop happens here, with the default action and the signal let through;
// once continued, the handler is put back and the interrupted read starts
// again in key mode.
void restore_and_stop(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);  // stopped until continued
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signal_number, &ours, nullptr);
  errno = saved_errno;
}

// Puts the terminal back, then lets the signal do what it would have done:
// with the previous action back in place the signal, blocked while this runs,
// is delivered again as soon as the handler returns.
void restore_and_reraise(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGTSTP) {
    if (g_previous[kSignalCount - 1].sa_handler != SIG_IGN) restore_and_stop(signal_number);
    errno = saved_errno;
    return;
  }
  restore_terminal();
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kRestoreSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
  }
  raise(signal_number);
  errno = saved_errno;
}

// Non-canonical mode without echo for the life of one read, with Ctrl-C
// still interrupting. Does nothing when standard input is not a terminal.
class KeyMode {
 public:
  KeyMode() {
    struct termios raw;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &raw) != 0) return;
    g_saved_terminal = raw;
    active_ = true;

    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      sigaction(kRestoreSignals[i], &action, &g_previous[i]);
    }

    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_terminal_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  ~KeyMode() {
    if (!active_) return;
    restore_terminal();
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      sigaction(kRestoreSignals[i], &g_previous[i], nullptr);
    }
  }

  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  bool active_ = false;
};

}  // namespace

bool read_key(unsigned char& key) {
  for (;;) {
    // A new mode per attempt: a signal whose handler returned has put the
    // terminal back and its own action in place.
    KeyMode mode;
    const ssize_t n = read(STDIN_FILENO, &key, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}
