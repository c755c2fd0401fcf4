// zovscan -u: a rescan parses again only what changed and writes the tables
// a full scan of the same tree writes, byte for byte.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Moves a file's modification time on, as an edit that keeps the size does.
void touch_later(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct utimbuf times {st.st_atime, st.st_mtime + 5};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

void write_tree(const std::string& root) {
  // Skipped code in a header and in a unit: the record keeps each unit's
  // ranges, and a rescan reads them as a full scan does.
  write_file(root + "/src/shape.h",
             "typedef struct shape { int w, h; } shape_t;\nint area(const shape_t *s);\n"
             "#ifdef WIDE\ntypedef struct wide { long w; } wide_t;\n#endif\n");
  write_file(root + "/src/area.c",
             "#include \"shape.h\"\nint area(const shape_t *s) { return s->w * s->h; }\n");
  write_file(root + "/src/main.c",
             "#include \"shape.h\"\nint main(void) { shape_t s = {2, 3}; return area(&s); }\n"
             "#ifdef DEBUG\nint dump(const shape_t *s) { return area(s); }\n#endif\n");
  write_file(root + "/src/alone.c", "static int alone(void) { return 1; }\n");
  write_file(root + "/src/gone.c", "int gone(void) { return 0; }\n");
  write_file(root + "/src/loose.h", "typedef long loose_t;\n");
}

// Parsed again: the count in the summary of a rescan.
std::string parsed_again(const ProgramResult& r) {
  std::smatch m;
  if (std::regex_search(r.out, m, std::regex(", ([0-9]+ of [0-9]+) files parsed again\n")))
    return m[1];
  return "none in: " + r.out;
}

TEST(ZovscanRescanTest, ARescanWritesWhatAFullScanWrites) {
  struct Step {
    const char* change;
    std::function<void(const std::string&)> apply;
    std::string parsed;  // units parsed again, of all
  };
  const std::vector<Step> steps = {
      {"nothing", [](const std::string&) {}, "0 of 5"},
      {"one .c edited", [](const std::string& r) {
         write_file(r + "/src/alone.c", "static int alone(void) { return 2; }\nint more(void);\n");
       }, "1 of 5"},
      {"a header touched: both includers", [](const std::string& r) { touch_later(r + "/src/shape.h"); },
       "2 of 5"},
      {"a header edited", [](const std::string& r) {
         write_file(r + "/src/shape.h",
                    "typedef struct shape { int w, h, d; } shape_t;\nint area(const shape_t *s);\n");
       }, "2 of 5"},
      {"a file added", [](const std::string& r) {
         write_file(r + "/src/extra.c", "#include \"shape.h\"\nshape_t unit(void);\n");
       }, "1 of 6"},
      {"a file deleted", [](const std::string& r) { fs::remove(r + "/src/gone.c"); }, "0 of 5"},
      {"a file renamed", [](const std::string& r) {
         fs::rename(r + "/src/alone.c", r + "/src/single.c");
       }, "1 of 5"},
      {"a loose header now included", [](const std::string& r) {
         write_file(r + "/src/main.c",
                    "#include \"shape.h\"\n#include \"loose.h\"\n"
                    "int main(void) { shape_t s = {2, 3, 4}; loose_t l = 0; return area(&s) + (int)l; }\n");
       }, "1 of 4"},
  };
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_tree(root);
  ProgramResult first = run_in(root, ZOVSCAN_BIN, {"src"});
  ASSERT_EQ(first.status, 0) << describe(first);
  for (const Step& step : steps) {
    step.apply(root);
    ProgramResult again = run_in(root, ZOVSCAN_BIN, {"-u"});
    ASSERT_EQ(again.status, 0) << step.change << ": " << describe(again);
    EXPECT_EQ(again.err, "") << step.change;
    EXPECT_EQ(parsed_again(again), step.parsed) << step.change;
    ProgramResult full = run_in(root, ZOVSCAN_BIN, {"-fFULL", "src"});
    ASSERT_EQ(full.status, 0) << step.change << ": " << describe(full);
    for (const std::string& t : kScanTables)
      EXPECT_EQ(unmarked_table(root + "/ZOV" + t + ".DBF"), unmarked_table(root + "/FULL" + t + ".DBF"))
          << step.change << ": table " << t;
  }
}

// What the last scan read in a file's skipped code is kept for the next,
// but only while the ranges are the same: here the header does not change,
// the branch its includer skips does.
TEST(ZovscanRescanTest, AHeaderSkippedAnotherWayIsReadAgain) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/mode.h",
             "#ifdef FAST\nint fast(void) { return 1; }\n#else\nint slow(void) { return 2; }\n"
             "#endif\n");
  write_file(root + "/src/mode.c", "#define FAST\n#include \"mode.h\"\nint run(void) { return fast(); }\n");
  ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"src"}).status, 0);
  const struct {
    const char* change;
    const char* unit;
  } steps[] = {
      {"the other branch", "#include \"mode.h\"\nint run(void) { return slow(); }\n"},
      {"back again", "#define FAST\n#include \"mode.h\"\nint run(void) { return fast() + 1; }\n"},
  };
  for (const auto& step : steps) {
    write_file(root + "/src/mode.c", step.unit);
    ProgramResult again = run_in(root, ZOVSCAN_BIN, {"-u"});
    ASSERT_EQ(again.status, 0) << step.change << ": " << describe(again);
    EXPECT_EQ(parsed_again(again), "1 of 1") << step.change;
    ProgramResult full = run_in(root, ZOVSCAN_BIN, {"-fFULL", "src"});
    ASSERT_EQ(full.status, 0) << step.change << ": " << describe(full);
    for (const std::string& t : kScanTables)
      EXPECT_EQ(unmarked_table(root + "/ZOV" + t + ".DBF"), unmarked_table(root + "/FULL" + t + ".DBF"))
          << step.change << ": table " << t;
  }
}

