#include "lists/cross_references.h"

#include "core/output.h"
#include "dbf/file_entry.h"
#include "dbf/search.h"

void list_cross_references(const ToolProfile&, const RunOptions& options, Database& db,
                           int& exit_status) {
  DbfTable& symbols = db.symbols();
  DbfTable& references = db.references();
  DbfTable& definitions = db.definitions();

  std::string item = options.item_argument;
  if (!dbf_find_first(symbols, "NAME", item, kMatchExact)) return;
  // Only the first record's definition counts, even if later records carry
  // the same name for another one.
  int32_t definition = 0;
  dbf_get_int(symbols, "ID_D", definition);

  // Every name that shares the definition contributes its references.
  for (bool s_found = dbf_find_first(symbols, "ID_D", definition); s_found;
       s_found = dbf_find_next(symbols, "ID_D", definition)) {
    const int32_t s = static_cast<int32_t>(symbols.current_record);
    for (bool r_found = dbf_find_first(references, "ID_S", s); r_found;
         r_found = dbf_find_next(references, "ID_S", s)) {
      std::string type;
      dbf_get_text(references, "TYPE", type);
      if (type.empty() || type[0] != 'E') continue;
      int32_t ref_definition = 0;
      dbf_get_int(references, "ID_D", ref_definition);
      if (!dbf_read(definitions, static_cast<uint32_t>(ref_definition))) return;
      int32_t file = 0;
      dbf_get_int(definitions, "ID_SRC", file);
      FileEntry entry;
      if (!read_file_entry(db.files(), static_cast<uint32_t>(file), false, entry)) return;
      if (entry.user_defined) continue;
      exit_status = kExitFound;
      int32_t line = 0;
      dbf_get_int(references, "LINE", line);
      out_printf("%s\t%u\n", listing_path(entry).c_str(), static_cast<unsigned>(line));
    }
  }
}
