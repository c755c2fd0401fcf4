// zovscan: parses a C code base with libclang and writes the databases of
// both browsers, the type browser's (S) and the function browser's (F).
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "dbf/database.h"
#include "file_registry.h"
#include "funcs/runa.h"
#include "inactive.h"
#include "libclang.h"
#include "output_set.h"
#include "parallel.h"
#include "parse.h"
#include "platform/env.h"
#include "rescan.h"
#include "scan_options.h"
#include "tables.h"
#include "types/loka.h"

namespace fs = std::filesystem;

namespace {

bool is_header(const std::string& path) { return fs::path(path).extension() == ".h"; }

bool is_source(const fs::path& path) {
  return path.extension() == ".c" || path.extension() == ".h";
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

// A name as it may be shown on a terminal: control bytes and backslashes
// as octal escapes.
std::string shown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A path the database can hold: one that holds no control character and no
// backslash (which the browsers read back as a directory separator).
bool recordable(const std::string& path) {
  if (path.find('\\') != std::string::npos) return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void add_source(const std::string& path, std::set<std::string>& files) {
  std::string file = absolute_path(path);
  if (recordable(file))
    files.insert(file);
  else
    std::fprintf(stderr,
                 "zovscan: %s: skipped: a name with a control character or a backslash cannot "
                 "be recorded\n",
                 shown(file).c_str());
}

// The .c and .h files below a directory, hidden directories (.git) and
// links to directories left out; a directory that cannot be read is named.
void walk(const fs::path& dir, std::set<std::string>& files) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) {
    std::fprintf(stderr, "zovscan: %s: cannot read this directory: %s\n",
                 shown(dir.string()).c_str(), ec.message().c_str());
    return;
  }
  for (; it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string leaf = p.filename().string();
    std::error_code entry_ec;
    if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec)) {
      if (leaf.size() > 1 && leaf[0] == '.') continue;
      walk(p, files);
    } else if (it->is_regular_file(entry_ec) && is_source(p)) {
      add_source(p.string(), files);
    }
  }
  if (ec)
    std::fprintf(stderr, "zovscan: %s: cannot read this directory: %s\n",
                 shown(dir.string()).c_str(), ec.message().c_str());
}

// The files a path stands for: itself, or the .c and .h files below it. A
// directory is a root: any file below it that a unit includes is scanned too.
bool collect(const std::string& path, std::set<std::string>& files,
             std::vector<std::string>& roots) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    add_source(path, files);
    return true;
  }
  if (!fs::is_directory(path, ec)) return false;
  roots.push_back(absolute_path(path));
  walk(path, files);
  return true;
}

