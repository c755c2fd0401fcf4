/*
 * Turns the facts of a scan into one record file and back, so that units whose files kept their
 * size and time can be taken over without parsing. encode_blocks cuts a unit's facts into blocks,
 * and save_record joins head, file table, units, blocks and readings in that order. load_record
 * maps the result and leaves blocks and readings as views, for decode_block and decode_reading to
 * expand later. One template per structure serves both Out and In, so its order of calls is the
 * file format. Registry ids are not stored: files travel as indexes into lists of paths and get
 * ids again on reading.
 */
#include "rescan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "dbf/writer.h"

namespace {

// 2: units keep their skipped ranges; a record without them would give a
// rescan other tables than a full scan. 3: numbers as varints, each
// block's texts once in a table of its own, the readings of skipped code,
// and the stamp of the compile commands. 4: the units' files in one table.
const char kMagic[] = "zovscan record 4\n";
// The prefix that records of every version share; load_record uses it to choose between its two
// messages about a file it cannot take.
const char kAnyRecord[] = "zovscan record ";
// A record whose head is laid out as this version's: -u without paths scans
// what it names once more, all of it.
const char kSameHead[] = "zovscan record 3\n";

// Writes a record. File ids become indexes into the unit's own file list.
// In a block, a text is the index of its first occurrence in the block's
// own table of texts (keys, callers and enclosing types repeat a lot).
class Out {
 public:
  // The bytes go to the end of the caller's string, which must outlive this object. The caller may
  // append to the same string between calls, and save_record does so with ready-made blocks.
  Out(const FileRegistry& registry, std::string& bytes, bool block = false)
      : registry_(registry), bytes_(bytes), block_(block) {}
  // Takes a reference, though it only reads, so that a field list written for In compiles with Out
  // too.
  void num(uint32_t& v) { varint(v); }
  void num(int64_t& v) {  // zigzag: small negative numbers stay short
    // -1 becomes 1, 1 becomes 2 and -2 becomes 3. Written without the zigzag, -1 would have all 64
    // bits set and take ten bytes.
    varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
  }
  void num(uint64_t& v) { varint(v); }
  void flag(bool& v) { bytes_.push_back(v ? '\1' : '\0'); }
  // In a block the map and the table hold views of v itself, so v must live until take_texts() has
  // been used; a temporary string will not do. Three uses of a first key write 0, 0, 0 and leave
  // one text in the table.
  void text(std::string& v) {
    if (block_) {
      auto [it, fresh] = strings_.emplace(v, static_cast<uint32_t>(table_.size()));
      if (fresh) table_.push_back(v);
      varint(it->second);
      return;
    }
    varint(v.size());
    bytes_ += v;
  }
  // Numbers files from 1 in order of first sight, as 0 is taken by the invalid place. Registry ids
  // 17, 5, 17 are written as 1, 2, 1.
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
  void raw(char c) { bytes_.push_back(c); }
  // Hands the count back so that the resize in list() changes nothing when writing.
  size_t count(size_t n) {
    varint(n);
    return n;
  }
  bool ok() const { return true; }
  // The files met since the last call, in index order.
  std::vector<std::pair<std::string, bool>> take_files() {
    // Without this, an id met again later would get its old index, which the emptied list no
    // longer has.
    index_.clear();
    return std::move(files_);
  }
  // A block's texts, in index order: views of the facts it was given.
  std::vector<std::string_view> take_texts() {
    strings_.clear();
    return std::move(table_);
  }

