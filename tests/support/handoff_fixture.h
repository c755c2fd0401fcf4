// Small fixtures for tests of the host services and the location hand-off:
// a temporary directory, a captured output stream and keys fed to fd 0.
#pragma once

#include <ctime>
#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class HandoffTempDir {
 public:
  HandoffTempDir();
  ~HandoffTempDir();
  HandoffTempDir(const HandoffTempDir&) = delete;
  HandoffTempDir& operator=(const HandoffTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string at(const std::string& relative) const;
  // Creates the directories of `relative` and a file of `size` bytes there;
  // returns its full path.
  std::string make_file(const std::string& relative, std::size_t size = 0) const;
  void make_dir(const std::string& relative) const;

 private:
  std::string path_;
};

// Sets both access and modification time of a file, in whole seconds.
void handoff_set_mtime(const std::string& path, time_t mtime);

// The whole content of a file; empty when it cannot be read.
std::string handoff_read_file(const std::string& path);

// The output stream goes to a temporary file until destruction; text()
// flushes it and returns what was written so far.
class HandoffOutputCapture {
 public:
  HandoffOutputCapture();
  ~HandoffOutputCapture();
  HandoffOutputCapture(const HandoffOutputCapture&) = delete;
  HandoffOutputCapture& operator=(const HandoffOutputCapture&) = delete;

  std::string text() const;

 private:
  HandoffTempDir dir_;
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
