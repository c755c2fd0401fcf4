#include "dbf/columns.h"
#include "dbf/file_entry.h"
#include "funcs/runa.h"
#include "lists/item_search.h"
#include "text/text.h"

namespace {

// A function has one location, its definition's, and its plain line names
// the definition name (the return type as declared) first.
class FunctionResolver : public MatchResolver {
 public:
  explicit FunctionResolver(Database& db)
      : definitions_(db.definitions(), {"ID_N", "ID_SRC", "LINE"}),
        name_table_(db.names()),
        names_(db.names(), {"NAME"}),
        files_(db.files()) {}

  Resolved resolve(const unsigned char*, int32_t definition, SourceLocation& location,
                   bool plain) override {
    const uint32_t d = static_cast<uint32_t>(definition);
    if (!definitions_.has(d)) return Resolved::end;
    const uint32_t name_record = static_cast<uint32_t>(definitions_.number(0));
    // A name record that cannot be read ends the walk in every mode; only a
    // plain line needs its text.
    if (plain ? !names_.has(name_record) : !dbf_holds(name_table_, name_record)) {
      return Resolved::end;
    }
    const int32_t file = definitions_.number(1);
    const int32_t line = definitions_.number(2);
    const FileTable::Record* entry = files_.get(static_cast<uint32_t>(file));
    if (entry == nullptr) return Resolved::end;
    if (!entry->named) return Resolved::skip;
    location.path = entry->location;
    location.line = line;
    location.ftime = entry->ftime;
    location.size = entry->size;
    location.file_record = static_cast<uint32_t>(file);
    return Resolved::location;
  }

  void expect_every_record(bool plain) override {
    definitions_.read_whole();
    if (plain) names_.read_whole();
    files_.size();
  }

  // The definition name (the return type as declared) first, then the name.
  void write_plain_line(std::string_view name, const SourceLocation& location) override {
    out_parts(out_shown(names_.text(0), type_scratch_), ' ', out_shown(name, name_scratch_),
              "(): ", out_shown(location.path, path_scratch_), '(',
              Decimal{static_cast<uint32_t>(location.line)}, ")\n");
  }

 private:
  DbfColumns definitions_;
  const DbfTable& name_table_;
  DbfColumns names_;
  FileTable files_;
  std::string type_scratch_;
  std::string name_scratch_;
  std::string path_scratch_;
};

}  // namespace

Findings search_functions(const ToolProfile& profile, const RunOptions& options, Database& db) {
  FunctionResolver resolver(db);
  return run_item_search(profile.listable_bits, resolver, options, db);
}
