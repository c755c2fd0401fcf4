// zovscan end to end: scan the fixtures, then ask both browsers.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dbf/database.h"
#include "dbf/table.h"
#include "funcs/runa.h"
#include "handoff/currency.h"
#include "platform/file_status.h"
#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace fs = std::filesystem;

namespace {


std::string fixture_dir(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/scan_fixtures/" + name;
}



// Sets a file's modification time `delta` seconds away from what it was.
void shift_mtime(const std::string& path, int delta) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct utimbuf times {st.st_atime, st.st_mtime + delta};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// The shapes fixture copied into a temporary directory and scanned there
// once; the browsers run in that directory on the default database.
class ShapesScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    root_ = fs::canonical(dir_->path()).string();
    fs::copy(fixture_dir("shapes"), root_ + "/src", fs::copy_options::recursive);
    scan_ = std::make_unique<ProgramResult>(run_in(root_, ZOVSCAN_BIN, {"src"}));
  }
  static void TearDownTestSuite() {
    scan_.reset();
    dir_.reset();
  }
  void SetUp() override { ASSERT_EQ(scan_->status, 0) << describe(*scan_); }

  static std::string src(const std::string& file) { return dos_path(root_ + "/src/" + file); }

  static std::unique_ptr<TempDir> dir_;
  static std::string root_;
  static std::unique_ptr<ProgramResult> scan_;
};

std::unique_ptr<TempDir> ShapesScan::dir_;
std::string ShapesScan::root_;
std::unique_ptr<ProgramResult> ShapesScan::scan_;

struct BrowserCase {
  const char* program;
  std::vector<std::string> args;
  std::string out;  // with {draw.c}, {geom.h}, {main.c} for the fixture's paths
  int status;
};

std::string expand(std::string text, const std::function<std::string(const std::string&)>& src) {
  for (const char* file : {"draw.c", "geom.h", "main.c"}) {
    const std::string mark = std::string("{") + file + "}";
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, mark.size(), src(file));
  }
  return text;
}

TEST_F(ShapesScan, BrowsersAnswerWithExactLines) {
  const std::vector<BrowserCase> cases = {
      // A tag and its typedef name: each at its own line, one definition.
      {LOKA_BIN, {"point"}, "point: {geom.h}(7)\n", 101},
      {LOKA_BIN, {"point_t"}, "point_t: {geom.h}(10)\n", 101},
      {LOKA_BIN, {"segment_t"}, "segment_t: {geom.h}(15)\n", 101},
      {LOKA_BIN, {"color"}, "color: {geom.h}(17)\n", 101},
      {LOKA_BIN, {"value"}, "value: {geom.h}(19)\n", 101},
      // Forward-declared in the header, defined in draw.c.
      {LOKA_BIN, {"canvas"}, "canvas: {draw.c}(5)\n", 101},
      // Only ever forward-declared: found, but not listed.
      {LOKA_BIN, {"handle"}, "handle: {geom.h}(24)\n", 101},
      {LOKA_BIN, {"-a", "handle"}, "", 101},
      {LOKA_BIN, {"-a", "*"}, "canvas\npoint\npoint_t\nsegment_t\ncolor\nvalue\nhandle_t\n", 101},
      // Both names of a type contribute their uses; the header included
      // twice gives each use once.
      {LOKA_BIN, {"-Rpoint"}, "{main.c}\t15\n{draw.c}\t6\n{geom.h}\t13\n{geom.h}\t14\n", 101},
      // A typedef of a tag whose body stands elsewhere is a type of its own.
      {LOKA_BIN, {"-Rhandle"}, "{geom.h}\t25\n", 101},
      {LOKA_BIN, {"-Rhandle_t"}, "{main.c}\t18\n", 101},
      {LOKA_BIN, {"-Rcolor"}, "{draw.c}\t7\n{draw.c}\t17\n{geom.h}\t28\n", 101},
      {LOKA_BIN, {"-D{geom.h}"},
       "point\t7\npoint_t\t10\nsegment_t\t15\ncolor\t17\nvalue\t19\nhandle_t\t25\n", 101},
      {LOKA_BIN, {"-D{draw.c}"}, "canvas\t5\n", 101},
      {LOKA_BIN, {"-F"}, "{draw.c}\n{geom.h}\n{main.c}\n", 101},
      // Static functions of one name in two files, extern ones declared in
      // the header and defined elsewhere.
      {RUNA_BIN, {"clamp"}, "static int clamp(): {draw.c}(10)\n", 101},
      {RUNA_BIN, {"*clamp"}, "static int clamp(): {draw.c}(10)\nstatic int clamp(): {main.c}(3)\n",
       101},
      {RUNA_BIN, {"paint"}, "void paint(): {draw.c}(17)\n", 101},
      {RUNA_BIN, {"length"}, "int length(): {main.c}(5)\n", 101},
      {RUNA_BIN, {"main"}, "int main(): {main.c}(13)\n", 101},
      // The library function is searchable but not listed.
      {RUNA_BIN, {"-a", "*"}, "clamp\npaint\nclamp\nlength\nmain\n", 101},
      {RUNA_BIN, {"-Rclamp"}, "{draw.c}\t20\n", 101},
      {RUNA_BIN, {"-Rpaint"}, "{main.c}\t22\n", 101},
      {RUNA_BIN, {"-Rlength"}, "{main.c}\t19\n", 101},  // its address taken
      {RUNA_BIN, {"-Rprintf"}, "{draw.c}\t20\n", 101},
      {RUNA_BIN, {"-D{main.c}"}, "clamp\t3\nlength\t5\nmain\t13\n", 101},
      {RUNA_BIN, {"-D{geom.h}"}, "", 100},
  };
  for (const BrowserCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, src));
    ProgramResult r = run_in(root_, c.program, args);
    const std::string label = std::string(c.program) + " " + (args.empty() ? "" : args[0]) +
                              (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(r.out, expand(c.out, src)) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
}

