#include "zov/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void Bytes::grow(size_t need) {
  size_t capacity = std::max<size_t>(capacity_, 4096);
  while (capacity < need) capacity *= 2;
  std::unique_ptr<char[]> data(new char[capacity]);  // not cleared
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

Output::Output(bool color) : color_(color) {}

Output::~Output() {
  // A normal end flushes explicitly; here only what an early exit leaves.
  if (used_ != 0) std::fwrite(buffer_.data(), 1, used_, stdout);
}

void Output::make_room(size_t most) {
  // Grown as the output needs, up to twice what is written out at once: a
  // short answer touches little memory.
  if (used_ != 0 && used_ + most > 2 * kWriteOut) flush();
  size_t size = std::max<size_t>(buffer_.size(), 4096);
  while (size < used_ + most) size *= 2;
  buffer_.resize(size);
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

#if defined(__SSE2__)
// The bytes of `b` that are control bytes, one bit each.
unsigned control_mask(__m128i b) {
  // Unsigned b <= 0x1F and not a tab, or 0x7F.
  const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(0x1F)), b));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(b, _mm_set1_epi8(0x7F)))));
}
#endif

// Whether `s` holds a control byte. Its bytes are read in blocks that may
// overlap, never past its end: the first and the last 16, 8 or 4 bytes
// cover a short text.
bool has_control(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
#if defined(__SSE2__)
  auto load16 = [](const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  auto load8 = [](const char* at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
  };
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (control_mask(load16(p + i)) != 0) return true;
    }
    return control_mask(load16(p + n - 16)) != 0;
  }
  if (n >= 8) return control_mask(_mm_unpacklo_epi64(load8(p), load8(p + n - 8))) != 0;
  if (n >= 4) {
    int32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return (control_mask(_mm_setr_epi32(head, tail, 0x20202020, 0x20202020))) != 0;
  }
#endif
  for (size_t i = 0; i < n; ++i) {
    if (control(static_cast<unsigned char>(p[i]))) return true;
  }
  return false;
}

}  // namespace

char* put_shown(char* at, std::string_view s) {
  // Most text has no control byte: copied whole.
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