// The units of a build are those of its compile commands: while the file
// stays as the last scan read it they are taken from the record; once it
// changes, a unit whose flags changed is parsed again with the new ones.
TEST(ZovscanRescanTest, ChangedCompileCommandsAreReadAgain) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/mode.c",
             "#ifdef FAST\nint fast(void) { return 1; }\n#else\nint slow(void) { return 2; }\n"
             "#endif\n");
  write_file(root + "/src/other.c", "int other(void) { return 3; }\n");
  auto commands = [&](const std::string& mode_flags) {
    write_file(root + "/build/compile_commands.json",
               "[{\"directory\": \"" + root + "/src\", \"command\": \"cc " + mode_flags +
                   " -c mode.c\", \"file\": \"mode.c\"},\n"
                   "{\"directory\": \"" + root + "/src\", \"command\": \"cc -c other.c\", "
                   "\"file\": \"other.c\"}]\n");
  };
  commands("-DFAST");
  ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"-p", "build"}).status, 0);
  const struct {
    const char* change;
    std::string flags;  // of mode.c (each of another length); empty: the file is left as it is
    const char* parsed;
  } steps[] = {
      {"nothing", "", "0 of 2"},
      {"mode.c without FAST", "-DSLOWER", "1 of 2"},
      {"nothing again", "", "0 of 2"},
      {"mode.c with FAST again", "-DFAST", "1 of 2"},
  };
  for (const auto& step : steps) {
    if (!step.flags.empty()) commands(step.flags);
    ProgramResult again = run_in(root, ZOVSCAN_BIN, {"-u"});
    ASSERT_EQ(again.status, 0) << step.change << ": " << describe(again);
    EXPECT_EQ(parsed_again(again), step.parsed) << step.change;
    ProgramResult full = run_in(root, ZOVSCAN_BIN, {"-fFULL", "-p", "build"});
    ASSERT_EQ(full.status, 0) << step.change << ": " << describe(full);
    for (const std::string& t : kScanTables)
      EXPECT_EQ(unmarked_table(root + "/ZOV" + t + ".DBF"), unmarked_table(root + "/FULL" + t + ".DBF"))
          << step.change << ": table " << t;
  }
}

