#include "handoff/search_walk.h"

#include <charconv>

#include "core/output.h"
#include "dbf/search.h"
#include "handoff/currency.h"

namespace {

void append_number(std::string& text, uint32_t value) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

void run_search_walk(int32_t listable_bits, MatchResolver& resolver, const RunOptions& options,
                     Database& db, int& exit_status) {
  DbfTable& symbols = db.symbols();
  std::string key = options.pattern;
  const int16_t kind = options.match_kind;

  const bool listing = options.list_all || options.list_all_with_records;
  const ReportMode mode = options.batch_mode    ? ReportMode::batch
                          : options.editor_mode ? ReportMode::editor
                                                : ReportMode::plain;
  const DbfField name_field(symbols, "NAME");
  const DbfField definition_field(symbols, "ID_D");
  const DbfField status_field(symbols, "STATUS");
  BatchChecks checks;
  const FormFiller batch_filler(options.batch_form);
  std::string line;
  std::string plain_line;
  SourceLocation location;
  bool found = false;
  const std::string_view possible_error = kPossibleErrorName;

  // The walk's position is the symbol table's current record; resolving a
  // location reads other tables only, so the walk goes on after it.
  auto visit = [&] {
    if (!found) exit_status = kExitFound;  // set once, before any match is passed over
    found = true;
    std::string_view name;
    name_field.view(symbols, name);
    if (name == possible_error) return true;
    int32_t definition = 0;
    definition_field.number(symbols, definition);

    if (listing) {
      int32_t status = 0;
      status_field.number(symbols, status);
      if ((status & listable_bits) == 0) return true;
      line.assign(name);
      if (!options.list_all) {
        line.append(1, '\t');
        append_number(line, static_cast<uint32_t>(definition));
      }
      line.append(1, '\n');
      out_write(line);
      return true;
    }
    if (options.batch_mode && options.record_filter_given && options.record_filter != 0 &&
        definition != options.record_filter) {
      return true;
    }

    const Resolved resolved = resolver.resolve(
        definition, name, location, mode == ReportMode::plain ? &plain_line : nullptr);
    if (resolved == Resolved::end) return false;
    if (resolved == Resolved::skip) return true;

    if (mode == ReportMode::batch) {
      print_batch_line(options.batch_form, batch_filler, location.path, location.line);
      // A missing file counts as unchanged here, without a word.
      checks.add(location.path, location.ftime, location.size);
    } else if (mode == ReportMode::plain) {
      out_write(plain_line);
    } else {
      const ReportOutcome outcome =
          report_location(mode, options.editor_command, name, location, nullptr);
      if (outcome == ReportOutcome::stop) return false;
      if (outcome == ReportOutcome::skip) return true;
    }
    return kind != kMatchExact;  // an exact search ends at its first report
  };
  // The checks of the locations reported so far count even when the walk
  // ends in a fatal error.
  try {
    dbf_find_each(symbols, "NAME", key, kind, visit);
  } catch (...) {
    try {
      if (checks.any_changed()) exit_status = kExitChanged;
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  if (checks.any_changed()) exit_status = kExitChanged;  // and it stays so
  if (!found && !options.batch_mode) out_printf("'%s' not found", options.pattern.c_str());
}
