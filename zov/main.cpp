// zov: the browsers' database answered the way today's Linux tools answer.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_status.h"
#include "zov/cli.h"
#include "zov/output.h"
#include "zov/paths.h"
#include "zov/store.h"
#include "zov/text.h"
#include "zov/threads.h"

namespace {

// SGR codes, as grep colours its parts.
constexpr const char* kPathColor = "35";
constexpr const char* kLineColor = "32";
constexpr const char* kStaleColor = "1;31";
constexpr const char* kKindColor = "1";
constexpr const char* kMatchColor = "1;31";

// What zov learns of one file record: found once each.
struct FileState {
  FileState() = default;
  FileState(const FileState&) = delete;  // display points into path
  FileState& operator=(const FileState&) = delete;
  bool resolved = false;
  int32_t number = 0;
  const StoreFile* record = nullptr;  // none: no such record, or no real file
  std::string path;                   // absolute host path
  std::string_view display;           // as printed: a part of path
  bool missing = false;               // known so from its directory's listing
  bool checked = false;               // looked at: stale and absent are known
  bool stale = false;
  bool absent = false;                // no file at the path
  bool counted = false;               // among the changed files reported
};

struct Db {
  std::unique_ptr<Store> store;
  std::string directory;  // where the tables are, for the rescan hint
  // By record number, each made when first asked for: a run that names a
  // few files of thousands touches only their states. They stay in place.
  std::vector<std::unique_ptr<FileState>> files;
  FileState& state(size_t index) {
    std::unique_ptr<FileState>& known = files[index];
    if (!known) known = std::make_unique<FileState>();
    return *known;
  }
};

// One line of output: a definition or a reference.
struct Hit {
  std::string path;  // absolute host path
  int32_t line = 0;
  std::string kind;  // struct ... function, or "reference"
  std::string name;
  std::string text;  // the description, or the source line of a reference
  std::string container;
  bool has_container = false;
  bool stale = false;
  bool inactive = false;  // defined in code the configuration leaves out
  FileState* file = nullptr;  // for counting the changed files
};

// The STATUS bit zovscan gives definitions read in skipped code.
constexpr int32_t kInactiveBit = 512;

std::string_view type_word(int32_t status, int32_t definition_type) {
  if (status & 16) return "typedef";
  if (status & 2) return "struct";
  if (status & 4) return "union";
  if (status & 8) return "enum";
  switch (definition_type) {
    case 1: return "struct";
    case 2: return "union";
    case 3: return "enum";
    case 4: return "typedef";
    default: return "type";
  }
}

// `n` in decimal, written at the end of `buffer`: std::to_string's text
// without an allocation per line.
std::string_view decimal(int32_t n, std::array<char, 16>& buffer) {
  char* end = buffer.data() + buffer.size();
  char* p = end;
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  return std::string_view(p, static_cast<size_t>(end - p));
}

// "return text name()" into `out`, whose storage is kept from hit to hit.
void function_text(std::string& out, std::string_view return_text, std::string_view name) {
  out.assign(return_text);
  if (!out.empty() && out.back() != '*') out += ' ';
  out.append(name).append("()");
}

// A symbol that matched, before its location is looked up.
struct Matched {
  uint32_t number;
  std::string_view name;  // in its Matches' names
  int32_t definition;
  int32_t status;
  int32_t file;
  int32_t line;
};

// What a definition line shows, seen in the tables (valid until the next
// definition is read): the text is the name, after the return text for a
// function.
struct DefinitionLine {
  int32_t file = 0;
  int32_t line = 0;
  std::string_view kind;
  bool inactive = false;
  bool function = false;
  std::string_view return_text;
  std::string_view name;
};

// The tail of a definition line, " kind text", at `at`; room: tail_room().
char* put_tail(char* at, bool color, const DefinitionLine& d) {
  *at++ = ' ';
  if (d.inactive) {
    // As put_own_painted paints "kind/inactive", without making it first.
    if (color) at = put_own(put_own(put_own(at, "\033["), kKindColor), "m");
    at = put_own(put_own(at, d.kind), "/inactive");
    if (color) at = put_own(at, "\033[0m");
  } else {
    at = put_own_painted(at, color, kKindColor, d.kind);
  }
  *at++ = ' ';
  if (!d.function) return put_shown(at, d.name);
  at = put_shown(at, d.return_text);
  if (!d.return_text.empty() && d.return_text.back() != '*') *at++ = ' ';
  return put_own(put_shown(at, d.name), "()");
}

size_t tail_room(const DefinitionLine& d) {
  return 32 + d.kind.size() + shown_room(d.return_text) +
         shown_room(d.name);
}

// The symbols that matched, their names kept together rather than one
// allocation each. Not copied: the names' views point into `names`, whose
// storage a move keeps.
struct Matches {
  Matches() = default;
  Matches(Matches&&) = default;
  Matches(const Matches&) = delete;
  Matches& operator=(const Matches&) = delete;
  std::vector<Matched> items;
  std::vector<char> names;
  bool empty() const { return items.empty(); }
  size_t size() const { return items.size(); }
  std::vector<Matched>::const_iterator begin() const { return items.begin(); }
  std::vector<Matched>::const_iterator end() const { return items.end(); }
};

// Each file's path as printed, made once for all its lines, the texts side
// by side rather than a string each.
class ShownPaths {
 public:
  ShownPaths(size_t files, bool color) : spans_(files), color_(color) {}
  // Valid until the next call.
  std::string_view get(const FileState& state) {
    const size_t f = static_cast<size_t>(state.number);
    if (f >= spans_.size()) {
      scratch_.clear();
      append_painted(scratch_, color_, kPathColor, state.display);
      return scratch_;
    }
    Span& span = spans_[f];
    if (span.end == 0) {
      span.start = static_cast<uint32_t>(text_.size());
      text_.commit(put_painted(text_.room(painted_room(kPathColor, state.display)), color_,
                               kPathColor, state.display));
      span.end = static_cast<uint32_t>(text_.size() + 1);
    }
    return text_.view().substr(span.start, span.end - 1 - span.start);
  }

 private:
  struct Span {
    uint32_t start = 0;
    uint32_t end = 0;  // one past, plus one; 0: not made yet
  };
  std::vector<Span> spans_;
  Bytes text_;
  std::string scratch_;
  bool color_;
};

// A source file's lines, read once.
struct Source {
  std::string bytes;
  std::vector<std::string_view> lines;  // into bytes, without their ends
};

// The whole file in one read, its lines found in place; none when it
// cannot be read.
std::unique_ptr<Source> load_source(const std::string& path) {
  auto source = std::make_unique<Source>();
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[64 * 1024];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
      source->bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
  }
  std::string_view rest = source->bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view l = rest.substr(0, end);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    source->lines.push_back(l);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return source;
}

// Line `line` of a source; empty past its end.
std::string_view line_of(const Source& source, int32_t line) {
  if (line < 1 || static_cast<size_t>(line) > source.lines.size()) return {};
  return source.lines[static_cast<size_t>(line) - 1];
}

// Source files read on a few threads in the order their lines are printed,
// while they are printed: the printing waits only for a file not yet read,
// or reads it itself when no thread has taken it yet.
class SourcesAhead {
 public:
  explicit SourcesAhead(std::vector<std::string> paths)
      : paths_(std::move(paths)),
        loaded_(paths_.size()),
        state_(std::make_unique<std::atomic<int>[]>(paths_.size())) {
    for (size_t i = 0; i < paths_.size(); ++i) state_[i].store(kWaiting);
    const size_t wanted = std::min<size_t>(
        {8, paths_.size() / 16, std::max(1u, std::thread::hardware_concurrency())});
    threads_.reserve(wanted);
    try {
      for (size_t t = 0; t < wanted; ++t) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: get() reads what they do not.
    }
  }
  ~SourcesAhead() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  SourcesAhead(const SourcesAhead&) = delete;
  SourcesAhead& operator=(const SourcesAhead&) = delete;

  // The lines of file i.
  const Source& get(size_t i) {
    int expected = kWaiting;
    if (state_[i].compare_exchange_strong(expected, kReading)) {
      loaded_[i] = load_source(paths_[i]);
      state_[i].store(kRead, std::memory_order_release);
    } else if (state_[i].load() != kRead) {
      // The thread that reads it wakes this one only: others finish files
      // all the time.
      std::unique_lock<std::mutex> hold(lock_);
      waiting_for_.store(i);
      read_.wait(hold, [&] { return state_[i].load() == kRead; });
      waiting_for_.store(kNone);
    }
    if (!loaded_[i]) loaded_[i] = load_source(paths_[i]);  // a thread ran out of memory
    return *loaded_[i];
  }

