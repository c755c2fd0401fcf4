// zov end to end on a scanned project: the commands, patterns, both kinds,
// several records of one name, path forms in and out, the database found
// upwards, JSON, and changed files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/scan_run.h"
#include "support/zov_json.h"
#include "support/zov_project.h"

namespace {

// A newline at the end of the text adds no empty last line, and empty text gives an empty vector,
// so the size is the number of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One project scanned once for the tests that change nothing.
class ZovScanned : public ::testing::Test {
 protected:
  // The project is built before the suite's first test and freed after its last, so the tests
  // share one database and can run in any order.
  static void SetUpTestSuite() { project_ = std::make_unique<ZovProject>(); }
  static void TearDownTestSuite() { project_.reset(); }
  // A fatal failure in SetUp keeps the test body from running, so after a failed scan each test
  // reports the scan's output instead of a string of wrong results.
  void SetUp() override { ASSERT_TRUE(project_->scanned()) << describe(project_->scan()); }

  static std::unique_ptr<ZovProject> project_;
};
std::unique_ptr<ZovProject> ZovScanned::project_;

// One run of zov with its whole standard output and its exit status. In these tables 0 means that
// something was listed and 1 that nothing matched.
struct Case {
  std::vector<std::string> args;
  std::string cwd;  // relative to the project
  std::string out;  // {top} stands for the directory above the project
  int status;
};

// Replaces each mark, 5 being its length. The search starts again from the front every time, so
// top itself must not hold the mark or the loop would not end.
std::string with_top(std::string text, const std::string& top) {
  for (size_t at; (at = text.find("{top}")) != std::string::npos;) text.replace(at, 5, top);
  return text;
}

// Standard error must stay empty here, so a run that prints a message or a note needs a test of
// its own. The checks are not fatal: after a failed case the others still run, and the trace names
// the command line and directory.
void run_cases(const ZovProject& p, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    SCOPED_TRACE("zov" + args + " in " + (c.cwd.empty() ? "." : c.cwd));
    const ProgramResult r = p.zov(c.args, c.cwd);
    EXPECT_EQ(r.out, with_top(c.out, p.top()));
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_EQ(r.err, "");
  }
}

// Lines are ordered by path and then by line number as a number: 10 comes after 9, where sorting
// as text would put it first.
constexpr const char kAllTypes[] =
    "src/shapes.h:4: struct point\n"
    "src/shapes.h:8: typedef point_t\n"
    "src/shapes.h:9: union number\n"
    "src/shapes.h:10: enum color\n";
constexpr const char kAllFunctions[] =
    "src/a.c:3: function static int helper()\n"
    "src/a.c:5: function int area()\n"
    "src/sub/b.c:3: function static int helper()\n"
    "src/sub/b.c:5: function struct point origin()\n"
    "src/sub/b.c:10: function int main()\n";
constexpr const char kHelpers[] =
    "src/a.c:3: function static int helper()\n"
    "src/sub/b.c:3: function static int helper()\n";

