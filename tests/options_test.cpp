/*
 * Checks how loka's command line becomes a RunOptions record, and how a raw pattern is turned into
 * search text and a match kind. Most tests are tables of arguments: check() reads each row into a
 * record preset as if from the environment, applies the row's expected changes to a second such
 * record and compares the two field by field. A field that changes without being named in the row
 * therefore fails the test. Reading leaves the pattern as typed, so its blanks and stars are
 * tested apart, directly on prepare_pattern().
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "types/loka.h"

namespace {

// The options as the environment leaves them before the command line is read.
RunOptions from_environment() {
  // The values are distinctive so that the rows can tell a kept value from a replaced one: a bare
  // "-b" must leave "%s %d" in place, and a bare "-f" must leave ENVDB.
  RunOptions o;
  o.batch_form = "%s %d";
  o.editor_command = "env-editor %s";
  o.database_name = "ENVDB";
  return o;
}

// The names of the fields in which two option records differ, with both values.
std::string differences(const RunOptions& got, const RunOptions& want) {
  // An empty result means equal. Only the fields listed here are compared, so a field added to
  // RunOptions needs a line here or its changes go unnoticed.
  std::ostringstream out;
  auto field = [&out](const char* name, const auto& g, const auto& w) {
    if (!(g == w)) out << " " << name << ": got '" << g << "' want '" << w << "'";
  };
  field("pattern", got.pattern, want.pattern);
  field("pattern_given", got.pattern_given, want.pattern_given);
  field("match_kind", got.match_kind, want.match_kind);
  field("list_all", got.list_all, want.list_all);
  field("list_all_with_records", got.list_all_with_records, want.list_all_with_records);
  field("editor_mode", got.editor_mode, want.editor_mode);
  field("batch_mode", got.batch_mode, want.batch_mode);
  field("batch_form", got.batch_form, want.batch_form);
  field("editor_command", got.editor_command, want.editor_command);
  field("record_filter_given", got.record_filter_given, want.record_filter_given);
  field("record_filter", got.record_filter, want.record_filter);
  field("file_list_mode", got.file_list_mode, want.file_list_mode);
  field("cross_reference_mode", got.cross_reference_mode, want.cross_reference_mode);
  field("contents_list_mode", got.contents_list_mode, want.contents_list_mode);
  field("item_argument", got.item_argument, want.item_argument);
  // An absent name is compared and printed as the text <absent>, so a failure message can show it.
  field("database_name", got.database_name.value_or("<absent>"),
        want.database_name.value_or("<absent>"));
  return out.str();
}

// The pattern argument as read: its text, with the pattern-given flag.
void given(RunOptions& o, const std::string& pattern) {
  o.pattern = pattern;
  o.pattern_given = true;
}

// expect must hold a function even when nothing changes, because calling an empty std::function
// throws; such rows pass a lambda with an empty body. Rows that do not name an end expect reading
// to stop at the pattern or at the last argument.
struct OptionsCase {
  std::vector<std::string> args;  // after the program's path
  std::function<void(RunOptions&)> expect;  // the changes from from_environment()
  OptionsEnd end = OptionsEnd::pattern_or_end;
};

// The brackets keep empty arguments and blanks visible in a failure message.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

// Both records start afresh for each row, so nothing carries over. A failed row is reported with
// its arguments and the rows after it still run.
void check(const std::vector<OptionsCase>& cases) {
  for (const OptionsCase& c : cases) {
    // The program's name takes the first place, as on a real command line, so the row's own
    // arguments start at index 1.
    std::vector<std::string> args{"loka"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions got = from_environment();
    const OptionsEnd end = read_options(loka_profile(), args, got);
    RunOptions want = from_environment();
    c.expect(want);
    EXPECT_EQ(end, c.end) << "args" << joined(c.args);
    EXPECT_EQ(differences(got, want), "") << "args" << joined(c.args);
  }
}

// The first letter alone selects the option, so "-ae" sets list_all and not the editor, and "-Fa"
// only the file list. Unknown letters, a lone "-" and empty arguments are passed over. The first
// other argument becomes the pattern, and what follows it is not read.
TEST(ReadOptionsTest, LettersValuesAndTheEndOfReading) {
  check({
      {{"-a", "foo"}, [](RunOptions& o) { o.list_all = true; given(o, "foo"); }},
      {{"-ae", "foo"}, [](RunOptions& o) { o.list_all = true; given(o, "foo"); }},
      {{"-Fa"}, [](RunOptions& o) { o.file_list_mode = true; }},
      {{"-x", "foo"}, [](RunOptions& o) { given(o, "foo"); }},
      {{"-A", "-H", "-b"}, [](RunOptions& o) { o.batch_mode = true; }},  // letters keep their case
      {{"-", "foo"}, [](RunOptions& o) { given(o, "foo"); }},
      {{"", "-e", "", "foo"}, [](RunOptions& o) { o.editor_mode = true; given(o, "foo"); }},
      {{"-B", "-F", "-e"}, [](RunOptions& o) {
         o.list_all_with_records = true;
         o.file_list_mode = true;
         o.editor_mode = true;
       }},
      // The first argument that is no option ends the reading.
      {{"foo", "-a", "-F"}, [](RunOptions& o) { given(o, "foo"); }},
      {{"foo", "bar"}, [](RunOptions& o) { given(o, "foo"); }},
      {{"a  \t b"}, [](RunOptions& o) { given(o, "a  \t b"); }},  // prepared later on
      {{"*"}, [](RunOptions& o) { given(o, "*"); }},
      {{}, [](RunOptions&) {}},
      {{"", ""}, [](RunOptions&) {}},
  });
}

// A value is the rest of the same argument, so in "-f db" the text db becomes the pattern. Without
// a value, -b, -D and -R still switch their mode on, while -E, -f and -r change nothing. A later
// value replaces an earlier one, but a later bare letter keeps it.
TEST(ReadOptionsTest, ValuesAreAttachedNeverTakenFromTheNextArgument) {
  check({
      {{"-b", "foo"}, [](RunOptions& o) { o.batch_mode = true; given(o, "foo"); }},
      {{"-b%d:%s"}, [](RunOptions& o) { o.batch_mode = true; o.batch_form = "%d:%s"; }},
      {{"-b at %s line %d"},
       [](RunOptions& o) { o.batch_mode = true; o.batch_form = " at %s line %d"; }},
      {{"-E", "vi"}, [](RunOptions& o) { given(o, "vi"); }},
      {{"-Evi +%d %s"}, [](RunOptions& o) { o.editor_command = "vi +%d %s"; }},
      {{"-f", "db"}, [](RunOptions& o) { given(o, "db"); }},
      {{"-fother\\DB"}, [](RunOptions& o) { o.database_name = "other\\DB"; }},
      {{"-fA", "-fB"}, [](RunOptions& o) { o.database_name = "B"; }},
      {{"-fA", "-f"}, [](RunOptions& o) { o.database_name = "A"; }},
      {{"-r", "5"}, [](RunOptions& o) { given(o, "5"); }},
      {{"-D", "main.c"}, [](RunOptions& o) { o.contents_list_mode = true; given(o, "main.c"); }},
      {{"-R", "foo"}, [](RunOptions& o) { o.cross_reference_mode = true; given(o, "foo"); }},
      // A value may begin with '-' and holds whatever the argument holds.
      {{"-E-a -h"}, [](RunOptions& o) { o.editor_command = "-a -h"; }},
      {{"-D-h"}, [](RunOptions& o) { o.contents_list_mode = true; o.item_argument = "-h"; }},
      {{"-ba"}, [](RunOptions& o) { o.batch_mode = true; o.batch_form = "a"; }},
  });
}

TEST(ReadOptionsTest, LongValuesAreTakenWhole) {
  const std::string long_text(400, 'v');
  check({
      {{"-b" + long_text}, [&](RunOptions& o) { o.batch_mode = true; o.batch_form = long_text; }},
      {{"-E" + long_text}, [&](RunOptions& o) { o.editor_command = long_text; }},
      {{"-R" + long_text},
       [&](RunOptions& o) { o.cross_reference_mode = true; o.item_argument = long_text; }},
      {{"-D" + long_text},
       [&](RunOptions& o) { o.contents_list_mode = true; o.item_argument = long_text; }},
      {{"-f" + long_text}, [&](RunOptions& o) { o.database_name = long_text; }},
      {{long_text}, [&](RunOptions& o) { given(o, long_text); }},
  });
}

// Leading white space and a sign are accepted, and digits count up to the first other character.
// Too large a number wraps to 32 bits: 4294967301 is 2^32 + 5 and gives 5, and 2147483648 becomes
// INT32_MIN. Text without digits gives 0 and still counts as a given filter.
TEST(ReadOptionsTest, RecordFilterNumbers) {
  // The value is captured by copy because the returned function runs later, inside check(), when
  // this call is over.
  auto filter = [](int32_t value) {
    return [value](RunOptions& o) { o.record_filter_given = true; o.record_filter = value; };
  };
  check({
      {{"-r"}, [](RunOptions&) {}},
      {{"-r0"}, filter(0)},
      {{"-r12x"}, filter(12)},
      {{"-r-5"}, filter(-5)},
      {{"-r+5"}, filter(5)},
      {{"-rx"}, filter(0)},
      {{"-r 7"}, filter(7)},
      {{"-r\t7"}, filter(7)},
      {{"-r2147483647"}, filter(INT32_MAX)},
      {{"-r2147483648"}, filter(INT32_MIN)},
      {{"-r4294967301"}, filter(5)},
      {{"-r-2147483649"}, filter(INT32_MAX)},
      {{"-r3", "-r"}, filter(3)},
      {{"-r3", "-r9"}, filter(9)},
  });
}

// -R and -D each set their own mode but write to one shared item, so with both given the later
// value stands. -R removes one quote from each end if it is there, and a single quote alone leaves
// the empty text. That still replaces an earlier item, unlike an -R with nothing after it.
TEST(ReadOptionsTest, ItemArgumentOfCrossReferenceAndContents) {
  auto cross = [](const char* item) {
    return [item](RunOptions& o) { o.cross_reference_mode = true; o.item_argument = item; };
  };
  auto contents = [](const char* item) {
    return [item](RunOptions& o) { o.contents_list_mode = true; o.item_argument = item; };
  };
  auto both = [](const char* item) {
    return [item](RunOptions& o) {
      o.cross_reference_mode = true;
      o.contents_list_mode = true;
      o.item_argument = item;
    };
  };
  check({
      {{"-R"}, cross("")},
      {{"-Rfoo"}, cross("foo")},
      {{"-R\"foo\""}, cross("foo")},
      {{"-Rfoo\""}, cross("foo")},
      {{"-R\"foo"}, cross("foo")},
      {{"-R\"x y\""}, cross("x y")},
      {{"-R\"\"foo\"\""}, cross("\"foo\"")},  // one quote at each end only
      {{"-Ra\"b"}, cross("a\"b")},
      {{"-R\""}, cross("")},
      {{"-R\"\""}, cross("")},
      {{"-D"}, contents("")},
      {{"-D\"main.c\""}, contents("\"main.c\"")},  // -D copies unchanged
      {{"-Dsrc\\main.c"}, contents("src\\main.c")},
      {{"-Rfoo", "-Dbar"}, both("bar")},
      {{"-Dbar", "-Rfoo"}, both("foo")},
      {{"-Dbar", "-R"}, both("bar")},  // no value: the item stays
      {{"-Rfoo", "-D"}, both("foo")},
      {{"-Dbar", "-R\""}, both("")},   // a value that strips to nothing still replaces it
  });
}

// What was read before the help or version option stays set and nothing after it is read: "-a -h
// -F foo" leaves only list_all. A pattern that comes first ends the reading before -h is seen.
// Among double-dash words, "--" and "--helpme" are passed over like unknown options.
TEST(ReadOptionsTest, HelpEndsTheReadingAtOnce) {
  check({
      {{"-h"}, [](RunOptions&) {}, OptionsEnd::usage},
      {{"-?"}, [](RunOptions&) {}, OptionsEnd::usage},
      {{"-hx"}, [](RunOptions&) {}, OptionsEnd::usage},
      {{"--help"}, [](RunOptions&) {}, OptionsEnd::usage},
      {{"--version"}, [](RunOptions&) {}, OptionsEnd::version},
      {{"-a", "-h", "-F", "foo"}, [](RunOptions& o) { o.list_all = true; }, OptionsEnd::usage},
      {{"-e", "--version", "-a"}, [](RunOptions& o) { o.editor_mode = true; }, OptionsEnd::version},
      {{"foo", "-h"}, [](RunOptions& o) { given(o, "foo"); }},
      {{"--", "foo"}, [](RunOptions& o) { given(o, "foo"); }},
      {{"--helpme"}, [](RunOptions&) {}},
  });
}

// White space goes first: runs become one blank and the ends are trimmed. After that only the
// first star counts. As the last character it is removed and gives kind 1, a prefix, which covers
// "*" alone; at the start it is removed and gives kind 2, a substring; anywhere else the text
// stays whole with kind 0. So "**" becomes "*" with kind 2, and "a**" is left as it is.
TEST(PreparePatternTest, WhiteSpaceAndStarRules) {
  struct Case {
    const char* in;
    const char* out;
    int16_t kind;
  };
  const Case cases[] = {
      {"  a  \t b ", "a b", 0},
      {"*", "", 1},
      {"**", "*", 2},
      {"*ab*", "ab*", 2},
      {"*a*b", "a*b", 2},
      {"ab*", "ab", 1},
      {"a*b", "a*b", 0},
      {"a*b*", "a*b*", 0},
      {"a**", "a**", 0},
      {"* ab", " ab", 2},      // the blank after the star survives
      {"*\tab", " ab", 2},
      {"\t*ab", "ab", 2},      // the tab before it does not
      {"ab* ", "ab", 1},
      {"ab *", "ab ", 1},
      {" *  ", "", 1},
      {"   ", "", 0},
      {"\t", "", 0},
      {"", "", 0},
      {"foo", "foo", 0},
      {"Foo Bar", "Foo Bar", 0},
  };
  for (const Case& c : cases) {
    // prepare_pattern() changes its argument in place, so each row works on a copy.
    std::string pattern = c.in;
    int16_t kind = 7;  // must be set in every case
    prepare_pattern(pattern, kind);
    EXPECT_EQ(pattern, c.out) << "pattern '" << c.in << "'";
    EXPECT_EQ(kind, c.kind) << "pattern '" << c.in << "'";
  }
}

}  // namespace
