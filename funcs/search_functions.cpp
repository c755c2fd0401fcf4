#include <charconv>
#include <memory>

#include "dbf/file_entry.h"
#include "funcs/runa.h"
#include "handoff/search_walk.h"

namespace {

// A function has one location, its definition's, and its plain line names
// the definition name (the return type as declared) first.
class FunctionResolver : public MatchResolver {
 public:
  FunctionResolver(Database& db, SharedFileRecords* shared)
      : db_(db),
        files_(db.files(), shared),
        name_link_(db.definitions(), "ID_N"),
        line_(db.definitions(), "LINE"),
        file_(db.definitions(), "ID_SRC"),
        name_text_(db.names(), "NAME") {}

  Resolved resolve(int32_t definition, std::string_view name, SourceLocation& location,
                   std::string* plain_line) override {
    DbfTable& definitions = db_.definitions();
    if (!dbf_read(definitions, static_cast<uint32_t>(definition))) return Resolved::end;
    int32_t name_record = 0;
    name_link_.number(definitions, name_record);
    // Read even when the plain line is not made: a name record that cannot
    // be read ends the walk in every mode.
    if (!dbf_read(db_.names(), static_cast<uint32_t>(name_record))) return Resolved::end;
    if (plain_line != nullptr) {
      definition_name_.clear();
      name_text_.text(db_.names(), definition_name_);
    }
    int32_t line = 0;
    int32_t file = 0;
    line_.number(definitions, line);
    file_.number(definitions, file);
    const FileRecord* entry = files_.get(static_cast<uint32_t>(file));
    if (entry == nullptr) return Resolved::end;
    if (!entry->named) return Resolved::skip;
    location.path = entry->location;
    location.line = line;
    location.ftime = entry->ftime;
    location.size = entry->size;
    if (plain_line != nullptr) {
      char digits[16];
      const char* end =
          std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(line)).ptr;
      plain_line->assign(definition_name_).append(1, ' ').append(name).append("(): ");
      plain_line->append(location.path).append(1, '(').append(digits, static_cast<size_t>(end - digits)).append(")\n");
    }
    return Resolved::location;
  }

 private:
  Database& db_;
  FileRecordCache files_;
  DbfField name_link_;
  DbfField line_;
  DbfField file_;
  DbfField name_text_;
  std::string definition_name_;
};

}  // namespace

ResolverMaker function_resolvers() {
  return [](Database& tables, SharedFileRecords* shared) -> std::unique_ptr<MatchResolver> {
    return std::make_unique<FunctionResolver>(tables, shared);
  };
}

void search_functions(const ToolProfile&, const RunOptions& options, Database& db,
                      int& exit_status) {
  run_search_walk(kFunctionListableBits, function_resolvers(), options, db, exit_status);
}
