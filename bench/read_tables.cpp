// The least a query over tables without an index can do: read the tables
// it walks, whole, into one buffer, and the records its matches link to,
// one page each, and write nothing. bench/run_peers times it against the
// peers to show what the table format alone costs.
//
//   read_tables FILE... [FILE@N,N,...]...
//
// FILE@N,N,... reads only records N of that table, each with a read of the
// page that holds it, as the browsers read a record by number.
// Exits 1 when a file cannot be opened or read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  // 128 KB at a time, on a page of memory, as the browsers' walks read.
  // Nothing of the C++ library, so that it starts as fast as can be.
  constexpr size_t kChunk = 128 * 1024;
  constexpr off_t kPage = 4096;
  char* const data = static_cast<char*>(aligned_alloc(4096, kChunk));
  if (data == nullptr) return 1;
  for (int i = 1; i < argc; ++i) {
    char* records = strchr(argv[i], '@');
    if (records != nullptr) *records++ = '\0';
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[i]);
      return 1;
    }
    if (records != nullptr) {
      unsigned char header[12];
      if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        perror(argv[i]);
        return 1;
      }
      const off_t header_length = header[8] | header[9] << 8;
      const off_t record_length = header[10] | header[11] << 8;
      for (char* n = records; *n != '\0';) {
        char* end = nullptr;
        const off_t at = header_length + (std::strtoll(n, &end, 10) - 1) * record_length;
        if (end == n || pread(fd, data, kPage, at / kPage * kPage) < 0) {
          std::fprintf(stderr, "read_tables: %s: cannot read record %s\n", argv[i], n);
          return 1;
        }
        n = *end == ',' ? end + 1 : end;
      }
      close(fd);
      continue;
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
