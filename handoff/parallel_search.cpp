#include "handoff/parallel_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/output.h"
#include "dbf/search.h"
#include "handoff/currency.h"
#include "handoff/report_lines.h"

namespace {

// Chunks made ahead of the writing, per worker: they bound what is held,
// whatever the size of the table.
constexpr size_t kAheadPerWorker = 2;
// The field tests may read a little past the last record of a chunk.
constexpr size_t kReadSlack = 16;

// What one run of records gave, as a worker made it.
struct Chunk {
  std::string text;              // the report lines, one after another
  std::vector<size_t> ends;      // per report: where its line ends in text
  std::vector<uint8_t> changed;  // per report: its check found the file changed
  bool any_match = false;
  bool ended = false;            // the walk ends in this chunk
  std::exception_ptr failure;    // ... with this, after the lines before it
  bool ready = false;            // guarded by the walk's mutex

  void clear() {
    text.clear();
    ends.clear();
    changed.clear();
    any_match = false;
    ended = false;
    failure = nullptr;
    ready = false;
  }
};

// What makes chunks on one thread: a resolver and line maker on `db`'s
// tables, and checks of its own.
class ChunkMaker {
 public:
  ChunkMaker(Database& db, const ResolverMaker& make_resolver, const RunOptions& options,
             int32_t listable_bits, SharedFileRecords& shared_files, SharedChecks& shared_checks)
      : symbols_(db.symbols()),
        resolver_(make_resolver(db, &shared_files)),
        lines_(options, listable_bits, symbols_, *resolver_),
        checks_(shared_checks) {}

  // Records first .. first + count - 1 of `source`, read past its stream.
  void make(const DbfTable& source, const DbfTextTest& test, uint32_t first, uint32_t count,
            Chunk& chunk) {
    try {
      const size_t length = source.record_length();
      const size_t size = size_t{count} * length;
      if (bytes_.size() < size + kReadSlack) bytes_.resize(size + kReadSlack);
      const ssize_t got =
          dbf_read_bytes(source, dbf_record_offset(source, first), bytes_.data(), size);
      const size_t whole = got < 0 ? 0 : static_cast<size_t>(got) / length;
      // The file ends inside the chunk, or cannot be read: the walk alone
      // would end at the first record it could not read whole.
      if (whole < count) chunk.ended = true;
      for (size_t i = 0; i < whole; ++i) {
        const unsigned char* record = bytes_.data() + i * length;
        if (!test.matches(record)) continue;
        chunk.any_match = true;
        memcpy(symbols_.record_buffer.data(), record, length);
        symbols_.current_record = first + static_cast<uint32_t>(i);
        symbols_.has_current = true;
        const MatchStep step = lines_.make(symbols_, line_);
        if (step == MatchStep::pass) continue;
        if (step != MatchStep::line) {
          chunk.ended = true;
          break;
        }
        chunk.text += line_;
        chunk.ends.push_back(chunk.text.size());
        const SourceLocation& at = lines_.location();
        chunk.changed.push_back(lines_.checks() && checks_.changed(at.path, at.ftime, at.size));
      }
    } catch (...) {
      chunk.failure = std::current_exception();
      chunk.ended = true;
    }
  }

 private:
  DbfTable& symbols_;
  std::unique_ptr<MatchResolver> resolver_;
  ReportLines lines_;
  PathChecks checks_;
  std::vector<unsigned char> bytes_;
  std::string line_;
};

class ParallelWalk {
 public:
  ParallelWalk(int32_t listable_bits, const ResolverMaker& make_resolver,
               const RunOptions& options, Database& db, DbfTextTest test,
               const ParallelLimits& limits)
      : limits_(limits),
        listable_bits_(listable_bits),
        make_resolver_(make_resolver),
        options_(options),
        db_(db),
        test_(std::move(test)) {
    const DbfTable& symbols = db.symbols();
    per_chunk_ = static_cast<uint32_t>(
        std::max<size_t>(1, limits.chunk_bytes / std::max<size_t>(1, symbols.record_length())));
    chunks_ = static_cast<uint32_t>((uint64_t{symbols.record_count()} + per_chunk_ - 1) / per_chunk_);
  }

  ~ParallelWalk() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  // False when no worker could be started.
  bool start() {
    const unsigned processors = std::thread::hardware_concurrency();
    const unsigned workers = static_cast<unsigned>(
        std::min<uint64_t>({limits_.most_workers, processors < 2 ? 0 : processors - 1, chunks_}));
    slots_.resize(std::max<size_t>(1, size_t{workers} * kAheadPerWorker));
    for (unsigned i = 0; i < workers; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++alive_;
      }
      try {
        threads_.emplace_back([this, i, workers] { work(i, workers); });
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        --alive_;
        break;  // the walk goes on with the workers it has
      }
    }
    return !threads_.empty();
  }