// A compile command as parser arguments: the compiler, the source file and
// the outputs dropped, relative paths made absolute against the command's
// directory (libclang would change the whole process's directory for
// -working-directory).
std::vector<std::string> command_args(CXCompileCommand command,
                                      const std::vector<std::string>& extra) {
  CXString dir_text = libclang::CompileCommand_getDirectory(command);
  const fs::path dir = libclang::getCString(dir_text);
  libclang::disposeString(dir_text);
  CXString file_text = libclang::CompileCommand_getFilename(command);
  const std::string file = libclang::getCString(file_text);
  libclang::disposeString(file_text);
  auto absolute = [&dir](const std::string& p) {
    return p.empty() || fs::path(p).is_absolute() ? p : (dir / p).lexically_normal().string();
  };

  static const std::set<std::string> kDropWithValue = {"-o", "-MF", "-MT", "-MQ"};
  static const std::set<std::string> kDrop = {"-c", "-M", "-MM", "-MD", "-MMD", "-MG", "-MP"};
  static const std::vector<std::string> kPathOptions = {
      "-I", "-isystem", "-iquote", "-idirafter", "-include", "-imacros", "-isysroot",
      "--sysroot=", "--sysroot", "-iprefix", "-F"};
  // The source among the arguments: only an argument that ends in its name
  // can be it, the others need no path made absolute.
  const std::string absolute_file = absolute(file);
  const std::string leaf = fs::path(file).filename().string();
  auto is_file = [&](const std::string& arg) {
    if (arg == file) return true;
    if (leaf.empty() || arg.size() < leaf.size() ||
        arg.compare(arg.size() - leaf.size(), leaf.size(), leaf) != 0)
      return false;
    return absolute(arg) == absolute_file;
  };
  std::vector<std::string> args;
  unsigned n = libclang::CompileCommand_getNumArgs(command);
  for (unsigned i = 1; i < n; ++i) {
    CXString s = libclang::CompileCommand_getArg(command, i);
    std::string arg = libclang::getCString(s);
    libclang::disposeString(s);
    if (kDropWithValue.count(arg)) {
      ++i;
      continue;
    }
    if (kDrop.count(arg) || is_file(arg)) continue;
    bool done = false;
    for (const std::string& option : kPathOptions) {
      if (arg == option && i + 1 < n) {
        CXString v = libclang::CompileCommand_getArg(command, ++i);
        args.push_back(arg);
        args.push_back(absolute(libclang::getCString(v)));
        libclang::disposeString(v);
        done = true;
      } else if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
                 option != "--sysroot") {
        args.push_back(option + absolute(arg.substr(option.size())));
        done = true;
      }
      if (done) break;
    }
    if (!done) args.push_back(arg);
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::string command_file(CXCompileCommand command) {
  CXString dir = libclang::CompileCommand_getDirectory(command);
  CXString file = libclang::CompileCommand_getFilename(command);
  fs::path p = libclang::getCString(file);
  if (p.is_relative()) p = fs::path(libclang::getCString(dir)) / p;
  libclang::disposeString(dir);
  libclang::disposeString(file);
  return absolute_path(p.string());
}

// The database name of one browser, as that browser finds it: -f, else its
// own variable, else the family variable, else none (the default "ZOV").
std::optional<std::string> database_name(const ScanOptions& options, const ToolProfile& tool) {
  std::optional<std::string> name = options.database;
  if (!name) name = env_lookup(tool.tool_database_var);
  if (!name) name = env_lookup(tool.family_database_var);
  db_complete_name(name);
  return name;
}

TablePaths table_paths(const ToolProfile& tool, const std::optional<std::string>& name) {
  TablePaths paths;
  for (int i = 0; i < kSlotCount; ++i) {
    auto slot = static_cast<Slot>(i);
    paths[i] = db_table_path(name, db_default_file_name(tool.kind_letter, slot),
                             db_short_file_name(tool.kind_letter, slot));
  }
  return paths;
}

void add_targets(std::vector<TableTarget>& targets, const ToolProfile& tool,
                 const TablePaths& paths, const TableRecords& records) {
  for (int i = 0; i < kSlotCount; ++i) {
    auto slot = static_cast<Slot>(i);
    TableTarget t;
    t.path = paths[i];
    t.schema = &tool.schemas[slot];
    t.rows = &records[slot];
    t.linked = slot != Slot::reference;
    targets.push_back(t);
  }
}


// A text with its hash taken beforehand (on many threads), for a map of
// many long texts.
struct HashedView {
  std::string_view text;
  size_t hash;
  bool operator==(const HashedView& other) const { return text == other.text; }
  struct Hash {
    size_t operator()(const HashedView& v) const { return v.hash; }
  };
};

// A scan touches some hundreds of megabytes once each. Where the kernel
// gives huge pages on request, glibc's malloc asks for them under its
// tunable, which it reads only as a process starts: then zovscan starts once
// more with it set. A tenth of the page faults remain, and the end of the
// process, which frees every page, takes half the time: a rescan that parses
// one file takes about a fifth less. With the tunable already set either
// way, no /proc, or huge pages never or always given, nothing changes.
void start_again_with_huge_pages(char** argv) {
  const char* set = std::getenv("GLIBC_TUNABLES");
  std::string tunables = set ? set : "";
  if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) return;
  char mode[64] = {};
  const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t n = read(fd, mode, sizeof mode - 1);
  close(fd);
  if (n <= 0 || !std::strstr(mode, "[madvise]")) return;
  tunables += tunables.empty() ? "glibc.malloc.hugetlb=1" : ":glibc.malloc.hugetlb=1";
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: go on as this process is.
}

// The threads that work while libclang parses: on 15 cores, a rescan that
// parses one file takes 8% less with six than with all of them.
constexpr unsigned kThreadsBesideParse = 6;

