#include "handoff/location.h"

#include <charconv>
#include <cstring>

#include "core/output.h"
#include "handoff/currency.h"
#include "text/text.h"
#include "platform/command.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "platform/keys.h"

void FormFiller::add(Field field) {
  fields_[used_] = field;
  ++used_;
}

FormFiller::FormFiller(const std::string& form) {
  // Whether the path is appended follows the plain occurrence of the two
  // characters, as users have always written their forms.
  if (form.find("%s") == std::string::npos && form.find("%d") == std::string::npos) {
    texts_[0] = form + " ";
    add(Field::path);
    return;
  }
  // The form is never handed to printf: a user text with two "%s" or a
  // field width must not read arguments that are not there.
  bool path_used = false;
  bool line_used = false;
  for (std::string::size_type i = 0; i < form.size(); ++i) {
    const char next = i + 1 < form.size() ? form[i + 1] : '\0';
    if (form[i] == '%' && next == '%') {
      texts_[used_] += '%';
      ++i;
    } else if (form[i] == '%' && next == 's' && !path_used) {
      add(Field::path);
      path_used = true;
      ++i;
    } else if (form[i] == '%' && next == 'd' && !line_used) {
      add(Field::line);
      line_used = true;
      ++i;
    } else {
      texts_[used_] += form[i];
    }
  }
}

namespace {

struct LineDigits {
  explicit LineDigits(int32_t line)
      : size(static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, line).ptr - digits)) {}
  std::string_view text() const { return std::string_view(digits, size); }
  char digits[16];
  size_t size;
};

}  // namespace

std::string_view FormFiller::value(Field field, std::string_view path,
                                   std::string_view line) const {
  return field == Field::path ? path : field == Field::line ? line : std::string_view();
}

void FormFiller::fill(std::string& text, std::string_view path, int32_t line) const {
  const LineDigits digits(line);
  assign_parts(text, texts_[0], value(fields_[0], path, digits.text()), texts_[1],
               value(fields_[1], path, digits.text()), texts_[2]);
}

void FormFiller::write_line(std::string_view path, int32_t line) const {
  // One line per match in batch mode, built where the output gathers.
  const LineDigits digits(line);
  out_parts(texts_[0], value(fields_[0], path, digits.text()), texts_[1],
            value(fields_[1], path, digits.text()), texts_[2], '\n');
}

std::string fill_form(const std::string& form, std::string_view path, int32_t line) {
  std::string text;
  FormFiller(form).fill(text, path, line);
  return text;
}

void hand_off_location(std::string_view path, int32_t line, const std::string& form) {
  if (form.empty()) return;
  // The editor is a host program: it gets the host path, quoted so that the
  // path's backslashes, blanks and quotes reach it unchanged.
  // A path that begins with '-' or '+' would reach the editor as an option
  // or a command ("vim +%d %s"): it is made to begin with "./" instead.
  std::string host = resolve_host_path(std::string(path));
  if (!host.empty() && (host[0] == '-' || host[0] == '+')) host.insert(0, "./");
  const std::string command = fill_form(form, shell_quote(host), line);
  out_flush();  // prompts and echoes before the editor's own output
  run_command(command);
}

char ask_ynq() {
  for (;;) {
    discard_buffered_input();
    out_flush();  // the prompt has no line end; it must show before the wait
    unsigned char key;
    if (!read_key(key)) {
      // Nobody is left to answer: stop rather than wait for ever.
      out_printf("%c\n", 'Q');
      return 'Q';
    }
    if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 'a' + 'A');
    if (key == 'Y' || key == 'N' || key == 'Q') {
      out_printf("%c\n", key);
      return static_cast<char>(key);
    }
  }
}

namespace {

ReportOutcome outcome_of(char answer) {
  if (answer == 'Q') return ReportOutcome::stop;
  if (answer == 'N') return ReportOutcome::skip;
  return ReportOutcome::reported;
}

}  // namespace

ReportOutcome report_location(const std::string& form, std::string_view item_name,
                              const SourceLocation& location) {
  const std::string path(location.path);
  std::string scratch;
  const std::string shown_path(out_shown(path, scratch));
  out_printf("'%s' found - edit? (Y[es] N[o] Q[uit]) ",
             std::string(out_shown(item_name, scratch)).c_str());
  ReportOutcome outcome = outcome_of(ask_ynq());
  if (outcome != ReportOutcome::reported) return outcome;

  FileStatus status;
  if (!host_file_status(path, status)) {
    // The editor still starts: it may create the file, or show the user
    // where it was.
    out_printf("error, file '%s' not found\n", shown_path.c_str());
  } else if (source_changed(path, location.ftime, location.size)) {
    out_printf(
        "file '%s' has changed, database may be not up-to-date - continue? "
        "(Y[es] N[o] Q[uit]) ",
        shown_path.c_str());
    outcome = outcome_of(ask_ynq());
    if (outcome != ReportOutcome::reported) return outcome;
  }
  hand_off_location(path, location.line, form);
  return ReportOutcome::reported;
}
