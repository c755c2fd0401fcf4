// Handing a found location on: printed in the batch form, or run as the
// editor command after the Y/N/Q dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SourceLocation {
  std::string_view path;  // the location path, held by the run's file table
  int32_t line = 0;
  int32_t ftime = 0;      // recorded FTIME of the file record the path came from
  int32_t size = 0;       // recorded SIZE
  uint32_t file_record = 0;  // that file record's number: the same for the same check
};

enum class ReportOutcome { reported, skip, stop };

// A form taken apart once, to be filled for many locations: "%%" gives "%",
// the first "%s" the path, the first "%d" the line; other '%' sequences
// stay as they are. Without "%s" and "%d" the result is the form, a blank
// and the path.
class FormFiller {
 public:
  explicit FormFiller(const std::string& form);
  // The filled form into `text`, which is cleared first.
  void fill(std::string& text, std::string_view path, int32_t line) const;
  // The filled form and a line end, written to the output stream.
  void write_line(std::string_view path, int32_t line) const;

 private:
  // A form has at most one path and one line in it: texts_[0], the first
  // of them, texts_[1], the second, texts_[2].
  enum class Field { none, path, line };
  void add(Field field);
  std::string_view value(Field field, std::string_view path, std::string_view line) const;
  std::string texts_[3];
  Field fields_[2] = {Field::none, Field::none};
  int used_ = 0;  // fields placed so far
};

// The form filled once.
std::string fill_form(const std::string& form, std::string_view path, int32_t line);

// Runs the form through the command interpreter with the host path of
// `path`, shell-quoted. An empty form does nothing.
void hand_off_location(std::string_view path, int32_t line, const std::string& form);

// One key: 'Y', 'N' or 'Q', echoed with a newline. End of input answers 'Q'.
char ask_ynq();

// The per-match dialogue of editor mode: asks whether to edit, warns of a
// missing or changed file, and runs the editor command on Y.
ReportOutcome report_location(const std::string& form, std::string_view item_name,
                              const SourceLocation& location);
