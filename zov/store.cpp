#include "zov/store.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <thread>

#include "dbf/columns.h"
#include "dbf/database.h"
#include "dbf/file_entry.h"
#include "dbf/schema.h"
#include "dbf/search.h"
#include "dbf/table.h"
#include "handoff/currency.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "text/text.h"
#include "zov/paths.h"
#include "zov/threads.h"

namespace {

// The STATUS bits that make a symbol listable in the browsers' lists.
constexpr int32_t kTypeListableBits = 0xFE;
constexpr int32_t kFunctionListableBits = 0x17;

const DatabaseSchemas& schemas_of(StoreKind kind) {
  return kind == StoreKind::type ? type_database_schemas() : function_database_schemas();
}

char letter_of(StoreKind kind) { return kind == StoreKind::type ? 'S' : 'F'; }

std::optional<std::string> completed(const std::string& name) {
  std::optional<std::string> full = name;
  db_complete_name(full);
  return full;
}

}  // namespace

// Records of a table reached through links, read where they lie in its
// window while they come mostly in table order: a walk refills the window
// once per 256 KB, records asked for in no order would refill it for each.
// Past a budget of refills the caller decodes the table instead.
class InPlace {
 public:
  // Record n's bytes, or none; `spent` when the budget is, and nothing read.
  const unsigned char* read(DbfTable& table, uint32_t n, bool& spent) {
    if (budget_ == 0) {
      const uint64_t bytes = uint64_t{table.records_held} * table.record_length();
      budget_ = static_cast<uint32_t>(64 + bytes / (256 * 1024));
    }
    spent = refills_ >= budget_;
    if (spent) return nullptr;
    const uint64_t p = table.header_length() + uint64_t{n - 1} * table.record_length();
    if (n == 0 || p < table.window_offset ||
        p + table.record_length() > table.window_offset + table.window_bytes) {
      ++refills_;
    }
    return dbf_read(table, n);
  }

 private:
  uint32_t refills_ = 0;
  uint32_t budget_ = 0;
};

struct Store::Tables {
  explicit Tables(Database& opened, StoreKind kind)
      : db(std::move(opened)),
        definitions(db.definitions(), kind == StoreKind::type
                                          ? std::vector<std::string>{"ID_SRC", "LINE", "TYPE"}
                                          : std::vector<std::string>{"ID_SRC", "LINE", "ID_N"}),
        definition_file(db.definitions(), "ID_SRC"),
        definition_line(db.definitions(), "LINE"),
        definition_third(db.definitions(), kind == StoreKind::type ? "TYPE" : "ID_N"),
        names(db.names(), {"NAME"}),
        name_text(db.names(), "NAME"),
        file_fields(db.files()),
        flag(db.files(), "FLAG") {}

  Database db;
  // Definitions and names read in place, or else decoded.
  DbfColumns definitions;
  DbfField definition_file, definition_line, definition_third;
  InPlace definitions_in_place;
  DbfColumns names;
  DbfField name_text;
  InPlace names_in_place;
  FileFields file_fields;
  DbfField flag;
  // By record number, made once each (none: not yet, or cannot be read);
  // sized on the first ask. The records and their paths are kept in blocks
  // that never move, rather than an allocation or two each.
  std::vector<const StoreFile*> files;
  std::vector<char> file_read;
  std::deque<StoreFile> file_records;
  std::vector<std::unique_ptr<char[]>> path_blocks;
  size_t path_block_size = 0;
  size_t path_block_used = 0;
  std::string path_scratch;

  // A file record's fields, read straight from it into the one path made
  // of them: the location path (directory text and name, slashes fixed),
  // made in `dos`.
  void read_file(const unsigned char* record, StoreFile& f, std::string& dos) const {
    std::string_view drive, path, fname;
    file_fields.drive.view(record, drive);
    file_fields.path.view(record, path);
    file_fields.fname.view(record, fname);
    const bool user_defined = path == kUserDefinedMarker;
    dos.clear();
    if (!user_defined) dos.append(drive).append(1, ':');
    dos.append(path).append(fname);
    fix_slashes(dos);
    f.named = !user_defined && !fname.empty();
    f.dos_path = dos;
    file_fields.ftime.number(record, f.ftime);
    file_fields.size.number(record, f.size);
    flag.number(record, f.flag);
  }

