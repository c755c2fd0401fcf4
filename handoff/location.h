// Handing a found location on: printed in the batch form, or run as the
// editor command after the Y/N/Q dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SourceLocation {
  std::string path;  // the location path
  int32_t line = 0;
  int32_t ftime = 0;  // recorded FTIME of the file record the path came from
  int32_t size = 0;   // recorded SIZE
};

enum class ReportMode { plain, batch, editor };
enum class ReportOutcome { reported, skip, stop };

// Fills a form: "%%" gives "%", the first "%s" the path, the first "%d" the
// line; other '%' sequences stay as they are. Without "%s" and "%d" the result
// is the form, a blank and the path.
std::string fill_form(const std::string& form, const std::string& path, int32_t line);

// A form taken apart once, to be filled for many locations as fill_form
// fills it.
class FormFiller {
 public:
  explicit FormFiller(const std::string& form);
  // The filled form into `text`, which is cleared first.
  void fill(std::string& text, const std::string& path, int32_t line) const;

 private:
  struct Piece {
    enum Kind { text, path, line } kind;
    std::string literal;
  };
  std::vector<Piece> pieces_;
};

// Prints the filled form and a newline, as hand_off_location does when it
// does not run the form; `filler` is made from `form`.
void print_batch_line(const std::string& form, const FormFiller& filler,
                      const std::string& path, int32_t line);

// Prints the filled form and a newline (run false), or runs it through the
// command interpreter with the path shell-quoted (run true). An empty form
// does nothing.
void hand_off_location(const std::string& path, int32_t line, const std::string& form,
                       bool run);

// One key: 'Y', 'N' or 'Q', echoed with a newline. End of input answers 'Q'.
char ask_ynq();

// The per-match dialogue of batch and editor mode. In batch mode *changed
// tells whether the source file differs from the database's record.
ReportOutcome report_location(ReportMode mode, const std::string& form,
                              std::string_view item_name, const SourceLocation& location,
                              bool* changed);
