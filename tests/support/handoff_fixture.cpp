/*
 * Redirects process-wide input and output for the length of a scope. The output stream goes to a
 * temporary file and descriptor 0 to a pipe filled beforehand; the destructors undo this, so the
 * objects must outlive the code being tested.
 */
#include "support/handoff_fixture.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "core/output.h"

void handoff_set_mtime(const std::string& path, time_t mtime) {
  const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimes(path.c_str(), times) != 0) ADD_FAILURE() << "utimes failed on " << path;
}

HandoffOutputCapture::HandoffOutputCapture() : file_(dir_.at("output.txt")) {
  reset_output_state();
  open_output_file(file_, "unused");
  if (output_stream() == stdout) ADD_FAILURE() << "cannot capture the output stream";
}

HandoffOutputCapture::~HandoffOutputCapture() { reset_output_state(); }

std::string HandoffOutputCapture::text() const {
  fflush(output_stream());
  return read_file(file_);
}

std::string HandoffOutputCapture::on_disk() const { return read_file(file_); }

HandoffKeyFeed::HandoffKeyFeed(const std::string& keys) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // Key texts are small enough for the pipe's buffer, so all can go in first.
  if (write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    ADD_FAILURE() << "cannot feed keys";
  }
  // A pipe reports end of input only when no write end is open, so this one must be closed before
  // the keys are read.
  close(fds[1]);
  saved_ = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
}

HandoffKeyFeed::~HandoffKeyFeed() {
  // Still -1 when pipe() failed, in which case descriptor 0 was never replaced.
  if (saved_ < 0) return;
  dup2(saved_, STDIN_FILENO);
  close(saved_);
}
