#include "platform/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

std::optional<std::string> env_lookup(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_gmt_zone() {
  // putenv keeps the pointer, so the text must live for the whole process.
  static char setting[] = "TZ=GMT0";
  putenv(setting);
  tzset();
}

void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY);
    if (opened > fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}
