#include "tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <exception>
#include <thread>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_status.h"
#include "metrics.h"
#include "parallel.h"

namespace {

constexpr int64_t kLastLine = 99999;
constexpr int64_t kLongestNumber7 = 9999999;
constexpr size_t kLongestName = 80;
constexpr size_t kLongestPathPart = 255;
constexpr int64_t kCountCap = 99999;
constexpr int64_t kLastRecordNumber = 99999;

// Type definition kinds; also the record numbers of their words in the
// type database's name table.
enum DefinitionKind : int { kStruct = 1, kUnion, kEnum, kTypedef, kFileScope };
const char* const kKindWords[] = {"struct", "union", "enum", "typedef", "file scope"};

// Type symbol STATUS bits.
constexpr int32_t kTypeDeclared = 1;
constexpr int32_t kTypeStruct = 2;
constexpr int32_t kTypeUnion = 4;
constexpr int32_t kTypeEnum = 8;
constexpr int32_t kTypeTypedef = 16;
constexpr int32_t kOutside = 256;
// In code that this configuration leaves out (both databases); outside the
// bits the browsers test for listing, so such names are listed as others.
constexpr int32_t kInactive = 512;
// Function symbol STATUS bits.
constexpr int32_t kFuncDefined = 1;
constexpr int32_t kFuncDeclared = 2;
constexpr int32_t kFuncStatic = 4;
constexpr int32_t kFuncImplicit = 8;

// What the tables record of one file.
struct FileInfo {
  std::string path;
  bool scanned = false;
  bool loaded = false;
  std::string content;
  TextMetrics metrics;  // measured on first use: most outside files are not listed
  std::once_flag measured;
  FileStamp before;  // size and time as the scan began (size -1: not taken)
  int64_t size = 0;
  int32_t ftime = 0;
};

class Files {
 public:
  Files(const FileRegistry& registry, const std::unordered_map<uint32_t, FileStamp>& before)
      : infos_(registry.size() + 1), rank_(registry.size() + 1) {
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= registry.size(); ++id) {
      auto taken = before.find(id);
      if (taken != before.end()) infos_[id].before = taken->second;
      infos_[id].path = registry.path(id);
      infos_[id].scanned = registry.scanned(id);
      ids.push_back(id);
    }
    // Scanned sources first, each group by path: the order of the file table.
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
      if (infos_[a].scanned != infos_[b].scanned) return infos_[a].scanned;
      return infos_[a].path < infos_[b].path;
    });
    for (size_t i = 0; i < ids.size(); ++i) rank_[ids[i]] = static_cast<uint32_t>(i);
  }

  size_t count() const { return infos_.size() - 1; }
  uint32_t rank(uint32_t id) const { return rank_.at(id); }
  bool scanned(uint32_t id) const { return id < infos_.size() && infos_[id].scanned; }
  const std::string& path(uint32_t id) const { return infos_.at(id).path; }

  bool before(const SourcePos& a, const SourcePos& b) const {
    if (a.file != b.file) return rank(a.file) < rank(b.file);
    return a.offset < b.offset;
  }

  // Reads every file on `threads` threads, so that the two databases can
  // then be built side by side from files that no longer change.
  void preload(unsigned threads) {
    std::atomic<size_t> next{1};
    auto work = [&]() {
      for (size_t id = next++; id < infos_.size(); id = next++) {
        FileInfo& info = infos_[id];
        read(info);
        // Every scanned source is listed; outside files only when used.
        if (info.scanned)
          std::call_once(info.measured, [&info]() { info.metrics = measure_text(info.content); });
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < infos_.size(); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
  }

  FileInfo& info(uint32_t id) { return infos_.at(id); }

  const FileInfo& load(uint32_t id) {
    FileInfo& info = infos_.at(id);
    if (!info.loaded) read(info);
    if (info.size > kLongestNumber7)
      throw LimitError{info.path + ": " + std::to_string(info.size) +
                       " bytes is more than the 9,999,999 a file record can hold"};
    return info;
  }

 private:
  static void read(FileInfo& info) {
    info.loaded = true;
    struct stat st {};
    const bool found = stat(info.path.c_str(), &st) == 0;
    // Only a regular file is read: a FIFO would wait for a writer.
    if (found && S_ISREG(st.st_mode)) {
      std::ifstream in(info.path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      info.content = bytes.str();
    }
    if (found) {
      time_t mtime = st.st_mtime;
      info.size = st.st_size;
      // Changed since the scan began: the earlier size and time, so that
      // the browsers see the file as changed.
      if (info.before.size >= 0 &&
          (info.before.size != st.st_size ||
           info.before.mtime_ns != static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                       st.st_mtim.tv_nsec)) {
        info.size = info.before.size;
        mtime = static_cast<time_t>(info.before.mtime_ns / 1000000000);
      }
      struct tm t {};
      gmtime_r(&mtime, &t);
      info.ftime = tm_to_seconds(t.tm_sec, t.tm_min, t.tm_hour, t.tm_yday, t.tm_year);
    } else {
      info.size = static_cast<int64_t>(info.content.size());
    }
  }

  std::vector<FileInfo> infos_;
  std::vector<uint32_t> rank_;
};

// One record built by field name, so the code reads like the schema.
class Row {
 public:
  explicit Row(const Schema& schema) : schema_(schema), values_(schema.size()) {}
  Row& text(const char* name, const std::string& value) {
    values_[index(name)] = value;
    return *this;
  }
  Row& number(const char* name, int64_t value) {
    size_t i = index(name);
    std::string digits = dbf_number(value);
    if (digits.size() > schema_[i].length)
      throw LimitError{"the value " + digits + " does not fit the field " + name};
    values_[i] = digits;
    return *this;
  }
  // The row is done with once its record is taken.
  DbfRecord record() { return DbfRecord{std::move(values_), false, false}; }

 private:
  size_t index(const char* name) const {
    for (size_t i = 0; i < schema_.size(); ++i)
      if (schema_[i].name == name) return i;
    throw LimitError{std::string("internal error: no field ") + name + " in the schema"};
  }
  const Schema& schema_;
  std::vector<std::string> values_;
};

uint32_t line_of(const SourcePos& p, Files& files) {
  if (p.line > kLastLine)
    throw LimitError{files.path(p.file) + ": line " + std::to_string(p.line) +
                     " is past 99,999, the last line a record can hold"};
  return p.line;
}

void check_name(const std::string& name, const SourcePos& p, Files& files) {
  if (name.size() > kLongestName)
    throw LimitError{files.path(p.file) + ":" + std::to_string(p.line) + ": the name '" + name +
                     "' is longer than 80 characters"};
}

int64_t capped(int64_t n) { return std::min(n, kCountCap); }

// Records that others point to by number must stay within five digits.
void check_count(size_t records, Slot slot, const TablePaths& paths) {
  if (records > static_cast<size_t>(kLastRecordNumber))
    throw LimitError{paths[static_cast<int>(slot)] + " would hold " + std::to_string(records) +
                     " records; record numbers in the database stop at 99,999"};
}

// The file table of one database: the scanned sources, then the outside
// files that its records point into. Assigns the record numbers.
class FileTable {
 public:
  FileTable(Files& files, std::vector<uint32_t> wanted) : files_(files) {
    for (uint32_t id = 1; id <= files.count(); ++id)
      if (files.scanned(id)) wanted.push_back(id);
    std::sort(wanted.begin(), wanted.end(),
              [&](uint32_t a, uint32_t b) { return files.rank(a) < files.rank(b); });
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    order_ = wanted;
    for (size_t i = 0; i < order_.size(); ++i)
      number_[order_[i]] = static_cast<uint32_t>(i + 1);
  }

  uint32_t number(uint32_t id) const { return number_.at(id); }
  size_t size() const { return order_.size(); }
  void count_item(uint32_t id) { ++items_[id]; }
  void count_reference(uint32_t id) { ++references_[id]; }

  std::vector<DbfRecord> records(const Schema& schema) {
    std::vector<DbfRecord> rows;
    for (uint32_t id : order_) {
      const FileInfo& info = files_.load(id);
      size_t slash = info.path.rfind('/');
      std::string dir = slash == std::string::npos ? "/" : info.path.substr(0, slash + 1);
      std::string name = slash == std::string::npos ? info.path : info.path.substr(slash + 1);
      std::replace(dir.begin(), dir.end(), '/', '\\');
      if (dir.size() > kLongestPathPart || name.size() > kLongestPathPart)
        throw LimitError{info.path + ": a path part is longer than 255 characters"};
      FileInfo& mutable_info = files_.info(id);
      std::call_once(mutable_info.measured,
                     [&]() { mutable_info.metrics = measure_text(mutable_info.content); });
      const TextMetrics& m = mutable_info.metrics;
      rows.push_back(Row(schema)
                         .text("FNAME", name)
                         .text("PATH", dir)
                         .text("DRIVE", "Z")
                         .number("FTIME", info.ftime)
                         .number("SIZE", info.size)
                         .number("CBYTES", m.comment_bytes)
                         .number("LINES", capped(m.lines))
                         .number("CNT", capped(items_[id]))
                         .number("MCNT", capped(references_[id]))
                         .number("FLAG", info.scanned ? 1 : 2)
                         .record());
    }
    return rows;
  }

 private:
  Files& files_;
  std::vector<uint32_t> order_;
  std::unordered_map<uint32_t, uint32_t> number_;
  std::unordered_map<uint32_t, int64_t> items_;
  std::unordered_map<uint32_t, int64_t> references_;
};

// A use once per place and symbol. The symbol is the address of its key in
// the map of merged facts, which stays put while the map lives: no string is
// built or hashed per use.
struct UseKey {
  uint32_t file;
  uint32_t offset;
  const std::string* symbol;
  bool operator==(const UseKey& o) const {
    return file == o.file && offset == o.offset && symbol == o.symbol;
  }
};
struct UseKeyHash {
  size_t operator()(const UseKey& k) const {
    size_t h = std::hash<const std::string*>()(k.symbol);
    h ^= (static_cast<size_t>(k.file) << 32 | k.offset) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
using SeenUses = std::unordered_set<UseKey, UseKeyHash>;

// A definition record to be: a type body (or function), or the file scope
// of one file.
struct DefSlot {
  SourcePos pos;
  bool context = false;
  std::string key;
  // Order of records at one place (typedef long a, *pa): by the name's
  // place, then the name, so every scan numbers them alike.
  uint32_t name_offset = 0;
  std::string name;
};

void sort_slots(std::vector<DefSlot>& slots, const Files& files) {
  std::sort(slots.begin(), slots.end(), [&](const DefSlot& a, const DefSlot& b) {
    if (a.pos.file != b.pos.file) return files.rank(a.pos.file) < files.rank(b.pos.file);
    if (a.context != b.context) return a.context;
    if (a.pos.offset != b.pos.offset) return a.pos.offset < b.pos.offset;
    if (a.name_offset != b.name_offset) return a.name_offset < b.name_offset;
    return a.name < b.name;
  });
}

// ---- types ----

// Definition record numbers: a group or function by its key, a file scope
// record by its file.
struct DefNumbers {
  std::unordered_map<std::string, uint32_t> def_number;
  std::unordered_map<uint32_t, uint32_t> scope_number;
};

// Puts the definition slots in record order and numbers them.
DefNumbers number_slots(std::vector<DefSlot>& slots, const Files& files) {
  sort_slots(slots, files);
  DefNumbers numbers;
  for (size_t i = 0; i < slots.size(); ++i) {
    auto n = static_cast<uint32_t>(i + 1);
    if (slots[i].context)
      numbers.scope_number[slots[i].pos.file] = n;
    else
      numbers.def_number[slots[i].key] = n;
  }
  return numbers;
}

// One reference to write: the symbol used, where, and the definition record
// it stands in: a type's group or the calling function (empty: the file
// scope of its file).
struct Use {
  std::string symbol;
  SourcePos at;
  std::string owner;
  uint32_t number = 0;  // the symbol's record, once numbered
};

// The reference table of either database, in the order of `uses`.
void write_references(const std::vector<Use>& uses,
                      const std::unordered_map<std::string, uint32_t>& def_number,
                      const std::unordered_map<uint32_t, uint32_t>& scope_number,
                      FileTable& file_table, Files& files, const Schema& schema,
                      TableRecords& out) {
  for (const Use& u : uses) {
    uint32_t d = u.owner.empty() ? scope_number.at(u.at.file) : def_number.at(u.owner);
    file_table.count_reference(u.at.file);
    out[Slot::reference].push_back(Row(schema)
                                       .text("TYPE", "E")
                                       .number("ID_D", d)
                                       .number("ID_N", 0)
                                       .number("ID_S", u.number)
                                       .number("LINE", line_of(u.at, files))
                                       .record());
  }
}

void build_type_tables(const std::vector<TuFacts>& units, Files& files,
                       const DatabaseSchemas& schemas, const TablePaths& paths,
                       const std::unordered_set<std::string>& inactive, TableRecords& out,
                       size_t& scanned_count, size_t& inactive_count) {
  std::unordered_map<std::string, TypeFact> types;
  for (const TuFacts& unit : units) {
    for (const TypeFact& f : unit.types) {
      auto [it, fresh] = types.emplace(f.key, f);
      if (fresh) continue;
      TypeFact& m = it->second;
      m.declared_here = m.declared_here || f.declared_here;
      m.members = std::max(m.members, f.members);
      // Redeclarations of a typedef: the first in record order stands.
      if (files.before(f.declared, m.declared)) {
        m.declared = f.declared;
        m.body = f.body;
        if (m.kind == TypeKind::typedef_kind) m.target = f.target;
      }
      if (m.target.empty()) m.target = f.target;
    }
  }

  // A tag seen only forward-declared in one unit is the bodied tag of another.
  std::unordered_map<std::string, std::string> bodied;
  for (const auto& [key, f] : types) {
    if (!f.complete || f.kind == TypeKind::typedef_kind) continue;
    auto b = bodied.find(f.usr);
    if (b == bodied.end() || files.before(f.body, types.at(b->second).body)) bodied[f.usr] = key;
  }
  auto resolve = [&](const std::string& key) -> std::string {
    auto it = types.find(key);
    if (it == types.end() || it->second.complete) return key;
    auto b = bodied.find(it->second.usr);
    return b == bodied.end() ? key : b->second;
  };
  for (auto& [key, f] : types) {
    std::string r = resolve(key);
    if (r != key && f.declared_here) types.at(r).declared_here = true;
  }
  // Names that denote one type share the definition of the type they name.
  auto group_of = [&](const std::string& key) -> std::string {
    std::string k = resolve(key);
    for (int depth = 0; depth < 64; ++depth) {
      const TypeFact& f = types.at(k);
      if (f.kind != TypeKind::typedef_kind || f.target.empty()) break;
      std::string t = resolve(f.target);
      if (!types.count(t)) break;
      k = t;
    }
    return k;
  };

  std::vector<std::string> symbol_keys;
  std::unordered_set<std::string> is_symbol;
  auto add_symbol = [&](const std::string& key) {
    const TypeFact& f = types.at(key);
    if (f.name.empty() || !is_symbol.insert(key).second) return;
    symbol_keys.push_back(key);
  };
  for (const auto& [key, f] : types)
    if (f.declared_here && resolve(key) == key) add_symbol(key);

  std::vector<Use> uses;
  SeenUses seen_uses;
  for (const TuFacts& unit : units) {
    for (const TypeUse& u : unit.type_uses) {
      std::string key = resolve(u.key);
      auto found = types.find(key);
      if (found == types.end() || found->second.name.empty()) continue;
      if (!seen_uses.insert({u.at.file, u.at.offset, &found->first}).second) continue;
      add_symbol(key);
      Use use{key, u.at, {}};
      for (const std::string& e : u.enclosing) {
        if (!types.count(resolve(e))) continue;
        std::string g = group_of(e);
        if (types.at(g).body.file == u.at.file) {
          use.owner = g;
          break;
        }
      }
      uses.push_back(use);
    }
  }

  // Definition records: the groups of the symbols and of the uses, and one
  // file scope record for each file with uses outside any type.
  std::vector<DefSlot> slots;
  std::unordered_set<std::string> slotted;
  std::unordered_set<uint32_t> scoped;
  auto type_slot = [&](const std::string& g) {
    const TypeFact& f = types.at(g);
    return DefSlot{f.body, false, g, f.declared.offset, f.name};
  };
  for (const std::string& key : symbol_keys) {
    std::string g = group_of(key);
    if (slotted.insert(g).second) slots.push_back(type_slot(g));
  }
  for (const Use& u : uses) {
    if (!u.owner.empty()) {
      if (slotted.insert(u.owner).second) slots.push_back(type_slot(u.owner));
    } else if (scoped.insert(u.at.file).second) {
      SourcePos scope = u.at;
      scope.offset = 0;
      scope.line = 0;
      slots.push_back({scope, true, {}, 0, {}});
    }
  }
  const DefNumbers numbers = number_slots(slots, files);
  const auto& def_number = numbers.def_number;
  const auto& scope_number = numbers.scope_number;

  std::sort(symbol_keys.begin(), symbol_keys.end(), [&](const std::string& a, const std::string& b) {
    const TypeFact& fa = types.at(a);
    const TypeFact& fb = types.at(b);
    if (!(fa.declared == fb.declared)) return files.before(fa.declared, fb.declared);
    return fa.name < fb.name;
  });
  std::unordered_map<std::string, uint32_t> symbol_number;
  for (size_t i = 0; i < symbol_keys.size(); ++i)
    symbol_number[symbol_keys[i]] = static_cast<uint32_t>(i + 1);

  for (Use& u : uses) u.number = symbol_number.at(u.symbol);
  std::sort(uses.begin(), uses.end(), [&](const Use& a, const Use& b) {
    if (!(a.at == b.at)) return files.before(a.at, b.at);
    return a.number < b.number;
  });

  std::vector<uint32_t> wanted;
  for (const DefSlot& s : slots) wanted.push_back(s.pos.file);
  for (const std::string& key : symbol_keys) wanted.push_back(types.at(key).declared.file);
  FileTable file_table(files, wanted);
  check_count(symbol_keys.size(), Slot::symbol, paths);
  check_count(slots.size(), Slot::definition, paths);
  check_count(file_table.size(), Slot::file, paths);

  std::unordered_set<std::string> used_groups;
  for (const Use& u : uses) used_groups.insert(group_of(u.symbol));

  const Schema& symbol_schema = schemas[Slot::symbol];
  for (const std::string& key : symbol_keys) {
    const TypeFact& f = types.at(key);
    std::string g = group_of(key);
    const TypeFact& body = types.at(g);
    check_name(f.name, f.declared, files);
    int32_t status = kOutside;
    if (f.declared_here) {
      status = kTypeDeclared;
      if (f.kind == TypeKind::typedef_kind)
        status |= kTypeTypedef;
      else if (f.complete && files.scanned(f.body.file))
        status |= f.kind == TypeKind::struct_kind  ? kTypeStruct
                  : f.kind == TypeKind::union_kind ? kTypeUnion
                                                   : kTypeEnum;
    }
    if (inactive.count(key)) status |= kInactive;
    if (status & kTypeDeclared) ++scanned_count;
    if (status & kInactive) ++inactive_count;
    uint32_t d = def_number.at(g);
    if ((status & 0xFE) && f.declared.file == body.body.file) file_table.count_item(f.declared.file);
    out[Slot::symbol].push_back(Row(symbol_schema)
                                    .text("NAME", f.name)
                                    .number("ID_D", d)
                                    .number("ID_SRC", file_table.number(f.declared.file))
                                    .number("LINE", line_of(f.declared, files))
                                    .number("STATUS", status)
                                    .number("MCNT", capped(body.members))
                                    .record());
  }

  const Schema& def_schema = schemas[Slot::definition];
  for (const DefSlot& s : slots) {
    int kind = kFileScope;
    uint32_t line = 0;
    bool used = false;
    if (!s.context) {
      const TypeFact& f = types.at(s.key);
      kind = f.kind == TypeKind::struct_kind  ? kStruct
             : f.kind == TypeKind::union_kind ? kUnion
             : f.kind == TypeKind::enum_kind  ? kEnum
                                              : kTypedef;
      line = line_of(f.body, files);
      used = used_groups.count(s.key) > 0;
    }
    out[Slot::definition].push_back(Row(def_schema)
                                        .number("ID_SRC", file_table.number(s.pos.file))
                                        .number("LINE", line)
                                        .number("TYPE", kind)
                                        .number("USED", used ? 1 : 0)
                                        .record());
  }

  write_references(uses, def_number, scope_number, file_table, files,
                   schemas[Slot::reference], out);

  out[Slot::file] = file_table.records(schemas[Slot::file]);
  for (const char* word : kKindWords)
    out[Slot::name].push_back(Row(schemas[Slot::name]).text("NAME", word).record());
}

// ---- functions ----

// A function as merged from the units: the fact that tells most, with what
// all of them said about its declarations, implicitness and linkage. The
// facts stay in the units, which outlive the tables.
struct MergedFunc {
  const FuncFact* fact = nullptr;
  bool declared_here = false;
  bool implicit = false;
  bool is_static = false;
};

// Which of two facts about one function tells most: a definition, then a
// real declaration, then one in scanned code, then the first.
bool better_function(const FuncFact& a, const MergedFunc& b, const Files& files) {
  const FuncFact& bf = *b.fact;
  if (a.defined != bf.defined) return a.defined;
  if (a.implicit != b.implicit) return !a.implicit;
  bool sa = files.scanned(a.where.file), sb = files.scanned(bf.where.file);
  if (sa != sb) return sa;
  return files.before(a.where, bf.where);
}

constexpr uint32_t kNone = UINT32_MAX;

// One function reference to write, in integers: sorted and made unique
// without a string hashed or copied per use.
struct FuncRef {
  uint32_t rank;    // of the file, in file table order
  uint32_t file;
  uint32_t offset;
  uint32_t line;
  uint32_t number;  // the function's symbol record
  uint32_t owner;   // the calling function's id, or kNone: the file scope
  uint32_t seq;     // unit order: the first of equal uses stands
};

void build_function_tables(const std::vector<TuFacts>& units, Files& files,
                           const DatabaseSchemas& schemas, const TablePaths& paths,
                           const std::unordered_set<std::string>& inactive, TableRecords& out,
                           size_t& scanned_count, size_t& inactive_count, unsigned threads) {
  // Each key numbered once; from then on a function is its number.
  std::unordered_map<std::string_view, uint32_t> id_of;
  std::vector<MergedFunc> funcs;
  // The definition of each name clang gave a function: one definition can
  // carry two (static in one unit, extern in another).
  std::unordered_map<std::string_view, uint32_t> bodied;
  for (const TuFacts& unit : units) {
    for (const FuncFact& f : unit.funcs) {
      auto [it, fresh] = id_of.emplace(f.key, static_cast<uint32_t>(funcs.size()));
      if (f.defined) {
        auto b = bodied.find(f.usr);
        if (b == bodied.end() || files.before(f.where, funcs[b->second].fact->where))
          bodied[f.usr] = it->second;
      }
      if (fresh) {
        funcs.push_back({&f, f.declared_here, f.implicit, f.is_static});
        continue;
      }
      MergedFunc& m = funcs[it->second];
      bool declared = m.declared_here || f.declared_here;
      bool implicit = m.implicit && f.implicit;
      // A definition that any unit saw static is static.
      bool is_static = m.is_static || f.is_static;
      if (better_function(f, m, files)) m.fact = &f;
      m.declared_here = declared;
      m.implicit = implicit;
      m.is_static = is_static;
    }
  }
  auto fact = [&](uint32_t id) -> const FuncFact& { return *funcs[id].fact; };
  // Each function's stand-in: itself, or the definition of its name.
  std::vector<uint32_t> resolved(funcs.size());
  for (uint32_t id = 0; id < funcs.size(); ++id) {
    resolved[id] = id;
    if (fact(id).defined) continue;
    auto b = bodied.find(fact(id).usr);
    if (b != bodied.end()) resolved[id] = b->second;
  }
  std::vector<uint32_t> keys;
  for (uint32_t id = 0; id < funcs.size(); ++id) {
    if (resolved[id] == id)
      keys.push_back(id);
    else if (funcs[id].declared_here)
      funcs[resolved[id]].declared_here = true;
  }
  std::sort(keys.begin(), keys.end(), [&](uint32_t a, uint32_t b) {
    const FuncFact& fa = fact(a);
    const FuncFact& fb = fact(b);
    if (!(fa.where == fb.where)) return files.before(fa.where, fb.where);
    if (fa.name != fb.name) return fa.name < fb.name;
    return fa.key < fb.key;
  });
  std::vector<uint32_t> symbol_number(funcs.size(), 0);
  for (size_t i = 0; i < keys.size(); ++i) symbol_number[keys[i]] = static_cast<uint32_t>(i + 1);

  // Each use's function and caller looked up on all threads (the merged
  // facts no longer change).
  auto lookup = [&](const std::string& key) {
    auto it = id_of.find(key);
    return it == id_of.end() ? kNone : resolved[it->second];
  };
  std::vector<size_t> first_use(units.size() + 1, 0);
  for (size_t i = 0; i < units.size(); ++i)
    first_use[i + 1] = first_use[i] + units[i].func_uses.size();
  std::vector<FuncRef> refs(first_use.back());
  for_each_index(units.size(), threads, [&](size_t i) {
    const std::vector<FuncUse>& uses = units[i].func_uses;
    for (size_t k = 0; k < uses.size(); ++k) {
      const FuncUse& u = uses[k];
      FuncRef& r = refs[first_use[i] + k];
      r.seq = static_cast<uint32_t>(first_use[i] + k);
      const uint32_t used = lookup(u.key);
      if (used == kNone) {
        r.number = 0;  // not a known function: dropped below
        continue;
      }
      uint32_t caller = u.caller.empty() ? kNone : lookup(u.caller);
      if (caller != kNone && fact(caller).where.file != u.at.file) caller = kNone;
      r.rank = files.rank(u.at.file);
      r.file = u.at.file;
      r.offset = u.at.offset;
      r.line = u.at.line;
      r.number = symbol_number[used];
      r.owner = caller;
    }
  });
  refs.erase(std::remove_if(refs.begin(), refs.end(), [](const FuncRef& r) { return r.number == 0; }),
             refs.end());
  // In file order; of the uses of one function at one place, the first in
  // unit order stands.
  std::sort(refs.begin(), refs.end(), [](const FuncRef& a, const FuncRef& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.number != b.number) return a.number < b.number;
    return a.seq < b.seq;
  });
  refs.erase(std::unique(refs.begin(), refs.end(),
                         [](const FuncRef& a, const FuncRef& b) {
                           return a.file == b.file && a.offset == b.offset && a.number == b.number;
                         }),
             refs.end());
  std::vector<bool> scoped(files.count() + 1, false);
  for (const FuncRef& r : refs)
    if (r.owner == kNone) scoped[r.file] = true;

  // The functions' records in source order, with the file scope records.
  struct Slot_ {
    uint32_t file;
    bool context;
    uint32_t offset;
    uint32_t id;  // a function, or kNone for a file scope
  };
  std::vector<Slot_> slots;
  for (uint32_t id : keys) slots.push_back({fact(id).where.file, false, fact(id).where.offset, id});
  for (uint32_t file = 1; file < scoped.size(); ++file)
    if (scoped[file]) slots.push_back({file, true, 0, kNone});
  std::sort(slots.begin(), slots.end(), [&](const Slot_& a, const Slot_& b) {
    if (a.file != b.file) return files.rank(a.file) < files.rank(b.file);
    if (a.context != b.context) return a.context;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.context) return false;  // one file scope record a file
    // Functions at one place: by name, then as the symbols are numbered.
    const std::string& na = fact(a.id).name;
    const std::string& nb = fact(b.id).name;
    if (na != nb) return na < nb;
    return symbol_number[a.id] < symbol_number[b.id];
  });
  std::vector<uint32_t> def_number(funcs.size(), 0);
  std::vector<uint32_t> scope_number(files.count() + 1, 0);
  for (size_t i = 0; i < slots.size(); ++i) {
    auto n = static_cast<uint32_t>(i + 1);
    if (slots[i].context)
      scope_number[slots[i].file] = n;
    else
      def_number[slots[i].id] = n;
  }
  std::unordered_map<std::string_view, int64_t> same_name;
  for (uint32_t id : keys) ++same_name[fact(id).name];

  std::vector<uint32_t> wanted;
  for (const Slot_& s : slots) wanted.push_back(s.file);
  FileTable file_table(files, wanted);
  check_count(keys.size(), Slot::symbol, paths);
  check_count(slots.size(), Slot::definition, paths);
  check_count(file_table.size(), Slot::file, paths);

  auto status_of = [&](uint32_t id) {
    const FuncFact& f = fact(id);
    const MergedFunc& m = funcs[id];
    int32_t s;
    if (f.defined && files.scanned(f.where.file))
      s = kFuncDefined;
    else if (m.implicit)
      return kFuncImplicit;
    else if (m.declared_here)
      s = kFuncDeclared;
    else
      return kOutside;
    if (inactive.count(f.key)) s |= kInactive;
    return m.is_static ? s | kFuncStatic : s;
  };

  // The text of each function measured first, on all threads: the files
  // are all read and no longer change.
  std::vector<TextMetrics> measured(slots.size());
  for_each_index(slots.size(), threads, [&](size_t i) {
    if (slots[i].context) return;
    const FuncFact& f = fact(slots[i].id);
    // Read by preload; a file too big is reported by load() below.
    const FileInfo& info = files.info(f.where.file);
    uint32_t end = std::min<uint32_t>(f.end_offset, static_cast<uint32_t>(info.content.size()));
    uint32_t start = std::min(f.start_offset, end);
    measured[i] = measure_text(std::string_view(info.content).substr(start, end - start));
  });

  std::vector<std::string> name_texts;
  std::unordered_map<std::string, uint32_t> name_number;
  const Schema& def_schema = schemas[Slot::definition];
  for (size_t slot_index = 0; slot_index < slots.size(); ++slot_index) {
    const Slot_& s = slots[slot_index];
    Row row(def_schema);
    if (s.context) {
      row.number("ID_N", 0).number("ID_SRC", file_table.number(s.file)).number("LINE", 0);
      for (const char* f : {"OFFSET", "F_BYTES", "F_CBYTES", "F_LINES", "F_BRACES", "F_CTRLS",
                            "STATUS", "OVERLOAD"})
        row.number(f, 0);
      out[Slot::definition].push_back(row.record());
      continue;
    }
    const FuncFact& f = fact(s.id);
    std::string text = f.return_text;
    if (text.size() > kLongestName) text = text.substr(0, kLongestName);
    auto [it, fresh] = name_number.emplace(text, static_cast<uint32_t>(name_texts.size() + 1));
    if (fresh) {
      name_texts.push_back(text);
      check_count(name_texts.size(), Slot::name, paths);
    }
    const FileInfo& info = files.load(f.where.file);
    uint32_t end = std::min<uint32_t>(f.end_offset, static_cast<uint32_t>(info.content.size()));
    uint32_t start = std::min(f.start_offset, end);
    const TextMetrics& m = measured[slot_index];
    int32_t status = status_of(s.id);
    if (status & kFuncDefined) file_table.count_item(f.where.file);
    row.number("ID_N", it->second)
        .number("ID_SRC", file_table.number(f.where.file))
        .number("LINE", line_of(f.where, files))
        .number("OFFSET", start)
        .number("F_BYTES", end - start)
        .number("F_CBYTES", m.comment_bytes)
        .number("F_LINES", capped(f.end_line >= f.start_line ? f.end_line - f.start_line + 1 : 1))
        .number("F_BRACES", capped(m.braces))
        .number("F_CTRLS", capped(m.controls))
        .number("STATUS", status)
        .number("OVERLOAD", capped(same_name[f.name] - 1));
    out[Slot::definition].push_back(row.record());
  }

  const Schema& symbol_schema = schemas[Slot::symbol];
  for (uint32_t id : keys) {
    const FuncFact& f = fact(id);
    check_name(f.name, f.where, files);
    const int32_t status = status_of(id);
    if (status & (kFuncDefined | kFuncDeclared)) ++scanned_count;
    if (status & kInactive) ++inactive_count;
    out[Slot::symbol].push_back(Row(symbol_schema)
                                    .text("NAME", f.name)
                                    .number("ID_D", def_number[id])
                                    .number("STATUS", status)
                                    .number("MCNT", capped(f.params))
                                    .record());
  }

  const Schema& ref_schema = schemas[Slot::reference];
  std::vector<DbfRecord>& ref_rows = out[Slot::reference];
  ref_rows.reserve(refs.size());
  for (const FuncRef& r : refs) {
    uint32_t d = r.owner == kNone ? scope_number[r.file] : def_number[r.owner];
    file_table.count_reference(r.file);
    if (r.line > kLastLine)
      throw LimitError{files.path(r.file) + ": line " + std::to_string(r.line) +
                       " is past 99,999, the last line a record can hold"};
    ref_rows.push_back(Row(ref_schema)
                           .text("TYPE", "E")
                           .number("ID_D", d)
                           .number("ID_N", 0)
                           .number("ID_S", r.number)
                           .number("LINE", r.line)
                           .record());
  }

  out[Slot::file] = file_table.records(schemas[Slot::file]);
  for (const std::string& text : name_texts)
    out[Slot::name].push_back(Row(schemas[Slot::name]).text("NAME", text).record());
}

}  // namespace

BuiltTables build_tables(const std::vector<TuFacts>& units, const FileRegistry& registry,
                         const DatabaseSchemas& type_schemas, const TablePaths& type_paths,
                         const DatabaseSchemas& function_schemas,
                         const TablePaths& function_paths, unsigned threads,
                         const std::unordered_map<uint32_t, FileStamp>& before,
                         const std::unordered_set<std::string>& inactive) {
  Files files(registry, before);
  files.preload(threads);
  BuiltTables built;
  // The databases share nothing but the files: built side by side.
  std::exception_ptr type_error;
  std::thread types([&]() {
    try {
      build_type_tables(units, files, type_schemas, type_paths, inactive, built.types,
                        built.scanned_types, built.inactive_types);
    } catch (...) {
      type_error = std::current_exception();
    }
  });
  std::exception_ptr function_error;
  try {
    build_function_tables(units, files, function_schemas, function_paths, inactive,
                          built.functions, built.scanned_functions, built.inactive_functions,
                          threads);
  } catch (...) {
    function_error = std::current_exception();
  }
  types.join();
  if (type_error) std::rethrow_exception(type_error);
  if (function_error) std::rethrow_exception(function_error);
  for (uint32_t id = 1; id <= files.count(); ++id)
    if (files.scanned(id)) ++built.scanned_files;
  return built;
}
