#include "rescan.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "dbf/writer.h"

namespace {

const char kMagic[] = "zovscan record 1\n";

// Writes a record. File ids become indexes into the unit's own file list.
class Out {
 public:
  Out(const FileRegistry& registry, std::string& bytes) : registry_(registry), bytes_(bytes) {}
  void num(uint32_t& v) { put(&v, sizeof v); }
  void num(int64_t& v) { put(&v, sizeof v); }
  void num(uint64_t& v) { put(&v, sizeof v); }
  void flag(bool& v) { bytes_.push_back(v ? '\1' : '\0'); }
  void text(std::string& v) {
    auto n = static_cast<uint32_t>(v.size());
    num(n);
    bytes_ += v;
  }
  void id(uint32_t& v) {
    if (v == 0) {  // no file: an invalid place
      num(v);
      return;
    }
    auto [it, fresh] = index_.emplace(v, static_cast<uint32_t>(files_.size() + 1));
    if (fresh) files_.emplace_back(registry_.path(v), registry_.system_header(v));
    uint32_t index = it->second;
    num(index);
  }
  size_t count(size_t n) {
    auto v = static_cast<uint32_t>(n);
    num(v);
    return n;
  }
  bool ok() const { return true; }
  // The files met since the last call, in index order.
  std::vector<std::pair<std::string, bool>> take_files() {
    index_.clear();
    return std::move(files_);
  }

 private:
  void put(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  const FileRegistry& registry_;
  std::string& bytes_;
  std::unordered_map<uint32_t, uint32_t> index_;
  std::vector<std::pair<std::string, bool>> files_;
};

// Reads a record; after a short or malformed read every value is zero and
// ok() is false.
class In {
 public:
  explicit In(const std::string& bytes) : bytes_(bytes) {}
  void num(uint32_t& v) { get(&v, sizeof v); }
  void num(int64_t& v) { get(&v, sizeof v); }
  void num(uint64_t& v) { get(&v, sizeof v); }
  void flag(bool& v) {
    char c = 0;
    get(&c, 1);
    v = c != 0;
  }
  void text(std::string& v) {
    uint32_t n = 0;
    num(n);
    if (n > bytes_.size() - at_) {
      good_ = false;
      return;
    }
    v.assign(bytes_, at_, n);
    at_ += n;
  }
  void id(uint32_t& v) { num(v); }
  size_t count(size_t) {
    uint32_t n = 0;
    num(n);
    // Each element takes at least a byte: a larger count is a damaged file.
    if (n > bytes_.size() - at_) {
      good_ = false;
      return 0;
    }
    return n;
  }
  bool ok() const { return good_; }
  bool done() const { return at_ == bytes_.size(); }
  void skip(size_t n) { at_ += n; }

