#include "core/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

FILE* g_output = stdout;
bool g_output_file_open = false;
bool g_disk_full_guard = false;
int g_terminal = -1;  // whether g_output is a terminal; -1 not yet asked

// The texts out_write gathers for a file or a pipe, handed to the stream in
// pieces of this size.
constexpr size_t kGathered = size_t{1} << 16;
char g_gathered[kGathered];
size_t g_gathered_bytes = 0;

void test_output_stream() {
  if (ferror(g_output)) write_failed();
}

bool output_is_terminal() {
  if (g_terminal < 0) g_terminal = isatty(fileno(g_output)) ? 1 : 0;
  return g_terminal == 1;
}

// Hands the gathered texts to the stream, before anything else is written
// to it. They count as written even when that write fails, so a failure
// reports itself once.
void hand_on_gathered() {
  if (g_gathered_bytes == 0) return;
  const size_t bytes = g_gathered_bytes;
  g_gathered_bytes = 0;
  fwrite_unlocked(g_gathered, 1, bytes, g_output);
  if (ferror_unlocked(g_output)) write_failed();
}

}  // namespace

FILE* output_stream() { return g_output; }

std::string_view out_shown(std::string_view text, std::string& scratch) {
  if (!output_is_terminal()) return text;
  auto control = [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; };
  if (std::none_of(text.begin(), text.end(), control)) return text;
  scratch.assign(text);
  for (char& c : scratch) {
    if (control(c)) c = '?';
  }
  return scratch;
}

void out_printf(const char* fmt, ...) {
  hand_on_gathered();
  va_list args;
  va_start(args, fmt);
  vfprintf(g_output, fmt, args);
  va_end(args);
  test_output_stream();
}

void err_printf(const char* fmt, ...) {
  hand_on_gathered();
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  vfprintf(stderr, fmt, args);
  va_end(args);
  vfprintf(g_output, fmt, copy);
  va_end(copy);
  test_output_stream();
}

void out_write(std::string_view text) {
  if (char* const at = out_room(text.size())) {
    if (!text.empty()) memcpy(at, text.data(), text.size());
    out_commit(text.size());
    return;
  }
  hand_on_gathered();
  // Only the run's own thread writes: the lock-free forms serve the long
  // lists line by line on a terminal.
  fwrite_unlocked(text.data(), 1, text.size(), g_output);
  if (ferror_unlocked(g_output)) write_failed();
}

char* out_room(size_t most) {
  if (most > kGathered || output_is_terminal()) return nullptr;
  if (kGathered - g_gathered_bytes < most) hand_on_gathered();
  return g_gathered + g_gathered_bytes;
}

void out_commit(size_t bytes) { g_gathered_bytes += bytes; }

void write_failed() {
  // The message goes to the stream that has just failed as well, so
  // err_printf comes back here once more; the guard stops the second report.
  if (!g_disk_full_guard) {
    g_disk_full_guard = true;
    err_printf("\ndisk full or disk writing error - execution stopped\n");
  }
  throw FatalError{};
}

void out_flush() {
  hand_on_gathered();
  if (fflush(g_output) != 0 || ferror(g_output)) write_failed();
}

void out_finish() { out_flush(); }

void out_of_memory() {
  err_printf("\n\nfatal error: out of memory\n");
  throw FatalError{};
}

void open_output_file(const std::string& value, const std::string& default_name) {
  if (g_output_file_open) return;
  hand_on_gathered();
  const std::string name = value.empty() ? default_name : value;
  FILE* file = fopen(name.c_str(), "w");
  if (file == nullptr) {
    out_printf("error - cannot open file '%s'\n", name.c_str());
    return;
  }
  g_output = file;
  g_output_file_open = true;
  g_terminal = -1;
}

void close_output_file() {
  // What is still gathered goes out unchecked, as the stream's own buffer
  // does at the close.
  if (g_gathered_bytes != 0) {
    fwrite_unlocked(g_gathered, 1, g_gathered_bytes, g_output);
    g_gathered_bytes = 0;
  }
  if (g_output_file_open) {
    fclose(g_output);
    g_output_file_open = false;
  }
  g_output = stdout;
  g_terminal = -1;
}

void reset_output_state() {
  close_output_file();
  clearerr(stdout);
  g_disk_full_guard = false;
}
