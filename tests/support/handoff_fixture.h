// Small fixtures for tests of the host services and the location hand-off:
// file times, a captured output stream and keys fed to descriptor 0.
#pragma once

#include <ctime>
#include <string>

#include "support/temp_dir.h"

// Sets both access and modification time of a file, in whole seconds.
void handoff_set_mtime(const std::string& path, time_t mtime);

// The output stream goes to a temporary file until destruction. text()
// flushes it and returns what was written so far; on_disk() returns what has
// reached the file without flushing, to see what the code flushed itself.
class HandoffOutputCapture {
 public:
  HandoffOutputCapture();
  ~HandoffOutputCapture();
  HandoffOutputCapture(const HandoffOutputCapture&) = delete;
  HandoffOutputCapture& operator=(const HandoffOutputCapture&) = delete;

  std::string text() const;
  std::string on_disk() const;
  const std::string& path() const { return file_; }

 private:
  TempDir dir_;
  std::string file_;
};

// Descriptor 0 reads `keys` from a pipe, then end of input, until
// destruction puts the old descriptor 0 back.
class HandoffKeyFeed {
 public:
  explicit HandoffKeyFeed(const std::string& keys);
  ~HandoffKeyFeed();
  HandoffKeyFeed(const HandoffKeyFeed&) = delete;
  HandoffKeyFeed& operator=(const HandoffKeyFeed&) = delete;

 private:
  int saved_ = -1;
};