  // A copy of `text` that stays where it is.
  std::string_view keep(std::string_view text) {
    constexpr size_t kBlock = 64 * 1024;
    if (path_blocks.empty() || text.size() > path_block_size - path_block_used) {
      path_block_size = std::max(kBlock, text.size());
      path_blocks.emplace_back(new char[path_block_size]);
      path_block_used = 0;
    }
    char* at = path_blocks.back().get() + path_block_used;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    path_block_used += text.size();
    return std::string_view(at, text.size());
  }
};

Store::~Store() = default;

bool Store::present(const std::string& name, StoreKind kind) {
  const std::optional<std::string> full = completed(name);
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    const std::string path = db_table_path(full, db_default_file_name(letter_of(kind), slot),
                                           db_short_file_name(letter_of(kind), slot));
    FileStatus status;
    if (!host_file_status(path, status)) return false;
  }
  return true;
}

std::unique_ptr<Store> Store::open(const std::string& name, StoreKind kind, std::string& error) {
  Database db;
  db.name = completed(name);
  // The browsers' open, generation check included; the message is zov's own.
  const DbOpenFailure failure = db_open_all(db, schemas_of(kind), letter_of(kind));
  if (failure.kind == DbOpenFailure::cannot_open) {
    error = "cannot open database table " + failure.path;
    return nullptr;
  }
  if (failure.kind == DbOpenFailure::structure) {
    error = "database table " + failure.path + " is not of the expected structure";
    return nullptr;
  }
  std::unique_ptr<Store> store(new Store);
  store->kind_ = kind;
  store->tables_ = std::make_unique<Tables>(db, kind);
  return store;
}

namespace {

// The fields of a symbol record.
class SymbolReader {
 public:
  SymbolReader(const DbfTable& symbols, bool types, bool all)
      : types_(types),
        all_(all),
        listable_(types ? kTypeListableBits : kFunctionListableBits),
        name_(symbols, "NAME"),
        definition_(symbols, "ID_D"),
        status_(symbols, "STATUS"),
        file_(symbols, "ID_SRC"),  // types only
        line_(symbols, "LINE") {}

  // False for a record the walk passes over.
  bool read(const unsigned char* record, uint32_t number, StoreSymbol& s) const {
    if (!status_.number(record, s.status) || (!all_ && (s.status & listable_) == 0)) return false;
    if (!name_.view(record, s.name) || s.name == kPossibleErrorName) return false;
    s.number = number;
    definition_.number(record, s.definition);
    if (types_) {
      file_.number(record, s.file);
      line_.number(record, s.line);
    }
    return true;
  }

 private:
  bool types_;
  bool all_;
  int32_t listable_;
  DbfField name_, definition_, status_, file_, line_;
};

}  // namespace

void Store::each_symbol(bool all, const std::function<bool(const StoreSymbol&)>& visit) {
  DbfTable& symbols = tables_->db.symbols();
  const SymbolReader reader(symbols, kind_ == StoreKind::type, all);
  const uint32_t count = symbols.record_count();
  StoreSymbol s;
  for (uint32_t n = 1; n <= count; ++n) {
    const unsigned char* record = dbf_read(symbols, n);
    if (record == nullptr) return;
    if (reader.read(record, n, s) && !visit(s)) return;
  }
}