TEST_F(ShapesScan, LibraryFunctionLeadsToItsSystemHeader) {
  ProgramResult r = run_in(root_, RUNA_BIN, {"printf"});
  EXPECT_EQ(r.out.rfind("extern int printf(): Z:\\", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("stdio.h("), std::string::npos) << r.out;
  ProgramResult files = run_in(root_, RUNA_BIN, {"-F"});
  EXPECT_EQ(files.out.rfind(expand("{draw.c}\n{geom.h}\n{main.c}\nZ:\\", src), 0), 0u)
      << files.out;
  EXPECT_NE(files.out.find("\\stdio.h\n"), std::string::npos) << files.out;
}

// Reads records of one written table through the browsers' own reader.
class Table {
 public:
  Table(const std::string& path, const Schema& schema) : table_(dbf_open(path)) {
    EXPECT_TRUE(table_) << path;
    if (table_) {
      EXPECT_TRUE(dbf_check_schema(*table_, schema)) << path;
    }
  }
  bool ok() const { return table_ != nullptr; }
  uint32_t count() const { return table_->record_count(); }
  int32_t number(uint32_t record, const char* field) {
    int32_t v = -1;
    const unsigned char* r = dbf_read(*table_, record);
    EXPECT_TRUE(r && dbf_get_int(*table_, r, field, v)) << field;
    return v;
  }
  std::string text(uint32_t record, const char* field) {
    std::string v;
    const unsigned char* r = dbf_read(*table_, record);
    EXPECT_TRUE(r && dbf_get_text(*table_, r, field, v)) << field;
    return v;
  }

 private:
  DbfTablePtr table_;
};

TEST_F(ShapesScan, TablesHaveTheBrowsersLayout) {
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (const ToolProfile* tool : {&loka_profile(), &runa_profile()}) {
    for (int i = 0; i < kSlotCount; ++i) {
      auto slot = static_cast<Slot>(i);
      const std::string path = root_ + "/" + db_default_file_name(tool->kind_letter, slot);
      Table table(path, tool->schemas[slot]);
      ASSERT_TRUE(table.ok());
      const std::string bytes = read_file(path);
      ASSERT_GE(bytes.size(), 32u);
      EXPECT_EQ(bytes[0], 0x03) << path;
      EXPECT_EQ(static_cast<unsigned char>(bytes[1]), today.tm_year % 256) << path;
      EXPECT_EQ(bytes[2], today.tm_mon + 1) << path;
      EXPECT_EQ(bytes[3], today.tm_mday) << path;
      const size_t header = schema_header_length(tool->schemas[slot]);
      const size_t record = schema_record_length(tool->schemas[slot]);
      EXPECT_EQ(bytes[header - 2], 0x0D) << path;
      ASSERT_GE(bytes.size(), header + table.count() * record) << path;
      for (uint32_t n = 0; n < table.count(); ++n)
        EXPECT_EQ(bytes[header + n * record], ' ') << path << " record " << n + 1;
    }
  }
}

TEST_F(ShapesScan, FileRecordsHoldSizeTimeAndCounts) {
  Table files(root_ + "/ZOVFF.DBF", runa_profile().schemas[Slot::file]);
  ASSERT_TRUE(files.ok());
  const std::string main_c = root_ + "/src/main.c";
  struct stat st {};
  ASSERT_EQ(stat(main_c.c_str(), &st), 0);
  std::tm t{};
  gmtime_r(&st.st_mtime, &t);
  // Record 3: main.c (scanned sources sorted by path come first).
  EXPECT_EQ(files.text(3, "FNAME"), "main.c");
  EXPECT_EQ(files.text(3, "DRIVE"), "Z");
  EXPECT_EQ("Z:" + files.text(3, "PATH") + "main.c", src("main.c"));
  EXPECT_EQ(files.number(3, "SIZE"), st.st_size);
  EXPECT_EQ(files.number(3, "FTIME"),
            tm_to_seconds(t.tm_sec, t.tm_min, t.tm_hour, t.tm_yday, t.tm_year));
  EXPECT_EQ(files.number(3, "LINES"), 24);
  EXPECT_EQ(files.number(3, "CBYTES"), 23);  // "/* Manhattan length. */"
  EXPECT_EQ(files.number(3, "CNT"), 3);      // clamp, length, main defined
  EXPECT_EQ(files.number(3, "FLAG"), 1);
  EXPECT_EQ(files.number(4, "FLAG"), 2);     // stdio.h
}

TEST_F(ShapesScan, FunctionMetricsDescribeTheDefinitionText) {
  const std::string draw = read_file(root_ + "/src/draw.c");
  const size_t start = draw.find("static int clamp");
  const size_t end = draw.find("}\n", start) + 1;
  Table defs(root_ + "/ZOVFD.DBF", runa_profile().schemas[Slot::definition]);
  Table names(root_ + "/ZOVFN.DBF", runa_profile().schemas[Slot::name]);
  ASSERT_TRUE(defs.ok() && names.ok());
  // Record 1 is draw.c's clamp: the first function of the first file.
  EXPECT_EQ(defs.number(1, "LINE"), 10);
  EXPECT_EQ(defs.number(1, "OFFSET"), static_cast<int32_t>(start));
  EXPECT_EQ(defs.number(1, "F_BYTES"), static_cast<int32_t>(end - start));
  EXPECT_EQ(defs.number(1, "F_LINES"), 6);
  EXPECT_EQ(defs.number(1, "F_BRACES"), 1);
  EXPECT_EQ(defs.number(1, "F_CTRLS"), 3);  // if, return, return
  EXPECT_EQ(defs.number(1, "F_CBYTES"), 0);
  EXPECT_EQ(defs.number(1, "OVERLOAD"), 1);  // main.c's clamp
  EXPECT_EQ(defs.number(1, "STATUS") & 5, 5);  // defined, static
  EXPECT_EQ(names.text(static_cast<uint32_t>(defs.number(1, "ID_N")), "NAME"), "static int");
  // Record 4 is main.c's length, with its comment.
  EXPECT_EQ(defs.number(4, "LINE"), 5);
  EXPECT_EQ(defs.number(4, "F_CBYTES"), 23);
  EXPECT_EQ(defs.number(4, "OVERLOAD"), 0);
}

// Bytes 12..15 of every table say "ZOVG", bytes 16..23 hold the scan's
// generation (little-endian): one number in all ten tables, another in the
// next scan.
TEST(ZovscanGenerationTest, EveryTableOfAScanCarriesItsMark) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::copy(fixture_dir("shapes"), root + "/src", fs::copy_options::recursive);
  auto marks = [&]() {
    std::vector<uint64_t> found;
    for (const ToolProfile* tool : {&loka_profile(), &runa_profile()}) {
      for (int i = 0; i < kSlotCount; ++i) {
        const std::string bytes =
            read_file(root + "/" + db_default_file_name(tool->kind_letter, static_cast<Slot>(i)));
        EXPECT_GE(bytes.size(), 32u);
        if (bytes.size() < 32) continue;
        EXPECT_EQ(bytes.substr(12, 4), "ZOVG");
        uint64_t g = 0;
        for (int b = 0; b < 8; ++b)
          g |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[16 + static_cast<size_t>(b)]))
               << (8 * b);
        found.push_back(g);
      }
    }
    return found;
  };
  ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"src"}).status, 0);
  const std::vector<uint64_t> first = marks();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_NE(first[0], 0u);
  for (uint64_t g : first) EXPECT_EQ(g, first[0]);
  ASSERT_EQ(run_in(root, ZOVSCAN_BIN, {"src"}).status, 0);
  const std::vector<uint64_t> second = marks();
  ASSERT_EQ(second.size(), 10u);
  for (uint64_t g : second) EXPECT_EQ(g, second[0]);
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(run_in(root, LOKA_BIN, {"-b", "point"}).status, 101);  // still read as before
}

// Right after a scan the sources are unchanged; an edit shows as 102.
TEST(ZovscanCurrencyTest, BatchModeSeesEditsAfterTheScan) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::copy(fixture_dir("shapes"), root + "/src", fs::copy_options::recursive);
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  ASSERT_EQ(scan.status, 0) << describe(scan);

  ProgramResult type = run_in(root, LOKA_BIN, {"-b", "point"});
  EXPECT_EQ(type.out, dos_path(root + "/src/geom.h") + " 7\n");
  EXPECT_EQ(type.status, 101);
  ProgramResult func = run_in(root, RUNA_BIN, {"-b", "main"});
  EXPECT_EQ(func.out, dos_path(root + "/src/main.c") + " 13\n");
  EXPECT_EQ(func.status, 101);

  shift_mtime(root + "/src/geom.h", 60);
  EXPECT_EQ(run_in(root, LOKA_BIN, {"-b", "point"}).status, 102);
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-b", "main"}).status, 101);  // main.c untouched
  write_file(root + "/src/main.c", read_file(root + "/src/main.c") + "\n");
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-b", "main"}).status, 102);
}

}  // namespace

#else
TEST(ZovscanTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
