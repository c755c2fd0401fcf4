// The scanner's one way of sharing work out: indexes handed to a few
// threads, the calling thread among them.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Runs work(0) ... work(n - 1) on up to `threads` threads.
template <typename Work>
void for_each_index(size_t n, unsigned threads, const Work& work) {
  std::atomic<size_t> next{0};
  auto run = [&]() {
    for (size_t i = next++; i < n; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < n; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}
