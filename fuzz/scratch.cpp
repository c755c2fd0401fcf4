/*
 * Creates the scratch directory once, on the first scratch_dir() call, removes it at normal exit,
 * and writes whole files.
 */
#include "scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

const std::string& scratch_dir() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                       : fs::temp_directory_path();
    const fs::path d = base / ("zov-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d);
    // The exit handler captures nothing, so it needs a static; built before the handler is
    // registered, it is destroyed only after the handler has run.
    static const std::string made = d.string();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return made;
  }();
  return dir;
}

void write_scratch_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Buffered bytes may fail to reach the disk only at fclose, so its result counts too.
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void write_scratch_file(const std::string& path, const std::string& bytes) {
  write_scratch_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
