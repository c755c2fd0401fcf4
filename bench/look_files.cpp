// The least a look at the disk can take: the status of each FILE, or with
// --list the names of each DIRECTORY, and nothing written. bench/zov_speed
// adds it to a browser query where zov's lines need such looks (stale marks,
// host paths), as the browsers' own queries do not make them.
//
//   look_files FILE...
//   look_files --list DIRECTORY...
//
// A file or directory that is not there counts as looked at. Exits 1 when
// a directory cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  // Nothing of the C++ library, so that it starts as fast as can be.
  const bool list = argc > 1 && std::strcmp(argv[1], "--list") == 0;
  constexpr size_t kBlock = 16 * 1024;  // as zov lists a directory
  char* const names = list ? static_cast<char*>(std::malloc(kBlock)) : nullptr;
  if (list && names == nullptr) return 1;
  for (int i = list ? 2 : 1; i < argc; ++i) {
    if (!list) {
      struct stat st;
      (void)stat(argv[i], &st);
      continue;
    }
    const int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, names, kBlock);
      if (got < 0) {
        std::perror(argv[i]);
        return 1;
      }
      if (got == 0) break;
    }
    close(fd);
  }
  return 0;
}
