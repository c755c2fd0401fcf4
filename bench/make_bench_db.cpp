// Writes both browsers' databases at the limits of the table format, for the
// benchmark: 99,999 symbols, definitions and names, 5,000 files and 2,000,000
// references (every link and line is an N 5 field, so 99,999 is the most
// that can be linked). Most file records name small source files written
// beside the tables; some of those are missing or changed since the scan.
//
//   make_bench_db DIR [--references N] [--symbols N] [--files N]
//
// DIR gets ZOVS?.DBF, ZOVF?.DBF and src/. What the benchmark asks for is
// printed as key=value lines: the last symbol's name, the item with many
// references, the file with a thousand definitions, a substring and a
// prefix pattern, a record number for -r.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/database.h"
#include "dbf/file_entry.h"
#include "dbf/writer.h"
#include "funcs/runa.h"
#include "platform/file_status.h"
#include "types/loka.h"

namespace {

constexpr int32_t kLinkLimit = 99999;

struct Sizes {
  int32_t symbols = kLinkLimit;
  int32_t definitions = kLinkLimit;
  int32_t files = 5000;
  int32_t names = kLinkLimit;
  int64_t references = 2000000;
};

// Names share a small vocabulary, as in real code, so that prefixes and
// substrings hit a few percent of the table.
const char* const kModules[] = {
    "list", "tree", "hash", "buf",  "str",   "io",   "net",  "gfx",  "snd",  "mem",
    "file", "dir",  "path", "time", "date",  "proc", "task", "sched", "lock", "sem",
    "msg",  "queue", "stack", "heap", "map", "set",  "vec",  "arr",  "key",  "val",
    "cfg",  "opt",  "arg",  "log",  "err",   "dbg",  "ui",   "win",  "menu", "font",
    "img",  "pix",  "col",  "rgb",  "vid",   "dev",  "drv",  "irq"};
const char* const kNouns[] = {
    "node", "entry", "item",   "state", "info",  "ctx",    "desc",   "hdr",    "rec",   "elem",
    "link", "slot",  "cell",   "block", "page",  "chunk",  "frame",  "unit",   "obj",   "handle",
    "ref",  "ptr",   "idx",    "pos",   "size",  "len",    "flags",  "mode",   "kind",  "type",
    "attr", "prop",  "param",  "result", "status", "stats", "limits", "range", "span",  "view"};
const char* const kQualifiers[] = {"",    "raw_", "big_", "tmp_", "old_", "new_",
                                   "sub_", "ext_", "int_", "pub_", "priv_"};
const char* const kTypeSuffixes[] = {"_t", "_t", "_t", "_t", "_t", "", "", "_s", "_fn", "_ptr"};
const char* const kVerbs[] = {"get",  "set",   "add",   "del",   "find",  "init",  "free",  "open",
                              "close", "read", "write", "new",   "copy",  "move",  "sort",  "load",
                              "save", "dump",  "parse", "print", "check", "reset", "clear", "push",
                              "pop",  "next",  "prev",  "first", "last",  "count"};
const char* const kReturnTypes[] = {"int",          "void",          "static int",
                                    "char *",       "const char *",  "unsigned long",
                                    "long",         "BOOL",          "static void",
                                    "struct node *", "size_t",       "unsigned char",
                                    "double",       "FILE *",        "static char *"};

template <typename T, size_t N>
const T& pick(std::mt19937& random, const T (&from)[N]) {
  return from[random() % N];
}

std::string type_name(std::mt19937& random) {
  return std::string(pick(random, kModules)) + "_" + pick(random, kQualifiers) +
         pick(random, kNouns) + pick(random, kTypeSuffixes);
}

std::string function_name(std::mt19937& random) {
  return std::string(pick(random, kModules)) + "_" + pick(random, kVerbs) + "_" +
         pick(random, kQualifiers) + pick(random, kNouns);
}

// Streams one table to disk: the header for a known record count, then the
// records one by one, so two million references never sit in memory.
class TableWriter {
 public:
  TableWriter(const std::string& path, const Schema& schema, uint32_t count)
      : path_(path), schema_(schema), expected_(count), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) fail("cannot create");
    DbfLayoutBends bends;
    bends.record_count = count;
    std::string header = dbf_table_image(schema, {}, bends);
    header.pop_back();  // the end-of-file marker goes after the records
    put(header);
  }
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;
  ~TableWriter() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Values in schema order; texts are left-aligned, numbers right-aligned.
  void add(const std::vector<std::string>& values) {
    record_.assign(1, ' ');
    for (size_t i = 0; i < schema_.size(); ++i) {
      const FieldSpec& f = schema_[i];
      const std::string& v = i < values.size() ? values[i] : empty_;
      if (v.size() > f.length) fail("value too long for " + f.name + ": " + v);
      if (f.type == 'N') record_.append(f.length - v.size(), ' ');
      record_ += v;
      if (f.type != 'N') record_.append(f.length - v.size(), ' ');
    }
    put(record_);
    ++written_;
  }

  void finish() {
    if (written_ != expected_) fail("record count differs from the header");
    put("\x1A");
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) fail("cannot write");
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(path_ + ": " + why);
  }
  void put(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("cannot write");
  }

  std::string path_;
  Schema schema_;
  uint32_t expected_;
  uint32_t written_ = 0;
  FILE* file_;
  std::string record_;
  const std::string empty_;
};

