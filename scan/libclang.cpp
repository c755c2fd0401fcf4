#include "libclang.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace libclang {

#define ZOVSCAN_LIBCLANG_POINTER(name) decltype(&::clang_##name) name = nullptr;
ZOVSCAN_LIBCLANG_FUNCTIONS(ZOVSCAN_LIBCLANG_POINTER)
#undef ZOVSCAN_LIBCLANG_POINTER

namespace {

std::once_flag loaded;
std::string load_error;  // set once, under `loaded`

void open_library() {
  const char* file = std::getenv("ZOVSCAN_LIBCLANG");
  if (!file || !*file) file = ZOVSCAN_LIBCLANG_FILE;
  // The library stays loaded until the process ends.
  void* handle = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    load_error = std::string("cannot load libclang: ") + (why ? why : file);
    return;
  }
#define ZOVSCAN_LIBCLANG_LOOKUP(name)                                                         \
  name = reinterpret_cast<decltype(name)>(dlsym(handle, "clang_" #name));                     \
  if (!name) {                                                                                \
    load_error = std::string("cannot load libclang: ") + file + " has no clang_" #name;       \
    return;                                                                                   \
  }
  ZOVSCAN_LIBCLANG_FUNCTIONS(ZOVSCAN_LIBCLANG_LOOKUP)
#undef ZOVSCAN_LIBCLANG_LOOKUP
}

// A scan that returns before the library is in waits for it at exit
// rather than unload it under the loading thread; one that ends with
// _exit() does not wait.
struct Preloader {
  std::thread thread;
  ~Preloader() {
    if (thread.joinable()) thread.join();
  }
} preloader;

}  // namespace

void preload() {
  if (!preloader.thread.joinable())
    preloader.thread = std::thread([]() { std::call_once(loaded, open_library); });
}

bool load(std::string& error) {
  std::call_once(loaded, open_library);
  error = load_error;
  return error.empty();
}

}  // namespace libclang
