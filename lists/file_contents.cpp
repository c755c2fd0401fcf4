#include "lists/file_contents.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/output.h"
#include "dbf/file_entry.h"
#include "dbf/search.h"

namespace {

struct Definition {
  int32_t record;
  int32_t line;
};

struct Listed {
  std::string name;
  bool own_line;  // the rules print the symbol's LINE, and it was read
  int32_t line;
};

// The place of a definition among those of the file, which come in record
// order.
size_t place_of(const std::vector<Definition>& defs, int32_t record) {
  const auto at = std::lower_bound(defs.begin(), defs.end(), static_cast<uint32_t>(record),
                                   [](const Definition& d, uint32_t r) {
                                     return static_cast<uint32_t>(d.record) < r;
                                   });
  return static_cast<size_t>(at - defs.begin());
}

}  // namespace

// The definitions of the file are found in one walk, and the symbol records
// that name any of them in one more; the list comes out grouped by
// definition, in definition table order, and within one definition in symbol
// table order, as if each definition's symbols had been searched for in turn.
void list_contents(const ContentsRules& rules, const RunOptions& options, Database& db,
                   int& exit_status) {
  const uint32_t file = find_file_by_listing_path(db.files(), options.item_argument);
  if (file == 0) return;
  DbfTable& definitions = db.definitions();
  DbfTable& symbols = db.symbols();
  const int32_t f = static_cast<int32_t>(file);

  std::vector<Definition> defs;
  dbf_find_each_of(definitions, "ID_SRC", {f}, [&](int32_t) {
    Definition d{static_cast<int32_t>(definitions.current_record), 0};
    dbf_get_int(definitions, "LINE", d.line);
    defs.push_back(d);
  });
  if (defs.empty()) return;

  // The symbols each definition's search would list, by definition. Every
  // one of those searches would read the symbol table as far as this walk.
  std::vector<int32_t> keys;
  keys.reserve(defs.size());
  for (const Definition& d : defs) keys.push_back(d.record);
  std::sort(keys.begin(), keys.end());
  std::vector<std::vector<Listed>> by_definition(defs.size());
  dbf_find_each_of(symbols, "ID_D", keys, [&](int32_t definition) {
    if (rules.symbol_in_file) {
      int32_t symbol_file = 0;
      dbf_get_int(symbols, "ID_SRC", symbol_file);
      if (symbol_file != f) return;
    }
    Listed listed{std::string(), false, 0};
    dbf_get_text(symbols, "NAME", listed.name);
    if (listed.name == kPossibleErrorName) return;
    int32_t status = 0;
    dbf_get_int(symbols, "STATUS", status);
    if ((status & rules.listed_bits) == 0) return;
    listed.own_line = rules.line_of_symbol && dbf_get_int(symbols, "LINE", listed.line);
    by_definition[place_of(defs, definition)].push_back(std::move(listed));
  });

  for (size_t i = 0; i < defs.size(); ++i) {
    const Definition& d = defs[i];
    for (const Listed& l : by_definition[i]) {
      exit_status = kExitFound;
      const int32_t line = l.own_line ? l.line : d.line;
      out_printf("%s\t%u\n", l.name.c_str(), static_cast<unsigned>(line));
    }
  }
}
