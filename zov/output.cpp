#include "zov/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

Output::Output(bool color) : color_(color) { buffer_.resize(2 * kWriteOut); }

Output::~Output() {
  // A normal end flushes explicitly; here only what an early exit leaves.
  if (used_ != 0) std::fwrite(buffer_.data(), 1, used_, stdout);
}

void Output::make_room(size_t most) {
  flush();
  if (most > buffer_.size()) buffer_.resize(most);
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

bool has_control(std::string_view s) {
  const size_t n = s.size();
  if (n < 8) {
    // One word, the bytes past the text made blanks.
    uint64_t w = 0x2020202020202020ULL;
    if (n != 0) std::memcpy(&w, s.data(), n);
    return maybe_control(w);
  }
  // Words from the start, and the last eight bytes, which the words may
  // overlap: no byte is looked at alone.
  uint64_t w;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&w, s.data() + i, sizeof w);
    if (maybe_control(w)) return true;
  }
  std::memcpy(&w, s.data() + n - 8, sizeof w);
  return maybe_control(w);
}

}  // namespace

char* put_shown(char* at, std::string_view s) {
  // Most text has no control byte (a tab makes a false alarm): copied whole.
  if (!has_control(s)) return put_own(at, s);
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
      at = put_own(at, s.substr(start, i - start));
      *at++ = '\\';
      *at++ = 'x';
      *at++ = kHex[byte >> 4];
      *at++ = kHex[byte & 0xF];
      start = i + 1;
    }
    ++i;
  }
  return put_own(at, s.substr(start));
}

char* put_painted(char* at, bool color, std::string_view sgr, std::string_view s) {
  if (!color || s.empty()) return put_shown(at, s);
  at = put_own(put_own(at, "\033["), sgr);
  *at++ = 'm';
  return put_own(put_shown(at, s), "\033[0m");
}

char* put_own_painted(char* at, bool color, std::string_view sgr, std::string_view s) {
  if (!color || s.empty()) return put_own(at, s);
  at = put_own(put_own(at, "\033["), sgr);
  *at++ = 'm';
  return put_own(put_own(at, s), "\033[0m");
}

namespace {

// Appends what `put` puts in the room it is given.
template <typename Put>
void append_put(std::string& out, size_t most, Put put) {
  const size_t used = out.size();
  out.resize(used + most);
  out.resize(static_cast<size_t>(put(&out[used]) - out.data()));
}

}  // namespace

void append_shown(std::string& out, std::string_view s) {
  append_put(out, shown_room(s), [&](char* at) { return put_shown(at, s); });
}

void append_painted(std::string& out, bool color, std::string_view sgr, std::string_view s) {
  append_put(out, painted_room(sgr, s), [&](char* at) { return put_painted(at, color, sgr, s); });
}

void append_own_painted(std::string& out, bool color, std::string_view sgr, std::string_view s) {
  append_put(out, painted_room(sgr, s), [&](char* at) { return put_own_painted(at, color, sgr, s); });
}

void Output::flush() {
  if (used_ != 0) {
    const size_t written = std::fwrite(buffer_.data(), 1, used_, stdout);
    used_ = 0;
    if (written == 0 && std::ferror(stdout) == 0) std::clearerr(stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    used_ = 0;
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