// Wall time by phase, for ZOVSCAN_TIMES: where a scan or a rescan spends it.
class PhaseClock {
 public:
  void mark(const char* phase) {
    auto now = std::chrono::steady_clock::now();
    phases_.emplace_back(phase, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  std::string line() const {
    std::string out = "time by phase:";
    char buf[64];
    for (size_t i = 0; i < phases_.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%s %s %.3f s", i ? "," : "", phases_[i].first,
                    phases_[i].second);
      out += buf;
    }
    return out;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::vector<std::pair<const char*, double>> phases_;
};

}  // namespace

int main(int argc, char** argv) {
  start_again_with_huge_pages(argv);
  auto started = std::chrono::steady_clock::now();
  PhaseClock clock;
#ifdef M_TOP_PAD
  // The facts take many small allocations on many threads: heaps grown in
  // large steps spare most of the calls that grow them, which the threads
  // would otherwise wait for one another to make.
  mallopt(M_TOP_PAD, 64 << 20);
#endif
  // Past a file size limit, a write fails and is reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
  ScanOptions options;
  std::string error;
  if (!parse_scan_options(argc, argv, options, error)) {
    std::fprintf(stderr, "zovscan: %s\n%s", error.c_str(), kScanUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kScanUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", kScanVersion);
    return 0;
  }
  // A scan loads libclang while it looks for the files; a rescan only once
  // it knows that some unit changed.
  if (!options.update) libclang::preload();

  const ToolProfile& loka = loka_profile();
  const ToolProfile& runa = runa_profile();
  const TablePaths type_paths = table_paths(loka, database_name(options, loka));
  const TablePaths function_paths = table_paths(runa, database_name(options, runa));
  std::vector<std::string> all_tables(type_paths.begin(), type_paths.end());
  all_tables.insert(all_tables.end(), function_paths.begin(), function_paths.end());
  const std::string side_file = record_path(function_paths[static_cast<int>(Slot::symbol)]);

  // One scan at a time writes a database: a lock beside the function tables,
  // held until the scan ends (the descriptor closes with the process).
  const std::string lock_file = function_paths[static_cast<int>(Slot::symbol)] + ".lock";
  const int lock_fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd < 0) {
    std::fprintf(stderr, "zovscan: cannot open %s: %s; no tables written\n", lock_file.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (options.no_wait) {
      std::fprintf(stderr, "zovscan: another scan is writing this database (%s); no tables written\n",
                   lock_file.c_str());
      return 1;
    }
    std::fprintf(stderr, "zovscan: waiting for another scan of this database to end (%s)\n",
                 lock_file.c_str());
    while (flock(lock_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        std::fprintf(stderr, "zovscan: cannot lock %s: %s; no tables written\n",
                     lock_file.c_str(), std::strerror(errno));
        return 1;
      }
    }
  }

  // What this scan is, as the record keeps it: paths and build directory
  // absolute, so that a rescan from elsewhere means the same.
  ScanRecord head;
  for (const std::string& path : options.paths) head.paths.push_back(absolute_path(path));
  if (options.build_dir) head.build_dir = absolute_path(*options.build_dir);
  head.compiler_args = options.compiler_args;

  // A rescan reuses the facts of the units whose files did not change, if
  // the record beside the tables belongs to them and to the same scan.
  std::unordered_map<std::string, const RecordedUnit*> recorded;
  ScanRecord last;
  if (options.update) {
    std::string why;
    const bool loaded = load_record(side_file, last, why);
    if (last.head_read && options.paths.empty() && !options.build_dir &&
        options.compiler_args.empty()) {
      head.paths = last.paths;
      head.build_dir = last.build_dir;
      head.compiler_args = last.compiler_args;
      options.paths = last.paths;
      options.build_dir = last.build_dir;
      options.compiler_args = last.compiler_args;
    }
    if (loaded) {
      if (!tables_carry(all_tables, last.generation))
        why = "the tables are not those of the last scan recorded in " + side_file;
      else if (head.paths != last.paths || head.build_dir != last.build_dir ||
               head.compiler_args != last.compiler_args)
        why = "the paths or flags differ from those of the last scan";
    }
    if (why.empty()) {
      for (const RecordedUnit& unit : last.units) recorded[unit.job.file] = &unit;
    } else {
      std::fprintf(stderr, "zovscan: %s; scanning everything\n", why.c_str());
    }
    if (options.paths.empty() && !options.build_dir) {
      std::fprintf(stderr, "zovscan: nothing to scan: give a path or -p builddir\n%s",
                   kScanUsage);
      return 2;
    }
  }
  clock.mark("record");

  std::set<std::string> sources;
  std::vector<std::string> roots;
  for (const std::string& path : options.paths) {
    if (!collect(path, sources, roots)) {
      std::fprintf(stderr, "zovscan: %s: no such file or directory\n", path.c_str());
      return 2;
    }
  }

  std::vector<ParseJob> units;
  CXCompilationDatabase compile_db = nullptr;
  // The compile commands as they are now; when the last scan read them so,
  // its units are theirs, and libclang need not read them again.
  const bool from_commands = options.build_dir && options.paths.empty();
  if (from_commands)
    head.commands = stamp_file(0, (fs::path(*options.build_dir) / "compile_commands.json").string());
  const bool same_commands = from_commands && !recorded.empty() && last.command_units > 0 &&
                             last.command_units <= last.units.size() &&
                             head.commands.size >= 0 && head.commands.size == last.commands.size &&
                             head.commands.mtime_ns == last.commands.mtime_ns;
  if (same_commands) {
    for (size_t i = 0; i < last.command_units; ++i) {
      units.push_back(last.units[i].job);
      sources.insert(last.units[i].job.file);
    }
    head.command_units = last.command_units;
  } else if (options.build_dir) {
    if (!libclang::load(error)) {
      std::fprintf(stderr, "zovscan: %s; no tables written\n", error.c_str());
      return 1;
    }
    CXCompilationDatabase_Error db_error;
    compile_db = libclang::CompilationDatabase_fromDirectory(options.build_dir->c_str(), &db_error);
    if (db_error != CXCompilationDatabase_NoError || !compile_db) {
      std::fprintf(stderr, "zovscan: %s: cannot read compile_commands.json there\n",
                   options.build_dir->c_str());
      return 2;
    }
  }
  const bool whole_build = same_commands || (compile_db && options.paths.empty());
  if (same_commands) {
    // Taken from the record above.
  } else if (whole_build) {
    CXCompileCommands all = libclang::CompilationDatabase_getAllCompileCommands(compile_db);
    std::set<std::string> seen;
    bool all_recordable = true;
    for (unsigned i = 0; i < libclang::CompileCommands_getSize(all); ++i) {
      CXCompileCommand command = libclang::CompileCommands_getCommand(all, i);
      std::string file = command_file(command);
      if (!seen.insert(file).second) continue;
      if (!recordable(file)) {
        add_source(file, sources);  // says why it is skipped
        all_recordable = false;
        continue;
      }
      sources.insert(file);
      units.push_back({file, command_args(command, options.compiler_args)});
    }
    libclang::CompileCommands_dispose(all);
    // A skipped file is told of in every scan: then the commands are read.
    if (all_recordable) head.command_units = static_cast<uint32_t>(units.size());
  } else {
    for (const std::string& file : sources) {
      if (is_header(file)) continue;
      ParseJob job{file, options.compiler_args};
      if (compile_db) {
        CXCompileCommands found =
            libclang::CompilationDatabase_getCompileCommands(compile_db, file.c_str());
        if (found && libclang::CompileCommands_getSize(found) > 0)
          job = {file, command_args(libclang::CompileCommands_getCommand(found, 0),
                                    options.compiler_args)};
        if (found) libclang::CompileCommands_dispose(found);
      }
      units.push_back(job);
    }
  }
  if (compile_db) libclang::CompilationDatabase_dispose(compile_db);
  clock.mark("jobs");

  if (units.empty() && sources.empty()) {
    std::string where;
    for (const std::string& path : options.paths) where += " " + path;
    std::fprintf(stderr, "zovscan: no C source files in%s; no tables written\n", where.c_str());
    return 1;
  }

  FileRegistry registry(sources, roots, whole_build);
  // Each source's size and time before any parse: a file edited during the
  // scan is recorded with these, as changed, and a rescan parses it again.
  std::unordered_map<uint32_t, FileStamp> before;
  for (const std::string& file : sources) {
    const uint32_t id = registry.id_of(file, false);
    before.emplace(id, stamp_file(id, file));
  }

  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  Progress progress(isatty(STDERR_FILENO) != 0);
  size_t reparsed = 0;
  std::vector<const RecordedUnit*> reused;  // per unit: its record, when reused
  RecordedFiles recorded_files(last);
  // A rescan takes in what the reused units give while libclang parses the
  // others: their blocks decoded, the files read.
  std::vector<TuFacts> predecoded(last.blocks.size());  // by record block
  std::vector<char> predecode_state(last.blocks.size(), 0);  // 1 decoded, 2 damaged
  // The record's blocks that reused units give, by content: a block parsed
  // again that equals one of them is that block, as a full scan would find.
  std::unordered_map<HashedView, uint32_t, HashedView::Hash> recorded_by_content;
  std::vector<FileText> texts;
  std::mutex texts_mutex;
  FunctionMeasures measures;  // of the reused units' functions
  auto meanwhile = [&](size_t first, unsigned workers) {
    std::vector<uint32_t> wanted;
    for (size_t i = first; i < reused.size(); ++i)
      if (reused[i])
        for (uint32_t b : reused[i]->blocks)
          if (!predecode_state[b]) {
            predecode_state[b] = 1;
            wanted.push_back(b);
          }
    std::vector<size_t> hashes(wanted.size());
    for_each_index(wanted.size(), workers, [&](size_t k) {
      const uint32_t b = wanted[k];
      hashes[k] = std::hash<std::string_view>()(last.blocks[b]);
      if (!decode_block(last.blocks[b], registry, predecoded[b])) predecode_state[b] = 2;
    });
    for (size_t k = 0; k < wanted.size(); ++k)
      recorded_by_content.emplace(HashedView{last.blocks[wanted[k]], hashes[k]}, wanted[k]);
    std::lock_guard<std::mutex> hold(texts_mutex);
    read_file_texts(registry, workers, texts);
    std::vector<const TuFacts*> decoded;
    for (uint32_t b : wanted)
      if (predecode_state[b] == 1) decoded.push_back(&predecoded[b]);
    measures.add(decoded, texts, workers);
  };
  // A parse worker with nothing left to parse reads the files met so far,
  // while the last units are parsed; the rest are read after.
  auto read_more = [&]() {
    std::unique_lock<std::mutex> hold(texts_mutex, std::try_to_lock);
    if (hold.owns_lock()) read_file_texts(registry, 1, texts);  // else another worker does
  };
  std::vector<std::vector<std::string>> fresh_blocks;  // by unit, of those parsed
  bool parsing_failed = false;  // libclang could not be loaded: `error` says why
  auto parse_or_reuse = [&](const std::vector<ParseJob>& jobs) {
    std::vector<TuFacts> out(jobs.size());
    std::vector<ParseJob> todo;
    std::vector<size_t> slot;
    const size_t first = reused.size();
    reused.resize(first + jobs.size(), nullptr);
    for (size_t i = 0; i < jobs.size(); ++i) {
      auto found = recorded.find(jobs[i].file);
      if (found != recorded.end() && found->second->job.args == jobs[i].args) {
        if (std::optional<TuFacts> kept = reuse_unit(*found->second, registry, recorded_files)) {
          out[i] = std::move(*kept);
          reused[first + i] = found->second;
          continue;
        }
      }
      todo.push_back(jobs[i]);
      slot.push_back(i);
    }
    std::vector<TuFacts> fresh;
    std::exception_ptr parse_error;
    fresh_blocks.resize(first + jobs.size());
    // Each unit's facts become blocks on its worker as soon as it is
    // parsed, while others still are; the unit keeps its meta.
    auto encode = [&](size_t k, TuFacts& f) {
      fresh_blocks[first + slot[k]] = encode_blocks(f, registry);
      TuFacts meta;
      meta.parsed = f.parsed;
      meta.errors = std::move(f.errors);
      meta.included = std::move(f.included);
      meta.stamps = std::move(f.stamps);
      f = std::move(meta);
    };
    // libclang is loaded before the work is shared out: with no other
    // thread about, loading it takes the least time (and no thread can be
    // made meanwhile).
    if (!todo.empty() && !libclang::load(error)) {
      parsing_failed = true;
      return out;
    }
    // While libclang parses, the work done meanwhile takes a few threads:
    // more slow the parse down (they compete with it for memory) and save
    // nothing, as the parse outlasts them. With no parse, it takes them all.
    const unsigned beside = todo.empty() ? threads : std::min(threads, kThreadsBesideParse);
    WorkPool::shared().reserve(beside - 1);
    std::thread parser([&]() {
      try {
        fresh = parse_all(todo, registry, threads, progress, encode, read_more);
      } catch (...) {
        parse_error = std::current_exception();
      }
    });
    meanwhile(first, beside);
    parser.join();
    if (parse_error) std::rethrow_exception(parse_error);
    for (size_t k = 0; k < fresh.size(); ++k) out[slot[k]] = std::move(fresh[k]);
    reparsed += todo.size();
    return out;
  };
  std::vector<TuFacts> facts = parse_or_reuse(units);
  auto cannot_parse = [&]() {
    std::fprintf(stderr, "zovscan: %s; no tables written\n", error.c_str());
    return 1;
  };
  if (parsing_failed) return cannot_parse();

  // The files that some unit includes, other than the unit's own file (a
  // file may include itself, as a template expanded twice).
  std::set<uint32_t> included;
  auto note_includes = [&](size_t from) {
    for (size_t i = from; i < units.size(); ++i) {
      const uint32_t own = registry.id_of(units[i].file, false);
      for (uint32_t id : facts[i].included)
        if (id != own) included.insert(id);
    }
  };
  note_includes(0);
  auto is_included = [&](const std::string& file) {
    return included.count(registry.id_of(file, false)) > 0;
  };

  // Headers that no source file included are parsed on their own.
  for (const std::string& file : sources) {
    if (!is_header(file) || is_included(file)) continue;
    std::vector<std::string> args = options.compiler_args;
    args.insert(args.begin(), {"-x", "c-header"});
    units.push_back({file, args});
  }
  if (units.size() > facts.size()) {
    std::vector<ParseJob> headers(units.begin() + static_cast<std::ptrdiff_t>(facts.size()),
                                  units.end());
    const size_t first = facts.size();
    for (TuFacts& f : parse_or_reuse(headers)) facts.push_back(std::move(f));
    if (parsing_failed) return cannot_parse();
    note_includes(first);
  }
  progress.clear();
  WorkPool::shared().reserve(threads - 1);
  clock.mark("parse");
  for (TuFacts& f : facts)
    for (FileStamp& s : f.stamps) {
      auto taken = before.find(s.file);
      if (taken != before.end() &&
          (taken->second.size != s.size || taken->second.mtime_ns != s.mtime_ns))
        s = taken->second;
    }

  // A file that another unit includes counts only through that unit, with
  // its flags (a .c file included in a unity build, a header read by another
  // header parsed alone).
  size_t parsed = 0, with_errors = 0;
  std::vector<size_t> failed;
  std::vector<bool> counted(units.size(), false);
  for (size_t i = 0; i < units.size(); ++i) {
    if (is_included(units[i].file)) continue;
    counted[i] = true;
    for (const std::string& e : facts[i].errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!facts[i].parsed)
      failed.push_back(i);
    else if (++parsed, !facts[i].errors.empty())
      ++with_errors;
  }
  if (parsed == 0) {
    std::fprintf(stderr, "zovscan: no file could be parsed; no tables written\n");
    return 1;
  }
  constexpr size_t kNamed = 5;
  for (size_t n = 0; n < failed.size() && n < kNamed; ++n)
    std::fprintf(stderr, "zovscan: not parsed: %s\n", facts[failed[n]].errors.front().c_str());
  if (failed.size() > kNamed)
    std::fprintf(stderr, "zovscan: and %zu more files not parsed\n", failed.size() - kNamed);

  // The facts of each unit as blocks: those of a reused unit from the
  // record, the others encoded as they were parsed.
  const std::vector<std::vector<std::string>>& fresh = fresh_blocks;
  // A record's blocks are distinct: a reused one is known by its index, and
  // only the blocks parsed again are hashed here.
  std::unordered_map<std::string_view, uint32_t> block_index;  // of those parsed again
  std::vector<std::string_view> blocks;
  std::vector<int64_t> record_block;  // of each block, its record block when it came from there
  std::vector<std::vector<uint32_t>> unit_blocks(units.size());
  constexpr uint32_t kNotYet = UINT32_MAX;
  std::vector<uint32_t> of_record(last.blocks.size(), kNotYet);
  auto add_block = [&](std::string_view block, int64_t from_record) {
    blocks.push_back(block);
    record_block.push_back(from_record);
    return static_cast<uint32_t>(blocks.size() - 1);
  };
  auto intern_recorded = [&](uint32_t b) {
    if (of_record[b] == kNotYet) of_record[b] = add_block(last.blocks[b], b);
    return of_record[b];
  };
  auto intern_fresh = [&](std::string_view block) {
    const HashedView key{block, std::hash<std::string_view>()(block)};
    auto known = recorded_by_content.find(key);
    if (known != recorded_by_content.end()) return intern_recorded(known->second);
    auto [it, added] = block_index.emplace(block, 0);
    if (added) it->second = add_block(block, -1);
    return it->second;
  };
  for (size_t i = 0; i < units.size(); ++i) {
    if (reused[i])
      for (uint32_t b : reused[i]->blocks) unit_blocks[i].push_back(intern_recorded(b));
    else
      for (const std::string& b : fresh[i]) unit_blocks[i].push_back(intern_fresh(b));
  }
  // The tables come from the distinct blocks of the units that count, in
  // the order the units give them: the same in a full scan and a rescan.
  std::vector<uint32_t> table_blocks;
  std::vector<bool> taken(blocks.size(), false);
  for (size_t i = 0; i < units.size(); ++i)
    if (counted[i])
      for (uint32_t b : unit_blocks[i])
        if (!taken[b]) {
          taken[b] = true;
          table_blocks.push_back(b);
        }
  std::vector<TuFacts> merged(table_blocks.size());
  std::vector<bool> decoded(table_blocks.size(), true);
  for_each_index(table_blocks.size(), threads, [&](size_t k) {
    const int64_t from = record_block[table_blocks[k]];
    if (from >= 0 && predecode_state[static_cast<size_t>(from)]) {
      decoded[k] = predecode_state[static_cast<size_t>(from)] == 1;
      merged[k] = std::move(predecoded[static_cast<size_t>(from)]);
    } else {
      decoded[k] = decode_block(blocks[table_blocks[k]], registry, merged[k]);
    }
  });
  for (bool ok : decoded) {
    if (!ok) {
      std::fprintf(stderr, "zovscan: %s holds a damaged block; scan again without -u\n",
                   side_file.c_str());
      return 1;
    }
  }
  clock.mark("blocks");

  // Every file read once, for the skipped code and the tables.
  read_file_texts(registry, threads, texts);
  clock.mark("files");

  // Code that no unit compiled: the ranges that every counted unit seeing a
  // file skipped, each unit's taken from its own blocks. Read on a thread of
  // its own while the tables start from the compiled units, which take its
  // facts last.
  SkippedSummary skipped;
  InactiveFacts inactive;
  std::vector<std::pair<std::string, std::string>> readings;  // for the record
  std::promise<void> skipped_promise;
  const std::shared_future<void> skipped_read = skipped_promise.get_future().share();
  auto read_skipped = [&]() {
    std::unordered_map<uint32_t, size_t> merged_of;  // block -> its facts
    for (size_t k = 0; k < table_blocks.size(); ++k) merged_of.emplace(table_blocks[k], k);
    std::vector<UnitRanges> seen;
    for (size_t i = 0; i < units.size(); ++i) {
      if (!counted[i] || !facts[i].parsed) continue;
      UnitRanges unit;
      unit.files.push_back(registry.id_of(units[i].file, false));
      for (uint32_t id : facts[i].included)
        if (registry.scanned(id) && id != unit.files.front()) unit.files.push_back(id);
      for (uint32_t b : unit_blocks[i]) {
        const std::vector<SkippedSpan>& spans = merged[merged_of.at(b)].skipped;
        unit.spans.insert(unit.spans.end(), spans.begin(), spans.end());
      }
      seen.push_back(std::move(unit));
    }
    // The last scan's readings hold only if its record does.
    const std::unordered_map<std::string_view, std::string_view> none;
    inactive = inactive_code(merged, seen, registry, texts, threads, skipped,
                             recorded.empty() ? none : last.readings, readings);
  };
  std::thread skipped_reader;
  if (options.active_only) {
    skipped_promise.set_value();
  } else {
    skipped_reader = std::thread([&]() {
      try {
        read_skipped();
        skipped_promise.set_value();
      } catch (...) {
        skipped_promise.set_exception(std::current_exception());
      }
    });
  }
  // The reader is done before what it reads and writes is gone.
  struct JoinReader {
    std::thread& t;
    ~JoinReader() {
      if (t.joinable()) t.join();
    }
  } join_reader{skipped_reader};
  LateSource late;
  if (!options.active_only)
    late = [&]() {
      skipped_read.get();  // the reader's failure, if any, is the builder's
      return LateFacts{&inactive.unit, &inactive.keys};
    };

  // The record is written beside the tables while they are built, and put
  // in place once they are.
  std::vector<std::string> beside = all_tables;
  beside.push_back(side_file);
  remove_stale_temps(beside);
  head.generation = new_generation();
  const std::string record_temp = side_file + ".zovscan-" + std::to_string(getpid()) + ".tmp";
  bool record_written = false;
  std::thread record_writer([&]() {
    try {
      skipped_read.get();  // the record keeps the readings of skipped code
    } catch (...) {
      return;  // no record: the builders report the failure
    }
    record_written =
        save_record(record_temp, head, units, facts, unit_blocks, blocks, registry, readings);
  });
  struct JoinAtExit {
    std::thread& t;
    const std::string& temp;
    ~JoinAtExit() {
      if (t.joinable()) t.join();
      std::remove(temp.c_str());  // gone after the rename; a failed scan leaves none
    }
  } join_record{record_writer, record_temp};

  BuiltTables built;
  try {
    built = build_tables(merged, registry, loka.schemas, type_paths, runa.schemas, function_paths,
                         threads, before, texts, late, &measures);
  } catch (const LimitError& limit) {
    std::fprintf(stderr, "zovscan: %s; no tables written\n", limit.message.c_str());
    return 1;
  }
  clock.mark("skipped code and tables");

  std::vector<TableTarget> targets;
  add_targets(targets, loka, type_paths, built.types);
  add_targets(targets, runa, function_paths, built.functions);
  error = write_table_set(targets, head.generation);
  if (!error.empty()) {
    std::fprintf(stderr, "zovscan: %s; no tables written\n", error.c_str());
    return 1;
  }
  clock.mark("write");
  // Nothing is shared out any more: the pool's threads end now, side by
  // side, rather than one by one when the process ends.
  WorkPool::shared().stop();
  record_writer.join();
  if (!record_written || std::rename(record_temp.c_str(), side_file.c_str()) != 0)
    std::fprintf(stderr, "zovscan: cannot write %s: a rescan with -u will scan everything\n",
                 side_file.c_str());
  clock.mark("record");

  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // How many of the definitions came from skipped code, when any did.
  auto from_skipped = [](size_t n) {
    return n ? " (" + std::to_string(n) + " from skipped code)" : std::string();
  };
  std::printf("zovscan: %zu file%s, %zu types%s, %zu functions%s, %zu references in %.1f s",
              built.scanned_files, built.scanned_files == 1 ? "" : "s", built.scanned_types,
              from_skipped(built.inactive_types).c_str(), built.scanned_functions,
              from_skipped(built.inactive_functions).c_str(),
              built.types[Slot::reference].size() + built.functions[Slot::reference].size(),
              seconds);
  if (with_errors || !failed.empty()) {
    std::printf(" (");
    if (with_errors)
      std::printf("%zu file%s with parse errors", with_errors, with_errors == 1 ? "" : "s");
    if (with_errors && !failed.empty()) std::printf(", ");
    if (!failed.empty())
      std::printf("%zu file%s not parsed", failed.size(), failed.size() == 1 ? "" : "s");
    std::printf(")");
  }
  if (options.update) std::printf(", %zu of %zu files parsed again", reparsed, units.size());
  std::printf("\n");
  if (options.stats) {
    if (options.active_only) {
      std::printf("skipped code: not read (--active-only)\n");
    } else {
      std::printf("skipped code: %zu range%s in %zu file%s", skipped.ranges,
                  skipped.ranges == 1 ? "" : "s", skipped.files, skipped.files == 1 ? "" : "s");
      if (skipped.unclosed || skipped.stray || skipped.too_deep)
        std::printf(" (%zu left a body open, %zu with a stray '}', %zu nested too deep)",
                    skipped.unclosed, skipped.stray, skipped.too_deep);
      std::printf("\nread in skipped code: %zu functions, %zu types (bodies and typedef names), "
                  "%zu calls, %zu type uses\n",
                  skipped.functions, skipped.types, skipped.function_refs, skipped.type_refs);
    }
  }
  // For whoever tunes the scanner: where the wall time went.
  if (env_lookup("ZOVSCAN_TIMES")) {
    clock.mark("summary");
    std::fprintf(stderr, "zovscan: %s\n", clock.line().c_str());
  }
  // Everything is written and the record is in place (or its temporary
  // gone): the facts and texts of every unit need not be freed one by one,
  // which takes a rescan's own time again. The output is flushed as exit
  // would, with the same status.
  std::remove(record_temp.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