std::string num(int64_t v) { return std::to_string(v); }

struct SourceFile {
  std::string fname;
  std::string path;   // directory with a trailing '/'
  std::string drive;
  int32_t ftime = 0;
  int32_t size = 0;
};

// The file time count of a file's modification time, as the scanner stores it.
int32_t file_time_count(time_t mtime) {
  struct tm t;
  gmtime_r(&mtime, &t);
  return tm_to_seconds(t.tm_sec, t.tm_min, t.tm_hour, t.tm_yday, t.tm_year);
}

void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error(path + ": cannot create directory");
  }
}

// File records: every tenth file is a big header with a thousand definitions
// when there is room; most files exist on disk, one in ten was deleted and
// one in twenty changed after the scan; the last record is a user-defined
// entry.
std::vector<SourceFile> make_files(const std::string& dir, const Sizes& sizes) {
  std::vector<SourceFile> files;
  const std::string src = dir + "/src";
  make_directory(src);
  for (int32_t i = 1; i <= sizes.files; ++i) {
    SourceFile f;
    char buf[64];
    std::snprintf(buf, sizeof buf, "d%03d/", (i - 1) / 50);
    f.path = src + "/" + buf;
    f.drive = "C";
    std::snprintf(buf, sizeof buf, "F%04d.%s", i, i % 7 == 0 ? "H" : "C");
    f.fname = buf;
    if (i == sizes.files) {
      f.path = kUserDefinedMarker;
      f.fname = "BYTE";
      files.push_back(f);
      continue;
    }
    make_directory(f.path);
    const std::string host = f.path + f.fname;
    if (i % 10 != 3) {
      const std::string text = "/* " + f.fname + " */\nint x" + num(i) + ";\n";
      if (!write_file_bytes(host, text)) throw std::runtime_error(host + ": cannot write");
      struct stat st;
      if (stat(host.c_str(), &st) != 0) throw std::runtime_error(host + ": cannot stat");
      f.size = static_cast<int32_t>(st.st_size) + (i % 20 == 7 ? 1 : 0);
      f.ftime = file_time_count(st.st_mtime);
    }
    files.push_back(f);
  }
  return files;
}

struct Definition {
  int32_t file;
  int32_t line;
};

// Definitions file by file, as a scanner meets them: a thousand in each big
// file, the rest spread evenly over the others.
std::vector<Definition> make_definitions(const Sizes& sizes, std::vector<int32_t>& big_files) {
  const int32_t big_count = std::min<int32_t>(10, sizes.definitions / 10000);
  for (int32_t k = 0; k < big_count; ++k) big_files.push_back(2 + k * (sizes.files / 10));
  std::vector<int32_t> per_file(sizes.files + 1, 0);
  int32_t left = sizes.definitions;
  for (int32_t f : big_files) {
    per_file[f] = 1000;
    left -= 1000;
  }
  const int32_t others = sizes.files - 1 - big_count;  // the user-defined entry has none
  for (int32_t f = 1, given = 0; f < sizes.files; ++f) {
    if (per_file[f] != 0) continue;
    per_file[f] = left / others + (given < left % others ? 1 : 0);
    ++given;
  }
  std::vector<Definition> defs;
  for (int32_t f = 1; f < sizes.files; ++f) {
    for (int32_t k = 0; k < per_file[f]; ++k) defs.push_back({f, 5 + 12 * k});
  }
  return defs;
}

