#include "platform/file_status.h"

#include <sys/stat.h>

bool file_status(const std::string& path, FileStatus& status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  status.size = static_cast<int64_t>(st.st_size);
  status.mtime = st.st_mtim.tv_sec;  // the fraction of a second is dropped
  return true;
}
