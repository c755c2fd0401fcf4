// zov's one way to spread work over a few threads.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// Up to `count` threads that run `work` beside the caller's, joined on
// every way out. Where no thread can be started there are fewer, or none:
// `work` must take whatever is left (e.g. the next part, from a shared
// counter), and the caller's thread does the rest.
class HelperThreads {
 public:
  HelperThreads(size_t count, const std::function<void()>& work);
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

 private:
  std::vector<std::thread> threads_;
};

// Runs `work` on this thread and on up to `threads - 1` helpers at once,
// and returns when all are done.
void run_on_threads(size_t threads, const std::function<void()>& work);