struct Symbol {
  std::string name;
  int32_t definition;
};

// Names for the definitions: usually one each; one in fifty has three
// (typedef aliases), two in fifty none; the hot item has fifty; the last
// record has a name of its own.
std::vector<Symbol> make_symbols(std::mt19937& random, const Sizes& sizes, int32_t hot,
                                 const std::string& hot_name, const std::string& last_name,
                                 std::string (*make_name)(std::mt19937&)) {
  std::vector<Symbol> symbols;
  const size_t wanted = static_cast<size_t>(sizes.symbols);
  for (int32_t d = 1; d <= sizes.definitions && symbols.size() + 1 < wanted; ++d) {
    if (d == hot) {
      symbols.push_back({hot_name, d});
      for (int k = 1; k < 50; ++k) {
        char alias[80];
        std::snprintf(alias, sizeof alias, "%s_alias%02d", hot_name.c_str(), k);
        symbols.push_back({alias, d});
      }
      continue;
    }
    const int names = d % 50 == 0 ? 3 : (d % 50 == 25 || d % 50 == 26) ? 0 : 1;
    std::string base = make_name(random);
    for (int k = 0; k < names; ++k) symbols.push_back({k == 0 ? base : base + "_" + num(k), d});
  }
  while (symbols.size() + 1 < wanted) {
    symbols.push_back({make_name(random), 1 + static_cast<int32_t>(random() % sizes.definitions)});
  }
  symbols.resize(wanted - 1);
  symbols.push_back({last_name, sizes.definitions});
  return symbols;
}

struct Options {
  std::string dir;
  Sizes sizes;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](int64_t low, int64_t high, int64_t& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const long long v = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || v < low || v > high) return false;
      out = v;
      return true;
    };
    int64_t v = 0;
    if (arg == "--references") {
      if (!value(1, 50000000, v)) return false;
      options.sizes.references = v;
    } else if (arg == "--symbols") {
      if (!value(1000, kLinkLimit, v)) return false;
      options.sizes.symbols = options.sizes.definitions = options.sizes.names =
          static_cast<int32_t>(v);
    } else if (arg == "--files") {
      if (!value(20, kLinkLimit, v)) return false;
      options.sizes.files = static_cast<int32_t>(v);
    } else if (options.dir.empty() && !arg.empty() && arg[0] != '-') {
      options.dir = arg;
    } else {
      return false;
    }
  }
  return !options.dir.empty();
}

