/*
 * Spreads indexed calls over a shared set of threads, with the calling thread taking part. run()
 * lists a job that lives on its own stack and wakes the workers; serve() joins a job found by
 * open_job(), and caller and helpers draw indexes from its next counter until they reach n. mutex_
 * guards the job list and the joined and active counts.
 */
#include "parallel.h"

#include <algorithm>
#include <exception>

WorkPool& WorkPool::shared() {
  static WorkPool pool;
  return pool;
}

WorkPool::~WorkPool() {
  stop();
  for (std::thread& t : workers_) t.join();
}

void WorkPool::stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void WorkPool::reserve(unsigned helpers) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stop_) return;
  while (workers_.size() < helpers) workers_.emplace_back([this]() { serve(); });
}

WorkPool::Job* WorkPool::open_job() {
  for (Job* job : jobs_)
    if (job->joined < job->wanted && job->next.load() < job->n) return job;
  return nullptr;
}

void WorkPool::serve() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    Job* job = nullptr;
    wake_.wait(hold, [&]() { return stop_ || (job = open_job()) != nullptr; });
    if (stop_) return;
    // joined never drops, so it caps the helpers a job gets; active drops again as each one
    // leaves. Both rise before the unlock, so run() can't miss a helper.
    ++job->joined;
    ++job->active;
    hold.unlock();
    for (size_t i = job->next++; i < job->n; i = job->next++) job->call(job->context, i);
    hold.lock();
    if (--job->active == 0) left_.notify_all();
  }
}

void WorkPool::run(size_t n, unsigned helpers, void (*call)(const void*, size_t),
                   const void* context) {
  reserve(helpers);
  bool stopped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped = stop_;
  }
  if (stopped) {
    for (size_t i = 0; i < n; ++i) call(context, i);
    return;
  }
  Job job;
  job.n = n;
  job.call = call;
  job.context = context;
  job.wanted = helpers;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(&job);
  }
  wake_.notify_all();
  std::exception_ptr failed;
  try {
    for (size_t i = job.next++; i < n; i = job.next++) call(context, i);
  } catch (...) {
    failed = std::current_exception();
    job.next = n;  // hand out no more
  }
  // No helper may still hold the job once it is gone from the stack.
  std::unique_lock<std::mutex> hold(mutex_);
  // Unlisting comes before the wait: no further helper can join, so active can only fall.
  jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
  left_.wait(hold, [&]() { return job.active == 0; });
  hold.unlock();
  if (failed) std::rethrow_exception(failed);
}
