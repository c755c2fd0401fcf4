#include <charconv>
#include <memory>

#include "dbf/file_entry.h"
#include "handoff/search_walk.h"
#include "types/loka.h"

namespace {

// A data type has two candidate locations: its definition's and the symbol's
// own. The symbol's path and line are reported; the definition's recorded
// time and size are kept only when both places are the same.
class ItemResolver : public MatchResolver {
 public:
  ItemResolver(Database& db, SharedFileRecords* shared)
      : db_(db),
        files_(db.files(), shared),
        definition_line_(db.definitions(), "LINE"),
        definition_file_(db.definitions(), "ID_SRC"),
        symbol_line_(db.symbols(), "LINE"),
        symbol_file_(db.symbols(), "ID_SRC") {}

  Resolved resolve(int32_t definition, std::string_view name, SourceLocation& chosen,
                   std::string* plain_line) override {
    DbfTable& definitions = db_.definitions();
    if (!dbf_read(definitions, static_cast<uint32_t>(definition))) return Resolved::end;
    int32_t def_line = 0;
    int32_t def_file = 0;
    definition_line_.number(definitions, def_line);
    definition_file_.number(definitions, def_file);
    int32_t sym_line = 0;
    int32_t sym_file = 0;
    symbol_line_.number(db_.symbols(), sym_line);
    symbol_file_.number(db_.symbols(), sym_file);
    // Matches come file by file: the pair of file records of the last match
    // is asked for again, and nothing else has been asked of the cache since.
    if (!have_last_ || def_file != last_def_file_ || sym_file != last_sym_file_) {
      have_last_ = false;
      last_def_ = files_.get(static_cast<uint32_t>(def_file));
      if (last_def_ == nullptr) return Resolved::end;
      if (!last_def_->named) return Resolved::skip;
      last_sym_ = files_.get(static_cast<uint32_t>(sym_file));
      if (last_sym_ == nullptr) return Resolved::end;
      have_last_ = true;
      last_def_file_ = def_file;
      last_sym_file_ = sym_file;
      // Compared before the slashes are fixed, byte for byte.
      same_path_ = last_def_->joined == last_sym_->joined;
    }
    const FileRecord* def = last_def_;
    const FileRecord* sym = last_sym_;
    const bool same = same_path_ && def_line == sym_line;
    const FileRecord& kept = same ? *def : *sym;
    chosen.path = sym->location;
    chosen.line = sym_line;
    chosen.ftime = kept.ftime;
    chosen.size = kept.size;
    if (plain_line != nullptr) {
      char digits[16];
      const char* end =
          std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(sym_line)).ptr;
      plain_line->assign(name).append(": ").append(chosen.path).append(1, '(');
      plain_line->append(digits, static_cast<size_t>(end - digits)).append(")\n");
    }
    return Resolved::location;
  }

 private:
  Database& db_;
  FileRecordCache files_;
  DbfField definition_line_;
  DbfField definition_file_;
  DbfField symbol_line_;
  DbfField symbol_file_;
  // The file records of the last resolved match, when it got both.
  bool have_last_ = false;
  const FileRecord* last_def_ = nullptr;
  const FileRecord* last_sym_ = nullptr;
  int32_t last_def_file_ = 0;
  int32_t last_sym_file_ = 0;
  bool same_path_ = false;
};

}  // namespace

ResolverMaker item_resolvers() {
  return [](Database& tables, SharedFileRecords* shared) -> std::unique_ptr<MatchResolver> {
    return std::make_unique<ItemResolver>(tables, shared);
  };
}

void search_items(const ToolProfile&, const RunOptions& options, Database& db,
                  int& exit_status) {
  run_search_walk(kItemListableBits, item_resolvers(), options, db, exit_status);
}
