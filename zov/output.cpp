#include "zov/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

Output::~Output() {
  // A normal end flushes explicitly; here only what an early exit leaves.
  if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
}

namespace {

bool control(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// Whether any of the 8 bytes of `w` is below 0x20 or is 0x7F (a tab counts:
// the bytes are then looked at one by one).
bool maybe_control(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t below = (w - 0x20 * kOnes) & ~w & kHigh;
  const uint64_t del = w ^ (0x7F * kOnes);
  return (below | ((del - kOnes) & ~del & kHigh)) != 0;
}

}  // namespace

void append_shown(std::string& out, std::string_view s) {
  // Runs of plain bytes are appended whole, found 8 bytes at a time: most
  // text has no control byte.
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, sizeof w);
      if (!maybe_control(w)) {
        i += 8;
        continue;
      }
    }
    const unsigned char byte = static_cast<unsigned char>(s[i]);
    if (control(byte)) {
      static const char kHex[] = "0123456789abcdef";
      out.append(s.data() + start, i - start);
      const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escaped, sizeof escaped);
      start = i + 1;
    }
    ++i;
  }
  out.append(s.data() + start, s.size() - start);
}

void append_painted(std::string& out, bool color, std::string_view sgr, std::string_view s) {
  if (!color || s.empty()) {
    append_shown(out, s);
    return;
  }
  out.append("\033[").append(sgr).append("m");
  append_shown(out, s);
  out.append("\033[0m");
}

void append_own_painted(std::string& out, bool color, std::string_view sgr, std::string_view s) {
  if (!color || s.empty()) {
    out.append(s);
    return;
  }
  out.append("\033[").append(sgr).append("m").append(s).append("\033[0m");
}

void Output::end_line() {
  buffer_ += '\n';
  if (buffer_.size() >= 64 * 1024) flush();
}

void Output::flush() {
  if (!buffer_.empty()) {
    const size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
    if (written == 0 && std::ferror(stdout) == 0) std::clearerr(stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    buffer_.clear();
    if (error == EPIPE) throw ExitNow{kFound};  // the reader has what it wanted
    message(std::string("cannot write the output: ") + std::strerror(error));
    throw ExitNow{kError};
  }
}

void message(const std::string& text) {
  std::string line = "zov: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
