#include "zov/threads.h"

#include <system_error>
#include <thread>
#include <vector>

void run_on_threads(size_t threads, const std::function<void()>& work) {
  // Joined on every way out, so that no thread is left running.
  struct Helpers {
    std::vector<std::thread> threads;
    ~Helpers() {
      for (std::thread& t : threads) t.join();
    }
  } helpers;
  if (threads > 1) helpers.threads.reserve(threads - 1);
  try {
    for (size_t t = 1; t < threads; ++t) helpers.threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads, or none: this one takes the rest.
  }
  work();
}