TEST(ZovscanRescanTest, WithoutItsRecordARescanScansEverything) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"record missing", [](const std::string& r) { fs::remove(r + "/ZOVFS.DBF.zovscan"); },
       "no record of the last scan"},
      {"record damaged", [](const std::string& r) {
         std::string bytes = read_file(r + "/ZOVFS.DBF.zovscan");
         write_file(r + "/ZOVFS.DBF.zovscan", bytes.substr(0, bytes.size() / 2));
       }, "is damaged"},
      {"record of an older zovscan", [](const std::string& r) {
         std::string bytes = read_file(r + "/ZOVFS.DBF.zovscan");
         const std::string magic = "zovscan record ";
         ASSERT_EQ(bytes.compare(0, magic.size(), magic), 0);
         bytes[magic.size()] = '2';  // the version before this one
         write_file(r + "/ZOVFS.DBF.zovscan", bytes);
       }, "is the record of another version of zovscan"},
      {"tables of another scan", [](const std::string& r) {
         ASSERT_EQ(run_in(r, ZOVSCAN_BIN, {"-fOTHER", "src"}).status, 0);
         fs::copy_file(r + "/OTHERSE.DBF", r + "/ZOVSE.DBF", fs::copy_options::overwrite_existing);
       }, "the tables are not those of the last scan"},
      {"other flags", [](const std::string&) {}, "the paths or flags differ"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    write_tree(root);
    ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"src"}).status, 0) << c.label;
    c.spoil(root);
    std::vector<std::string> args = {"-u", "src"};
    if (c.label == std::string("other flags")) args = {"-u", "src", "--", "-DX"};
    ProgramResult again = run_in(root, ZOVSCAN_BIN, args);
    ASSERT_EQ(again.status, 0) << c.label << ": " << describe(again);
    EXPECT_NE(again.err.find(c.message + ""), std::string::npos) << c.label << ": " << again.err;
    EXPECT_NE(again.err.find("; scanning everything\n"), std::string::npos) << again.err;
    EXPECT_EQ(parsed_again(again), "5 of 5") << c.label;
  }
  // Without a record there is nothing to go by when no path is given.
  TempDir dir;
  ProgramResult bare = run_in(dir.path(), ZOVSCAN_BIN, {"-u"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("nothing to scan"), std::string::npos) << bare.err;
  // A record of the version before still names the paths (its head is laid
  // out alike): -u alone scans them all again. An older one names nothing.
  for (const char version : {'3', '2'}) {
    TempDir older;
    const std::string root = fs::canonical(older.path()).string();
    write_tree(root);
    ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"src"}).status, 0);
    std::string bytes = read_file(root + "/ZOVFS.DBF.zovscan");
    bytes[std::string("zovscan record ").size()] = version;
    write_file(root + "/ZOVFS.DBF.zovscan", bytes);
    ProgramResult again = run_in(root, ZOVSCAN_BIN, {"-u"});
    EXPECT_NE(again.err.find("is the record of another version of zovscan; scanning everything"),
              std::string::npos) << version << ": " << again.err;
    if (version == '3') {
      ASSERT_EQ(again.status, 0) << describe(again);
      EXPECT_EQ(parsed_again(again), "5 of 5");
    } else {
      EXPECT_EQ(again.status, 2) << describe(again);
      EXPECT_NE(again.err.find("nothing to scan"), std::string::npos) << again.err;
    }
  }
}

// libclang is loaded only for what needs it: a rescan that parses nothing
// writes its tables without it; one that must parse, or a full scan, says
// why it cannot and leaves the tables as they were.
TEST(ZovscanRescanTest, OnlyWhatParsesNeedsLibclang) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_tree(root);
  ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"src"}).status, 0);
  const std::map<std::string, std::string> missing = {
      {"ZOVSCAN_LIBCLANG", root + "/no-such-libclang.so"}};
  auto tables = [&]() {
    std::vector<std::string> all;
    for (const std::string& t : kScanTables) all.push_back(read_file(root + "/ZOV" + t + ".DBF"));
    return all;
  };

  ProgramResult same = run_in(root, ZOVSCAN_BIN, {"-u"}, missing);
  ASSERT_EQ(same.status, 0) << describe(same);
  EXPECT_EQ(parsed_again(same), "0 of 5");
  const std::vector<std::string> kept = tables();

  touch_later(root + "/src/alone.c");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-u"}, std::vector<std::string>{"src"}}) {
    ProgramResult r = run_in(root, ZOVSCAN_BIN, args, missing);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << describe(r);
    EXPECT_NE(r.err.find("zovscan: cannot load libclang: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-libclang.so"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; no tables written\n"), std::string::npos) << r.err;
    EXPECT_TRUE(tables() == kept) << args[0];
  }
  ProgramResult found = run_in(root, ZOVSCAN_BIN, {"-u"});
  ASSERT_EQ(found.status, 0) << describe(found);
  EXPECT_EQ(parsed_again(found), "1 of 5");
}

}  // namespace

#else
TEST(ZovscanRescanTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