  // Writes the chunks in table order, making those no worker is left for.
  void write(SearchOutcome& outcome) {
    std::unique_ptr<ChunkMaker> own;
    for (uint32_t c = 0; c < chunks_; ++c) {
      Chunk& chunk = slots_[c % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return chunk.ready || (alive_ == 0 && next_ == c); });
        if (!chunk.ready) {
          // Every worker has gone (none could open the tables): this thread
          // makes the rest itself.
          next_ = c + 1;
          lock.unlock();
          if (!own) {
            own = std::make_unique<ChunkMaker>(db_, make_resolver_, options_, listable_bits_,
                                               files_, checks_);
          }
          own->make(db_.symbols(), test_, first(c), count(c), chunk);
        }
      }
      if (chunk.any_match) outcome.found = true;  // before any of its lines is written
      const std::string_view text = chunk.text;
      size_t begin = 0;
      for (size_t i = 0; i < chunk.ends.size(); ++i) {
        if (chunk.ends[i] != begin) out_write(text.substr(begin, chunk.ends[i] - begin));
        begin = chunk.ends[i];
        // A location counts as reported once its line is written.
        if (chunk.changed[i] != 0) outcome.changed = true;
      }
      if (chunk.failure) std::rethrow_exception(chunk.failure);
      if (chunk.ended) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        chunk.clear();
        ++written_;
      }
      room_.notify_all();
    }
  }

 private:
  uint32_t first(uint32_t c) const { return 1 + c * per_chunk_; }
  uint32_t count(uint32_t c) const {
    return std::min(per_chunk_, db_.symbols().record_count() - c * per_chunk_);
  }
  // Chunks after the first that ends the walk are not made.
  uint32_t limit() const { return std::min(chunks_, end_ == kNone ? chunks_ : end_ + 1); }

  // Worker `index` of `workers`.
  void work(unsigned index, unsigned workers) {
    Database tables;  // declared first: the maker reads them until it goes
    std::unique_ptr<ChunkMaker> maker;
    try {
      if (db_open_again(db_, tables)) {
        maker = std::make_unique<ChunkMaker>(tables, make_resolver_, options_, listable_bits_,
                                             files_, checks_);
      }
    } catch (...) {
      maker.reset();  // storage or descriptors ran short: the others do the work
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (maker) {
      room_.wait(lock, [&] {
        return stopping_ || next_ >= limit() || next_ < written_ + slots_.size();
      });
      if (stopping_ || next_ >= limit()) break;
      const uint32_t c = next_++;
      Chunk& chunk = slots_[c % slots_.size()];
      lock.unlock();
      maker->make(db_.symbols(), test_, first(c), count(c), chunk);
      lock.lock();
      chunk.ready = true;
      if (chunk.ended) end_ = std::min(end_, c);
      ready_.notify_all();
    }
    // What is left to free is freed here, by the workers side by side,
    // while the last chunks are written; the shared records and statuses
    // are only kept for reuse, and a worker still busy reads again what it
    // misses.
    lock.unlock();
    maker.reset();
    db_close_all(tables);
    files_.drop(index, workers);
    checks_.drop(index, workers);
    lock.lock();
    --alive_;
    ready_.notify_all();
  }

  static constexpr uint32_t kNone = ~uint32_t{0};

  const ParallelLimits limits_;
  const int32_t listable_bits_;
  const ResolverMaker& make_resolver_;
  const RunOptions& options_;
  Database& db_;
  const DbfTextTest test_;
  SharedFileRecords files_;
  SharedChecks checks_;
  uint32_t per_chunk_ = 1;
  uint32_t chunks_ = 0;

  std::mutex mutex_;
  std::condition_variable ready_;  // a chunk is made, or a worker has gone
  std::condition_variable room_;   // a chunk is written, or the walk stops
  std::vector<Chunk> slots_;       // chunk c in slot c % size
  uint32_t next_ = 0;              // the next chunk to make
  uint32_t written_ = 0;           // chunks written and their slots free
  uint32_t end_ = kNone;           // the first chunk made that ends the walk
  unsigned alive_ = 0;             // workers that may still make chunks
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

bool run_parallel_search(int32_t listable_bits, const ResolverMaker& make_resolver,
                         const RunOptions& options, Database& db, SearchOutcome& outcome,
                         const ParallelLimits& limits) {
  const bool listing = options.list_all || options.list_all_with_records;
  if (options.match_kind == kMatchExact) return false;  // it ends at its first report
  if (options.editor_mode && !options.batch_mode && !listing) return false;
  const DbfTable& symbols = db.symbols();
  const uint64_t bytes = uint64_t{symbols.record_count()} * symbols.record_length();
  if (bytes == 0 || bytes < limits.least_table_bytes) return false;
  DbfTextTest test;
  if (!dbf_text_test(symbols, "NAME", options.pattern, options.match_kind, test)) return false;
  ParallelWalk walk(listable_bits, make_resolver, options, db, std::move(test), limits);
  if (!walk.start()) return false;
  walk.write(outcome);
  return true;
}