// The pattern is held against the name alone and not the printed line: *o* leaves out main and
// helper although the word function has an o. With no -t the types come first and the functions
// after them. A search without a hit prints nothing and returns 1.
TEST_F(ZovScanned, DefFindsBothKindsByGlobAndEveryRecordOfAName) {
  run_cases(*project_, {
      {{"def", "*"}, "", std::string(kAllTypes) + kAllFunctions, 0},
      {{"-t", "type", "def", "*"}, "", kAllTypes, 0},
      {{"-t", "func", "def", "*"}, "", kAllFunctions, 0},
      // Both static helpers, not only the first record of the name.
      {{"def", "helper"}, "", kHelpers, 0},
      {{"def", "h?lper"}, "", kHelpers, 0},
      {{"def", "-i", "HELPER"}, "", kHelpers, 0},
      {{"def", "HELPER"}, "", "", 1},
      // Exact: point, not point_t.
      {{"def", "point"}, "", "src/shapes.h:4: struct point\n", 0},
      // The whole name: '*o*' contains, 'o*' begins.
      {{"def", "*o*"}, "",
       "src/shapes.h:4: struct point\nsrc/shapes.h:8: typedef point_t\n"
       "src/shapes.h:10: enum color\nsrc/sub/b.c:5: function struct point origin()\n", 0},
      {{"def", "o*"}, "", "src/sub/b.c:5: function struct point origin()\n", 0},
      {{"def", "*_t"}, "", "src/shapes.h:8: typedef point_t\n", 0},
      // -i folds the text that begins or stands in the name too.
      {{"def", "-i", "*OINT*"}, "", "src/shapes.h:4: struct point\nsrc/shapes.h:8: typedef point_t\n",
       0},
      {{"def", "-i", "O*"}, "", "src/sub/b.c:5: function struct point origin()\n", 0},
      {{"def", "*OINT*"}, "", "", 1},
      {{"def", "[a-c]*"}, "", "src/shapes.h:10: enum color\nsrc/a.c:5: function int area()\n", 0},
      {{"def", "[!a-z]*"}, "", "", 1},
      {{"def", "-i", "[A-C]*"}, "", "src/shapes.h:10: enum color\nsrc/a.c:5: function int area()\n", 0},
      // -w takes the star literally.
      {{"def", "-w", "h*"}, "", "", 1},
      {{"-t", "func", "def", "point"}, "", "", 1},
  });
}

TEST_F(ZovScanned, RefsGroupsUsesUnderEachDefinition) {
  run_cases(*project_, {
      {{"refs", "helper"}, "",
       "src/a.c:3: function static int helper()\n"
       "src/a.c:6:   return helper(corner.x) * corner.y;\n"
       "src/sub/b.c:3: function static int helper()\n"
       "src/sub/b.c:13:   n.i = helper(area(q));\n", 0},
      {{"refs", "--flat", "helper"}, "",
       "src/a.c:6:   return helper(corner.x) * corner.y;\n"
       "src/sub/b.c:13:   n.i = helper(area(q));\n", 0},
      {{"refs", "--flat", "--no-text", "helper"}, "", "src/a.c:6:\nsrc/sub/b.c:13:\n", 0},
      {{"refs", "--flat", "--context", "area"}, "", "src/sub/b.c:13: main():   n.i = helper(area(q));\n", 0},
      // The type database knows only types as containers: a use in a
      // function body has none.
      {{"refs", "--context", "--flat", "number"}, "", "src/sub/b.c:12:   union number n;\n", 0},
      // The typedef point_t is a type of its own: its declaration is a use
      // of struct point, and the uses of point_t are not.
      {{"refs", "--context", "--flat", "--no-text", "point"}, "",
       "src/shapes.h:8: typedef point_t\nsrc/shapes.h:13:\nsrc/sub/b.c:5:\nsrc/sub/b.c:6:\n", 0},
      {{"refs", "main"}, "", "", 1},
      {{"refs", "nothing_such"}, "", "", 1},
  });
}

TEST_F(ZovScanned, RefsOfATypedefTakeItsOwnUses) {
  // point_t names a tag declared elsewhere: a type of its own, whose uses
  // are not those of struct point.
  const ProgramResult r = project_->zov({"refs", "--flat", "--json", "point_t"});
  ASSERT_EQ(r.status, 0) << describe(r);
  std::vector<std::string> seen;
  for (const std::string& line : lines_of(r.out)) {
    std::string error;
    const auto v = parse_json(line, &error);
    ASSERT_TRUE(v) << error << ": " << line;
    seen.push_back((*v)["path"].text + ":" + std::to_string(static_cast<int>((*v)["line"].value)) +
                   " " + (*v)["name"].text);
  }
  const std::vector<std::string> expected = {
      "src/a.c:5 point_t", "src/shapes.h:12 point_t", "src/sub/b.c:11 point_t"};
  // Vectors compare in order, so this also checks that the uses come sorted by path.
  EXPECT_EQ(seen, expected);
}

