#include "tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <atomic>
#include <mutex>
#include <exception>
#include <thread>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_status.h"
#include "metrics.h"
#include "file_texts.h"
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
  std::string_view content;  // of the scan's file texts, or of `own`
  std::string own;           // read here: a file the texts do not hold
  TextMetrics metrics;  // measured on first use: most outside files are not listed
  std::once_flag measured;
  FileStamp before;  // size and time as the scan began (size -1: not taken)
  int64_t size = 0;
  int32_t ftime = 0;
};

class Files {
 public:
  Files(const FileRegistry& registry, const std::unordered_map<uint32_t, FileStamp>& before,
        const std::vector<FileText>& texts)
      : infos_(registry.size() + 1), rank_(registry.size() + 1), texts_(texts) {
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

  // Takes in every file on `threads` threads, so that the two databases
  // can then be built side by side from files that no longer change.
  void preload(unsigned threads) {
    for_each_index(infos_.size() - 1, threads, [&](size_t i) {
      const auto id = static_cast<uint32_t>(i + 1);
      FileInfo& info = infos_[id];
      read(id, info);
      // Every scanned source is listed; outside files only when used.
      if (info.scanned)
        std::call_once(info.measured, [&]() {
          info.metrics = id < texts_.size() && texts_[id].measured ? texts_[id].metrics
                                                                   : measure_text(info.content);
        });
    });
  }

  FileInfo& info(uint32_t id) { return infos_.at(id); }

  const FileInfo& load(uint32_t id) {
    FileInfo& info = infos_.at(id);
    if (!info.loaded) read(id, info);
    if (info.size > kLongestNumber7)
      throw LimitError{info.path + ": " + std::to_string(info.size) +
                       " bytes is more than the 9,999,999 a file record can hold"};
    return info;
  }

 private:
  void read(uint32_t id, FileInfo& info) {
    info.loaded = true;
    FileText mine;
    const FileText* text = &mine;
    if (id < texts_.size())
      text = &texts_[id];
    else
      read_file_text(info.path, mine);
    if (text == &mine) {
      info.own = std::move(mine.content);
      info.content = info.own;
    } else {
      info.content = text->content;
    }
    if (text->found) {
      auto mtime = static_cast<time_t>(text->mtime_sec);
      info.size = text->size;
      // Changed since the scan began: the earlier size and time, so that
      // the browsers see the file as changed.
      if (info.before.size >= 0 &&
          (info.before.size != text->size || info.before.mtime_ns != text->mtime_ns)) {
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
  const std::vector<FileText>& texts_;
};

// One record built by field name, so the code reads like the schema: it
// is added to the table blank, and each field written in place as the
// table's writer would (text from the left, numbers from the right, either
// cut to the field).
class Row {
 public:
  explicit Row(TableRows& rows) : rows_(rows), at_(rows.append()) {}
  // The record at `at`, made blank before.
  Row(TableRows& rows, size_t at) : rows_(rows), at_(at) {}
  Row& text(const char* name, std::string_view value) {
    put(rows_.field(name), value);
    return *this;
  }
  Row& number(const char* name, int64_t value) {
    const auto [index, offset] = rows_.field(name);
    char digits[24];
    const auto done = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, static_cast<size_t>(done.ptr - digits));
    if (text.size() > rows_.schema()[index].length)
      throw LimitError{"the value " + std::string(text) + " does not fit the field " + name};
    put({index, offset}, text);
    return *this;
  }

 private:
  void put(std::pair<size_t, size_t> field, std::string_view value) {
    const FieldSpec& spec = rows_.schema()[field.first];
    const size_t length = spec.length;
    char* out = rows_.data() + at_ + field.second;
    if (spec.type != 'N') {
      value = value.substr(0, length);
      std::memcpy(out, value.data(), value.size());
    } else {
      if (value.size() > length) value = value.substr(value.size() - length);
      std::memcpy(out + (length - value.size()), value.data(), value.size());
    }
  }
  TableRows& rows_;
  size_t at_;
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
    references_.assign(files.count() + 1, 0);
    for (size_t i = 0; i < order_.size(); ++i)
      number_[order_[i]] = static_cast<uint32_t>(i + 1);
  }

  uint32_t number(uint32_t id) const { return number_.at(id); }
  size_t size() const { return order_.size(); }
  void count_item(uint32_t id) { ++items_[id]; }
  void count_reference(uint32_t id) { ++references_.at(id); }

  void records(TableRows& rows) {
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
      Row(rows)
                         .text("FNAME", name)
                         .text("PATH", dir)
                         .text("DRIVE", "Z")
                         .number("FTIME", info.ftime)
                         .number("SIZE", info.size)
                         .number("CBYTES", m.comment_bytes)
                         .number("LINES", capped(m.lines))
                         .number("CNT", capped(items_[id]))
                         .number("MCNT", capped(references_[id]))
                         .number("FLAG", info.scanned ? 1 : 2);
    }
  }

 private:
  Files& files_;
  std::vector<uint32_t> order_;
  std::unordered_map<uint32_t, uint32_t> number_;
  std::unordered_map<uint32_t, int64_t> items_;
  std::vector<int64_t> references_;  // by file id
};

constexpr uint32_t kNone = UINT32_MAX;

// A function's text in its file, as far as the file reaches.
std::string_view function_text(std::string_view content, const FuncFact& f) {
  const uint32_t end = std::min<uint32_t>(f.end_offset, static_cast<uint32_t>(content.size()));
  const uint32_t start = std::min(f.start_offset, end);
  return content.substr(start, end - start);
}

// One reference to write, in integers: sorted and made unique without a
// string hashed or copied per use.
struct Ref {
  uint32_t rank;    // of the file, in file table order
  uint32_t file;
  uint32_t offset;
  uint32_t line;
  uint32_t number;  // the symbol's record; 0: not a known symbol, dropped
  uint32_t owner;   // the id of the definition it stands in, or kNone: the file scope
  uint32_t seq;     // unit order: of equal uses, the first stands
};

// Puts references in file order, one per place and symbol: the first in
// unit order stands. Drops those of no known symbol. The order is total
// (no two uses share `seq`): sorted in parts on `threads` threads and
// merged, the result is the same.
void sort_refs(std::vector<Ref>& refs, unsigned threads) {
  refs.erase(std::remove_if(refs.begin(), refs.end(), [](const Ref& r) { return r.number == 0; }),
             refs.end());
  auto less = [](const Ref& a, const Ref& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.number != b.number) return a.number < b.number;
    return a.seq < b.seq;
  };
  constexpr size_t kLeastPart = 8192;  // below this a part is not worth a thread
  size_t parts = 1;
  while (parts * 2 <= threads && refs.size() / (parts * 2) >= kLeastPart) parts *= 2;
  auto bound = [&](size_t part) { return refs.begin() + static_cast<std::ptrdiff_t>(refs.size() * part / parts); };
  for_each_index(parts, threads, [&](size_t i) { std::sort(bound(i), bound(i + 1), less); });
  for (size_t width = 1; width < parts; width *= 2)
    for_each_index(parts / (width * 2), threads, [&](size_t i) {
      const size_t first = i * width * 2;
      std::inplace_merge(bound(first), bound(first + width), bound(first + width * 2), less);
    });
  refs.erase(std::unique(refs.begin(), refs.end(),
                         [](const Ref& a, const Ref& b) {
                           return a.file == b.file && a.offset == b.offset &&
                                  a.number == b.number;
                         }),
             refs.end());
}

