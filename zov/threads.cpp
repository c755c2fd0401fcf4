#include "zov/threads.h"

#include <system_error>

HelperThreads::HelperThreads(size_t count, const std::function<void()>& work) {
  threads_.reserve(count);
  try {
    for (size_t i = 0; i < count; ++i) threads_.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads, or none: the ones there and the caller's make the rest.
  }
}

HelperThreads::~HelperThreads() {
  for (std::thread& thread : threads_) thread.join();
}

void run_on_threads(size_t threads, const std::function<void()>& work) {
  const HelperThreads helpers(threads > 1 ? threads - 1 : 0, work);
  work();
}