 private:
  void get(void* p, size_t n) {
    if (!good_ || n > bytes_.size() - at_) {
      good_ = false;
      std::memset(p, 0, n);
      return;
    }
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
  }
  const std::string& bytes_;
  size_t at_ = 0;
  bool good_ = true;
};

// The same field list reads and writes each structure.
template <class A, class T, class F>
void list(A& a, std::vector<T>& v, F each) {
  v.resize(a.count(v.size()));
  for (T& item : v) {
    if (!a.ok()) return;
    each(a, item);
  }
}

template <class A>
void texts(A& a, std::vector<std::string>& v) {
  list(a, v, [](A& x, std::string& s) { x.text(s); });
}

template <class A>
void fields(A& a, SourcePos& p) {
  a.id(p.file);
  a.num(p.line);
  a.num(p.column);
  a.num(p.offset);
  a.flag(p.valid);
}

template <class A>
void fields(A& a, TypeFact& f) {
  a.text(f.key);
  a.text(f.usr);
  a.text(f.name);
  auto kind = static_cast<uint32_t>(f.kind);
  a.num(kind);
  f.kind = static_cast<TypeKind>(kind);
  fields(a, f.declared);
  fields(a, f.body);
  a.flag(f.complete);
  a.flag(f.declared_here);
  a.num(f.members);
  a.text(f.target);
}

template <class A>
void fields(A& a, FuncFact& f) {
  a.text(f.key);
  a.text(f.usr);
  a.text(f.name);
  a.flag(f.defined);
  a.flag(f.declared_here);
  a.flag(f.implicit);
  a.flag(f.is_static);
  fields(a, f.where);
  a.num(f.start_offset);
  a.num(f.end_offset);
  a.num(f.start_line);
  a.num(f.end_line);
  a.text(f.return_text);
  a.num(f.params);
}

template <class A>
void fields(A& a, TuFacts& f) {
  a.flag(f.parsed);
  list(a, f.stamps, [](A& x, FileStamp& s) {
    x.id(s.file);
    x.num(s.size);
    x.num(s.mtime_ns);
  });
  texts(a, f.errors);
  list(a, f.included, [](A& x, uint32_t& id) { x.id(id); });
  list(a, f.types, [](A& x, TypeFact& t) { fields(x, t); });
  list(a, f.funcs, [](A& x, FuncFact& t) { fields(x, t); });
  list(a, f.type_uses, [](A& x, TypeUse& u) {
    x.text(u.key);
    fields(x, u.at);
    texts(x, u.enclosing);
  });
  list(a, f.func_uses, [](A& x, FuncUse& u) {
    x.text(u.key);
    fields(x, u.at);
    x.text(u.caller);
  });
}

template <class A>
void head_fields(A& a, ScanRecord& r) {
  a.num(r.generation);
  texts(a, r.paths);
  bool has_build = r.build_dir.has_value();
  a.flag(has_build);
  std::string build = r.build_dir.value_or("");
  a.text(build);
  r.build_dir = has_build ? std::optional<std::string>(build) : std::nullopt;
  texts(a, r.compiler_args);
}

void remap(SourcePos& p, const std::vector<uint32_t>& ids) { p.file = ids.at(p.file); }

}  // namespace

std::string record_path(const std::string& function_symbol_table) {
  return function_symbol_table + ".zovscan";
}

bool save_record(const std::string& path, const ScanRecord& head,
                 const std::vector<ParseJob>& jobs, const std::vector<TuFacts>& facts,
                 const FileRegistry& registry) {
  std::string bytes = kMagic;
  Out out(registry, bytes);
  ScanRecord h = head;
  head_fields(out, h);
  out.count(jobs.size());
  // A unit's facts go first to learn its files; the file list follows them.
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::string unit;
    Out body(registry, unit);
    ParseJob job = jobs[i];
    body.text(job.file);
    texts(body, job.args);
    fields(body, const_cast<TuFacts&>(facts[i]));  // Out only reads
    std::vector<std::pair<std::string, bool>> files = body.take_files();
    out.count(files.size());
    for (auto& [file, system] : files) {
      out.text(file);
      out.flag(system);
    }
    bytes += unit;
  }
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  if (!write_file_bytes(temp, bytes)) {
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool load_record(const std::string& path, ScanRecord& record, std::string& why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = "no record of the last scan (" + path + ")";
    return false;
  }
  std::ostringstream content;
  content << file.rdbuf();
  const std::string bytes = content.str();
  const size_t magic = sizeof kMagic - 1;
  if (bytes.compare(0, magic, kMagic) != 0) {
    why = path + " is not a record of a scan";
    return false;
  }
  In in(bytes);
  in.skip(magic);
  head_fields(in, record);
  record.units.resize(in.count(0));
  for (RecordedUnit& unit : record.units) {
    if (!in.ok()) break;
    unit.files.resize(in.count(0));
    for (auto& [name, system] : unit.files) {
      in.text(name);
      in.flag(system);
    }
    in.text(unit.job.file);
    texts(in, unit.job.args);
    fields(in, unit.facts);
  }
  if (!in.ok() || !in.done()) {
    why = path + " is damaged";
    return false;
  }
  return true;
}

std::optional<TuFacts> reuse_unit(const RecordedUnit& unit, FileRegistry& registry) {
  // Every index must name a file of the unit's list; check before use.
  auto valid = [&](uint32_t index) { return index >= 1 && index <= unit.files.size(); };
  for (const FileStamp& s : unit.facts.stamps) {
    if (!valid(s.file)) return std::nullopt;
    FileStamp now = stamp_file(0, unit.files[s.file - 1].first);
    if (now.size != s.size || now.mtime_ns != s.mtime_ns) return std::nullopt;
  }
  std::vector<uint32_t> ids(unit.files.size() + 1, 0);
  for (size_t i = 0; i < unit.files.size(); ++i)
    ids[i + 1] = registry.id_of(unit.files[i].first, unit.files[i].second);
  TuFacts f = unit.facts;
  try {
    for (FileStamp& s : f.stamps) s.file = ids.at(s.file);
    for (uint32_t& id : f.included) id = ids.at(id);
    for (TypeFact& t : f.types) {
      remap(t.declared, ids);
      remap(t.body, ids);
    }
    for (FuncFact& t : f.funcs) remap(t.where, ids);
    for (TypeUse& u : f.type_uses) remap(u.at, ids);
    for (FuncUse& u : f.func_uses) remap(u.at, ids);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
  for (uint32_t id : f.included) registry.mark_included(id);
  return f;
}