namespace {

// The matches a part of the symbol table holds: their numbers, and their
// records' bytes (with the slack a field reader may look at), made on a
// helper thread and visited on the caller's.
struct SymbolPart {
  uint32_t first = 0;
  uint32_t last = 0;
  std::string key;  // its own: the search trims it
  std::vector<uint32_t> numbers;
  std::vector<unsigned char> records;
  bool failed = false;  // ran out of memory: to be walked again
};

// A search of a whole table is made in parts of 256 KB (2,500 symbol
// records, 12,000 references), taken in turn by the caller's thread and
// helpers, a thread for each megabyte and at most four: a helper that
// starts late, or shares its processor, takes fewer parts. Reading the
// table is most of the search, and on one thread it costs twice the
// browsers' read up to the first match.
constexpr uint64_t kPartBytes = 256 * 1024;
constexpr size_t kPartsPerThread = 4;
constexpr size_t kMostThreads = 4;

// take(p) for every part p, the parts taken in turn by this thread and
// helpers as said above.
void take_in_parts(size_t parts, const std::function<void(size_t)>& take) {
  std::atomic<size_t> next{0};
  auto take_parts = [&] {
    for (size_t p; (p = next++) < parts;) take(p);
  };
  const size_t threads =
      parts < 2 * kPartsPerThread
          ? 1
          : std::min<size_t>({kMostThreads, parts / kPartsPerThread,
                              std::max(1u, std::thread::hardware_concurrency())});
  run_on_threads(threads, take_parts);
}

}  // namespace

void Store::each_symbol_named(const std::string& name, bool all,
                              const std::function<bool(const StoreSymbol&)>& visit) {
  const DbfTable& symbols = tables_->db.symbols();
  const SymbolReader reader(symbols, kind_ == StoreKind::type, all);
  StoreSymbol s;
  // The search the browsers make for an exact name, over every record: in
  // parts read on a few threads at once, visited in table order.
  const uint32_t count = symbols.record_count();
  const size_t parts = static_cast<size_t>(
      std::max<uint64_t>(1, uint64_t{count} * symbols.record_length() / kPartBytes));
  std::vector<SymbolPart> found(parts);
  const size_t length = symbols.record_length();
  const size_t slot = length + kRecordSlack;
  for (size_t p = 0; p < parts; ++p) {
    found[p].first = static_cast<uint32_t>(uint64_t{count} * p / parts + 1);
    found[p].last = static_cast<uint32_t>(uint64_t{count} * (p + 1) / parts);
    found[p].key = name;
    // Room for a few here: a helper that allocates makes a heap of its own.
    found[p].numbers.reserve(2);
    found[p].records.reserve(2 * slot);
  }
  auto search = [&symbols, length](SymbolPart& part) {
    try {
      dbf_find_each_in(symbols, part.first, part.last, "NAME", part.key, kMatchExact,
                       [&](const unsigned char* record, uint32_t n) {
                         part.numbers.push_back(n);
                         part.records.insert(part.records.end(), record, record + length);
                         part.records.resize(part.records.size() + kRecordSlack, 0);
                         return true;
                       });
    } catch (const std::bad_alloc&) {
      part.failed = true;
    }
  };
  take_in_parts(parts, [&](size_t p) { search(found[p]); });
  for (SymbolPart& part : found) {
    if (part.failed) {
      part = SymbolPart{part.first, part.last, name, {}, {}, false};
      search(part);
      if (part.failed) throw std::bad_alloc();
    }
    for (size_t i = 0; i < part.numbers.size(); ++i) {
      if (reader.read(part.records.data() + i * slot, part.numbers[i], s) && !visit(s)) return;
    }
  }
}

namespace {

// The browsers' prefix or substring search for `text` over symbol records
// first to last, with reads of its own. A record that cannot be read ends
// it; a part after it past the end of a table cut short finds nothing
// either.
void find_holding(const DbfTable& symbols, bool types, uint32_t first, uint32_t last,
                  const std::string& text, bool begins, bool all,
                  const std::function<bool(const StoreSymbol&)>& visit) {
  const SymbolReader reader(symbols, types, all);
  std::string key = text;
  StoreSymbol s;
  dbf_find_each_in(symbols, first, last, "NAME", key, begins ? kMatchPrefix : kMatchSubstring,
                   [&](const unsigned char* record, uint32_t n) {
                     return !reader.read(record, n, s) || visit(s);
                   });
}

}  // namespace

