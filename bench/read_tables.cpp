// The least a query over tables without an index can do: read the tables
// it walks, whole, into one buffer, and write nothing. bench/run_peers
// times it against the peers to show what the table format alone costs.
//
//   read_tables FILE...
//
// Exits 1 when a file cannot be opened or read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // 128 KB at a time, on a page of memory, as the browsers' walks read.
  // Nothing of the C++ library, so that it starts as fast as can be.
  constexpr size_t kChunk = 128 * 1024;
  char* const data = static_cast<char*>(aligned_alloc(4096, kChunk));
  if (data == nullptr) return 1;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[i]);
      return 1;
    }
    for (off_t at = 0;;) {
      const ssize_t got = pread(fd, data, kChunk, at);
      if (got < 0) {
        perror(argv[i]);
        return 1;
      }
      if (got == 0) break;
      at += got;
    }
    close(fd);
  }
  return 0;
}
