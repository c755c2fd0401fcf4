#include "lists/cross_references.h"

#include <algorithm>
#include <vector>

#include "dbf/columns.h"
#include "dbf/file_entry.h"
#include "dbf/search.h"
#include "text/text.h"

namespace {

// One reference of kind E: its definition, whose file is the reference's.
struct Reference {
  int32_t definition = 0;
  int32_t line = 0;
};

}  // namespace

// Every name that shares the definition contributes its references, grouped
// by symbol record and, within one, in reference table order. The reference
// table is read once for all of those names together; the list comes out as
// if each name's references had been searched for in turn, ending where
// that would end: at the first linked record that cannot be read.
Findings list_cross_references(const ToolProfile&, const RunOptions& options, Database& db) {
  Findings findings;
  return keep_findings(findings, [&] {
    DbfTable& symbols = db.symbols();
    std::string item = options.item_argument;
    // Only the first record's definition counts, even if later records carry
    // the same name for another one.
    int32_t definition = 0;
    bool named = false;
    dbf_find_each(symbols, "NAME", item, kMatchExact, [&](const unsigned char* record) {
      named = true;
      dbf_get_int(symbols, record, "ID_D", definition);
      return false;
    });
    if (!named) return;

    std::vector<int32_t> names;  // symbol record numbers, ascending
    dbf_find_each_of(symbols, "ID_D", {definition},
                     [&](const unsigned char*, int32_t) {
                       names.push_back(static_cast<int32_t>(symbols.current_record));
                     });
    if (names.empty()) return;

    DbfTable& references = db.references();
    const DbfField type_field(references, "TYPE");
    const DbfField definition_field(references, "ID_D");
    const DbfField line_field(references, "LINE");
    std::vector<std::vector<Reference>> by_name(names.size());
    dbf_find_each_of(references, "ID_S", names, [&](const unsigned char* record, int32_t name) {
      std::string_view type;
      if (!type_field.view(record, type) || type.empty() || type[0] != 'E') return;
      Reference r;
      definition_field.number(record, r.definition);
      line_field.number(record, r.line);
      const auto place = std::lower_bound(names.begin(), names.end(), name);
      by_name[static_cast<size_t>(place - names.begin())].push_back(r);
    });

    DbfColumns definitions(db.definitions(), {"ID_SRC"});
    FileTable files(db.files());
    std::string scratch;
    for (const std::vector<Reference>& group : by_name) {
      for (const Reference& r : group) {
        const uint32_t d = static_cast<uint32_t>(r.definition);
        if (!definitions.has(d)) return;
        const FileTable::Record* file =
            files.get(static_cast<uint32_t>(definitions.number(0)));
        if (file == nullptr) return;
        if (file->user_defined) continue;
        findings.found = true;
        out_parts(out_shown(file->listing, scratch), '\t', Decimal{static_cast<uint32_t>(r.line)},
                  '\n');
      }
    }
  });
}