void Store::each_symbol_holding(const std::string& text, bool begins, bool all,
                                const std::function<bool(const StoreSymbol&)>& visit) {
  find_holding(tables_->db.symbols(), kind_ == StoreKind::type, 1, symbol_count(), text, begins,
               all, visit);
}

void Store::each_symbol_of(const std::vector<int32_t>& definitions,
                           const std::function<void(const StoreSymbol&)>& visit, bool all) {
  if (definitions.empty()) return;
  DbfTable& symbols = tables_->db.symbols();
  const SymbolReader reader(symbols, kind_ == StoreKind::type, all);
  StoreSymbol s;
  dbf_find_each_of(symbols, "ID_D", definitions, [&](const unsigned char* record, int32_t) {
    if (reader.read(record, symbols.current_record, s)) visit(s);
  });
}

namespace {

// The uses a part of the reference table holds, found on a helper thread
// and visited on the caller's.
struct ReferencePart {
  uint32_t first = 0;
  uint32_t last = 0;
  std::vector<StoreReference> found;
  bool whole = true;    // false: the walk ended inside it, at a record it could not read
  bool failed = false;  // ran out of memory: to be walked again
};

}  // namespace

void Store::each_reference(const std::vector<char>& wanted,
                           const std::function<void(const StoreReference&)>& visit) {
  const DbfTable& references = tables_->db.references();
  const DbfField type(references, "TYPE");
  const DbfField definition(references, "ID_D");
  const DbfField line(references, "LINE");
  std::vector<int32_t> keys;
  for (size_t n = 1; n < wanted.size(); ++n) {
    if (wanted[n]) keys.push_back(static_cast<int32_t>(n));
  }
  if (keys.empty()) return;
  // The walk the browsers make for these symbols, over every record: in
  // parts read on a few threads at once, visited in table order.
  const uint32_t count = references.record_count();
  const size_t parts = static_cast<size_t>(std::max<uint64_t>(
      1, uint64_t{count} * references.record_length() / kPartBytes));
  std::vector<ReferencePart> found(parts);
  for (size_t p = 0; p < parts; ++p) {
    found[p].first = static_cast<uint32_t>(uint64_t{count} * p / parts + 1);
    found[p].last = static_cast<uint32_t>(uint64_t{count} * (p + 1) / parts);
  }
  auto search = [&](ReferencePart& part) {
    try {
      part.whole = dbf_find_each_of_in(
          references, part.first, part.last, "ID_S", keys,
          [&](const unsigned char* record, int32_t symbol) {
            std::string_view kind;
            if (!type.view(record, kind) || kind.empty() || kind[0] != 'E') return;
            StoreReference r;
            r.symbol = symbol;
            definition.number(record, r.definition);
            line.number(record, r.line);
            part.found.push_back(r);
          });
    } catch (const std::bad_alloc&) {
      part.failed = true;
    }
  };
  take_in_parts(parts, [&](size_t p) { search(found[p]); });
  for (ReferencePart& part : found) {
    if (part.failed) {
      part = ReferencePart{part.first, part.last, {}, true, false};
      search(part);
      if (part.failed) throw std::bad_alloc();
    }
    for (const StoreReference& r : part.found) visit(r);
    if (!part.whole) return;  // as the walk of the whole table ends there
  }
}

void Store::each_definition(const std::function<void(uint32_t, const StoreDefinition&)>& visit) {
  DbfTable& definitions = tables_->db.definitions();
  const DbfField file(definitions, "ID_SRC");
  const DbfField line(definitions, "LINE");
  const DbfField type(definitions, "TYPE");  // types only
  const DbfField name(definitions, "ID_N");  // functions only
  const bool types = kind_ == StoreKind::type;
  const uint32_t count = definitions.record_count();
  StoreDefinition d;
  for (uint32_t n = 1; n <= count; ++n) {
    const unsigned char* record = dbf_read(definitions, n);
    if (record == nullptr) return;
    file.number(record, d.file);
    line.number(record, d.line);
    if (types) {
      type.number(record, d.type);
    } else {
      name.number(record, d.name);
    }
    visit(n, d);
  }
}

