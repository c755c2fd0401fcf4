/*
 * Turns one matching symbol record into the next step of a search walk. Tests on the record itself
 * come first, and a listing is finished from them alone; otherwise a record that passes them goes
 * to the resolver for its location. Name and location stay in members that a later make() may
 * overwrite, so callers use them before the next record.
 */
#include "handoff/report_lines.h"

#include <charconv>

#include "core/profile.h"

namespace {

void append_number(std::string& text, uint32_t value) {
  // A uint32_t has at most ten digits, as in 4294967295, so the conversion always fits and its
  // error code needs no test.
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

ReportLines::ReportLines(const RunOptions& options, int32_t listable_bits,
                         const DbfTable& symbols, MatchResolver& resolver)
    : options_(options),
      listable_bits_(listable_bits),
      resolver_(resolver),
      mode_(options.batch_mode    ? ReportMode::batch
            : options.editor_mode ? ReportMode::editor
                                  : ReportMode::plain),
      listing_(options.list_all || options.list_all_with_records),
      name_field_(symbols, "NAME"),
      definition_field_(symbols, "ID_D"),
      status_field_(symbols, "STATUS"),
      batch_filler_(options.batch_form) {}

MatchStep ReportLines::make(DbfTable& symbols, std::string& line) {
  // A batch report shows no name: it is only told from the marker of a
  // garbled record, and most names differ from that in their first byte.
  const unsigned char* first = name_field_.bytes(symbols);
  name_ = std::string_view();
  // A null pointer takes the full read too, since there is no first byte to compare.
  if (first == nullptr || *first == kPossibleErrorName[0] || mode_ != ReportMode::batch ||
      listing_) {
    name_field_.view(symbols, name_);
    if (name_ == std::string_view(kPossibleErrorName)) return MatchStep::pass;
  }
  int32_t definition = 0;
  definition_field_.number(symbols, definition);

  if (listing_) {
    int32_t status = 0;
    status_field_.number(symbols, status);
    // One shared bit is enough: with listable bits 6, status 4 is listed and status 1 is passed
    // over.
    if ((status & listable_bits_) == 0) return MatchStep::pass;
    line.assign(name_);
    if (!options_.list_all) {
      line.append(1, '\t');
      append_number(line, static_cast<uint32_t>(definition));
    }
    line.append(1, '\n');
    return MatchStep::line;
  }
  // A filter of 0 lets every definition through. Testing before resolve() spares the lookup for
  // records that are filtered out.
  if (mode_ == ReportMode::batch && options_.record_filter_given &&
      options_.record_filter != 0 && definition != options_.record_filter) {
    return MatchStep::pass;
  }

  const Resolved resolved = resolver_.resolve(definition, name_, location_,
                                              mode_ == ReportMode::plain ? &line : nullptr);
  if (resolved == Resolved::end) return MatchStep::end;
  if (resolved == Resolved::skip) return MatchStep::pass;
  switch (mode_) {
    case ReportMode::plain:
      return MatchStep::line;  // the resolver made it
    case ReportMode::batch:
      if (options_.batch_form.empty()) {
        // The caller reuses `line`, so the previous record's text must go; the step is still
        // `line`, which keeps the location checked.
        line.clear();
      } else {
        batch_filler_.fill(line, location_.path, location_.line);
        line.append(1, '\n');
      }
      return MatchStep::line;
    case ReportMode::editor:
      break;
  }
  return MatchStep::locate;
}