void write_databases(const Options& options) {
  const Sizes& sizes = options.sizes;
  const std::string& dir = options.dir;
  std::mt19937 random(20240901);

  const std::vector<SourceFile> files = make_files(dir, sizes);
  std::vector<int32_t> big_files;
  const std::vector<Definition> defs = make_definitions(sizes, big_files);
  const int32_t hot = sizes.definitions / 2;

  const std::string loka_hot = "node_t";
  const std::string runa_hot = "xmalloc";
  const std::vector<Symbol> loka_symbols =
      make_symbols(random, sizes, hot, loka_hot, "zz_last_type_t", type_name);
  const std::vector<Symbol> runa_symbols =
      make_symbols(random, sizes, hot, runa_hot, "zz_last_function", function_name);

  for (char kind : {'S', 'F'}) {
    const bool loka = kind == 'S';
    const DatabaseSchemas& schemas = (loka ? loka_profile() : runa_profile()).schemas;
    auto path = [&](Slot slot) { return dir + "/" + db_default_file_name(kind, slot); };
    const std::vector<Symbol>& symbols = loka ? loka_symbols : runa_symbols;

    TableWriter s(path(Slot::symbol), schemas[Slot::symbol],
                  static_cast<uint32_t>(symbols.size()));
    for (size_t i = 0; i < symbols.size(); ++i) {
      const Symbol& sym = symbols[i];
      const Definition& d = defs[sym.definition - 1];
      // Now and then the scanner could not make sense of a declaration.
      const bool garbled = i % 4999 == 4998 && sym.definition != hot && i + 1 < symbols.size();
      const std::string& name = garbled ? std::string(kPossibleErrorName) : sym.name;
      if (loka) {
        // One in twenty is declared in another file than its definition;
        // one in sixteen is not listable.
        const bool elsewhere = i % 20 == 11;
        const int32_t file = elsewhere ? 1 + static_cast<int32_t>(i % (sizes.files - 1)) : d.file;
        const int32_t line = elsewhere ? 1 + static_cast<int32_t>(i % 900) : d.line;
        s.add({name, num(sym.definition), num(file), num(line), num(i % 16 == 5 ? 1 : 3),
               num(i % 7)});
      } else {
        // Bit 0: defined in the scanned sources; one in eight is declared only.
        s.add({name, num(sym.definition), num(i % 8 == 3 ? 2 : 3), num(i % 7)});
      }
    }
    s.finish();

    TableWriter d(path(Slot::definition), schemas[Slot::definition],
                  static_cast<uint32_t>(defs.size()));
    for (size_t i = 0; i < defs.size(); ++i) {
      const Definition& def = defs[i];
      if (loka) {
        d.add({num(def.file), num(def.line), num(i % 5), num(i % 2)});
      } else {
        d.add({num(static_cast<int64_t>(i) + 1), num(def.file), num(def.line), num(def.line * 30),
               num(400), num(300), num(12), num(4), num(3), num(1), num(0)});
      }
    }
    d.finish();

    // References: one in twenty goes to the hot item's fifty names, spread
    // over the table; the rest to any symbol. Each stands in some definition,
    // whose file is the reference's file.
    std::mt19937 refs_random(kind);
    const int32_t hot_first = static_cast<int32_t>(
        std::find_if(symbols.begin(), symbols.end(),
                     [&](const Symbol& sym) { return sym.definition == hot; }) -
        symbols.begin()) + 1;
    TableWriter e(path(Slot::reference), schemas[Slot::reference],
                  static_cast<uint32_t>(sizes.references));
    for (int64_t i = 0; i < sizes.references; ++i) {
      const uint32_t r = static_cast<uint32_t>(refs_random());
      const int32_t symbol = r % 20 == 0 ? hot_first + static_cast<int32_t>((r / 20) % 50)
                                         : 1 + static_cast<int32_t>((r / 20) % symbols.size());
      const uint32_t t = static_cast<uint32_t>(refs_random());
      const char* type = t % 10 < 7 ? "E" : t % 10 < 9 ? "X" : " ";
      const int32_t in_definition = 1 + static_cast<int32_t>((t / 10) % defs.size());
      e.add({type, num(in_definition), num(symbol), num(symbol),
             num(1 + static_cast<int32_t>((t / 1000) % kLinkLimit))});
    }
    e.finish();

    TableWriter f(path(Slot::file), schemas[Slot::file], static_cast<uint32_t>(files.size()));
    for (const SourceFile& file : files) {
      f.add({file.fname, file.path, file.drive, num(file.ftime), num(file.size), num(file.size),
             num(3), num(1), num(0), num(0)});
    }
    f.finish();

    TableWriter n(path(Slot::name), schemas[Slot::name], sizes.names);
    for (int32_t i = 0; i < sizes.names; ++i) {
      n.add({loka ? type_name(random) : std::string(pick(random, kReturnTypes))});
    }
    n.finish();
  }

  // The -D argument is the big file's listing path, as the lists print it.
  const int32_t big = big_files.empty() ? 1 : big_files[big_files.size() / 2];
  FileEntry entry;
  entry.fname = files[big - 1].fname;
  entry.dir_text = files[big - 1].drive + ":" + files[big - 1].path;
  std::printf("last_loka=zz_last_type_t\nlast_runa=zz_last_function\n");
  std::printf("hot_loka=%s\nhot_runa=%s\n", loka_hot.c_str(), runa_hot.c_str());
  std::printf("big_file=%s\nsubstring=*_node\nprefix=list_*\n", listing_path(entry).c_str());
  // A record in the middle of the symbol table, for -b -r.
  std::printf("record=%d\n", sizes.symbols / 2 + 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: make_bench_db DIR [--references N] [--symbols N] [--files N]\n");
    return 2;
  }
  try {
    make_directory(options.dir);
    write_databases(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
