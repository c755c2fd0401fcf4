// Standard output for zov: buffered, written whole lines at a time; a reader
// that went away (a closed pipe) ends the run quietly, any other failed
// write with a message and status 2. Messages go to standard error.
#pragma once

#include <string>
#include <string_view>

class Output {
 public:
  explicit Output(bool color) : color_(color) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool color() const { return color_; }
  // Appends text, coloured with an SGR code when colour is on.
  void text(std::string_view s) { buffer_.append(s); }
  void paint(std::string_view sgr, std::string_view s);
  // Ends the line; writes out when enough is buffered.
  void end_line();
  void flush();

 private:
  bool color_;
  std::string buffer_;
};

// "zov: " and the message, with a line end, on standard error.
void message(const std::string& text);

// Exit statuses.
enum : int { kFound = 0, kNothing = 1, kError = 2, kStaleStrict = 3 };

// The way a failed write ends the run, caught in main.
struct ExitNow {
  int status;
};