 private:
  enum : int { kWaiting, kReading, kRead };
  void work() {
    for (size_t i; !stop_ && (i = next_++) < paths_.size();) {
      int expected = kWaiting;
      if (!state_[i].compare_exchange_strong(expected, kReading)) continue;
      try {
        loaded_[i] = load_source(paths_[i]);
      } catch (const std::bad_alloc&) {
        // get() reads it again.
      }
      // The store before the look at waiting_for_, as get() stores that
      // before it looks at the state: one of the two sees the other.
      state_[i].store(kRead);
      if (waiting_for_.load() == i) {
        { std::lock_guard<std::mutex> hold(lock_); }  // get() is asleep, or sees kRead
        read_.notify_all();
      }
    }
  }

  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<Source>> loaded_;
  std::unique_ptr<std::atomic<int>[]> state_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  static constexpr size_t kNone = ~size_t{0};
  std::atomic<size_t> waiting_for_{kNone};  // the file get() sleeps for
  std::mutex lock_;                 // with read_: get() sleeps until its file is read
  std::condition_variable read_;
  std::vector<std::thread> threads_;
};

// A job on a thread of its own, joined before the run goes on; without a
// thread to be had it is not done at all.
class Background {
 public:
  explicit Background(std::function<void()> job) {
    try {
      thread_ = std::thread(std::move(job));
    } catch (const std::system_error&) {
      // The caller does without.
    }
  }
  ~Background() { wait(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

class Run {
 public:
  Run(const CliOptions& options, bool color) : o_(options), out_(color) {}

  int execute();

 private:
  bool open_databases();
  // File record n's state, its path resolved; none without a real file.
  FileState* file_state(Db& db, int32_t n);
  // The same, looked at (stale and absent known).
  FileState* looked_state(Db& db, int32_t n);
  bool stale_of(FileState& state);
  // Looks at the files of these records, on several threads when many:
  // whether each is there (FileState::absent) and changed (stale).
  void check_files(Db& db, const std::vector<int32_t>& numbers);
  bool stale_of(Db& db, int32_t n) {
    FileState* state = file_state(db, n);
    return state != nullptr && stale_of(*state);
  }
  std::string_view source_line(const std::string& path, int32_t line);

  // Every file record of `db` resolved and looked at on a helper thread,
  // while the run walks the other tables; wait() before the run touches a
  // file, a path or the file table itself. Without a thread to be had,
  // nothing is done ahead and the files are taken as the hits need them.
  class FilesAhead {
   public:
    FilesAhead(Run& run, Db& db, bool wanted);
    ~FilesAhead() {
      if (thread_.joinable()) thread_.join();
    }
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;
    // Throws std::bad_alloc when the helper ran out of memory: the files
    // it left half looked at cannot be taken as they are.
    void wait() {
      if (thread_.joinable()) thread_.join();
      if (failed_) throw std::bad_alloc();
    }
    // Whether wait() would return at once: the helper is done, or there
    // was none.
    bool done() const { return done_.load(std::memory_order_acquire); }

   private:
    std::thread thread_;
    bool failed_ = false;
    std::atomic<bool> done_{false};
  };

  // The hit's path and state from file record n; false without one.
  bool locate(Db& db, int32_t n, Hit& hit, bool check = true);
  // The definition hit of a matched symbol; false when it has no location.
  bool definition_hit(Db& db, const Matched& m, Hit& hit, bool check = true);
  // The same without its file looked up: the file's record number instead.
  // False when it has no definition to locate it.
  bool definition_of(Db& db, const Matched& m, Hit& hit, int32_t& file);
  // The same without a hit made of it.
  bool definition_line(Db& db, const Matched& m, DefinitionLine& line);

  int def();
  // def's text lines for a pattern that walks every symbol; whether any.
  bool deferred_definitions(Db& db, const NamePattern& pattern);
  // The same for a large symbol table, its parts walked on a few threads:
  // false, with nothing written, when it is not done so. `write` writes a
  // line from its file, line number and tail.
  template <typename Write>
  bool definitions_in_parts(Db& db, const NamePattern& pattern, Write& write);
  void check_all_files(Db& db);
  int refs();
  int file();
  int files();
  // files' text lines.
  int file_paths();
  int stale();

  void print(const Hit& hit, std::string_view highlight = {});
  // A reference's text with each use of the name painted.
  void write_highlighted(std::string_view text, std::string_view highlight);
  // A reference's text line, as print() writes it, made in place; `shown`
  // holds the files' paths as printed, by record number.
  void write_reference(FileState& state, ShownPaths& shown, int32_t line,
                       const std::string* container, std::string_view text,
                       std::string_view highlight);
  int finish(bool found);

  const CliOptions& o_;
  std::array<char, 16> digits_{};  // a line number being printed
  HostPaths paths_;
  Output out_;
  std::vector<Db> dbs_;
  size_t stale_count_ = 0;
  // Source files' lines, read once each.
  std::unordered_map<std::string, std::unique_ptr<Source>> sources_;
};

std::optional<std::string> env_name(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool is_directory(const std::string& path) {
  return access((path + "/.").c_str(), F_OK) == 0;
}

// The directory of a database name, for messages.
std::string name_directory(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  const std::string directory = name.substr(0, slash == 0 ? 1 : slash);
  return directory[0] == '/' ? normalize_path(directory) : directory;
}

bool Run::open_databases() {
  std::vector<StoreKind> kinds;
  if (o_.kinds != KindFilter::func) kinds.push_back(StoreKind::type);
  if (o_.kinds != KindFilter::type) kinds.push_back(StoreKind::func);
  std::optional<std::string> found;  // the directory found upwards, once
  bool found_kinds[2] = {false, false};  // by StoreKind: whose tables are there
  bool searched = false;
  std::vector<std::string> missing;
  for (const StoreKind kind : kinds) {
    std::optional<std::string> name;
    if (o_.db) {
      name = is_directory(*o_.db) ? *o_.db + "/" : *o_.db;
    } else {
      name = env_name(kind == StoreKind::type ? "LOKABASE" : "RUNABASE");
      if (!name) name = env_name("ZOVNBASE");
    }
    const bool looked = !name;  // its tables are looked at on the way up
    if (!name) {
      if (!searched) {
        searched = true;
        // Like git looks for .git: here, then each directory above.
        std::string dir = paths_.current();
        while (!found) {
          for (const StoreKind k : kinds) {
            found_kinds[static_cast<int>(k)] = Store::present(dir + "/", k);
            if (found_kinds[static_cast<int>(k)]) found = dir;
          }
          if (dir.empty() || dir == "/") break;
          const size_t slash = dir.find_last_of('/');
          dir = slash == 0 ? "/" : dir.substr(0, slash);
        }
        if (found && *found == "/") found = "";
      }
      if (!found) continue;
      name = *found + "/";
    }
    if (looked ? !found_kinds[static_cast<int>(kind)] : !Store::present(*name, kind)) {
      missing.push_back(*name);
      continue;
    }
    std::string error;
    Db db;
    db.store = Store::open(*name, kind, error);
    if (!db.store) {
      message(error);
      return false;
    }
    db.directory = name_directory(*name);
    // Sized once here: the states, and the paths they hold, stay in place.
    // files' text lines make a state only for a record with no directory.
    if (o_.command != "files" || o_.json) {
      db.files.resize(static_cast<size_t>(db.store->file_count()) + 1);
    }
    dbs_.push_back(std::move(db));
  }
  const bool one_kind = o_.kinds != KindFilter::both;
  if (dbs_.empty() || (one_kind && !missing.empty())) {
    const char* what = o_.kinds == KindFilter::type   ? "type database"
                       : o_.kinds == KindFilter::func ? "function database"
                                                      : "database";
    if (!missing.empty()) {
      message(std::string("no ") + what + " at " + missing.front() +
              " (zovscan writes one; -d names its directory)");
    } else {
      message(std::string("no ") + what + " found in " + paths_.current() +
              " or any directory above it (zovscan writes one; -d names its directory)");
    }
    return false;
  }
  return true;
}

FileState* Run::file_state(Db& db, int32_t n) {
  if (n <= 0) return nullptr;
  const size_t index = static_cast<size_t>(n);
  if (index >= db.files.size()) {
    if (index > db.store->file_count()) return nullptr;
    db.files.resize(static_cast<size_t>(db.store->file_count()) + 1);
  }
  FileState& state = db.state(index);
  if (!state.resolved) {
    state.resolved = true;
    state.number = n;
    const StoreFile* f = db.store->file(static_cast<uint32_t>(n));
    if (f != nullptr && f->named) {
      state.record = f;
      state.path = paths_.absolute(f->dos_path, state.missing);
      state.display = paths_.display_part(state.path);
    }
  }
  return state.record != nullptr ? &state : nullptr;
}

bool Run::stale_of(FileState& state) {
  if (!state.checked) {
    state.checked = true;
    // A missing file is not a changed one; no look-up needed to say so.
    FileStatus status;
    const bool found = !state.missing && file_status(state.path, status);
    state.absent = !found;
    state.stale = found && Store::changed(*state.record, status);
  }
  return state.stale;
}

void Run::check_files(Db& db, const std::vector<int32_t>& numbers) {
  struct Look {
    FileState* state = nullptr;
    bool guessed = false;  // the path is mapped()'s guess, to be settled by the look
    bool found = false;
    FileStatus status;
  };
  // In record order: a record read in turn costs no read of its own.
  std::vector<int32_t> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  // The paths first (no system call for most), then the looks: each is a
  // system call or two, and many files are looked at on a few threads.
  std::vector<Look> looks;
  looks.reserve(sorted.size());
  for (const int32_t n : sorted) {
    const size_t index = static_cast<size_t>(n);
    if (n <= 0 || index >= db.files.size()) continue;
    bool guessed = false;
    FileState* state = nullptr;
    if (!db.state(index).resolved) {
      // A file not yet resolved is looked at under its mapped path first:
      // most are there as recorded, and need no listing of their directory.
      FileState& fresh = db.state(index);
      const StoreFile* f = db.store->file(static_cast<uint32_t>(n));
      if (f != nullptr && f->named && paths_.mapped(f->dos_path, fresh.path)) {
        fresh.resolved = true;
        fresh.number = n;
        fresh.record = f;
        guessed = true;
        state = &fresh;
      }
    }
    if (state == nullptr) state = file_state(db, n);
    if (state == nullptr) continue;
    // The flags are set here, once, so that no thread writes them.
    const bool look = !state->checked;
    state->checked = true;
    if (state->missing) {
      state->stale = false;
      state->absent = true;
    } else if (look) {
      looks.push_back(Look{state, guessed, false, FileStatus{}});
    }
  }
  std::atomic<size_t> next{0};
  auto check = [&looks, &next] {
    for (size_t i; (i = next++) < looks.size();) {
      Look& look = looks[i];
      look.found = file_status(look.state->path, look.status);
    }
  };
  const size_t threads =
      looks.size() < 64 ? 1 : std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
  run_on_threads(threads, check);
  std::vector<std::string_view> unfound;
  for (const Look& look : looks) {
    if (look.guessed && !look.found) unfound.push_back(look.state->record->dos_path);
  }
  // Their directories' names decide: listed together first.
  paths_.list_ahead(unfound);
  for (Look& look : looks) {
    FileState& state = *look.state;
    if (look.guessed && !look.found) {
      // Not there as recorded: the directory's names decide, as they would
      // have without the look.
      std::string resolved = paths_.absolute(state.record->dos_path, state.missing);
      if (!state.missing && resolved != state.path) {
        state.path = std::move(resolved);
        look.found = file_status(state.path, look.status);
      }
    }
    if (look.guessed) state.display = paths_.display_part(state.path);
    state.absent = !look.found;
    state.stale = look.found && Store::changed(*state.record, look.status);
  }
}

Run::FilesAhead::FilesAhead(Run& run, Db& db, bool wanted) {
  const uint32_t count = db.store->file_count();
  if (!wanted || count < 64) {
    done_ = true;
    return;
  }
  try {
    thread_ = std::thread([this, &run, &db] {
      try {
        run.check_all_files(db);
      } catch (const std::bad_alloc&) {
        failed_ = true;
      }
      done_.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread: the files are taken as the hits need them.
    done_ = true;
  }
}

std::string_view Run::source_line(const std::string& path, int32_t line) {
  std::unique_ptr<Source>& known = sources_[path];
  if (!known) known = load_source(path);
  return line_of(*known, line);
}

void Run::print(const Hit& hit, std::string_view highlight) {
  if (hit.stale && hit.file != nullptr && !hit.file->counted) {
    hit.file->counted = true;
    ++stale_count_;
  }
  if (o_.json) {
    std::string s = "{\"path\":";
    append_json_string(s, hit.file != nullptr ? hit.file->display : paths_.display(hit.path));
    s += ",\"line\":";
    s += decimal(hit.line, digits_);
    s += ",\"kind\":";
    append_json_string(s, hit.kind);
    s += ",\"name\":";
    append_json_string(s, hit.name);
    s += ",\"container\":";
    if (hit.has_container) {
      append_json_string(s, hit.container);
    } else {
      s += "null";
    }
    s += ",\"text\":";
    if (hit.kind == "reference" && o_.no_text) {
      s += "null";
    } else {
      append_json_string(s, hit.text);
    }
    s += hit.stale ? ",\"stale\":true" : ",\"stale\":false";
    // Only on such definitions, so that other output stays as it was.
    s += hit.inactive ? ",\"inactive\":true}" : "}";
    out_.text(s);
    out_.end_line();
    return;
  }
  out_.paint(kPathColor, hit.file != nullptr ? hit.file->display : paths_.display(hit.path));
  out_.own(":");
  out_.paint(kLineColor, decimal(hit.line, digits_));
  out_.own(":");
  if (hit.stale) out_.paint(kStaleColor, "*");
  if (hit.kind != "reference") {
    out_.own(" ");
    if (hit.inactive) {
      out_.paint(kKindColor, hit.kind + "/inactive");
    } else {
      out_.paint(kKindColor, hit.kind);
    }
    out_.own(" ");
    out_.text(hit.text);
    out_.end_line();
    return;
  }
  if (o_.context && hit.has_container) {
    out_.own(" ");
    out_.text(hit.container);
    if (!o_.no_text) out_.own(":");
  }
  if (!o_.no_text && !hit.text.empty()) {
    out_.own(" ");
    if (!out_.color() || highlight.empty()) {
      out_.text(hit.text);
    } else {
      write_highlighted(hit.text, highlight);
    }
  }
  out_.end_line();
}

void Run::write_reference(FileState& state, ShownPaths& shown, int32_t line,
                          const std::string* container, std::string_view text,
                          std::string_view highlight) {
  const bool color = out_.color();
  if (state.stale && !state.counted) {
    state.counted = true;
    ++stale_count_;
  }
  const std::string_view path = shown.get(state);
  const std::string_view number = decimal(line, digits_);
  const bool context = o_.context && container != nullptr;
  const bool with_text = !o_.no_text && !text.empty();
  const bool highlighted = with_text && color && !highlight.empty();
  char* at = out_.room(path.size() + painted_room(kLineColor, number) +
                       painted_room(kStaleColor, "*") + 4 +
                       (context ? shown_room(*container) : 0) +
                       (with_text && !highlighted ? shown_room(text) : 0));
  at = put_own(at, path);
  *at++ = ':';
  at = put_own_painted(at, color, kLineColor, number);
  *at++ = ':';
  if (state.stale) at = put_own_painted(at, color, kStaleColor, "*");
  if (context) {
    *at++ = ' ';
    at = put_shown(at, *container);
    if (!o_.no_text) *at++ = ':';
  }
  if (with_text) *at++ = ' ';
  if (with_text && !highlighted) at = put_shown(at, text);
  out_.commit(at);
  if (highlighted) write_highlighted(text, highlight);
  out_.end_line();
}

void Run::write_highlighted(std::string_view text, std::string_view highlight) {
  for (size_t at; (at = text.find(highlight)) != std::string_view::npos;) {
    out_.text(text.substr(0, at));
    out_.paint(kMatchColor, highlight);
    text.remove_prefix(at + highlight.size());
  }
  out_.text(text);
}

int Run::finish(bool found) {
  out_.flush();
  if (stale_count_ > 0) {
    std::string dirs;
    for (const Db& db : dbs_) {
      if (dirs.find(db.directory) == std::string::npos) dirs += (dirs.empty() ? "" : ", ") + db.directory;
    }
    const size_t n = stale_count_;
    message(std::to_string(n) + (n == 1 ? " source file" : " source files") +
            " changed since the scan (marked *); run zovscan again in " + dirs +
            " to update the database");
    if (o_.strict) return kStaleStrict;
  }
  return found ? kFound : kNothing;
}

// The records that may match `pattern`, in table order, for `visit` to test:
// the table's own search picks them where the pattern allows it.
void each_candidate(Store& store, const NamePattern& pattern, bool all,
                    const std::function<bool(const StoreSymbol&)>& visit) {
  if (pattern.exact() && !pattern.folds()) {
    store.each_symbol_named(pattern.name(), all, visit);
  } else if (!pattern.literal().empty()) {
    store.each_symbol_holding(pattern.literal(), pattern.literal_begins(), all, visit);
  } else {
    store.each_symbol(all, visit);
  }
}

Matches matching(Store& store, const NamePattern& pattern, bool all) {
  Matches found;
  std::vector<size_t> name_at;  // where each name starts in found.names
  auto keep = [&](const StoreSymbol& s) {
    if (pattern.matches(s.name)) {
      name_at.push_back(found.names.size());
      found.names.insert(found.names.end(), s.name.begin(), s.name.end());
      found.items.push_back({s.number, std::string_view(), s.definition, s.status, s.file, s.line});
    }
    return true;
  };
  // '*' keeps every record: room for them all at once, not by doublings.
  if (!pattern.exact() && pattern.name() == "*") {
    found.items.reserve(store.symbol_count());
    name_at.reserve(store.symbol_count());
  }
  each_candidate(store, pattern, all, keep);
  // The names stay where they are from here on: the views can be taken.
  for (size_t i = 0; i < found.items.size(); ++i) {
    const size_t end = i + 1 < name_at.size() ? name_at[i + 1] : found.names.size();
    found.items[i].name = std::string_view(found.names.data() + name_at[i], end - name_at[i]);
  }
  return found;
}

FileState* Run::looked_state(Db& db, int32_t n) {
  const size_t index = static_cast<size_t>(n);
  if (n > 0 && index < db.files.size() && !db.state(index).resolved) {
    // Looked at under its mapped path first: most files are there as
    // recorded, and then the one look both finds and judges the file, with
    // no listing of its directory.
    FileState& fresh = db.state(index);
    const StoreFile* f = db.store->file(static_cast<uint32_t>(n));
    FileStatus status;
    if (f != nullptr && f->named && paths_.mapped(f->dos_path, fresh.path) &&
        file_status(fresh.path, status)) {
      fresh.resolved = true;
      fresh.number = n;
      fresh.record = f;
      fresh.display = paths_.display_part(fresh.path);
      fresh.checked = true;
      fresh.stale = Store::changed(*f, status);
      return &fresh;
    }
    fresh.path.clear();
  }
  FileState* state = file_state(db, n);
  if (state != nullptr) stale_of(*state);
  return state;
}

bool Run::locate(Db& db, int32_t n, Hit& hit, bool check) {
  FileState* state = check ? looked_state(db, n) : file_state(db, n);
  if (state == nullptr) return false;
  hit.path = state->path;
  hit.stale = check && stale_of(*state);
  hit.file = state;
  return true;
}

// What a definition line shows, with the definition and return text read
// from `source`: the store, or a part of it read on a thread of its own.
template <typename Source>
bool definition_line_from(Source& source, bool types, const Matched& m, DefinitionLine& line) {
  StoreDefinition d;
  // A type's kind is in its STATUS bits, mostly: its definition is read
  // only when they do not tell.
  const bool needed = !types || (m.status & (2 | 4 | 8 | 16)) == 0;
  const bool have_definition =
      needed && m.definition > 0 && source.definition(static_cast<uint32_t>(m.definition), d, false);
  line.name = m.name;
  line.inactive = (m.status & kInactiveBit) != 0;
  line.function = !types;
  if (types) {
    line.file = m.file;
    line.line = m.line;
    line.kind = type_word(m.status, have_definition ? d.type : 0);
    // A name declared outside the scanned sources has no kind bits; one
    // declared away from the body it names is a typedef name
    // (typedef struct _IO_FILE FILE).
    if (have_definition && d.type != 4 && (d.file != m.file || d.line != m.line)) {
      line.kind = std::string_view("typedef");
    }
    line.return_text = {};
  } else {
    if (!have_definition) return false;
    line.file = d.file;
    line.line = d.line;
    line.kind = std::string_view("function");
    line.return_text = source.return_text(d.name);
  }
  return true;
}

bool Run::definition_line(Db& db, const Matched& m, DefinitionLine& line) {
  return definition_line_from(*db.store, db.store->kind() == StoreKind::type, m, line);
}

bool Run::definition_of(Db& db, const Matched& m, Hit& hit, int32_t& file) {
  DefinitionLine line;
  if (!definition_line(db, m, line)) return false;
  file = line.file;
  hit.name = m.name;
  hit.has_container = false;
  hit.inactive = line.inactive;
  hit.line = line.line;
  hit.kind = line.kind;
  if (line.function) {
    function_text(hit.text, line.return_text, m.name);
  } else {
    hit.text.assign(m.name);
  }
  return true;
}

bool Run::definition_hit(Db& db, const Matched& m, Hit& hit, bool check) {
  int32_t file = 0;
  return definition_of(db, m, hit, file) && locate(db, file, hit, check);
}

int Run::def() {
  const NamePattern pattern(o_.operands[0], o_.ignore_case, o_.exact);
  bool found = false;
  for (Db& db : dbs_) {
    // Every record, as the browsers' searches take them (their STATUS bits
    // choose only what their lists show).
    Hit hit;
    auto visit = [&](const StoreSymbol& s) {
      if (!pattern.matches(s.name)) return true;
      const Matched m{s.number, s.name, s.definition, s.status, s.file, s.line};
      if (definition_hit(db, m, hit)) {
        found = true;
        print(hit);
      }
      return true;
    };
    if (pattern.exact() && !pattern.folds()) {
      // A few records: each hit printed as it is found, its file looked at
      // when first named.
      db.store->each_symbol_named(pattern.name(), true, visit);
    } else if (o_.json) {
      check_all_files(db);
      each_candidate(*db.store, pattern, true, visit);
    } else {
      found = deferred_definitions(db, pattern) || found;
    }
  }
  return finish(found);
}

void Run::check_all_files(Db& db) {
  const uint32_t count = db.store->file_count();
  std::vector<int32_t> numbers(count);
  for (uint32_t n = 1; n <= count; ++n) numbers[n - 1] = static_cast<int32_t>(n);
  check_files(db, numbers);
}

bool Run::deferred_definitions(Db& db, const NamePattern& pattern) {
  // A walk over every symbol may match in any file; the files are looked
  // at on a helper thread meanwhile.
  const bool color = out_.color();
  ShownPaths shown(db.files.size(), color);
  bool found = false;
  // The line of a definition in file record `file`, its tail made already
  // (`room` bytes at most) by `put`.
  // Lines come a file at a time: its state and printed path are taken
  // once for a run of lines.
  int32_t last_file = 0;
  FileState* last_state = nullptr;
  bool last_stale = false;
  std::string_view last_path;
  auto write = [&](int32_t file, int32_t line, size_t room, auto put) {
    if (file != last_file || last_state == nullptr) {
      last_file = file;
      last_state = file_state(db, file);
      if (last_state == nullptr) return;
      last_stale = stale_of(*last_state);
      if (last_stale && !last_state->counted) {
        last_state->counted = true;
        ++stale_count_;
      }
      last_path = shown.get(*last_state);
    }
    found = true;
    const bool stale = last_stale;
    const std::string_view path = last_path;
    const std::string_view number = decimal(line, digits_);
    char* at = out_.room(path.size() + painted_room(kLineColor, number) +
                         painted_room(kStaleColor, "*") + 2 + room);
    at = put_own(at, path);
    *at++ = ':';
    at = put_own_painted(at, color, kLineColor, number);
    *at++ = ':';
    if (stale) at = put_own_painted(at, color, kStaleColor, "*");
    out_.commit(put(at));
    out_.end_line();
  };
  // Until the files are known, each line is kept without its path and mark
  // (what follows them made already); then written as it is found.
  struct Pending {
    int32_t file;
    int32_t line;
    size_t end;  // of its part in `tails`
  };
  if (definitions_in_parts(db, pattern, write)) return found;
  DefinitionLine line;
  std::vector<Pending> pending;
  Bytes tails;
  if (pattern.name() == "*") {
    // Every record matches: room for them all at once, not by doublings.
    pending.reserve(db.store->symbol_count());
    tails.reserve(size_t{db.store->symbol_count()} * 48);
  }
  auto write_pending = [&] {
    size_t start = 0;
    for (const Pending& p : pending) {
      const std::string_view tail = tails.view().substr(start, p.end - start);
      start = p.end;
      write(p.file, p.line, tail.size(), [&](char* at) { return put_own(at, tail); });
    }
    pending = {};
    tails = Bytes();
  };
  // A pattern that the table's search serves matches a few records: their
  // files are looked at together once they are known, rather than every
  // file ahead.
  const bool few = !pattern.literal().empty();
  {
    FilesAhead ahead(*this, db, !few);
    bool known = false;  // the files: the lines can be written
    each_candidate(*db.store, pattern, true, [&](const StoreSymbol& s) {
      if (!pattern.matches(s.name)) return true;
      const Matched m{s.number, s.name, s.definition, s.status, s.file, s.line};
      if (!definition_line(db, m, line)) return true;
      if (!known && !few && ahead.done()) {
        ahead.wait();
        write_pending();
        known = true;
      }
      if (known) {
        write(line.file, line.line, tail_room(line),
              [&](char* at) { return put_tail(at, color, line); });
        return true;
      }
      tails.commit(put_tail(tails.room(tail_room(line)), color, line));
      pending.push_back({line.file, line.line, tails.size()});
      return true;
    });
    ahead.wait();
  }
  if (few && !pending.empty()) {
    std::vector<int32_t> files;  // a file named twice is looked at once
    files.reserve(pending.size());
    for (const Pending& p : pending) files.push_back(p.file);
    check_files(db, files);
  }
  write_pending();
  return found;
}

template <typename Write>
bool Run::definitions_in_parts(Db& db, const NamePattern& pattern, Write& write) {
  // Parts of about 5,000 records, taken in turn by this thread and up to
  // three helpers while the files are looked at on another: the walk, the
  // definitions and the return texts are most of the time of a long list,
  // and spread over threads that read with reads of their own.
  constexpr uint32_t kPartRecords = 5000;
  constexpr size_t kPartsPerThread = 4;
  constexpr size_t kMostThreads = 4;
  const uint32_t count = db.store->symbol_count();
  const size_t parts = count / kPartRecords;
  if (parts / kPartsPerThread < 2) return false;
  const size_t threads = std::min<size_t>(
      {kMostThreads, parts / kPartsPerThread, std::max(1u, std::thread::hardware_concurrency())});
  if (threads < 2) return false;
  struct Line {
    int32_t file;
    int32_t line;
    size_t end;  // of its tail in `tails`
  };
  struct Part {
    uint32_t first = 0;
    uint32_t last = 0;
    std::vector<Line> lines;
    Bytes tails;
    bool whole = true;    // false: the walk ended at a record it could not read
    bool spent = false;   // read out of order: the store reads better
    bool failed = false;  // ran out of memory
  };
  std::vector<Part> made(parts);
  for (size_t p = 0; p < parts; ++p) {
    made[p].first = static_cast<uint32_t>(uint64_t{count} * p / parts + 1);
    made[p].last = static_cast<uint32_t>(uint64_t{count} * (p + 1) / parts);
  }
  const bool types = db.store->kind() == StoreKind::type;
  const bool color = out_.color();
  const bool every = pattern.name() == "*";
  // As in deferred_definitions: a few hits' files are looked at together.
  const bool few = !pattern.literal().empty();
  Store& store = *db.store;
  auto make = [&](Part& part) {
    try {
      Store::Part reader(store);
      if (every) {
        // Every record matches: room for them all at once, not by doublings.
        part.lines.reserve(part.last - part.first + 1);
        part.tails.reserve(size_t{part.last - part.first + 1} * 48);
      }
      DefinitionLine line;
      auto keep = [&](const StoreSymbol& s) {
        if (!pattern.matches(s.name)) return true;
        const Matched m{s.number, s.name, s.definition, s.status, s.file, s.line};
        if (!definition_line_from(reader, types, m, line)) return true;
        part.tails.commit(put_tail(part.tails.room(tail_room(line)), color, line));
        part.lines.push_back({line.file, line.line, part.tails.size()});
        part.spent = reader.spent();
        return !part.spent;
      };
      part.whole = few ? reader.each_symbol_holding(part.first, part.last, pattern.literal(),
                                                    pattern.literal_begins(), true, keep)
                       : reader.each_symbol(part.first, part.last, true, keep);
    } catch (const std::bad_alloc&) {
      part.failed = true;
    }
  };
  std::atomic<size_t> next{0};
  std::atomic<bool> given_up{false};
  auto take_parts = [&] {
    for (size_t p; !given_up && (p = next++) < parts;) {
      make(made[p]);
      if (made[p].spent || made[p].failed) given_up = true;
    }
  };
  FilesAhead ahead(*this, db, !few);
  run_on_threads(threads, take_parts);
  ahead.wait();
  if (given_up) return false;
  if (few) {
    std::vector<int32_t> files;  // a file named twice is looked at once
    for (const Part& part : made) {
      for (const Line& l : part.lines) files.push_back(l.file);
    }
    check_files(db, files);
  }
  for (const Part& part : made) {
    size_t start = 0;
    for (const Line& l : part.lines) {
      const std::string_view tail = part.tails.view().substr(start, l.end - start);
      start = l.end;
      write(l.file, l.line, tail.size(), [&](char* at) { return put_own(at, tail); });
    }
    // The walk ends there, as a walk on one thread does.
    if (!part.whole) break;
  }
  return true;
}

int Run::refs() {
  const NamePattern pattern(o_.operands[0], o_.ignore_case, o_.exact);
  const bool containers = o_.context || o_.json;
  bool found = false;
  for (Db& db : dbs_) {
    Store& store = *db.store;
    const bool types = store.kind() == StoreKind::type;
    const Matches matched = matching(store, pattern, true);
    if (matched.empty()) continue;
    // The walk over the reference table takes long enough to settle the
    // files meanwhile, and to read the definition table, which it does not
    // touch: many references lie in most of the definitions.
    FilesAhead ahead(*this, db, true);
    std::vector<std::array<int32_t, 3>> all_definitions;  // file, line, type by number
    bool have_all = false;
    Background definitions_ahead([&store, &all_definitions, &have_all] {
      try {
        all_definitions.resize(1);
        store.each_definition([&](uint32_t n, const StoreDefinition& d) {
          if (n >= all_definitions.size()) all_definitions.resize(n + 1);
          all_definitions[n] = {d.file, d.line, d.type};
        });
        have_all = true;
      } catch (const std::bad_alloc&) {
        // Read by number instead.
      }
    });
    // One group per definition, in the order of its first match; by
    // definition number, its group plus one (0: none).
    std::vector<const Matched*> groups;
    std::vector<size_t> group_of;
    std::vector<int32_t> keys;
    for (const Matched& m : matched) {
      if (m.definition <= 0) continue;
      const size_t d = static_cast<size_t>(m.definition);
      if (d >= group_of.size()) group_of.resize(d + 1, 0);
      if (group_of[d] == 0) {
        groups.push_back(&m);
        group_of[d] = groups.size();
        keys.push_back(m.definition);
      }
    }
    std::sort(keys.begin(), keys.end());
    // Every name of those definitions (a tag's typedef names share it):
    // each use is listed under the name it uses.
    std::vector<char> wanted;
    std::vector<size_t> symbol_group;
    std::unordered_map<uint32_t, std::string> names;
    store.each_symbol_of(keys, [&](const StoreSymbol& s) {
      if (s.number >= wanted.size()) {
        wanted.resize(s.number + 1, 0);
        symbol_group.resize(s.number + 1, 0);
      }
      wanted[s.number] = 1;
      symbol_group[s.number] = group_of[static_cast<size_t>(s.definition)] - 1;
      names.emplace(s.number, std::string(s.name));
    });
    std::vector<std::vector<StoreReference>> by_group(groups.size());
    store.each_reference(wanted, [&](const StoreReference& r) {
      by_group[symbol_group[static_cast<size_t>(r.symbol)]].push_back(r);
    });

    // The enclosing definitions' names, for --context and JSON.
    std::unordered_map<int32_t, std::string> definition_names;
    std::unordered_map<int32_t, int32_t> definition_status;
    if (containers) {
      std::vector<int32_t> enclosing;
      for (const auto& group : by_group) {
        for (const StoreReference& r : group) {
          if (r.definition > 0) enclosing.push_back(r.definition);
        }
      }
      std::sort(enclosing.begin(), enclosing.end());
      enclosing.erase(std::unique(enclosing.begin(), enclosing.end()), enclosing.end());
      store.each_symbol_of(enclosing, [&](const StoreSymbol& s) {
        if (definition_names.emplace(s.definition, std::string(s.name)).second) {
          definition_status.emplace(s.definition, s.status);
        }
      });
    }
    definitions_ahead.wait();
    StoreDefinition scratch;  // what the lambda hands out
    auto definition = [&](int32_t n) -> const StoreDefinition* {
      if (n <= 0) return nullptr;
      if (have_all) {
        if (static_cast<size_t>(n) >= all_definitions.size()) return nullptr;
        const std::array<int32_t, 3>& d = all_definitions[static_cast<size_t>(n)];
        scratch.file = d[0];
        scratch.line = d[1];
        scratch.type = d[2];
        return &scratch;
      }
      if (!store.definition(static_cast<uint32_t>(n), scratch, false)) return nullptr;
      return &scratch;
    };
    ahead.wait();
    std::vector<int32_t> source_slot;  // by file record number; -1: none
    std::unique_ptr<SourcesAhead> sources;
    {
      std::vector<int32_t> numbers;
      std::vector<char> seen;
      for (const auto& group : by_group) {
        for (const StoreReference& r : group) {
          const StoreDefinition* d = definition(r.definition);
          if (d == nullptr || d->file <= 0) continue;
          const size_t f = static_cast<size_t>(d->file);
          if (f >= seen.size()) seen.resize(f + 1, 0);
          if (!seen[f]) numbers.push_back(d->file);
          seen[f] = 1;
        }
      }
      check_files(db, numbers);
      if (!o_.no_text) {
        // Each file's lines, read ahead in the order they are printed.
        std::vector<std::string> paths;
        paths.reserve(numbers.size());
        source_slot.assign(db.files.size(), -1);
        for (const int32_t n : numbers) {
          const FileState* state = file_state(db, n);
          if (state == nullptr) continue;
          source_slot[static_cast<size_t>(n)] = static_cast<int32_t>(paths.size());
          // A file that is not there has no lines to read.
          paths.push_back(state->absent ? std::string() : state->path);
        }
        sources = std::make_unique<SourcesAhead>(std::move(paths));
      }
    }
    Hit hit;  // one for all, so that its texts keep their storage
    hit.kind = "reference";
    // Text lines are made in place: each file's path as printed once, each
    // container's text once, the name used looked up when it changes.
    ShownPaths shown(o_.json ? 0 : db.files.size(), out_.color());
    std::unordered_map<int32_t, std::string> container_texts;
    int32_t last_symbol = -1;
    std::string_view used_name;
    for (size_t g = 0; g < groups.size(); ++g) {
      bool header = o_.flat;
      last_symbol = -1;
      for (const StoreReference& r : by_group[g]) {
        const StoreDefinition* d = definition(r.definition);
        if (d == nullptr) continue;
        FileState* state = looked_state(db, d->file);
        if (state == nullptr) continue;
        if (!header) {
          Hit def_hit;
          if (definition_hit(db, *groups[g], def_hit)) print(def_hit);
          header = true;
        }
        found = true;
        if (r.symbol != last_symbol) {
          last_symbol = r.symbol;
          const auto used = names.find(static_cast<uint32_t>(r.symbol));
          used_name = used != names.end() ? std::string_view(used->second) : groups[g]->name;
        }
        const bool file_scope = d->line == 0 || (types ? d->type == 5 : false);
        const std::string* container = nullptr;
        if (containers && !file_scope) {
          auto name = definition_names.find(r.definition);
          if (name != definition_names.end()) {
            if (o_.json) {
              container = &name->second;
            } else {
              auto known = container_texts.try_emplace(r.definition);
              if (known.second) {
                known.first->second =
                    types ? std::string(type_word(definition_status[r.definition], d->type)) +
                                " " + name->second
                          : name->second + "()";
              }
              container = &known.first->second;
            }
          }
        }
        std::string_view text;
        if (!o_.no_text) {
          const size_t f = static_cast<size_t>(d->file);
          if (sources && f < source_slot.size() && source_slot[f] >= 0) {
            text = line_of(sources->get(static_cast<size_t>(source_slot[f])), r.line);
          } else {
            text = source_line(state->path, r.line);
          }
        }
        if (!o_.json) {
          write_reference(*state, shown, r.line, container, text, used_name);
          continue;
        }
        hit.path = state->path;
        hit.stale = state->stale;
        hit.file = state;
        hit.line = r.line;
        hit.name.assign(used_name);
        hit.has_container = container != nullptr;
        if (container != nullptr) hit.container = *container;
        hit.text.assign(text);
        print(hit, hit.name);
      }
    }
  }
  return finish(found);
}

// Whether a recorded path's last name equals `name` regardless of letter
// case; true for a path without one (it is resolved some other way).
bool could_name(std::string_view dos_path, std::string_view name) {
  const size_t cut = last_separator(dos_path);
  if (cut == std::string_view::npos || cut + 1 >= dos_path.size()) return true;
  const std::string_view last = dos_path.substr(cut + 1);
  if (last.size() != name.size()) return false;
  for (size_t i = 0; i < last.size(); ++i) {
    char x = last[i];
    char y = name[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int Run::file() {
  const std::string wanted = paths_.argument(o_.operands[0]);
  const std::string_view wanted_name = std::string_view(wanted).substr(wanted.find_last_of('/') + 1);
  bool recorded = false;
  std::vector<Hit> hits;
  for (Db& db : dbs_) {
    Store& store = *db.store;
    const bool types = store.kind() == StoreKind::type;
    int32_t number = 0;
    std::string path;
    bool stale = false;
    const uint32_t count = store.file_count();
    for (uint32_t n = 1; n <= count && number == 0; ++n) {
      // A record resolves to a path ending in its own last name, in some
      // letter case: the others need not be resolved.
      const StoreFile* f = store.file(n);
      if (f == nullptr || !could_name(f->dos_path, wanted_name)) continue;
      const FileState* candidate = looked_state(db, static_cast<int32_t>(n));
      if (candidate != nullptr && candidate->path == wanted) {
        number = static_cast<int32_t>(n);
        path = candidate->path;
      }
    }
    if (number == 0) continue;
    FileState* state = looked_state(db, number);
    stale = state != nullptr && state->stale;
    recorded = true;
    // The definitions standing in the file, then the symbols that name them.
    std::unordered_map<uint32_t, StoreDefinition> in_file;
    std::vector<std::pair<size_t, int32_t>> pending;  // function hits and their name records
    std::vector<int32_t> keys;  // in table order, so sorted
    store.each_definition_in(number, [&](uint32_t n, const StoreDefinition& d) {
      if (d.line > 0 && in_file.emplace(n, d).second) keys.push_back(static_cast<int32_t>(n));
    });
    store.each_symbol_of(keys, [&](const StoreSymbol& s) {
      auto d = in_file.find(static_cast<uint32_t>(s.definition));
      if (d == in_file.end()) return;
      Hit hit;
      hit.path = path;
      hit.stale = stale;
      hit.file = state;
      hit.name = std::string(s.name);
      hit.inactive = (s.status & kInactiveBit) != 0;
      if (types) {
        if (s.file != number) return;  // declared elsewhere, as loka -D leaves it
        hit.line = s.line;
        hit.kind = type_word(s.status, d->second.type);
        hit.text = hit.name;
      } else {
        if ((s.status & 1) == 0) return;  // declared here, defined elsewhere
        hit.line = d->second.line;
        hit.kind = "function";
        function_text(hit.text, "", hit.name);
        pending.emplace_back(hits.size(), d->second.name);
      }
      hits.push_back(std::move(hit));
    }, false);
    // The return texts come from the name table: read after the walk.
    for (const auto& [index, name] : pending) {
      function_text(hits[index].text, store.return_text(name), hits[index].name);
    }
  }
  if (!recorded) {
    message(o_.operands[0] + " is not a source file of the database");
    return finish(false);
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.line < b.line; });
  for (const Hit& hit : hits) print(hit);
  return finish(!hits.empty());
}

int Run::files() {
  if (!o_.json) return file_paths();
  // The paths point into the file states, which stay where they are.
  std::unordered_set<std::string_view> seen;
  bool found = false;
  for (Db& db : dbs_) {
    const uint32_t count = db.store->file_count();
    check_all_files(db);
    seen.reserve(seen.size() + count);
    for (uint32_t n = 1; n <= count; ++n) {
      const FileState* state = file_state(db, static_cast<int32_t>(n));
      if (state == nullptr) continue;
      if (!seen.insert(state->path).second) continue;
      found = true;
      const bool stale = stale_of(db, static_cast<int32_t>(n));
      std::string s = "{\"path\":";
      append_json_string(s, state->display);
      s += stale ? ",\"stale\":true}" : ",\"stale\":false}";
      out_.text(s);
      out_.end_line();
    }
  }
  out_.flush();
  return found ? kFound : kNothing;
}

// A path as files prints it: its directory as shown and the name.
char* put_file_path(char* at, bool color, std::string_view shown, std::string_view name) {
  // As put_painted paints the whole path.
  const bool paint = color && !(shown.empty() && name.empty());
  if (paint) at = put_own(put_own(put_own(at, "\033["), kPathColor), "m");
  at = put_shown(put_shown(at, shown), name);
  if (paint) at = put_own(at, "\033[0m");
  return at;
}

// A run of file records as files prints them, made by whichever thread
// takes it: the lines, and for each what leaving out a path printed before
// needs.
struct FilesPart {
  Db* db = nullptr;  // whose file table
  uint32_t first = 0;
  uint32_t last = 0;
  Bytes text;  // the lines of quick directories, each with its line end
  struct Line {
    size_t end = 0;  // in text
    // The name's number in its directory's listing; kUnlisted: the name is
    // the next of `unlisted`.
    uint32_t index = 0;
  };
  static constexpr uint32_t kUnlisted = static_cast<uint32_t>(-1);
  std::vector<Line> lines;
  std::string names;  // recorded names that are not in their directory's listing
  std::vector<std::pair<size_t, size_t>> unlisted;  // in names: where, how long
  // Lines in record order, a directory's lines together: those of a quick
  // directory, or one record the run resolves itself.
  struct Group {
    const HostPaths::QuickDirectory* dir = nullptr;  // none: the record
    uint32_t record = 0;
    size_t lines_end = 0;  // in lines
  };
  std::vector<Group> groups;
  bool failed = false;  // out of memory
  std::atomic<bool> made{false};
  // Gives the memory back once the part is printed, for the parts after.
  void release() {
    text = Bytes();
    std::vector<Line>().swap(lines);
    std::string().swap(names);
    std::vector<std::pair<size_t, size_t>>().swap(unlisted);
    std::vector<Group>().swap(groups);
  }
};

// The recorded directories of a run's file records, each settled once by
// the thread that meets it first, whatever part and table it meets it in:
// the others wait for that one.
class QuickDirectories {
 public:
  explicit QuickDirectories(const HostPaths& paths) : paths_(paths) {}
  // The directory settled the quick way, or none when it does not settle so.
  const HostPaths::QuickDirectory* settle(const std::string& recorded) {
    Entry* entry;
    bool fresh;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      auto [at, added] = entries_.try_emplace(recorded);
      entry = &at->second;
      fresh = added;
    }
    if (!fresh) {
      // Another thread settles it: a listing takes some microseconds.
      while (!entry->ready.load(std::memory_order_acquire)) std::this_thread::yield();
      return entry->dir;
    }
    struct Ready {
      Entry& entry;
      ~Ready() { entry.ready.store(true, std::memory_order_release); }  // also when it fails
    } ready{*entry};
    auto dir = std::make_unique<HostPaths::QuickDirectory>();
    if (dir->settle(paths_, recorded)) entry->dir = dir.get();
    if (entry->dir != nullptr) {
      const std::lock_guard<std::mutex> lock(mutex_);
      dirs_.push_back(std::move(dir));
    }
    return entry->dir;
  }

 private:
  struct Entry {
    const HostPaths::QuickDirectory* dir = nullptr;
    std::atomic<bool> ready{false};
  };
  const HostPaths& paths_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;  // in place
  std::vector<std::unique_ptr<HostPaths::QuickDirectory>> dirs_;
};

// The lines of part.first to part.last; a record whose directory does not
// settle the quick way is left to the run.
void make_files_part(const HostPaths& paths, Store& store, bool color,
                     QuickDirectories& settled, FilesPart& part) {
  struct Known {
    const HostPaths::QuickDirectory* dir;  // none: not quick
    size_t hint;                           // for name_of()
  };
  std::unordered_map<std::string, Known> known;
  std::string last_recorded;
  Known* last = nullptr;
  // What every line of the directory starts and ends with, as put_file_path
  // writes it (a name is never empty).
  std::string head;
  const std::string_view tail = color ? "\033[0m\n" : "\n";
  const size_t records = size_t{part.last} - part.first + 1;
  part.lines.reserve(records);
  part.text.reserve(records * 32);
  store.each_file_name(part.first, part.last, [&](uint32_t n, const Store::FileName& f) {
    if (f.directory.empty()) {
      part.groups.push_back({nullptr, n, part.lines.size()});
      return;
    }
    // Files come a directory at a time.
    if (last == nullptr || (f.new_directory && f.directory != last_recorded)) {
      last_recorded.assign(f.directory);
      auto [at, fresh] = known.try_emplace(last_recorded, Known{nullptr, 0});
      if (fresh) at->second.dir = settled.settle(last_recorded);
      last = &at->second;
      if (last->dir != nullptr) {
        const std::string_view shown = paths.display_directory(last->dir->host());
        head.clear();
        if (color) head.append("\033[").append(kPathColor).append("m");
        append_shown(head, shown);
      }
    }
    const HostPaths::QuickDirectory* dir = last->dir;
    if (dir == nullptr) {
      part.groups.push_back({nullptr, n, part.lines.size()});
      return;
    }
    if (part.groups.empty() || part.groups.back().dir != dir) {
      part.groups.push_back({dir, 0, part.lines.size()});
    }
    size_t index = HostPaths::QuickDirectory::npos;
    const std::string_view name = dir->name_of(f.name, index, last->hint);
    FilesPart::Line line;
    if (index == HostPaths::QuickDirectory::npos) {
      line.index = FilesPart::kUnlisted;
      part.unlisted.emplace_back(part.names.size(), name.size());
      part.names.append(name);
    } else {
      line.index = static_cast<uint32_t>(index);
    }
    char* at = part.text.room(head.size() + shown_room(name) + tail.size());
    part.text.commit(put_own(put_shown(put_own(at, head), name), tail));
    line.end = part.text.size();
    part.lines.push_back(line);
    part.groups.back().lines_end = part.lines.size();
  });
}

// How many threads files takes at most, and how many records each part
// of a large table holds.
constexpr size_t kFilesThreads = 4;
constexpr uint32_t kFilesPart = 256;
constexpr size_t kFilesWriteOut = 16 * 1024;

// The paths files has printed, so that each is printed once: by their
// directory's listing where the name is one of its names, else whole.
class PrintedPaths {
 public:
  struct Directory;
  // The state of the directory `directory` (ending in '/'), whose names
  // come from `dir`'s listing if any.
  Directory& directory(const HostPaths::QuickDirectory* dir, std::string_view directory) {
    if (last_ == nullptr || directory != last_directory_) {
      auto [at, fresh] = directories_.try_emplace(std::string(directory));
      // The first listing of a directory settles which names count by it.
      if (fresh) at->second.listing = dir;
      last_ = &at->second;
      last_directory_ = at->first;
    }
    return *last_;
  }
  // Whether the path was not printed before; it counts as printed now.
  // `dir` is the listing the name was found in, if any, and `index` its
  // number there.
  bool first(Directory& d, const HostPaths::QuickDirectory* dir, size_t index,
             std::string_view directory, std::string_view name) {
    if (d.listing != nullptr) {
      const size_t i = dir == d.listing ? index : d.listing->find(name);
      if (i != HostPaths::QuickDirectory::npos) {
        if (d.printed.empty()) d.printed.assign(d.listing->size(), 0);
        if (d.printed[i]) return false;
        d.printed[i] = 1;
        return true;
      }
    }
    return others_.insert(std::string(directory).append(name)).second;
  }
  bool first(const HostPaths::QuickDirectory* dir, size_t index, std::string_view directory,
             std::string_view name) {
    return first(this->directory(dir, directory), dir, index, directory, name);
  }

  struct Directory {
    const HostPaths::QuickDirectory* listing = nullptr;
    std::vector<char> printed;  // by the listing's names
  };

 private:
  std::unordered_map<std::string, Directory> directories_;  // in place
  std::unordered_set<std::string> others_;                  // directory and name
  Directory* last_ = nullptr;
  std::string_view last_directory_;
};

int Run::file_paths() {
  // Each path is printed from its directory's host form and its name on
  // disk, without a path or a file state made of them. Listing directories
  // costs more than reading the records, so a large table is read and its
  // directories listed in parts on a few threads; the run prints the parts
  // in turn, leaving out paths printed before.
  const bool color = out_.color();
  bool found = false;
  QuickDirectories settled(paths_);  // for every table: `printed` points into them
  PrintedPaths printed;
  auto put = [&](std::string_view directory, std::string_view name) {
    found = true;
    const std::string_view shown = paths_.display_directory(directory);
    char* at = out_.room(painted_room(kPathColor, shown) + shown_room(name));
    out_.commit(put_file_path(at, color, shown, name));
    out_.end_line();
  };
  // Written out every few kilobytes, as line by line: the buffer stays small.
  size_t copied = 0;
  auto copy = [this, &found, &copied](std::string_view bytes) {
    if (bytes.empty()) return;
    found = true;
    if (copied + bytes.size() > kFilesWriteOut) {
      out_.flush();
      copied = 0;
    }
    copied += bytes.size();
    out_.commit(put_own(out_.room(bytes.size()), bytes));
  };
  // Parts small enough that a helper that starts late, or runs slowly,
  // holds up no one: the threads take them in turn, every table's, and this
  // one prints them in order, making the next one itself while it waits.
  size_t records = 0;
  for (const Db& db : dbs_) records += db.store->file_count();
  const size_t threads = std::clamp<size_t>(
      records / 512, 1,
      std::min<size_t>(kFilesThreads, std::max(1u, std::thread::hardware_concurrency())));
  std::deque<FilesPart> parts;
  for (Db& db : dbs_) {
    const uint32_t count = db.store->file_count();
    const size_t wanted = threads == 1 ? 1 : (size_t{count} + kFilesPart - 1) / kFilesPart;
    for (size_t p = 0; p < wanted; ++p) {
      FilesPart& part = parts.emplace_back();
      part.db = &db;
      part.first = static_cast<uint32_t>(uint64_t{count} * p / wanted + 1);
      part.last = static_cast<uint32_t>(uint64_t{count} * (p + 1) / wanted);
    }
  }
  std::atomic<size_t> next{0};
  // True when it made one; false when none was left.
  auto make_next = [this, &parts, &next, &settled, color] {
    const size_t p = next++;
    if (p >= parts.size()) return false;
    try {
      make_files_part(paths_, *parts[p].db->store, color, settled, parts[p]);
    } catch (const std::bad_alloc&) {
      parts[p].failed = true;
    }
    parts[p].made.store(true, std::memory_order_release);
    return true;
  };
  const HelperThreads helpers(threads - 1, [&make_next] {
    while (make_next()) {
    }
  });
  // Stops the helpers on every way out.
  struct Stop {
    std::atomic<size_t>& next;
    size_t count;
    ~Stop() { next = count; }
  } stop{next, parts.size()};
  for (FilesPart& part : parts) {
    while (!part.made.load(std::memory_order_acquire)) {
      if (!make_next()) std::this_thread::yield();
    }
    if (part.failed) throw std::bad_alloc();
    Db& db = *part.db;
    const std::string_view text = part.text.view();
    size_t line_at = 0;
    size_t unlisted_at = 0;
    for (const FilesPart::Group& group : part.groups) {
      if (group.dir == nullptr) {
        // Resolved the usual way.
        const StoreFile* f = db.store->file(group.record);
        if (f == nullptr || !f->named) continue;
        std::string_view directory, name;
        bool missing = false;
        if (!paths_.parts(f->dos_path, directory, name, missing)) {
          // A recorded path without a directory part: resolved whole.
          const FileState* state = file_state(db, static_cast<int32_t>(group.record));
          if (state == nullptr) continue;
          const std::string_view whole = state->path;
          const size_t cut = whole.rfind('/');
          directory = whole.substr(0, cut + 1);
          name = whole.substr(cut + 1);
        }
        if (printed.first(nullptr, HostPaths::QuickDirectory::npos, directory, name)) {
          put(directory, name);
        }
        continue;
      }
      // The group's lines are copied as they stand, but for those of
      // paths printed before.
      const HostPaths::QuickDirectory& dir = *group.dir;
      PrintedPaths::Directory& d = printed.directory(&dir, dir.host());
      size_t from = line_at == 0 ? 0 : part.lines[line_at - 1].end;  // what is not copied yet
      for (; line_at < group.lines_end; ++line_at) {
        const FilesPart::Line& line = part.lines[line_at];
        const size_t start = line_at == 0 ? 0 : part.lines[line_at - 1].end;
        std::string_view name;
        size_t index = line.index;
        if (line.index == FilesPart::kUnlisted) {
          const auto& [name_at, name_size] = part.unlisted[unlisted_at++];
          name = std::string_view(part.names).substr(name_at, name_size);
          index = HostPaths::QuickDirectory::npos;
        } else {
          name = dir.name(index);
        }
        if (printed.first(d, &dir, index, dir.host(), name)) continue;
        copy(text.substr(from, start - from));
        from = line.end;
      }
      const size_t end = line_at == 0 ? 0 : part.lines[line_at - 1].end;
      if (end > from) copy(text.substr(from, end - from));
    }
    part.release();
  }
  out_.flush();
  return found ? kFound : kNothing;
}

int Run::stale() {
  std::unordered_set<std::string_view> seen;  // into the file states
  bool found = false;
  for (Db& db : dbs_) {
    const uint32_t count = db.store->file_count();
    check_all_files(db);
    seen.reserve(seen.size() + count);
    for (int32_t n = 1; n <= static_cast<int32_t>(count); ++n) {
      const FileState* state = file_state(db, n);
      if (state == nullptr) continue;
      if (!seen.insert(state->path).second) continue;
      const bool missing = state->absent;
      if (!state->stale && !missing) continue;
      found = true;
      if (o_.json) {
        std::string s = "{\"path\":";
        append_json_string(s, state->display);
        s += missing ? ",\"state\":\"missing\"}" : ",\"state\":\"changed\"}";
        out_.text(s);
      } else {
        out_.paint(kPathColor, state->display);
      }
      out_.end_line();
    }
  }
  out_.flush();
  return found ? kFound : kNothing;
}

int Run::execute() {
  if (!open_databases()) return kError;
  if (o_.command == "def") return def();
  if (o_.command == "refs") return refs();
  if (o_.command == "file") return file();
  if (o_.command == "files") return files();
  return stale();
}

bool use_color(ColorWhen when) {
  if (when == ColorWhen::always) return true;
  if (when == ColorWhen::never) return false;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string(term) == "dumb") return false;
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is seen as a failed write, which ends the run quietly.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CliOptions options;
  std::string error;
  if (!parse_command_line(args, options, error)) {
    message(error);
    return kError;
  }
  try {
    if (options.help || options.version) {
      Output out(false);
      out.own(options.help ? kUsageText : kVersionText);
      out.flush();
      return kFound;
    }
    Run run(options, use_color(options.color));
    return run.execute();
  } catch (const ExitNow& now) {
    return now.status;
  } catch (const std::bad_alloc&) {
    message("out of memory");
    return kError;
  }
}
