#include "support/handoff_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/output.h"

HandoffTempDir::HandoffTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/handoff_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

HandoffTempDir::~HandoffTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string HandoffTempDir::at(const std::string& relative) const { return path_ + "/" + relative; }

void HandoffTempDir::make_dir(const std::string& relative) const {
  std::filesystem::create_directories(at(relative));
}

std::string HandoffTempDir::make_file(const std::string& relative, std::size_t size) const {
  const std::string full = at(relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << std::string(size, 'x');
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

void handoff_set_mtime(const std::string& path, time_t mtime) {
  const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes failed on " + path);
}

std::string handoff_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

HandoffOutputCapture::HandoffOutputCapture() : file_(dir_.at("output.txt")) {
  reset_output_state();
  open_output_file(file_, "unused");
  if (output_stream() == stdout) throw std::runtime_error("cannot capture the output stream");
}

HandoffOutputCapture::~HandoffOutputCapture() { reset_output_state(); }

std::string HandoffOutputCapture::text() const {
  fflush(output_stream());
  return handoff_read_file(file_);
}

HandoffKeyFeed::HandoffKeyFeed(const std::string& keys) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Small key texts fit the pipe's buffer, so writing all before reading is safe.
  if (write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot feed keys");
  }
  close(fds[1]);
  saved_ = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
}

HandoffKeyFeed::~HandoffKeyFeed() {
  dup2(saved_, STDIN_FILENO);
  close(saved_);
}