void Store::each_definition_in(
    int32_t file, const std::function<void(uint32_t, const StoreDefinition&)>& visit) {
  DbfTable& definitions = tables_->db.definitions();
  const DbfField line(definitions, "LINE");
  const DbfField type(definitions, "TYPE");  // types only
  const DbfField name(definitions, "ID_N");  // functions only
  const bool types = kind_ == StoreKind::type;
  StoreDefinition d;
  // Only the file field is read of the other records.
  dbf_find_each_of(definitions, "ID_SRC", {file}, [&](const unsigned char* record, int32_t) {
    d.file = file;
    line.number(record, d.line);
    if (types) {
      type.number(record, d.type);
    } else {
      name.number(record, d.name);
    }
    visit(definitions.current_record, d);
  });
}

namespace {

// A definition record's fields as DbfColumns reads them: 0 where a field
// holds no number.
void read_definition(const Store::Tables& t, const unsigned char* record, StoreDefinition& out,
                     int32_t& third) {
  out.file = 0;
  out.line = 0;
  third = 0;
  t.definition_file.number(record, out.file);
  t.definition_line.number(record, out.line);
  t.definition_third.number(record, third);
}

// The rest of a definition from its third field.
void finish_definition(StoreKind kind, int32_t third, StoreDefinition& out) {
  out.type = 0;
  out.name = 0;
  out.return_text.clear();
  if (kind == StoreKind::type) {
    out.type = third;
  } else {
    out.name = third;
  }
}

}  // namespace

bool Store::definition(uint32_t n, StoreDefinition& out, bool return_text) {
  Tables& t = *tables_;
  int32_t third = 0;
  bool spent = false;
  const unsigned char* record = t.definitions_in_place.read(t.db.definitions(), n, spent);
  if (!spent) {
    if (record == nullptr) return false;
    read_definition(t, record, out, third);
  } else {
    if (!t.definitions.has(n)) return false;
    out.file = t.definitions.number(0);
    out.line = t.definitions.number(1);
    third = t.definitions.number(2);
  }
  finish_definition(kind_, third, out);
  if (kind_ == StoreKind::func && return_text) out.return_text.assign(this->return_text(third));
  return true;
}

std::string_view Store::return_text(int32_t name) {
  Tables& t = *tables_;
  if (name <= 0) return {};
  const uint32_t n = static_cast<uint32_t>(name);
  bool spent = false;
  const unsigned char* record = t.names_in_place.read(t.db.names(), n, spent);
  if (!spent) {
    std::string_view text;
    if (record != nullptr) t.name_text.view(record, text);
    return text;
  }
  if (t.names.has(n)) return t.names.text(0);
  return {};
}

const StoreFile* Store::file(uint32_t n) {
  Tables& t = *tables_;
  DbfTable& table = t.db.files();
  if (n == 0 || n > table.record_count()) return nullptr;
  if (t.files.empty()) {
    t.files.resize(static_cast<size_t>(table.record_count()) + 1);
    t.file_read.resize(t.files.size(), 0);
  }
  if (!t.file_read[n]) {
    t.file_read[n] = 1;
    if (const unsigned char* record = dbf_read(table, n)) {
      StoreFile& f = t.file_records.emplace_back();
      t.read_file(record, f, t.path_scratch);
      f.dos_path = t.keep(f.dos_path);
      t.files[n] = &f;
    }
  }
  return t.files[n];
}

