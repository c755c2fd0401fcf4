#include "dbf/file_entry.h"
#include "funcs/runa.h"
#include "handoff/search_walk.h"

namespace {

// A function has one location, its definition's, and its plain line names
// the definition name (the return type as declared) first.
Resolved resolve_function(Database& db, int32_t definition, const std::string& name,
                          SourceLocation& location, std::string& plain_line) {
  DbfTable& definitions = db.definitions();
  if (!dbf_read(definitions, static_cast<uint32_t>(definition))) return Resolved::end;
  int32_t name_record = 0;
  dbf_get_int(definitions, "ID_N", name_record);
  if (!dbf_read(db.names(), static_cast<uint32_t>(name_record))) return Resolved::end;
  std::string definition_name;
  dbf_get_text(db.names(), "NAME", definition_name);
  int32_t line = 0;
  FileEntry entry;
  if (!read_record_location(definitions, db.files(), line, entry)) return Resolved::end;
  if (entry.fname.empty()) return Resolved::skip;
  location = SourceLocation{location_path(entry), line, entry.ftime, entry.size};
  plain_line = definition_name + " " + name + "(): " + location.path + "(" +
               std::to_string(static_cast<uint32_t>(line)) + ")\n";
  return Resolved::location;
}

}  // namespace

void search_functions(const ToolProfile&, const RunOptions& options, Database& db,
                      int& exit_status) {
  static constexpr SearchRules rules{0x17, resolve_function};
  run_search_walk(rules, options, db, exit_status);
}
