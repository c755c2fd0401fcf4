#include "lists/file_contents.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dbf/file_entry.h"
#include "dbf/search.h"
#include "text/text.h"

namespace {

struct Definition {
  int32_t record;
  int32_t line;
};

struct Listed {
  std::string name;
  int32_t line;
};

}  // namespace

// The definitions of the file are found in one walk, and the symbol records
// that name any of them in one more; the list comes out grouped by
// definition, in definition table order, and within one definition in symbol
// table order, as if each definition's symbols had been searched for in turn.
Findings list_file_contents(const ToolProfile& profile, const RunOptions& options, Database& db) {
  const ContentsRules& rules = profile.contents_rules;
  Findings findings;
  return keep_findings(findings, [&] {
    const uint32_t file = FileTable(db.files()).find_by_listing_path(options.item_argument);
    if (file == 0) return;
    DbfTable& definitions = db.definitions();
    DbfTable& symbols = db.symbols();
    const int32_t f = static_cast<int32_t>(file);

    std::vector<Definition> defs;  // in record order
    const DbfField definition_line(definitions, "LINE");
    dbf_find_each_of(definitions, "ID_SRC", {f}, [&](const unsigned char* record, int32_t) {
      Definition d{static_cast<int32_t>(definitions.current_record), 0};
      definition_line.number(record, d.line);
      defs.push_back(d);
    });
    if (defs.empty()) return;

    std::vector<int32_t> keys;
    for (const Definition& d : defs) keys.push_back(d.record);
    std::sort(keys.begin(), keys.end());
    const DbfField name_field(symbols, "NAME");
    const DbfField status_field(symbols, "STATUS");
    const DbfField symbol_file(symbols, "ID_SRC");
    const DbfField symbol_line(symbols, "LINE");
    std::vector<std::vector<Listed>> by_definition(defs.size());
    dbf_find_each_of(symbols, "ID_D", keys, [&](const unsigned char* record, int32_t definition) {
      if (rules.symbol_in_file) {
        int32_t in_file = 0;
        symbol_file.number(record, in_file);
        if (in_file != f) return;
      }
      Listed listed{std::string(), 0};
      name_field.text(record, listed.name);
      if (listed.name == kPossibleErrorName) return;
      int32_t status = 0;
      status_field.number(record, status);
      if ((status & rules.listed_bits) == 0) return;
      const auto at = std::lower_bound(
          defs.begin(), defs.end(), definition,
          [](const Definition& d, int32_t r) { return d.record < r; });
      const size_t place = static_cast<size_t>(at - defs.begin());
      listed.line = defs[place].line;
      if (rules.line_of_symbol) symbol_line.number(record, listed.line);
      by_definition[place].push_back(std::move(listed));
    });

    std::string scratch;
    for (const std::vector<Listed>& group : by_definition) {
      for (const Listed& l : group) {
        findings.found = true;
        out_parts(out_shown(l.name, scratch), '\t', Decimal{static_cast<uint32_t>(l.line)}, '\n');
      }
    }
  });
}
