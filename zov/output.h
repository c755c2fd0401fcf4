// Standard output for zov: buffered, written whole lines at a time; a reader
// that went away (a closed pipe) ends the run quietly, any other failed
// write with a message and status 2. Messages go to standard error.
#pragma once

#include <string>
#include <string_view>

// What Output::text and Output::paint append, into any string: for parts of
// a line that are made before they are written.
void append_shown(std::string& out, std::string_view s);
void append_painted(std::string& out, bool color, std::string_view sgr, std::string_view s);
// The same for the program's own text, which needs no escaping.
void append_own_painted(std::string& out, bool color, std::string_view sgr, std::string_view s);

class Output {
 public:
  explicit Output(bool color) : color_(color) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool color() const { return color_; }
  // Appends text, coloured with an SGR code when colour is on. A control
  // byte other than a tab is written as \xHH, so that no name, path or
  // source line from the database can move the cursor or forge a line.
  void text(std::string_view s) { append_shown(buffer_, s); }
  // Appends the program's own text (the usage text) as it stands.
  void own(std::string_view s) { buffer_.append(s); }
  void paint(std::string_view sgr, std::string_view s) { append_painted(buffer_, color_, sgr, s); }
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
