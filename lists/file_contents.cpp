#include "lists/file_contents.h"

#include <string>

#include "core/output.h"
#include "dbf/file_entry.h"
#include "dbf/search.h"

void list_contents(const ContentsRules& rules, const RunOptions& options, Database& db,
                   int& exit_status) {
  const uint32_t file = find_file_by_listing_path(db.files(), options.item_argument);
  if (file == 0) return;
  DbfTable& definitions = db.definitions();
  DbfTable& symbols = db.symbols();
  const int32_t f = static_cast<int32_t>(file);

  for (bool d_found = dbf_find_first(definitions, "ID_SRC", f); d_found;
       d_found = dbf_find_next(definitions, "ID_SRC", f)) {
    const int32_t d = static_cast<int32_t>(definitions.current_record);
    int32_t definition_line = 0;
    dbf_get_int(definitions, "LINE", definition_line);
    for (bool s_found = dbf_find_first(symbols, "ID_D", d); s_found;
         s_found = dbf_find_next(symbols, "ID_D", d)) {
      if (rules.symbol_in_file) {
        int32_t symbol_file = 0;
        dbf_get_int(symbols, "ID_SRC", symbol_file);
        if (symbol_file != f) continue;
      }
      std::string name;
      dbf_get_text(symbols, "NAME", name);
      if (name == kPossibleErrorName) continue;
      int32_t status = 0;
      dbf_get_int(symbols, "STATUS", status);
      if ((status & rules.listed_bits) == 0) continue;
      exit_status = kExitFound;
      int32_t line = definition_line;
      if (rules.line_of_symbol) dbf_get_int(symbols, "LINE", line);
      out_printf("%s\t%u\n", name.c_str(), static_cast<unsigned>(line));
    }
  }
}
