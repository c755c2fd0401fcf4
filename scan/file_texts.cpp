/*
 * Loads the registry's files into a vector indexed by id. read_file_texts picks the ids not loaded
 * yet and spreads them over threads. read_file_text fills one slot, leaving found false when no
 * status can be had.
 */
#include "file_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "parallel.h"

void read_file_text(const std::string& path, FileText& text) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, whose type is known only after fstat.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0) {
    // Unreadable but there: its size and time are still recorded.
    if (stat(path.c_str(), &st) != 0) return;
  } else if (fstat(fd, &st) != 0) {
    close(fd);
    return;
  }
  text.found = true;
  text.regular = S_ISREG(st.st_mode);
  text.size = st.st_size;
  text.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  text.mtime_sec = static_cast<int64_t>(st.st_mtime);
  if (fd < 0) return;
  if (text.regular) {
    // One read for the size stat gave, then on until the end, in case
    // the file grew meanwhile.
    text.content.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
      // A 100-byte file fills the buffer at once; it grows to 4196 so the next read can report the
      // end.
      if (got == text.content.size()) text.content.resize(got + 4096);
      const ssize_t n = read(fd, &text.content[got], text.content.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.content.resize(got);
  }
  close(fd);
}

void read_file_texts(const FileRegistry& registry, unsigned threads, std::vector<FileText>& texts) {
  const size_t first = std::max<size_t>(texts.size(), 1);
  // Sized before the workers start, so no slot moves while one is written.
  texts.resize(registry.size() + 1);
  if (first >= texts.size()) return;
  for_each_index(texts.size() - first, threads, [&](size_t i) {
    const auto id = static_cast<uint32_t>(first + i);
    FileText& text = texts[id];
    read_file_text(registry.path(id), text);
    if (registry.scanned(id)) {
      text.metrics = measure_text(text.content);
      text.measured = true;
    }
  });
}