namespace {

// Records first to last of a table in order, read past its window: whole
// records a read at a time, with the slack a field reader may look at
// after the last; a record the file ends inside is not handed out, as
// dbf_read hands out none.
template <typename Visit>
void each_record(const DbfTable& table, uint32_t first, uint32_t last, Visit visit) {
  last = std::min(last, table.record_count());
  if (first == 0 || first > last) return;
  const size_t length = table.record_length();
  if (length == 0) return;
  // 16 KB, kept by the thread for its next parts: fresh memory costs a
  // fault a page.
  const uint32_t per_read = static_cast<uint32_t>(std::max<size_t>(1, (16 * 1024) / length));
  const size_t size = per_read * length + kRecordSlack;
  thread_local std::vector<unsigned char> kept;
  if (kept.size() < size) kept.resize(size);
  unsigned char* buffer = kept.data();
  for (uint32_t n = first; n <= last;) {
    const uint32_t wanted = std::min(per_read, last - n + 1);
    const uint64_t at = table.header_length() + uint64_t{n - 1} * length;
    const ssize_t got = dbf_read_bytes(table, buffer, wanted * length, at);
    const uint32_t whole = got > 0 ? static_cast<uint32_t>(static_cast<size_t>(got) / length) : 0;
    std::memset(buffer + size_t{whole} * length, 0, kRecordSlack);
    for (uint32_t i = 0; i < whole; ++i) visit(n + i, buffer + size_t{i} * length);
    if (whole < wanted) return;  // the file ends here
    n += wanted;
  }
}

// A text field that view() reads: inside the record and of type 'C'.
bool text_field_in(const DbfField& field, const DbfTable& table) {
  const FieldDescriptor* d = field.descriptor();
  return d != nullptr && d->type() == 'C' &&
         uint64_t{d->offset} + d->length() <= table.record_length();
}

bool has_separator(std::string_view text) {
  return std::memchr(text.data(), '\\', text.size()) != nullptr ||
         std::memchr(text.data(), '/', text.size()) != nullptr;
}

}  // namespace

void Store::each_file_name(uint32_t first, uint32_t last,
                           const std::function<void(uint32_t, const FileName&)>& visit) {
  const Tables& t = *tables_;
  const DbfTable& table = tables_->db.files();
  const FileFields& fields = t.file_fields;
  StoreFile f;
  std::string whole;  // a path made as read_file makes it
  FileName out;
  if (!text_field_in(fields.drive, table) || !text_field_in(fields.path, table)) {
    each_record(table, first, last, [&](uint32_t n, const unsigned char* record) {
      t.read_file(record, f, whole);
      if (!f.named) return;
      const size_t cut = last_separator(f.dos_path);
      out.directory = cut == std::string_view::npos ? std::string_view()
                                                    : f.dos_path.substr(0, cut + 1);
      out.name = f.dos_path.substr(out.directory.size());
      out.new_directory = true;
      visit(n, out);
    });
    return;
  }
  // Records of a directory come together, and share its fields' bytes:
  // those settle the directory without making it again. A name without a
  // separator cannot change it; fix_slashes then leaves it as it is.
  const size_t path_at = fields.path.descriptor()->offset;
  const size_t path_length = fields.path.descriptor()->length();
  const size_t drive_at = fields.drive.descriptor()->offset;
  const size_t drive_length = fields.drive.descriptor()->length();
  std::string bytes;  // the drive and path fields the base was made of
  std::string base;   // drive, ':' and path as read_file makes them
  size_t base_cut = std::string::npos;
  bool base_named = false;  // not the user defined name marker
  bool made_whole = true;   // the last record visited was not made from base
  std::string joined;
  each_record(table, first, last, [&](uint32_t n, const unsigned char* record) {
    std::string_view fname;
    fields.fname.view(record, fname);
    const unsigned char* path_bytes = record + path_at;
    const unsigned char* drive_bytes = record + drive_at;
    const bool same = bytes.size() == path_length + drive_length &&
                      std::memcmp(path_bytes, bytes.data(), path_length) == 0 &&
                      std::memcmp(drive_bytes, bytes.data() + path_length, drive_length) == 0;
    if (!same) {
      bytes.assign(reinterpret_cast<const char*>(path_bytes), path_length)
          .append(reinterpret_cast<const char*>(drive_bytes), drive_length);
      std::string_view drive, path;
      fields.drive.view(record, drive);
      fields.path.view(record, path);
      base_named = path != kUserDefinedMarker;
      base.clear();
      if (base_named) base.append(drive).append(1, ':');
      base.append(path);
      fix_slashes(base);
      base_cut = last_separator(base);
    }
    if (!base_named || fname.empty()) return;  // as read_file: not named
    if (has_separator(fname) || base_cut == std::string::npos) {
      t.read_file(record, f, whole);
      const size_t cut = last_separator(f.dos_path);
      out.directory = cut == std::string_view::npos ? std::string_view()
                                                    : f.dos_path.substr(0, cut + 1);
      out.name = f.dos_path.substr(out.directory.size());
      out.new_directory = true;
      made_whole = true;
    } else {
      out.directory = std::string_view(base).substr(0, base_cut + 1);
      if (base_cut + 1 == base.size()) {
        out.name = fname;
      } else {
        joined.assign(base, base_cut + 1, std::string::npos).append(fname);
        out.name = joined;
      }
      out.new_directory = !same || made_whole;
      made_whole = false;
    }
    visit(n, out);
  });
}