 private:
  // Seven bits to a byte, lowest first, with the top bit set while more follow: 300 is written as
  // 0xAC 0x02, and anything below 128 takes one byte.
  void varint(uint64_t v) {
    while (v >= 0x80) {
      bytes_.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    bytes_.push_back(static_cast<char>(v));
  }
  const FileRegistry& registry_;
  std::string& bytes_;
  bool block_;
  std::unordered_map<uint32_t, uint32_t> index_;
  std::vector<std::pair<std::string, bool>> files_;
  std::unordered_map<std::string_view, uint32_t> strings_;
  std::vector<std::string_view> table_;
};

// Reads a record; after a short or malformed read every value is zero and
// ok() is false.
class In {
 public:
  explicit In(std::string_view bytes) : bytes_(bytes) {}
  // A value too large for 32 bits counts as damage and is not cut down to fit.
  void num(uint32_t& v) {
    const uint64_t x = varint();
    if (x > UINT32_MAX) fail();
    v = good_ ? static_cast<uint32_t>(x) : 0;
  }
  void num(int64_t& v) {
    const uint64_t x = varint();
    // Undoes the zigzag of Out: 1 gives 0 ^ -1 = -1, 2 gives 1, and 3 gives 1 ^ -1 = -2.
    v = static_cast<int64_t>(x >> 1) ^ -static_cast<int64_t>(x & 1);
  }
  void num(uint64_t& v) { v = varint(); }
  void flag(bool& v) { v = raw() != 0; }
  void text(std::string& v) {
    if (texts_) {
      uint32_t i = 0;
      num(i);
      if (i >= texts_->size()) {
        fail();
        v.clear();
        return;
      }
      v.assign((*texts_)[i]);
      return;
    }
    std::string_view view;
    this->view(view);
    v.assign(view);
  }
  // The result points into the bytes being read and owns nothing, so those bytes must outlive it.
  void view(std::string_view& v) {
    const uint64_t n = varint();
    // Compared with what is left, because at_ + n could wrap around for a huge n. This relies on
    // at_ never passing the end.
    if (n > bytes_.size() - at_) {
      fail();
      v = {};
      return;
    }
    v = bytes_.substr(at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
  }
  // From here on, texts are indexes into `texts`.
  void use_texts(const std::vector<std::string_view>* texts) { texts_ = texts; }
  void id(uint32_t& v) { num(v); }
  char raw() {
    if (!good_ || at_ >= bytes_.size()) {
      fail();
      return 0;
    }
    return bytes_[at_++];
  }
  // The argument is there to match Out::count and is ignored: the size comes from the record. Its
  // limit also bounds what list() and the other callers allocate.
  size_t count(size_t) {
    const uint64_t n = varint();
    // Each element takes at least a byte: a larger count is a damaged file.
    if (n > bytes_.size() - at_) {
      fail();
      return 0;
    }
    return static_cast<size_t>(n);
  }
  bool ok() const { return good_; }
  // Tells whether every byte was used; callers ask for it along with ok(), so that bytes left over
  // count as damage.
  bool done() const { return at_ == bytes_.size(); }
  // Moves without a check: the caller must already know that n bytes are there, as load_record
  // does after comparing the first line.
  void skip(size_t n) { at_ += n; }

 private:
  void fail() { good_ = false; }
  // Reads at most ten bytes, for shifts 0 to 63. Running out of input, or a tenth byte that still
  // announces another, is a failure; after one, the loop no longer runs and the result stays 0.
  uint64_t varint() {
    uint64_t v = 0;
    for (unsigned shift = 0; shift < 64 && good_; shift += 7) {
      if (at_ >= bytes_.size()) break;
      const auto b = static_cast<unsigned char>(bytes_[at_++]);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    fail();
    return 0;
  }
  std::string_view bytes_;
  size_t at_ = 0;
  bool good_ = true;
  const std::vector<std::string_view>* texts_ = nullptr;
};

// The same field list reads and writes each structure.
template <class A, class T, class F>
void list(A& a, std::vector<T>& v, F each) {
  // When reading, this makes room for the recorded number of items; when writing, the size stays
  // as it is.
  v.resize(a.count(v.size()));
  for (T& item : v) {
    // After a failure the remaining items keep their default values.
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

// The order of these calls is the order of the bytes. Adding, removing or moving one changes the
// format, so kMagic must change with it.
template <class A>
void fields(A& a, TypeFact& f) {
  a.text(f.key);
  a.text(f.usr);
  a.text(f.name);
  // num() takes a reference to an integer, so the enum passes through a local; the assignment back
  // matters when reading.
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

// What a record keeps of a unit besides its blocks.
template <class A>
void meta_fields(A& a, TuFacts& f) {
  a.flag(f.parsed);
  list(a, f.stamps, [](A& x, FileStamp& s) {
    // Here and in `included` the file goes through id(), so the meta holds indexes into the unit's
    // own file list, counted from 1, until reuse_unit turns them into registry ids.
    x.id(s.file);
    x.num(s.size);
    x.num(s.mtime_ns);
  });
  texts(a, f.errors);
  list(a, f.included, [](A& x, uint32_t& id) { x.id(id); });
}

template <class A>
void head_fields(A& a, ScanRecord& r) {
  a.num(r.generation);
  texts(a, r.paths);
  // An optional is kept as a flag and a text. The text is written even when there is no directory,
  // so the bytes have one layout, and on reading the flag decides whether it counts. No directory
  // and an empty one thus stay distinct.
  bool has_build = r.build_dir.has_value();
  a.flag(has_build);
  std::string build = r.build_dir.value_or("");
  a.text(build);
  r.build_dir = has_build ? std::optional<std::string>(build) : std::nullopt;
  texts(a, r.compiler_args);
  a.num(r.commands.size);
  a.num(r.commands.mtime_ns);
  a.num(r.command_units);
}

// Needs an Out that is not in block mode: the paths must stand here in full, as they are read
// before any table of texts.
void put_files(Out& out, std::vector<std::pair<std::string, bool>> files) {
  out.count(files.size());
  for (auto& [file, system] : files) {
    out.text(file);
    out.flag(system);
  }
}

void get_files(In& in, std::vector<std::pair<std::string, bool>>& files) {
  files.resize(in.count(0));
  for (auto& [name, system] : files) {
    in.text(name);
    in.flag(system);
  }
}

// Block entries, each after its tag.
enum : char {
  // These letters stand in saved records: changing one needs a new kMagic. decode_block refuses a
  // block with any other tag.
  kTypeTag = 'T',
  kFuncTag = 'F',
  kTypeUseTag = 'U',
  kFuncUseTag = 'C',
  kSkippedTag = 'K'
};

template <class A>
void span_fields(A& a, SkippedSpan& s) {
  a.id(s.file);
  a.num(s.begin_line);
  a.num(s.begin_column);
  a.num(s.end_line);
  a.num(s.end_column);
  a.flag(s.starts_inside);
}

template <class A>
void use_fields(A& a, TypeUse& u) {
  a.text(u.key);
  fields(a, u.at);
  texts(a, u.enclosing);
}

template <class A>
void use_fields(A& a, FuncUse& u) {
  a.text(u.key);
  fields(a, u.at);
  a.text(u.caller);
}

// Unlike a SourcePos, this carries no file, which lets a reading be encoded without a registry.
template <class A>
void fields(A& a, SkippedPlace& p) {
  a.num(p.line);
  a.num(p.column);
  a.num(p.offset);
}

template <class A>
void fields(A& a, LineRange& r) {
  a.num(r.begin_line);
  a.num(r.begin_column);
  a.num(r.end_line);
  a.num(r.end_column);
  a.flag(r.starts_inside);
}

// The shift keeps "none" short: -1 is written as 0 in one byte, where its 32 bits all set would
// take five. Index 0 is written as 1.
template <class A>
void number(A& a, int& v) {
  // Indexes of -1 and up: shifted by one.
  auto n = static_cast<uint32_t>(v + 1);
  a.num(n);
  v = static_cast<int>(n) - 1;
}

template <class A, class E>
void small_enum(A& a, E& e) {
  auto n = static_cast<uint32_t>(e);
  a.num(n);
  e = static_cast<E>(n);
}

// Uses no id(), and must not start to: encode_reading gives it an empty registry and writes no
// list of files.
template <class A>
void reading_fields(A& a, KeptReading& k) {
  a.num(k.size);
  a.num(k.mtime_ns);
  list(a, k.ranges, [](A& x, LineRange& r) { fields(x, r); });
  SkippedFacts& f = k.facts;
  list(a, f.functions, [](A& x, SkippedFunction& s) {
    x.text(s.name);
    fields(x, s.name_at);
    fields(x, s.start);
    fields(x, s.end);
    x.text(s.return_text);
    x.flag(s.is_static);
    x.num(s.params);
    x.flag(s.old_style);
    x.flag(s.closed);
  });
  list(a, f.bodies, [](A& x, SkippedBody& s) {
    small_enum(x, s.kind);
    x.text(s.tag);
    fields(x, s.at);
    fields(x, s.end);
    x.num(s.members);
    x.flag(s.closed);
    number(x, s.parent);
  });
  list(a, f.typedefs, [](A& x, SkippedTypedef& s) {
    x.text(s.name);
    fields(x, s.at);
    fields(x, s.start);
    fields(x, s.end);
    number(x, s.body);
    small_enum(x, s.target);
    x.text(s.target_name);
    x.flag(s.plain);
  });
  list(a, f.refs, [](A& x, SkippedRef& s) {
    small_enum(x, s.kind);
    x.text(s.name);
    fields(x, s.at);
    number(x, s.function);
    number(x, s.body);
  });
  list(a, f.ranges, [](A& x, SkippedRangeOutcome& s) {
    x.flag(s.unclosed);
    x.flag(s.stray_close);
    x.flag(s.too_deep);
  });
}

}  // namespace

// The bytes stand on their own, with texts in full and no file indexes, so save_record can copy
// them into a record unchanged.
std::string encode_reading(const KeptReading& reading) {
  std::string bytes;
  FileRegistry none({}, {}, false);
  Out out(none, bytes);
  reading_fields(out, const_cast<KeptReading&>(reading));  // Out only reads
  return bytes;
}

// False for bytes left over as well as for missing ones; `reading` may then be partly filled and
// should be dropped.
bool decode_reading(std::string_view bytes, KeptReading& reading) {
  In in(bytes);
  reading_fields(in, reading);
  return in.ok() && in.done();
}

// Sorts the unit's facts by the file they stand in, one block for each. Since files and texts are
// numbered within the block, its bytes depend neither on registry ids nor on the rest of the unit:
// two units that see the same facts of a header, in the same order, give equal blocks. Units refer
// to blocks by index in the record, so they can share one.
std::vector<std::string> encode_blocks(const TuFacts& facts, const FileRegistry& registry) {
  struct Part {
    std::string body;
    Out out;
    Part(const FileRegistry& r) : out(r, body, true) {}
  };
  // Held by pointer because each Out refers to the body beside it, and by_file to the Part:
  // neither may move when the vector grows.
  std::vector<std::unique_ptr<Part>> parts;
  std::unordered_map<uint32_t, Part*> by_file;
  auto part = [&](uint32_t file) -> Out& {
    auto [it, fresh] = by_file.emplace(file, nullptr);
    if (fresh) {
      parts.push_back(std::make_unique<Part>(registry));
      it->second = parts.back().get();
    }
    return it->second->out;
  };
  auto tag = [](Out& out, char t) { out.raw(t); };
  // Out only reads what it is given.
  for (const TypeFact& f : facts.types) {
    Out& out = part(f.declared.file);
    tag(out, kTypeTag);
    fields(out, const_cast<TypeFact&>(f));
  }
  for (const FuncFact& f : facts.funcs) {
    Out& out = part(f.where.file);
    tag(out, kFuncTag);
    fields(out, const_cast<FuncFact&>(f));
  }
  for (const TypeUse& u : facts.type_uses) {
    Out& out = part(u.at.file);
    tag(out, kTypeUseTag);
    use_fields(out, const_cast<TypeUse&>(u));
  }
  for (const FuncUse& u : facts.func_uses) {
    Out& out = part(u.at.file);
    tag(out, kFuncUseTag);
    use_fields(out, const_cast<FuncUse&>(u));
  }
  // A unit's skipped ranges of a file are a block of their own, so that the
  // blocks of compiled facts stay what they are without them.
  std::unordered_map<uint32_t, Part*> ranges_of;
  // Kept in a map apart from by_file, so a file with both facts and skipped ranges gives two
  // blocks.
  for (const SkippedSpan& k : facts.skipped) {
    auto [it, fresh] = ranges_of.emplace(k.file, nullptr);
    if (fresh) {
      parts.push_back(std::make_unique<Part>(registry));
      it->second = parts.back().get();
    }
    tag(it->second->out, kSkippedTag);
    span_fields(it->second->out, const_cast<SkippedSpan&>(k));
  }
  std::vector<std::string> blocks;
  for (auto& p : parts) {
    std::string block;
    Out head(registry, block);
    // The lists of files and texts are complete only once the body is written, yet a reader needs
    // them first; hence the body is built apart and appended after them.
    put_files(head, p->out.take_files());
    std::vector<std::string_view> table = p->out.take_texts();
    head.count(table.size());
    for (std::string_view t : table) {
      head.count(t.size());
      block += t;
    }
    block += p->body;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Appends to `facts`, so the blocks of a unit can be decoded one after another into the same
// object. On false, some entries may already have been added, and the caller must not use them.
bool decode_block(std::string_view block, FileRegistry& registry, TuFacts& facts) {
  In in(block);
  std::vector<std::pair<std::string, bool>> files;
  get_files(in, files);
  std::vector<std::string_view> texts(in.count(0));
  for (std::string_view& t : texts) in.view(t);
  if (!in.ok()) return false;
  in.use_texts(&texts);
  // Entry 0 stays 0, so an invalid place remains one. The other entries turn the block's indexes,
  // counted from 1, into ids of this run's registry.
  std::vector<uint32_t> ids(files.size() + 1, 0);
  for (size_t i = 0; i < files.size(); ++i) ids[i + 1] = registry.id_of(files[i].first, files[i].second);
  auto place = [&](SourcePos& p) {
    if (p.file >= ids.size()) return false;
    p.file = ids[p.file];
    return true;
  };
  while (in.ok() && !in.done()) {
    char t = in.raw();
    bool placed = true;
    if (t == kTypeTag) {
      TypeFact f;
      fields(in, f);
      placed = place(f.declared) && place(f.body);
      facts.types.push_back(std::move(f));
    } else if (t == kFuncTag) {
      FuncFact f;
      fields(in, f);
      placed = place(f.where);
      facts.funcs.push_back(std::move(f));
    } else if (t == kTypeUseTag) {
      TypeUse u;
      use_fields(in, u);
      placed = place(u.at);
      facts.type_uses.push_back(std::move(u));
    } else if (t == kFuncUseTag) {
      FuncUse u;
      use_fields(in, u);
      placed = place(u.at);
      facts.func_uses.push_back(std::move(u));
    } else if (t == kSkippedTag) {
      SkippedSpan k;
      span_fields(in, k);
      // A span has no flag to mark it invalid, so index 0, which a SourcePos may hold, is refused
      // here.
      placed = k.file < ids.size() && k.file != 0;
      if (placed) k.file = ids[k.file];
      facts.skipped.push_back(k);
    } else {
      return false;
    }
    if (!placed) return false;
  }
  return in.ok();
}

// The record lies beside the table, its name lengthened and not replaced: "f.dbf" gives
// "f.dbf.zovscan".
std::string record_path(const std::string& function_symbol_table) {
  return function_symbol_table + ".zovscan";
}

// `jobs`, `metas` and `unit_blocks` run in parallel, one entry per unit, and `unit_blocks` holds
// indexes into `blocks`. Blocks and readings come already encoded and are copied as they are.
bool save_record(const std::string& path, const ScanRecord& head,
                 const std::vector<ParseJob>& jobs, const std::vector<TuFacts>& metas,
                 const std::vector<std::vector<uint32_t>>& unit_blocks,
                 const std::vector<std::string_view>& blocks, const FileRegistry& registry,
                 const std::vector<std::pair<std::string, std::string>>& readings) {
  std::string bytes = kMagic;
  // The blocks are most of it: room for them at once, not grown by copies.
  size_t block_bytes = 0;
  for (std::string_view b : blocks) block_bytes += b.size() + sizeof(uint32_t);
  // The extra mebibyte is for everything besides the blocks. It is an estimate: a larger rest
  // merely makes the string grow.
  bytes.reserve(block_bytes + (size_t{1} << 20));
  Out out(registry, bytes);
  // head_fields takes a record it may change, so it works on a copy.
  ScanRecord h = head;
  head_fields(out, h);
  // A unit's meta goes first to learn its files; the table of all units'
  // files precedes the units, and each unit's list of them its meta.
  std::vector<std::string> units(jobs.size());
  std::vector<std::vector<uint32_t>> unit_files(jobs.size());
  std::vector<std::pair<std::string, bool>> files;
  std::unordered_map<std::string, uint32_t> file_index;  // path and flag, as one text
  for (size_t i = 0; i < jobs.size(); ++i) {
    Out body(registry, units[i]);
    ParseJob job = jobs[i];
    body.text(job.file);
    texts(body, job.args);
    meta_fields(body, const_cast<TuFacts&>(metas[i]));  // Out only reads
    std::vector<uint32_t> refs = unit_blocks[i];
    list(body, refs, [](Out& x, uint32_t& n) { x.num(n); });
    for (auto& file : body.take_files()) {
      // The flag is part of the key, so one path met both as a system header and as a plain file
      // gets two entries. Position j of a unit's list belongs to index j + 1 in its meta: indexes
      // 1 and 2 with the list {0, 3} mean files 0 and 3 of the table.
      auto [it, fresh] = file_index.emplace(file.first + (file.second ? '\1' : '\0'),
                                            static_cast<uint32_t>(files.size()));
      if (fresh) files.push_back(std::move(file));
      unit_files[i].push_back(it->second);
    }
  }
  put_files(out, std::move(files));
  out.count(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    list(out, unit_files[i], [](Out& x, uint32_t& n) { x.num(n); });
    bytes += units[i];
  }
  out.count(blocks.size());
  for (std::string_view b : blocks) {
    out.count(b.size());
    bytes += b;
  }
  out.count(readings.size());
  for (const auto& [file, reading] : readings) {
    std::string name = file;
    out.text(name);
    out.count(reading.size());
    bytes += reading;
  }
  // A failed write also removes what stands at the path, so that a later load_record does not take
  // an older record for this scan's.
  if (!write_file_bytes(path, bytes)) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

MappedFile::~MappedFile() {
  // A size of 0 means that nothing was mapped, as load_record does with an empty file.
  if (size_) munmap(const_cast<void*>(data_), size_);
}

// On success the blocks and readings are views into the mapping that record.bytes keeps alive, so
// they must not outlast it. On false `why` says what happened, and head_read tells whether the
// head can still be used.
bool load_record(const std::string& path, ScanRecord& record, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "no record of the last scan (" + path + ")";
    return false;
  }
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // An empty regular file goes on with size 0 and is then reported as no record of a scan; a
  // directory or other special file is reported as unreadable.
  const auto size = sized ? static_cast<size_t>(st.st_size) : 0;
  // Mapped rather than read: most of a record is blocks that a rescan
  // uses once or not at all. A new record replaces it by a rename, so the
  // mapped file itself never changes.
  void* data = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  // A mapping stays valid after its descriptor is closed, so one close here serves every path
  // below.
  close(fd);
  if (!sized || data == MAP_FAILED) {
    why = "cannot read " + path;
    return false;
  }
  record.bytes = std::make_shared<const MappedFile>(data, size);
  const std::string_view bytes = record.bytes->view();
  // Without the terminating null of the array, which is not in the file.
  const size_t magic = sizeof kMagic - 1;
  if (bytes.substr(0, magic) != std::string_view(kMagic, magic)) {
    const std::string_view same_head(kSameHead, sizeof kSameHead - 1);
    if (bytes.substr(0, same_head.size()) == same_head) {
      In in(bytes);
      in.skip(same_head.size());
      head_fields(in, record);
      record.head_read = in.ok();
    }
    const std::string_view any(kAnyRecord, sizeof kAnyRecord - 1);
    why = bytes.substr(0, any.size()) == any
              ? path + " is the record of another version of zovscan"
              : path + " is not a record of a scan";
    return false;
  }
  In in(bytes);
  in.skip(magic);
  head_fields(in, record);
  // Set before the rest is read, so the head counts as read even if damage is found further on.
  record.head_read = in.ok();
  get_files(in, record.files);
  record.units.resize(in.count(0));
  bool refs_ok = true;
  for (RecordedUnit& unit : record.units) {
    if (!in.ok()) break;
    list(in, unit.files, [](In& x, uint32_t& n) { x.num(n); });
    // Well-formed bytes can still hold an index out of range. The check here lets reuse_unit look
    // up the file table without one of its own.
    for (uint32_t f : unit.files) refs_ok = refs_ok && f < record.files.size();
    in.text(unit.job.file);
    texts(in, unit.job.args);
    meta_fields(in, unit.meta);
    list(in, unit.blocks, [](In& x, uint32_t& n) { x.num(n); });
  }
  list(in, record.blocks, [](In& x, std::string_view& b) { x.view(b); });
  const size_t kept = in.count(0);
  for (size_t i = 0; i < kept && in.ok(); ++i) {
    std::string_view file, reading;
    in.view(file);
    in.view(reading);
    record.readings.emplace(file, reading);
  }
  // The blocks follow the units in the file, so these indexes can be checked only now.
  for (const RecordedUnit& unit : record.units)
    for (uint32_t b : unit.blocks) refs_ok = refs_ok && b < record.blocks.size();
  if (!in.ok() || !in.done() || !refs_ok) {
    why = path + " is damaged";
    return false;
  }
  return true;
}

// Gives the unit's meta with this run's ids, or nothing if a stamped file has changed or an index
// is out of range. The unit's blocks are not decoded here. `files` keeps stamps and ids from call
// to call, so a header that many units include is looked up on disk once.
std::optional<TuFacts> reuse_unit(const RecordedUnit& unit, FileRegistry& registry,
                                  RecordedFiles& files) {
  // Every index must name a file of the unit's list; check before use.
  auto valid = [&](uint32_t index) { return index >= 1 && index <= unit.files.size(); };
  for (const FileStamp& s : unit.meta.stamps) {
    if (!valid(s.file)) return std::nullopt;
    const uint32_t file = unit.files[s.file - 1];
    std::optional<FileStamp>& now = files.now[file];
    // The id 0 is a filler: only size and time are compared.
    if (!now) now = stamp_file(0, files.record.files[file].first);
    if (now->size != s.size || now->mtime_ns != s.mtime_ns) return std::nullopt;
  }
  for (uint32_t id : unit.meta.included)
    if (!valid(id)) return std::nullopt;
  // Reached once all stamps agree, so a unit that is turned down registers no files.
  std::vector<uint32_t> ids(unit.files.size() + 1, 0);
  for (size_t i = 0; i < unit.files.size(); ++i) {
    const uint32_t file = unit.files[i];
    // 0 stands for an id not asked for yet, in keeping with Out::id, where 0 is no file.
    if (!files.ids[file])
      files.ids[file] =
          registry.id_of(files.record.files[file].first, files.record.files[file].second);
    ids[i + 1] = files.ids[file];
  }
  // The copy is renumbered, and the recorded unit keeps its own indexes.
  TuFacts meta = unit.meta;
  for (FileStamp& s : meta.stamps) s.file = ids[s.file];
  for (uint32_t& id : meta.included) id = ids[id];
  return meta;
}
