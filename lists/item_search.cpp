#include "lists/item_search.h"

#include "dbf/search.h"
#include "handoff/currency.h"
#include "text/text.h"

namespace {

enum class Mode { plain, batch, editor };

}  // namespace

Findings run_item_search(int32_t listable_bits, MatchResolver& resolver,
                         const RunOptions& options, Database& db) {
  DbfTable& symbols = db.symbols();
  const Mode mode = options.batch_mode    ? Mode::batch
                    : options.editor_mode ? Mode::editor
                                          : Mode::plain;
  const bool listing = options.list_all || options.list_all_with_records;
  const DbfField name_field(symbols, "NAME");
  const DbfField definition_field(symbols, "ID_D");
  const DbfField status_field(symbols, "STATUS");
  const FormFiller batch_filler(options.batch_form);
  std::string key = options.pattern;
  const int16_t kind = options.match_kind;
  SourceChecks checks;
  SourceLocation location;
  std::string scratch;

  Findings findings;
  keep_findings(findings, [&] {
    // The walk's position is the symbol table's current record; resolving a
    // location reads other tables only, so the walk goes on after it.
    auto each = [&](const unsigned char* symbol) {
      findings.found = true;  // before any match is passed over
      // A batch report shows no name: it only tells a garbled record by its
      // marker, and most names differ from that in their first byte.
      std::string_view name;
      const unsigned char* first = name_field.bytes(symbol);
      if (first == nullptr || *first == kPossibleErrorName[0] || mode != Mode::batch || listing) {
        name_field.view(symbol, name);
        if (name == kPossibleErrorName) return true;
      }
      int32_t definition = 0;
      if (listing) {
        int32_t status = 0;
        status_field.number(symbol, status);
        if ((status & listable_bits) == 0) return true;
        if (options.list_all) {
          out_parts(out_shown(name, scratch), '\n');
        } else {
          definition_field.number(symbol, definition);
          out_parts(out_shown(name, scratch), '\t', Decimal{static_cast<uint32_t>(definition)},
                    '\n');
        }
        return true;  // even an exact search lists every record of the name
      }
      definition_field.number(symbol, definition);
      if (mode == Mode::batch && options.record_filter_given && options.record_filter != 0 &&
          definition != options.record_filter) {
        return true;
      }
      const Resolved resolved = resolver.resolve(symbol, definition, location, mode == Mode::plain);
      if (resolved == Resolved::end) return false;
      if (resolved == Resolved::skip) return true;
      switch (mode) {
        case Mode::plain:
          resolver.write_plain_line(name, location);
          break;
        case Mode::batch:
          if (!options.batch_form.empty()) {
            batch_filler.write_line(out_shown(location.path, scratch), location.line);
          }
          // Checked once the line is out: only what was written counts.
          checks.note(location.file_record, location.path, location.ftime, location.size);
          break;
        case Mode::editor: {
          const ReportOutcome reported = report_location(options.editor_command, name, location);
          if (reported == ReportOutcome::stop) return false;
          if (reported == ReportOutcome::skip) return true;
          break;
        }
      }
      return kind != kMatchExact;  // an exact search ends at its first report
    };
    // '*' resolves every record, unless a batch -r picks one or the
    // dialogue may end it at the first.
    const bool every = key.empty() && kind != kMatchExact && !listing && mode != Mode::editor &&
                       !(mode == Mode::batch && options.record_filter_given &&
                         options.record_filter != 0);
    // The checks of the lines written count even when a fatal error ends
    // the walk.
    try {
      if (every) resolver.expect_every_record(mode == Mode::plain);
      dbf_find_each(symbols, "NAME", key, kind, each);
    } catch (...) {
      try {
        if (checks.any_changed()) findings.changed = true;
      } catch (...) {
        // The first failure is the one reported.
      }
      throw;
    }
    if (checks.any_changed()) findings.changed = true;
  });
  if (!findings.found && !options.batch_mode) out_printf("'%s' not found", options.pattern.c_str());
  return findings;
}
