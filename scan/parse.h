// Parsing with libclang: one index per worker thread, one translation unit
// per job, facts collected from the declarations and uses in scanned code.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "facts.h"
#include "file_registry.h"

struct ParseJob {
  std::string file;               // absolute path
  std::vector<std::string> args;  // compiler arguments
};

// The one line of feedback on a terminal: files done of total and the file
// at hand. Messages (parse errors) clear it first. Nothing is drawn when
// standard error is not a terminal, but messages still go there.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  void add_total(size_t more);
  void started(const std::string& file);
  void finished();
  void message(const std::string& text);
  void clear();

 private:
  void draw_locked();
  std::mutex mutex_;
  bool enabled_;
  bool drawn_ = false;
  size_t done_ = 0;
  size_t total_ = 0;
  std::string current_;
};

// The size and time of a file now.
FileStamp stamp_file(uint32_t id, const std::string& path);

// Parses every job on `threads` workers; returns the facts of each unit, in
// the jobs' order. `done`, if given, is called on the worker with each
// job's index and facts as soon as they are complete, and may change them;
// `idle` on each worker that finds no job left while others still parse.
std::vector<TuFacts> parse_all(const std::vector<ParseJob>& jobs, FileRegistry& registry,
                               unsigned threads, Progress& progress,
                               const std::function<void(size_t, TuFacts&)>& done = {},
                               const std::function<void()>& idle = {});