uint32_t Store::file_count() { return tables_->db.files().record_count(); }

uint32_t Store::symbol_count() { return tables_->db.symbols().record_count(); }

bool Store::changed(const StoreFile& file, const std::string& host_path) {
  return source_changed(host_path, file.ftime, file.size);
}

bool Store::changed(const StoreFile& file, const FileStatus& status) {
  return status_changed(status, file.ftime, file.size);
}

namespace {

// A part's own window on a table, and the budget of reads out of order
// that a pass over the table would cost.
class OwnWindow {
 public:
  explicit OwnWindow(const DbfTable& table) : table_(table), window_(table) {}
  const unsigned char* read(uint32_t n) { return window_.read(n); }
  // Whether reads out of order cost more than a pass over the table: as
  // InPlace's budget, a jump for every 256 KB of the table, at least 64.
  bool spent() const {
    const uint64_t bytes = uint64_t{table_.records_held} * table_.record_length();
    return window_.jumps() > 64 + bytes / (256 * 1024);
  }

 private:
  const DbfTable& table_;
  DbfOwnWindow window_;
};

}  // namespace

struct Store::Part::Windows {
  explicit Windows(Database& db)
      : symbols(db.symbols()), definitions(db.definitions()), names(db.names()) {}
  OwnWindow symbols, definitions, names;
};

Store::Part::Part(Store& store)
    : store_(store), windows_(std::make_unique<Windows>(store.tables_->db)) {}

Store::Part::~Part() = default;

bool Store::Part::each_symbol(uint32_t first, uint32_t last, bool all,
                              const std::function<bool(const StoreSymbol&)>& visit) {
  const DbfTable& symbols = store_.tables_->db.symbols();
  const SymbolReader reader(symbols, store_.kind_ == StoreKind::type, all);
  last = std::min(last, symbols.record_count());
  StoreSymbol s;
  for (uint32_t n = first; n != 0 && n <= last; ++n) {
    const unsigned char* record = windows_->symbols.read(n);
    if (record == nullptr) return false;
    if (reader.read(record, n, s) && !visit(s)) return true;
  }
  return true;
}

bool Store::Part::each_symbol_holding(uint32_t first, uint32_t last, const std::string& text,
                                      bool begins, bool all,
                                      const std::function<bool(const StoreSymbol&)>& visit) {
  find_holding(store_.tables_->db.symbols(), store_.kind_ == StoreKind::type, first, last, text,
               begins, all, visit);
  return true;
}

bool Store::Part::definition(uint32_t n, StoreDefinition& out, bool return_text) {
  const unsigned char* record = windows_->definitions.read(n);
  if (record == nullptr) return false;
  int32_t third = 0;
  read_definition(*store_.tables_, record, out, third);
  finish_definition(store_.kind_, third, out);
  if (store_.kind_ == StoreKind::func && return_text) {
    out.return_text.assign(this->return_text(third));
  }
  return true;
}

std::string_view Store::Part::return_text(int32_t name) {
  if (name <= 0) return {};
  std::string_view text;
  if (const unsigned char* record = windows_->names.read(static_cast<uint32_t>(name))) {
    store_.tables_->name_text.view(record, text);
  }
  return text;
}

bool Store::Part::spent() const {
  return windows_->definitions.spent() || windows_->names.spent();
}