TEST_F(ZovScanned, PathsInAndOutFromTheDatabaseBelowAndAbove) {
  const std::string dos_a = dos_path(project_->at("src/a.c"));
  std::string shouting = dos_path(project_->at("SRC/A.C"));
  // A relative argument is taken from the current directory and not from the database: run from
  // top with -d proj, the file is proj/src/a.c, and it is printed that way too.
  const std::string a_from_top =
      "proj/src/a.c:3: function static int helper()\nproj/src/a.c:5: function int area()\n";
  // The same file prints as src/a.c from the project, as a.c from src, and with its full path from
  // src/sub, as the output has no ../ form.
  run_cases(*project_, {
      {{"file", "src/a.c"}, "",
       "src/a.c:3: function static int helper()\nsrc/a.c:5: function int area()\n", 0},
      {{"file", "./src/../src/a.c"}, "",
       "src/a.c:3: function static int helper()\nsrc/a.c:5: function int area()\n", 0},
      {{"file", dos_a}, "",
       "src/a.c:3: function static int helper()\nsrc/a.c:5: function int area()\n", 0},
      {{"file", shouting}, "",
       "src/a.c:3: function static int helper()\nsrc/a.c:5: function int area()\n", 0},
      {{"file", project_->at("src/a.c")}, "src",
       "a.c:3: function static int helper()\na.c:5: function int area()\n", 0},
      // Below the database: found upwards; a file outside the current
      // directory is printed absolute.
      {{"file", "b.c"}, "src/sub",
       "b.c:3: function static int helper()\nb.c:5: function struct point origin()\n"
       "b.c:10: function int main()\n", 0},
      {{"file", "../shapes.h"}, "src/sub",
       "{top}/proj/src/shapes.h:4: struct point\n{top}/proj/src/shapes.h:8: typedef point_t\n"
       "{top}/proj/src/shapes.h:9: union number\n{top}/proj/src/shapes.h:10: enum color\n", 0},
      {{"def", "helper"}, "src/sub",
       "{top}/proj/src/a.c:3: function static int helper()\nb.c:3: function static int helper()\n", 0},
      // Above it, named with -d.
      {{"-d", "proj", "file", "proj/src/a.c"}, project_->top(), a_from_top, 0},
      {{"files"}, "", "src/a.c\nsrc/shapes.h\nsrc/sub/b.c\n", 0},
      {{"files"}, "src", "a.c\nshapes.h\nsub/b.c\n", 0},
      {{"--db", "proj", "files"}, project_->top(), "proj/src/a.c\nproj/src/shapes.h\nproj/src/sub/b.c\n", 0},
  });
}

