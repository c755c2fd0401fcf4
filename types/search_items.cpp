#include "dbf/columns.h"
#include "dbf/file_entry.h"
#include "lists/item_search.h"
#include "text/text.h"
#include "types/loka.h"

namespace {

// A data type has two candidate locations: its definition's and the symbol's
// own. The symbol's path and line are reported; the definition's recorded
// time and size are kept only when both places are the same.
class ItemResolver : public MatchResolver {
 public:
  explicit ItemResolver(Database& db)
      : definitions_(db.definitions(), {"ID_SRC", "LINE"}),
        files_(db.files()),
        symbol_line_(db.symbols(), "LINE"),
        symbol_file_(db.symbols(), "ID_SRC") {}

  Resolved resolve(const unsigned char* symbol, int32_t definition, SourceLocation& chosen,
                   bool) override {
    const uint32_t d = static_cast<uint32_t>(definition);
    if (!definitions_.has(d)) return Resolved::end;
    const int32_t def_file = definitions_.number(0);
    const int32_t def_line = definitions_.number(1);
    int32_t sym_line = 0;
    int32_t sym_file = 0;
    symbol_line_.number(symbol, sym_line);
    symbol_file_.number(symbol, sym_file);
    const FileTable::Record* def = files_.get(static_cast<uint32_t>(def_file));
    if (def == nullptr) return Resolved::end;
    if (!def->named) return Resolved::skip;
    const FileTable::Record* sym = files_.get(static_cast<uint32_t>(sym_file));
    if (sym == nullptr) return Resolved::end;
    // Compared before the slashes are fixed, byte for byte.
    const bool same =
        def_line == sym_line && (def_file == sym_file || def->joined == sym->joined);
    const FileTable::Record& kept = same ? *def : *sym;
    chosen.path = sym->location;  // equal to def->location when the places are the same
    chosen.line = sym_line;
    chosen.ftime = kept.ftime;
    chosen.size = kept.size;
    chosen.file_record = static_cast<uint32_t>(same ? def_file : sym_file);
    return Resolved::location;
  }

  void expect_every_record(bool) override {
    definitions_.read_whole();
    files_.size();
  }

  void write_plain_line(std::string_view name, const SourceLocation& location) override {
    out_parts(out_shown(name, name_scratch_), ": ", out_shown(location.path, path_scratch_), '(',
              Decimal{static_cast<uint32_t>(location.line)}, ")\n");
  }

 private:
  DbfColumns definitions_;
  FileTable files_;
  DbfField symbol_line_;
  DbfField symbol_file_;
  std::string name_scratch_;
  std::string path_scratch_;
};

}  // namespace

Findings search_items(const ToolProfile& profile, const RunOptions& options, Database& db) {
  ItemResolver resolver(db);
  return run_item_search(profile.listable_bits, resolver, options, db);
}
