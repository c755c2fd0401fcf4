#include "handoff/search_walk.h"

#include "core/output.h"
#include "dbf/search.h"
#include "handoff/currency.h"

void run_search_walk(const SearchRules& rules, const RunOptions& options, Database& db,
                     int& exit_status) {
  DbfTable& symbols = db.symbols();
  std::string key = options.pattern;
  const int16_t kind = options.match_kind;

  if (!dbf_find_first(symbols, "NAME", key, kind)) {
    if (!options.batch_mode) out_printf("'%s' not found", options.pattern.c_str());
    return;
  }
  // Set once, before any match is passed over.
  exit_status = kExitFound;

  const bool listing = options.list_all || options.list_all_with_records;
  const ReportMode mode = options.batch_mode    ? ReportMode::batch
                          : options.editor_mode ? ReportMode::editor
                                                : ReportMode::plain;
  const DbfField name_field(symbols, "NAME");
  const DbfField definition_field(symbols, "ID_D");
  const DbfField status_field(symbols, "STATUS");
  StatusMemo memo;  // batch mode only: nothing in it changes a file
  std::string name;
  std::string line;
  // The walk's position is the symbol table's current record; resolving a
  // location reads other tables only, so dbf_find_next goes on after it.
  do {
    name.clear();
    name_field.text(symbols, name);
    if (name == kPossibleErrorName) continue;
    int32_t definition = 0;
    int32_t status = 0;
    definition_field.number(symbols, definition);
    status_field.number(symbols, status);

    if (listing) {
      if ((status & rules.listable_bits) == 0) continue;
      line.assign(name);
      if (!options.list_all) {
        line.append(1, '\t').append(std::to_string(static_cast<uint32_t>(definition)));
      }
      line.append(1, '\n');
      out_write(line);
      continue;
    }
    if (options.batch_mode && options.record_filter_given && options.record_filter != 0 &&
        definition != options.record_filter) {
      continue;
    }

    SourceLocation location;
    std::string plain_line;
    const Resolved resolved = rules.resolve(db, definition, name, location, plain_line);
    if (resolved == Resolved::end) return;
    if (resolved == Resolved::skip) continue;

    if (mode == ReportMode::batch) {
      bool changed = false;
      report_location(mode, options.batch_form, name, location, &changed, &memo);
      if (changed) exit_status = kExitChanged;  // and it stays so
    } else if (mode == ReportMode::plain) {
      out_write(plain_line);
    } else {
      const ReportOutcome outcome =
          report_location(mode, options.editor_command, name, location, nullptr);
      if (outcome == ReportOutcome::stop) return;
      if (outcome == ReportOutcome::skip) continue;
    }
    if (kind == kMatchExact) return;  // an exact search ends at its first report
  } while (dbf_find_next(symbols, "NAME", key, kind));
}
