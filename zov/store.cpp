#include "zov/store.h"

#include <unordered_map>

#include "dbf/database.h"
#include "dbf/file_entry.h"
#include "dbf/search.h"
#include "dbf/table.h"
#include "funcs/runa.h"
#include "handoff/currency.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "types/loka.h"

struct Store::Tables {
  Database db;
  std::unordered_map<uint32_t, StoreFile> files;  // by record number, read once each
  // Fields read by number, looked up once.
  std::unique_ptr<DbfField> definition_file, definition_line, definition_type, definition_name,
      name_text, file_flag;
};

namespace {

const ToolProfile& profile_of(StoreKind kind) {
  return kind == StoreKind::type ? loka_profile() : runa_profile();
}

std::string table_path(const std::string& name, StoreKind kind, Slot slot) {
  std::optional<std::string> full = name;
  db_complete_name(full);
  const char letter = profile_of(kind).kind_letter;
  return db_table_path(full, db_default_file_name(letter, slot), db_short_file_name(letter, slot));
}

}  // namespace

Store::~Store() = default;

bool Store::present(const std::string& name, StoreKind kind) {
  for (int i = 0; i < kSlotCount; ++i) {
    FileStatus status;
    if (!file_status(resolve_host_path(table_path(name, kind, static_cast<Slot>(i))), status)) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Store> Store::open(const std::string& name, StoreKind kind, std::string& error) {
  std::unique_ptr<Store> store(new Store);
  store->kind_ = kind;
  store->tables_ = std::make_unique<Tables>();
  Database& db = store->tables_->db;
  const DatabaseSchemas& schemas = profile_of(kind).schemas;
  // db_open_all would report on standard output; the same steps, with the
  // message handed back.
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    const std::string path = table_path(name, kind, slot);
    db.slots[i] = dbf_open(path);
    if (!db.slots[i]) {
      error = "cannot open database table " + path;
      return nullptr;
    }
    if (!dbf_check_schema(*db.slots[i], schemas[slot])) {
      error = "database table " + path + " is not of the expected structure";
      return nullptr;
    }
  }
  Tables& t = *store->tables_;
  t.definition_file = std::make_unique<DbfField>(db.definitions(), "ID_SRC");
  t.definition_line = std::make_unique<DbfField>(db.definitions(), "LINE");
  t.definition_type = std::make_unique<DbfField>(db.definitions(), "TYPE");
  t.definition_name = std::make_unique<DbfField>(db.definitions(), "ID_N");
  t.name_text = std::make_unique<DbfField>(db.names(), "NAME");
  t.file_flag = std::make_unique<DbfField>(db.files(), "FLAG");
  return store;
}

namespace {

// The fields of a symbol record, read from the table's current record.
class SymbolReader {
 public:
  SymbolReader(DbfTable& symbols, bool types, bool all)
      : symbols_(symbols),
        types_(types),
        all_(all),
        listable_(types ? kItemListableBits : kFunctionListableBits),
        name_(symbols, "NAME"),
        definition_(symbols, "ID_D"),
        status_(symbols, "STATUS"),
        file_(symbols, "ID_SRC"),  // types only
        line_(symbols, "LINE") {}

  // False for a record the walk passes over.
  bool read(StoreSymbol& s) {
    if (!status_.number(symbols_, s.status) || (!all_ && (s.status & listable_) == 0)) return false;
    if (!name_.view(symbols_, s.name) || s.name == kPossibleErrorName) return false;
    s.number = symbols_.current_record;
    definition_.number(symbols_, s.definition);
    if (types_) {
      file_.number(symbols_, s.file);
      line_.number(symbols_, s.line);
    }
    return true;
  }

 private:
  DbfTable& symbols_;
  bool types_;
  bool all_;
  int32_t listable_;
  DbfField name_, definition_, status_, file_, line_;
};

}  // namespace

void Store::each_symbol(bool all, const std::function<bool(const StoreSymbol&)>& visit) {
  DbfTable& symbols = tables_->db.symbols();
  SymbolReader reader(symbols, kind_ == StoreKind::type, all);
  const uint32_t count = symbols.record_count();
  StoreSymbol s;
  for (uint32_t n = 1; n <= count; ++n) {
    if (!dbf_read(symbols, n)) return;
    if (reader.read(s) && !visit(s)) return;
  }
}

void Store::each_symbol_named(const std::string& name, bool all,
                              const std::function<bool(const StoreSymbol&)>& visit) {
  DbfTable& symbols = tables_->db.symbols();
  SymbolReader reader(symbols, kind_ == StoreKind::type, all);
  std::string key = name;
  StoreSymbol s;
  // The search the browsers make for an exact name, over every record.
  dbf_find_each(symbols, "NAME", key, kMatchExact, [&] { return !reader.read(s) || visit(s); });
}

void Store::each_symbol_of(const std::vector<int32_t>& definitions,
                           const std::function<void(const StoreSymbol&)>& visit) {
  if (definitions.empty()) return;
  DbfTable& symbols = tables_->db.symbols();
  SymbolReader reader(symbols, kind_ == StoreKind::type, true);
  StoreSymbol s;
  dbf_find_each_of(symbols, "ID_D", definitions, [&](int32_t) {
    if (reader.read(s)) visit(s);
  });
}

void Store::each_reference(const std::vector<char>& wanted,
                           const std::function<void(const StoreReference&)>& visit) {
  DbfTable& references = tables_->db.references();
  const DbfField type(references, "TYPE");
  const DbfField definition(references, "ID_D");
  const DbfField line(references, "LINE");
  std::vector<int32_t> keys;
  for (size_t n = 1; n < wanted.size(); ++n) {
    if (wanted[n]) keys.push_back(static_cast<int32_t>(n));
  }
  if (keys.empty()) return;
  // Large tables are read in parts at once; each part's matches are kept
  // on its own thread and handed out in table order.
  std::vector<std::vector<StoreReference>> parts(kDbfMostParts);
  const unsigned used = dbf_find_each_of_in_parts(
      references, "ID_S", keys, [&](unsigned part, const unsigned char* record, int32_t symbol) {
        std::string_view kind;
        if (!type.view_in(record, kind) || kind.empty() || kind[0] != 'E') return;
        StoreReference r;
        r.symbol = symbol;
        definition.number_in(record, r.definition);
        line.number_in(record, r.line);
        parts[part].push_back(r);
      });
  for (unsigned part = 0; part < used; ++part) {
    for (const StoreReference& r : parts[part]) visit(r);
    std::vector<StoreReference>().swap(parts[part]);
  }
}

void Store::each_definition(const std::function<void(uint32_t, const StoreDefinition&)>& visit) {
  DbfTable& definitions = tables_->db.definitions();
  const DbfField file(definitions, "ID_SRC");
  const DbfField line(definitions, "LINE");
  const DbfField type(definitions, "TYPE");  // types only
  const bool types = kind_ == StoreKind::type;
  const uint32_t count = definitions.record_count();
  StoreDefinition d;
  for (uint32_t n = 1; n <= count; ++n) {
    if (!dbf_read(definitions, n)) return;
    file.number(definitions, d.file);
    line.number(definitions, d.line);
    if (types) type.number(definitions, d.type);
    visit(n, d);
  }
}

bool Store::definition(uint32_t n, StoreDefinition& out, bool return_text) {
  Tables& t = *tables_;
  DbfTable& definitions = t.db.definitions();
  if (!dbf_read(definitions, n)) return false;
  out.file = out.line = out.type = 0;
  out.return_text.clear();
  t.definition_file->number(definitions, out.file);
  t.definition_line->number(definitions, out.line);
  if (kind_ == StoreKind::type) {
    t.definition_type->number(definitions, out.type);
    return true;
  }
  if (!return_text) return true;
  int32_t name = 0;
  if (t.definition_name->number(definitions, name) && name > 0 &&
      dbf_read(t.db.names(), static_cast<uint32_t>(name))) {
    t.name_text->text(t.db.names(), out.return_text);
  }
  return true;
}

const StoreFile* Store::file(uint32_t n) {
  auto known = tables_->files.find(n);
  if (known != tables_->files.end()) return &known->second;
  FileEntry entry;
  if (!read_file_entry(tables_->db.files(), n, true, entry)) return nullptr;
  StoreFile f;
  f.named = !entry.user_defined && !entry.fname.empty();
  f.dos_path = location_path(entry);
  f.ftime = entry.ftime;
  f.size = entry.size;
  tables_->file_flag->number(tables_->db.files(), f.flag);
  return &tables_->files.emplace(n, std::move(f)).first->second;
}

uint32_t Store::file_count() { return tables_->db.files().record_count(); }

bool Store::changed(const StoreFile& file, const std::string& host_path) {
  // The checks batch runs make: one look at the file, the directories'
  // listings shared between threads.
  static SharedChecks checks;
  thread_local HostStatusLookup::Memo memo;
  return checks.status(host_path, memo).differs_from(file.ftime, file.size);
}
