// Standard output for zov: buffered, written whole lines at a time; a reader
// that went away (a closed pipe) ends the run quietly, any other failed
// write with a message and status 2. Messages go to standard error.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// What Output::text and Output::paint append, into any string: for parts of
// a line that are made before they are written.
void append_shown(std::string& out, std::string_view s);
void append_painted(std::string& out, bool color, std::string_view sgr, std::string_view s);
// The same for the program's own text, which needs no escaping.
void append_own_painted(std::string& out, bool color, std::string_view sgr, std::string_view s);

// The same put at `at`, which has room for what shown_room() or
// painted_room() allow; the end of what was put. A line is made in place
// this way, with one check for room, rather than a part at a time.
char* put_shown(char* at, std::string_view s);
char* put_painted(char* at, bool color, std::string_view sgr, std::string_view s);
char* put_own_painted(char* at, bool color, std::string_view sgr, std::string_view s);
inline char* put_own(char* at, std::string_view s) {
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
  return at + s.size();
}
// Room enough for the above: an escaped byte takes four.
inline size_t shown_room(std::string_view s) { return 4 * s.size(); }
inline size_t painted_room(std::string_view sgr, std::string_view s) {
  return shown_room(s) + sgr.size() + 7;
}

// Bytes made in place, as Output makes a line: room() for at most `most`
// more, filled, then kept with commit(end). Grown by doubling; no byte is
// cleared first, as a string's would be.
class Bytes {
 public:
  char* room(size_t most) {
    if (most > capacity_ - size_) grow(size_ + most);
    return data_.get() + size_;
  }
  void commit(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void reserve(size_t bytes) {
    if (bytes > capacity_) grow(bytes);
  }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }

 private:
  void grow(size_t need);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class Output {
 public:
  explicit Output(bool color);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool color() const { return color_; }
  // Appends text, coloured with an SGR code when colour is on. A control
  // byte other than a tab is written as \xHH, so that no name, path or
  // source line from the database can move the cursor or forge a line.
  void text(std::string_view s) { commit(put_shown(room(shown_room(s)), s)); }
  // Appends the program's own text (the usage text) as it stands.
  void own(std::string_view s) { commit(put_own(room(s.size()), s)); }
  void paint(std::string_view sgr, std::string_view s) {
    commit(put_painted(room(painted_room(sgr, s)), color_, sgr, s));
  }
  // Room for `most` bytes after what is buffered, to be filled and then
  // kept with commit(end); writes out first when the buffer lacks it.
  char* room(size_t most) {
    if (most > buffer_.size() - used_) make_room(most);
    return &buffer_[used_];
  }
  void commit(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
  // Ends the line; writes out when enough is buffered.
  void end_line() {
    *room(1) = '\n';
    ++used_;
    if (used_ >= kWriteOut) flush();
  }
  void flush();

 private:
  static constexpr size_t kWriteOut = 64 * 1024;
  void make_room(size_t most);
  bool color_;
  // Only grown, so that no part of a line clears its bytes first; the
  // first used_ bytes are the output.
  std::string buffer_;
  size_t used_ = 0;
};

// "zov: " and the message, with a line end, on standard error.
void message(const std::string& text);

// Exit statuses.
enum : int { kFound = 0, kNothing = 1, kError = 2, kStaleStrict = 3 };

// The way a failed write ends the run, caught in main.
struct ExitNow {
  int status;
};
