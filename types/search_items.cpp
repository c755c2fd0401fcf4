#include "core/text.h"
#include "dbf/file_entry.h"
#include "handoff/search_walk.h"
#include "types/loka.h"

namespace {

// A data type has two candidate locations: its definition's and the symbol's
// own. The symbol's path and line are reported; the definition's recorded
// time and size are kept only when both places are the same.
Resolved resolve_item(Database& db, int32_t definition, const std::string& name,
                      SourceLocation& chosen, std::string& plain_line) {
  DbfTable& definitions = db.definitions();
  if (!dbf_read(definitions, static_cast<uint32_t>(definition))) return Resolved::end;
  int32_t def_line = 0;
  FileEntry def_entry;
  if (!read_record_location(definitions, db.files(), def_line, def_entry)) return Resolved::end;
  if (def_entry.fname.empty()) return Resolved::skip;
  const std::string def_path = def_entry.dir_text + def_entry.fname;

  int32_t sym_line = 0;
  FileEntry sym_entry;
  if (!read_record_location(db.symbols(), db.files(), sym_line, sym_entry)) return Resolved::end;
  const std::string sym_path = sym_entry.dir_text + sym_entry.fname;

  // Compared before the slashes are fixed, byte for byte.
  const bool same = def_path == sym_path && def_line == sym_line;
  const FileEntry& kept = same ? def_entry : sym_entry;
  chosen.path = sym_path;
  chosen.line = sym_line;
  chosen.ftime = kept.ftime;
  chosen.size = kept.size;
  fix_slashes(chosen.path);
  plain_line = name + ": " + chosen.path + "(" + std::to_string(static_cast<uint32_t>(sym_line)) +
               ")\n";
  return Resolved::location;
}

}  // namespace

void search_items(const ToolProfile&, const RunOptions& options, Database& db,
                  int& exit_status) {
  static constexpr SearchRules rules{0xFE, resolve_item};
  run_search_walk(rules, options, db, exit_status);
}