// An unknown path gets a message, unlike a name that def cannot find, but the status is 1 in both
// cases.
TEST_F(ZovScanned, FileNotInTheDatabaseSaysSo) {
  const ProgramResult r = project_->zov({"file", "src/nothing.c"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zov: src/nothing.c is not a source file of the database\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(ZovScanned, DatabaseFromOptionsAndVariablesOrUpwards) {
  const std::string top = project_->top();
  const std::string helpers_from_top =
      "proj/src/a.c:3: function static int helper()\nproj/src/sub/b.c:3: function static int helper()\n";
  // Short and long option, value joined or apart, relative or absolute: the output must not depend
  // on how the database is named, as paths are printed from the current directory.
  for (const std::vector<std::string>& db : std::vector<std::vector<std::string>>{
           {"-d", "proj"}, {"-dproj"}, {"--db=proj"}, {"--db", "proj"}, {"-d", top + "/proj/"}}) {
    std::vector<std::string> args = db;
    args.insert(args.end(), {"def", "helper"});
    const ProgramResult r = project_->zov(args, top);
    EXPECT_EQ(r.out, helpers_from_top) << db[0];
    EXPECT_EQ(r.status, 0);
  }
  struct EnvCase {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string out;
  };
  // The runs start in top, where a search upwards finds no database, so a hit proves that the
  // variable was read. The value may stop at the directory's slash or go on to ZOV, the start of
  // the table file names.
  const std::vector<EnvCase> env_cases = {
      {{{"ZOVNBASE", "proj/"}}, {"def", "helper"}, helpers_from_top},
      {{{"RUNABASE", "proj/"}}, {"-t", "func", "def", "helper"}, helpers_from_top},
      {{{"LOKABASE", top + "/proj/ZOV"}}, {"-t", "type", "def", "point"}, "proj/src/shapes.h:4: struct point\n"},
      // The tool's own variable wins over ZOVNBASE.
      {{{"ZOVNBASE", "nowhere/"}, {"RUNABASE", "proj/"}}, {"-t", "func", "def", "main"},
       "proj/src/sub/b.c:10: function int main()\n"},
  };
  for (const EnvCase& c : env_cases) {
    const ProgramResult r = project_->zov(c.args, top, c.env);
    // The map is sorted by name, so a failure in the last row is labelled RUNABASE, not ZOVNBASE.
    EXPECT_EQ(r.out, c.out) << c.env.begin()->first;
    EXPECT_EQ(r.status, 0) << describe(r);
  }
  // From the deepest directory, with nothing named: the nearest above.
  const ProgramResult up = project_->zov({"def", "main"}, "src/sub");
  EXPECT_EQ(up.out, "b.c:10: function int main()\n");
  EXPECT_EQ(up.status, 0) << describe(up);
}

TEST_F(ZovScanned, JsonLinesCarryEveryField) {
  const ProgramResult r = project_->zov({"--json", "refs", "--context", "helper"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const std::vector<std::string> lines = lines_of(r.out);
  // Two definitions and two uses, in the order of the text output. The size must be settled here,
  // since values[3] is read below.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  std::vector<JsonValue> values;
  for (const std::string& line : lines) {
    std::string error;
    auto v = parse_json(line, &error);
    ASSERT_TRUE(v) << error << ": " << line;
    ASSERT_EQ(v->kind, JsonValue::object);
    // A key must be present even when it has no value: a definition has no container, and its key
    // is there with null.
    for (const char* key : {"path", "line", "kind", "name", "container", "text", "stale"}) {
      EXPECT_EQ(v->members.count(key), 1u) << key << " in " << line;
    }
    EXPECT_EQ((*v)["stale"].kind, JsonValue::boolean);
    EXPECT_FALSE((*v)["stale"].flag);
    EXPECT_EQ((*v)["line"].kind, JsonValue::number);
    values.push_back(std::move(*v));
  }
  // For a definition, kind stands apart from text, which lacks the word function that the plain
  // output prints.
  EXPECT_EQ(values[0]["kind"].text, "function");
  EXPECT_EQ(values[0]["text"].text, "static int helper()");
  EXPECT_EQ(values[0]["container"].kind, JsonValue::null);
  EXPECT_EQ(values[1]["kind"].text, "reference");
  EXPECT_EQ(values[1]["path"].text, "src/a.c");
  EXPECT_EQ(values[1]["line"].value, 6);
  EXPECT_EQ(values[1]["name"].text, "helper");
  EXPECT_EQ(values[1]["container"].text, "area");
  EXPECT_EQ(values[1]["text"].text, "  return helper(corner.x) * corner.y;");
  EXPECT_EQ(values[3]["path"].text, "src/sub/b.c");
  EXPECT_EQ(values[3]["container"].text, "main");

  const ProgramResult files = project_->zov({"files", "--json"});
  for (const std::string& line : lines_of(files.out)) {
    const auto v = parse_json(line);
    ASSERT_TRUE(v) << line;
    EXPECT_EQ((*v)["path"].kind, JsonValue::string);
    EXPECT_EQ((*v)["stale"].kind, JsonValue::boolean);
  }
}

TEST_F(ZovScanned, StaleListsNothingAfterAFreshScan) {
  const ProgramResult r = project_->zov({"stale"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// Projects of their own: these tests change the sources.
TEST(ZovChanged, HitsInChangedFilesAreMarkedAndCounted) {
  ZovProject p;
  ASSERT_TRUE(p.scanned()) << describe(p.scan());
  // From here on src/a.c counts as changed and src/sub/b.c does not, while the source text printed
  // below stays as it was.
  p.touch_later("src/a.c");
  // The note goes to standard error, so it stays out of the results, and it counts files, not
  // hits.
  const std::string note = "zov: 1 source file changed since the scan (marked *); run zovscan again in " +
                           p.root() + " to update the database\n";
  ProgramResult r = p.zov({"def", "helper"});
  EXPECT_EQ(r.out, "src/a.c:3:* function static int helper()\nsrc/sub/b.c:3: function static int helper()\n");
  EXPECT_EQ(r.err, note);
  EXPECT_EQ(r.status, 0);
  // --strict changes the status alone: the hits and the note still come out, and a hit in a
  // changed file gives 3 where the run above gave 0.
  r = p.zov({"--strict", "refs", "--flat", "helper"});
  EXPECT_EQ(r.out, "src/a.c:6:*   return helper(corner.x) * corner.y;\nsrc/sub/b.c:13:   n.i = helper(area(q));\n");
  EXPECT_EQ(r.err, note);
  EXPECT_EQ(r.status, 3);
  // Strict, but no hit in a changed file.
  r = p.zov({"--strict", "def", "main"});
  // main is in src/sub/b.c. The note depends on the hits shown, so a changed file elsewhere brings
  // none.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = p.zov({"stale"});
  EXPECT_EQ(r.out, "src/a.c\n");
  EXPECT_EQ(r.status, 0);
  // JSON has no asterisk; the stale flag takes its place. at(0) throws on empty output, which
  // fails the test.
  r = p.zov({"--json", "def", "area"});
  const auto v = parse_json(lines_of(r.out).at(0));
  ASSERT_TRUE(v) << r.out;
  EXPECT_TRUE((*v)["stale"].flag);
}

TEST(ZovChanged, SourceLinesAreReadAsTheyStandNow) {
  ZovProject p;
  ASSERT_TRUE(p.scanned()) << describe(p.scan());
  // Line 13 now holds quotes, a backslash, a tab, a byte that is not UTF-8
  // and a carriage return: the JSON line must stay valid.
  std::string b = read_file(p.at("src/sub/b.c"));
  const size_t at = b.find("  n.i = helper(area(q));");
  ASSERT_NE(at, std::string::npos);
  b.replace(at, 24, "\t\"q\\\" \xff caf\xc3\xa9\r");
  write_file(p.at("src/sub/b.c"), b);
  const ProgramResult r = p.zov({"--json", "--flat", "refs", "helper"});
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  std::string error;
  const auto v = parse_json(lines[1], &error);
  ASSERT_TRUE(v) << error << ": " << lines[1];
  // The byte 0xff comes out as U+FFFD, written EF BF BD, while the valid pair C3 A9 passes
  // unchanged. The carriage return at the end of the line is dropped.
  EXPECT_EQ((*v)["text"].text, "\t\"q\\\" \xef\xbf\xbd caf\xc3\xa9");
  EXPECT_TRUE((*v)["stale"].flag);
  // A file gone: no text, not marked, and `stale` says it is missing.
  ASSERT_EQ(unlink(p.at("src/a.c").c_str()), 0);
  const ProgramResult gone = p.zov({"refs", "--flat", "helper"});
  EXPECT_EQ(lines_of(gone.out).at(0), "src/a.c:6:");
  const ProgramResult stale = p.zov({"--json", "stale"});
  // With --json, stale writes a state instead of the flag: missing for the deleted file, changed
  // for the rewritten one.
  EXPECT_EQ(stale.out,
            "{\"path\":\"src/a.c\",\"state\":\"missing\"}\n{\"path\":\"src/sub/b.c\",\"state\":\"changed\"}\n");
}

}  // namespace
