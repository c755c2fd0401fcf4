// A fresh directory for one test, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();  // fails the test if no directory can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string at(const std::string& relative) const;

 private:
  std::string path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes bytes, creating missing parent directories; fails the test on error.
void write_file(const std::string& path, const std::string& bytes);
