// The output stream: every line either program writes goes through here,
// and the two fatal conditions of a run (a failed write, exhausted storage)
// end the run by throwing FatalError to the run control.
#pragma once

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "text/text.h"

// What a query mode has found so far: the run's exit status follows from it.
struct Findings {
  bool found = false;    // an item or a list line was found (101)
  bool changed = false;  // batch mode reported a changed source file (102)
};

// Thrown by write_failed and by the out-of-memory path; caught only by the
// run control, which goes straight to its close-down. A query mode that it
// passes through puts in what it had found, which the exit status keeps.
struct FatalError {
  Findings findings;
};

// Runs a query mode's work, handing `findings` on with a fatal error that
// ends it (exhausted storage becomes one here); returns them otherwise.
template <typename Work>
Findings keep_findings(Findings& findings, Work work);

// Formats with printf rules and writes to the output stream, then tests the
// stream's error indicator; a set indicator ends the run (write_failed).
void out_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// As out_printf, but writes to standard error first (untested), then to the
// output stream (tested).
void err_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes a text as it stands (no format), tested like out_printf. Into a
// file or a pipe, texts gather in a buffer of 64 KB and go to the stream
// when it is full, or before anything else is written: the long lists write
// a line per match. A terminal gets each text at once.
void out_write(std::string_view text);

// Writes one line made of parts (texts, characters, Decimal numbers), as
// out_write writes their concatenation, building it where it is buffered.
template <typename... Parts>
void out_parts(const Parts&... parts);

// Room for `most` bytes at the end of the gathered texts, to be written and
// then kept with out_commit; none on a terminal or for a text longer than
// the buffer. For out_parts.
char* out_room(size_t most);
void out_commit(size_t bytes);

// Never returns: reports the failed write once, then throws FatalError.
[[noreturn]] void write_failed();

// Writes out what the output stream buffers; a failure is a failed write.
// Used before the tool waits for a key or runs a command.
void out_flush();

// The close-down's last write-out of the output stream, checked as every
// write is: output that fits the stream's buffer is only written here.
void out_finish();

// Reports exhausted storage on both streams and throws FatalError.
[[noreturn]] void out_of_memory();

// Handles one -o option: the first file that opens becomes the output stream;
// a failure prints "error - cannot open file '%s'\n" and leaves it as it was.
void open_output_file(const std::string& value, const std::string& default_name);

// Closes the output file, if one is open, and makes standard output the
// output stream again. What it still buffers is written unchecked: a run
// that ends normally has passed out_finish.
void close_output_file();

// Names and paths from a database as they are shown: on a terminal each
// control byte (0 to 31, 127) becomes '?', as ls shows file names, so that a
// name cannot move the cursor or forge a line; to a file or a pipe the text
// stands as stored. `scratch` holds the changed copy.
std::string_view out_shown(std::string_view text, std::string& scratch);

// The stream in force: standard output or the output file.
FILE* output_stream();

// Back to the state at the start of a run: standard output, no output file,
// the disk-full guard clear.
void reset_output_state();

template <typename... Parts>
void out_parts(const Parts&... parts) {
  const size_t most = (text_parts::most_bytes(parts) + ... + 0);
  if (char* const at = out_room(most)) {
    char* end = at;
    ((end = text_parts::put(end, parts)), ...);
    out_commit(static_cast<size_t>(end - at));
    return;
  }
  std::string line;
  append_parts(line, parts...);
  out_write(line);
}

template <typename Work>
Findings keep_findings(Findings& findings, Work work) {
  try {
    try {
      work();
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  } catch (FatalError& fatal) {
    fatal.findings = findings;
    throw;
  }
  return findings;
}
