// The scanner's one way of sharing work out: indexes handed to a few
// threads, the calling thread among them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Threads kept for the whole run and lent to each for_each_index: a scan
// shares work out a dozen times, and making threads for each would cost a
// rescan about as much as some of that work.
class WorkPool {
 public:
  static WorkPool& shared();
  ~WorkPool();

  // At least `helpers` threads, made now.
  void reserve(unsigned helpers);

  // Lets the threads end, without waiting for them; from then on run()
  // works on the calling thread alone.
  void stop();

  // Runs call(context, i) for every i below n: on the calling thread and on
  // up to `helpers` of the pool's, which several callers may share.
  void run(size_t n, unsigned helpers, void (*call)(const void*, size_t), const void* context);

 private:
  struct Job {
    size_t n = 0;
    void (*call)(const void*, size_t) = nullptr;
    const void* context = nullptr;
    std::atomic<size_t> next{0};
    unsigned wanted = 0;  // helpers it may take
    unsigned joined = 0;  // helpers that took it
    unsigned active = 0;  // helpers not done with it
  };
  WorkPool() = default;
  void serve();
  Job* open_job();  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable wake_;  // a job came, or the pool stops
  std::condition_variable left_;  // a helper left a job
  std::vector<Job*> jobs_;
  std::vector<std::thread> workers_;
  bool stop_ = false;
};

// Runs work(0) ... work(n - 1) on up to `threads` threads.
template <typename Work>
void for_each_index(size_t n, unsigned threads, const Work& work) {
  const size_t most = threads < n ? threads : n;
  const unsigned helpers = most > 1 ? static_cast<unsigned>(most - 1) : 0;
  if (helpers == 0) {
    for (size_t i = 0; i < n; ++i) work(i);
    return;
  }
  WorkPool::shared().run(
      n, helpers, [](const void* w, size_t i) { (*static_cast<const Work*>(w))(i); }, &work);
}
