#include "platform/env.h"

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