// Runs fill(0) ... fill(n - 1), records made blank before and their fields
// looked up, on all threads in runs of rows; the error thrown is that of
// the first row to fail, as filling them in order would throw.
template <class Fill>
void fill_rows(size_t n, unsigned threads, const Fill& fill) {
  constexpr size_t kRun = 2048;
  const size_t runs = (n + kRun - 1) / kRun;
  std::vector<std::exception_ptr> failed(runs);
  for_each_index(runs, threads, [&](size_t run) {
    try {
      for (size_t i = run * kRun; i < n && i < (run + 1) * kRun; ++i) fill(i);
    } catch (...) {
      failed[run] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// The reference table of either database, in the order of `refs`.
void write_references(const std::vector<Ref>& refs, const std::vector<uint32_t>& def_number,
                      const std::vector<uint32_t>& scope_number, FileTable& file_table,
                      Files& files, TableRecords& out, unsigned threads) {
  TableRows& rows = out[Slot::reference];
  for (const Ref& r : refs) {
    file_table.count_reference(r.file);
    if (r.line > kLastLine)
      throw LimitError{files.path(r.file) + ": line " + std::to_string(r.line) +
                       " is past 99,999, the last line a record can hold"};
  }
  // The records are many and alike: made blank at once, then filled on all
  // threads, the fields looked up before (a lookup learns them).
  const size_t first = rows.append(refs.size());
  for (const char* name : {"TYPE", "ID_D", "ID_N", "ID_S", "LINE"}) rows.field(name);
  fill_rows(refs.size(), threads, [&](size_t i) {
    const Ref& r = refs[i];
    const uint32_t d = r.owner == kNone ? scope_number[r.file] : def_number[r.owner];
    Row(rows, first + i * rows.record_length())
        .text("TYPE", "E")
        .number("ID_D", d)
        .number("ID_N", 0)
        .number("ID_S", r.number)
        .number("LINE", r.line);
  });
}

// A definition record to be: a type's group or a function (by id), or the
// file scope of one file.
struct DefSlot {
  uint32_t file;
  bool context;
  uint32_t offset;
  // Order of records at one place (typedef long a, *pa): by the name's
  // place, then the name, then the key, so every scan numbers them alike.
  uint32_t name_offset;
  const std::string* name;
  const std::string* key;
  uint32_t id;  // kNone for a file scope
};

// Puts the slots in record order and numbers them: by id into
// `def_number`, by file into `scope_number`.
void number_slots(std::vector<DefSlot>& slots, const Files& files,
                  std::vector<uint32_t>& def_number, std::vector<uint32_t>& scope_number) {
  std::sort(slots.begin(), slots.end(), [&](const DefSlot& a, const DefSlot& b) {
    if (a.file != b.file) return files.rank(a.file) < files.rank(b.file);
    if (a.context != b.context) return a.context;
    if (a.context) return false;  // one file scope record a file
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.name_offset != b.name_offset) return a.name_offset < b.name_offset;
    if (*a.name != *b.name) return *a.name < *b.name;
    return *a.key < *b.key;
  });
  scope_number.assign(files.count() + 1, 0);
  for (size_t i = 0; i < slots.size(); ++i) {
    auto n = static_cast<uint32_t>(i + 1);
    if (slots[i].context)
      scope_number[slots[i].file] = n;
    else
      def_number[slots[i].id] = n;
  }
}

DefSlot scope_slot(uint32_t file) { return {file, true, 0, 0, nullptr, nullptr, kNone}; }

// The start of each unit's uses in one vector of all of them.
template <class Use>
std::vector<size_t> use_starts(const std::vector<const TuFacts*>& units,
                               std::vector<Use> TuFacts::*uses) {
  std::vector<size_t> first(units.size() + 1, 0);
  for (size_t i = 0; i < units.size(); ++i) first[i + 1] = first[i] + (units[i]->*uses).size();
  return first;
}

// The compiled units, then the facts of skipped code once they are read:
// the merges take them in this order. `late` may still be reading.
std::vector<const TuFacts*> all_units(const std::vector<TuFacts>& compiled, const LateFacts& late) {
  std::vector<const TuFacts*> all;
  for (const TuFacts& unit : compiled) all.push_back(&unit);
  if (late.unit) all.push_back(late.unit);
  return all;
}

const std::unordered_set<std::string>& inactive_keys(const LateFacts& late) {
  static const std::unordered_set<std::string> kNoKeys;
  return late.keys ? *late.keys : kNoKeys;
}

// ---- types ----

void build_type_tables(const std::vector<TuFacts>& compiled, Files& files,
                       const DatabaseSchemas& schemas, const TablePaths& paths,
                       const LateSource& late_source, TableRecords& out,
                       size_t& scanned_count, size_t& inactive_count, unsigned threads) {
  for (int i = 0; i < kSlotCount; ++i) out.tables[i].start(schemas.tables[i]);
  // Each key numbered once; from then on a type is its number.
  std::unordered_map<std::string_view, uint32_t> id_of;
  std::vector<TypeFact> types;
  auto merge = [&](const TuFacts& unit) {
    for (const TypeFact& f : unit.types) {
      auto [it, fresh] = id_of.emplace(f.key, static_cast<uint32_t>(types.size()));
      if (fresh) {
        types.push_back(f);
        continue;
      }
      TypeFact& m = types[it->second];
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
  };
  for (const TuFacts& unit : compiled) merge(unit);
  const LateFacts late = late_source ? late_source() : LateFacts{};
  if (late.unit) merge(*late.unit);
  const std::vector<const TuFacts*> units = all_units(compiled, late);
  const std::unordered_set<std::string>& inactive = inactive_keys(late);
  // The keys of `types` are views of the units' keys: the merged copies'
  // own keys are equal.
  const auto count = static_cast<uint32_t>(types.size());

  // A tag seen only forward-declared in one unit is the bodied tag of another.
  std::unordered_map<std::string_view, uint32_t> bodied;
  for (uint32_t id = 0; id < count; ++id) {
    const TypeFact& f = types[id];
    if (!f.complete || f.kind == TypeKind::typedef_kind) continue;
    auto b = bodied.find(f.usr);
    if (b == bodied.end())
      bodied.emplace(f.usr, id);
    else if (files.before(f.body, types[b->second].body))
      b->second = id;
  }
  std::vector<uint32_t> resolved(count);
  for (uint32_t id = 0; id < count; ++id) {
    resolved[id] = id;
    if (types[id].complete) continue;
    auto b = bodied.find(types[id].usr);
    if (b != bodied.end()) resolved[id] = b->second;
  }
  for (uint32_t id = 0; id < count; ++id)
    if (resolved[id] != id && types[id].declared_here) types[resolved[id]].declared_here = true;
  auto lookup = [&](const std::string& key) {
    auto it = id_of.find(key);
    return it == id_of.end() ? kNone : resolved[it->second];
  };
  // Names that denote one type share the definition of the type they name.
  std::vector<uint32_t> target(count, kNone);
  for (uint32_t id = 0; id < count; ++id)
    if (types[id].kind == TypeKind::typedef_kind && !types[id].target.empty())
      target[id] = lookup(types[id].target);
  std::vector<uint32_t> group(count);
  for (uint32_t id = 0; id < count; ++id) {
    uint32_t k = resolved[id];
    for (int depth = 0; depth < 64 && target[k] != kNone; ++depth) k = target[k];
    group[id] = k;
  }

  // The uses, looked up on all threads (the merged facts no longer change).
  const std::vector<size_t> first = use_starts(units, &TuFacts::type_uses);
  std::vector<Ref> refs(first.back());
  std::vector<uint32_t> used_type(first.back(), kNone);
  for_each_index(units.size(), threads, [&](size_t i) {
    const std::vector<TypeUse>& uses = units[i]->type_uses;
    for (size_t k = 0; k < uses.size(); ++k) {
      const TypeUse& u = uses[k];
      Ref& r = refs[first[i] + k];
      r.number = 0;
      r.seq = static_cast<uint32_t>(first[i] + k);
      const uint32_t key = lookup(u.key);
      if (key == kNone || types[key].name.empty()) continue;
      used_type[first[i] + k] = key;
      r.rank = files.rank(u.at.file);
      r.file = u.at.file;
      r.offset = u.at.offset;
      r.line = u.at.line;
      r.number = key + 1;  // for now the type's id: numbered below
      r.owner = kNone;
      for (const std::string& e : u.enclosing) {
        const uint32_t enclosing = lookup(e);
        if (enclosing == kNone) continue;
        if (types[group[enclosing]].body.file == u.at.file) {
          r.owner = group[enclosing];
          break;
        }
      }
    }
  });

  // The symbols: named types declared here, and those used.
  std::vector<bool> is_symbol(count, false);
  for (uint32_t id = 0; id < count; ++id)
    if (types[id].declared_here && resolved[id] == id && !types[id].name.empty())
      is_symbol[id] = true;
  for (uint32_t key : used_type)
    if (key != kNone) is_symbol[key] = true;
  std::vector<uint32_t> symbols;
  for (uint32_t id = 0; id < count; ++id)
    if (is_symbol[id]) symbols.push_back(id);
  std::sort(symbols.begin(), symbols.end(), [&](uint32_t a, uint32_t b) {
    const TypeFact& fa = types[a];
    const TypeFact& fb = types[b];
    if (!(fa.declared == fb.declared)) return files.before(fa.declared, fb.declared);
    if (fa.name != fb.name) return fa.name < fb.name;
    return fa.key < fb.key;
  });
  std::vector<uint32_t> symbol_number(count, 0);
  for (size_t i = 0; i < symbols.size(); ++i) symbol_number[symbols[i]] = static_cast<uint32_t>(i + 1);
  for (Ref& r : refs)
    if (r.number) r.number = symbol_number[r.number - 1];
  sort_refs(refs, threads);

  // Definition records: the groups of the symbols and of the uses, and one
  // file scope record for each file with uses outside any type.
  std::vector<DefSlot> slots;
  std::vector<bool> slotted(count, false);
  std::vector<bool> scoped(files.count() + 1, false);
  auto type_slot = [&](uint32_t g) {
    if (slotted[g]) return;
    slotted[g] = true;
    const TypeFact& f = types[g];
    slots.push_back({f.body.file, false, f.body.offset, f.declared.offset, &f.name, &f.key, g});
  };
  for (uint32_t id : symbols) type_slot(group[id]);
  std::vector<bool> used_group(count, false);
  std::vector<uint32_t> type_of_number(symbols.size() + 1, kNone);
  for (size_t i = 0; i < symbols.size(); ++i) type_of_number[i + 1] = symbols[i];
  for (const Ref& r : refs) {
    used_group[group[type_of_number[r.number]]] = true;
    if (r.owner != kNone)
      type_slot(r.owner);
    else if (!scoped[r.file]) {
      scoped[r.file] = true;
      slots.push_back(scope_slot(r.file));
    }
  }
  std::vector<uint32_t> def_number(count, 0);
  std::vector<uint32_t> scope_number;
  number_slots(slots, files, def_number, scope_number);

  std::vector<uint32_t> wanted;
  for (const DefSlot& s : slots) wanted.push_back(s.file);
  for (uint32_t id : symbols) wanted.push_back(types[id].declared.file);
  FileTable file_table(files, wanted);
  check_count(symbols.size(), Slot::symbol, paths);
  check_count(slots.size(), Slot::definition, paths);
  check_count(file_table.size(), Slot::file, paths);

  for (uint32_t id : symbols) {
    const TypeFact& f = types[id];
    const TypeFact& body = types[group[id]];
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
    if (inactive.count(f.key)) status |= kInactive;
    if (status & kTypeDeclared) ++scanned_count;
    if (status & kInactive) ++inactive_count;
    uint32_t d = def_number[group[id]];
    if ((status & 0xFE) && f.declared.file == body.body.file) file_table.count_item(f.declared.file);
    Row(out[Slot::symbol])
                                    .text("NAME", f.name)
                                    .number("ID_D", d)
                                    .number("ID_SRC", file_table.number(f.declared.file))
                                    .number("LINE", line_of(f.declared, files))
                                    .number("STATUS", status)
                                    .number("MCNT", capped(body.members));
  }

  for (const DefSlot& s : slots) {
    int kind = kFileScope;
    uint32_t line = 0;
    bool used = false;
    if (!s.context) {
      const TypeFact& f = types[s.id];
      kind = f.kind == TypeKind::struct_kind  ? kStruct
             : f.kind == TypeKind::union_kind ? kUnion
             : f.kind == TypeKind::enum_kind  ? kEnum
                                              : kTypedef;
      line = line_of(f.body, files);
      used = used_group[s.id];
    }
    Row(out[Slot::definition])
                                        .number("ID_SRC", file_table.number(s.file))
                                        .number("LINE", line)
                                        .number("TYPE", kind)
                                        .number("USED", used ? 1 : 0);
  }

  write_references(refs, def_number, scope_number, file_table, files, out, threads);

  file_table.records(out[Slot::file]);
  for (const char* word : kKindWords)
    Row(out[Slot::name]).text("NAME", word);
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

void build_function_tables(const std::vector<TuFacts>& compiled, Files& files,
                           const DatabaseSchemas& schemas, const TablePaths& paths,
                           const LateSource& late_source, TableRecords& out,
                           size_t& scanned_count, size_t& inactive_count, unsigned threads,
                           const FunctionMeasures* ahead) {
  for (int i = 0; i < kSlotCount; ++i) out.tables[i].start(schemas.tables[i]);
  // Each key numbered once; from then on a function is its number.
  std::unordered_map<std::string_view, uint32_t> id_of;
  std::vector<MergedFunc> funcs;
  // The definition of each name clang gave a function: one definition can
  // carry two (static in one unit, extern in another).
  std::unordered_map<std::string_view, uint32_t> bodied;
  auto merge = [&](const TuFacts& unit) {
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
  };
  for (const TuFacts& unit : compiled) merge(unit);
  // While skipped code may still be read: the ids of the compiled uses'
  // functions and callers, which facts merged later keep.
  auto id_if_known = [&](const std::string& key) {
    auto it = id_of.find(key);
    return it == id_of.end() ? kNone : it->second;
  };
  auto use_ids_of = [&](const FuncUse& u) {
    return std::make_pair(id_if_known(u.key), u.caller.empty() ? kNone : id_if_known(u.caller));
  };
  std::vector<size_t> compiled_first(compiled.size() + 1, 0);
  for (size_t i = 0; i < compiled.size(); ++i)
    compiled_first[i + 1] = compiled_first[i] + compiled[i].func_uses.size();
  std::vector<std::pair<uint32_t, uint32_t>> use_ids(compiled_first.back());
  for_each_index(compiled.size(), threads, [&](size_t i) {
    const std::vector<FuncUse>& uses = compiled[i].func_uses;
    for (size_t k = 0; k < uses.size(); ++k) use_ids[compiled_first[i] + k] = use_ids_of(uses[k]);
  });
  const LateFacts late = late_source ? late_source() : LateFacts{};
  if (late.unit) {
    merge(*late.unit);
    use_ids.resize(compiled_first.back() + late.unit->func_uses.size());
  }
  const std::vector<const TuFacts*> units = all_units(compiled, late);
  const std::unordered_set<std::string>& inactive = inactive_keys(late);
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
  auto lookup = [&](uint32_t id) { return id == kNone ? kNone : resolved[id]; };
  const std::vector<size_t> first_use = use_starts(units, &TuFacts::func_uses);
  std::vector<Ref> refs(first_use.back());
  if (late.unit) {
    const size_t i = units.size() - 1;
    const std::vector<FuncUse>& uses = units[i]->func_uses;
    for (size_t k = 0; k < uses.size(); ++k) use_ids[first_use[i] + k] = use_ids_of(uses[k]);
  }
  for_each_index(units.size(), threads, [&](size_t i) {
    const std::vector<FuncUse>& uses = units[i]->func_uses;
    for (size_t k = 0; k < uses.size(); ++k) {
      const FuncUse& u = uses[k];
      Ref& r = refs[first_use[i] + k];
      r.seq = static_cast<uint32_t>(first_use[i] + k);
      // A key first met in skipped code was not known before.
      std::pair<uint32_t, uint32_t>& ids = use_ids[first_use[i] + k];
      if (ids.first == kNone || (ids.second == kNone && !u.caller.empty()))
        ids = use_ids_of(u);
      const uint32_t used = lookup(ids.first);
      if (used == kNone) {
        r.number = 0;  // not a known function: dropped below
        continue;
      }
      uint32_t caller = u.caller.empty() ? kNone : lookup(ids.second);
      if (caller != kNone && fact(caller).where.file != u.at.file) caller = kNone;
      r.rank = files.rank(u.at.file);
      r.file = u.at.file;
      r.offset = u.at.offset;
      r.line = u.at.line;
      r.number = symbol_number[used];
      r.owner = caller;
    }
  });
  sort_refs(refs, threads);
  std::vector<bool> scoped(files.count() + 1, false);
  for (const Ref& r : refs)
    if (r.owner == kNone) scoped[r.file] = true;

  // The functions' records in source order, with the file scope records.
  std::vector<DefSlot> slots;
  for (uint32_t id : keys) {
    const FuncFact& f = fact(id);
    slots.push_back({f.where.file, false, f.where.offset, f.where.offset, &f.name, &f.key, id});
  }
  for (uint32_t file = 1; file < scoped.size(); ++file)
    if (scoped[file]) slots.push_back(scope_slot(file));
  std::vector<uint32_t> def_number(funcs.size(), 0);
  std::vector<uint32_t> scope_number;
  number_slots(slots, files, def_number, scope_number);
  std::unordered_map<std::string_view, int64_t> same_name;
  for (uint32_t id : keys) ++same_name[fact(id).name];

  std::vector<uint32_t> wanted;
  for (const DefSlot& s : slots) wanted.push_back(s.file);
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
    if (const TextMetrics* known = ahead ? ahead->find(f.where.file, f.start_offset, f.end_offset)
                                         : nullptr) {
      measured[i] = *known;
      return;
    }
    // Read by preload; a file too big is reported by load() below.
    measured[i] = measure_text(function_text(files.info(f.where.file).content, f));
  });

  // What each record needs in slot order (the names numbered as met, the
  // limits checked), then the records filled on all threads.
  std::vector<std::string_view> name_texts;
  std::unordered_map<std::string_view, uint32_t> name_number;
  struct SlotFields {
    uint32_t name = 0;
    uint32_t file = 0;  // in the file table
    uint32_t line = 0;
    int32_t status = 0;
    int64_t overload = 0;
  };
  std::vector<SlotFields> fields(slots.size());
  size_t ready = 0;  // slots past their checks
  std::exception_ptr limit;
  try {
    for (; ready < slots.size(); ++ready) {
      const DefSlot& s = slots[ready];
      SlotFields& sf = fields[ready];
      sf.file = file_table.number(s.file);
      if (s.context) continue;
      const FuncFact& f = fact(s.id);
      const std::string_view text = std::string_view(f.return_text).substr(0, kLongestName);
      auto [it, fresh] = name_number.emplace(text, static_cast<uint32_t>(name_texts.size() + 1));
      if (fresh) {
        name_texts.push_back(text);
        check_count(name_texts.size(), Slot::name, paths);
      }
      sf.name = it->second;
      files.load(f.where.file);
      sf.line = line_of(f.where, files);
      sf.status = status_of(s.id);
      if (sf.status & kFuncDefined) file_table.count_item(f.where.file);
      sf.overload = capped(same_name[f.name] - 1);
    }
  } catch (const LimitError&) {
    limit = std::current_exception();
  }
  TableRows& definitions = out[Slot::definition];
  const size_t first_definition = definitions.append(slots.size());
  for (const char* name : {"ID_N", "ID_SRC", "LINE", "OFFSET", "F_BYTES", "F_CBYTES", "F_LINES",
                           "F_BRACES", "F_CTRLS", "STATUS", "OVERLOAD"})
    definitions.field(name);
  // The records before a failed check, as filling them in order would.
  fill_rows(ready, threads, [&](size_t i) {
    const DefSlot& s = slots[i];
    const SlotFields& sf = fields[i];
    Row row(definitions, first_definition + i * definitions.record_length());
    if (s.context) {
      row.number("ID_N", 0).number("ID_SRC", sf.file).number("LINE", 0);
      for (const char* f : {"OFFSET", "F_BYTES", "F_CBYTES", "F_LINES", "F_BRACES", "F_CTRLS",
                            "STATUS", "OVERLOAD"})
        row.number(f, 0);
      return;
    }
    const FuncFact& f = fact(s.id);
    const FileInfo& info = files.info(f.where.file);
    uint32_t end = std::min<uint32_t>(f.end_offset, static_cast<uint32_t>(info.content.size()));
    uint32_t start = std::min(f.start_offset, end);
    const TextMetrics& m = measured[i];
    row.number("ID_N", sf.name)
        .number("ID_SRC", sf.file)
        .number("LINE", sf.line)
        .number("OFFSET", start)
        .number("F_BYTES", end - start)
        .number("F_CBYTES", m.comment_bytes)
        .number("F_LINES", capped(f.end_line >= f.start_line ? f.end_line - f.start_line + 1 : 1))
        .number("F_BRACES", capped(m.braces))
        .number("F_CTRLS", capped(m.controls))
        .number("STATUS", sf.status)
        .number("OVERLOAD", sf.overload);
  });
  if (limit) std::rethrow_exception(limit);

  for (uint32_t id : keys) {
    const FuncFact& f = fact(id);
    check_name(f.name, f.where, files);
    const int32_t status = status_of(id);
    if (status & (kFuncDefined | kFuncDeclared)) ++scanned_count;
    if (status & kInactive) ++inactive_count;
    Row(out[Slot::symbol])
                                    .text("NAME", f.name)
                                    .number("ID_D", def_number[id])
                                    .number("STATUS", status)
                                    .number("MCNT", capped(f.params));
  }

  write_references(refs, def_number, scope_number, file_table, files, out, threads);
  file_table.records(out[Slot::file]);
  for (std::string_view text : name_texts) Row(out[Slot::name]).text("NAME", text);
}

}  // namespace
void FunctionMeasures::add(const std::vector<const TuFacts*>& units,
                           const std::vector<FileText>& texts, unsigned threads) {
  std::vector<std::pair<const FuncFact*, TextMetrics*>> todo;
  for (const TuFacts* unit : units)
    for (const FuncFact& f : unit->funcs) {
      if (f.where.file == 0 || f.where.file >= texts.size()) continue;
      auto [it, fresh] = measured_.emplace(Span{f.where.file, f.start_offset, f.end_offset},
                                           TextMetrics{});
      if (fresh) todo.emplace_back(&f, &it->second);
    }
  // The map no longer changes: its values stay where they are.
  for_each_index(todo.size(), threads, [&](size_t i) {
    const FuncFact& f = *todo[i].first;
    *todo[i].second = measure_text(function_text(texts[f.where.file].content, f));
  });
}

const TextMetrics* FunctionMeasures::find(uint32_t file, uint32_t start, uint32_t end) const {
  auto it = measured_.find(Span{file, start, end});
  return it == measured_.end() ? nullptr : &it->second;
}

void TableRows::start(const Schema& schema) {
  schema_ = &schema;
  offsets_.clear();
  record_length_ = 1;  // the deletion flag
  for (const FieldSpec& f : schema) {
    offsets_.push_back(record_length_);
    record_length_ += f.length;
  }
}

size_t TableRows::append(size_t n) {
  const size_t at = bytes_.size();
  bytes_.append(record_length_ * n, ' ');
  count_ += n;
  return at;
}

std::pair<size_t, size_t> TableRows::field(const char* name) {
  for (const auto& [known, index] : looked_up_)
    if (known == name) return {index, offsets_[index]};
  for (size_t i = 0; i < schema_->size(); ++i) {
    if ((*schema_)[i].name == name) {
      looked_up_.emplace_back(name, i);
      return {i, offsets_[i]};
    }
  }
  throw LimitError{std::string("internal error: no field ") + name + " in the schema"};
}

BuiltTables build_tables(const std::vector<TuFacts>& units, const FileRegistry& registry,
                         const DatabaseSchemas& type_schemas, const TablePaths& type_paths,
                         const DatabaseSchemas& function_schemas,
                         const TablePaths& function_paths, unsigned threads,
                         const std::unordered_map<uint32_t, FileStamp>& before,
                         const std::vector<FileText>& texts,
                         const LateSource& late, const FunctionMeasures* ahead) {
  Files files(registry, before, texts);
  files.preload(threads);
  BuiltTables built;
  // The databases share nothing but the files: built side by side.
  std::exception_ptr type_error;
  std::thread types([&]() {
    try {
      build_type_tables(units, files, type_schemas, type_paths, late, built.types,
                        built.scanned_types, built.inactive_types, threads);
    } catch (...) {
      type_error = std::current_exception();
    }
  });
  std::exception_ptr function_error;
  try {
    build_function_tables(units, files, function_schemas, function_paths, late,
                          built.functions, built.scanned_functions, built.inactive_functions,
                          threads, ahead);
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
