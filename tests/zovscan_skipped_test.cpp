// zovscan on code that the configuration leaves out: the branches of #if
// groups that no unit compiled are read as text, their definitions listed by
// both browsers with STATUS bit 512, and --active-only leaves them out.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/database.h"
#include "dbf/table.h"
#include "funcs/runa.h"
#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace fs = std::filesystem;

namespace {

// HAVE_POSIX is set, _WIN32 is not: the header's typedef is skipped.
const char kPlatH[] =
    "#ifndef PLAT_H\n"
    "#define PLAT_H\n"
    "#define HAVE_POSIX 1\n"
    "int open_port(int n);\n"
    "int win_only(int n);\n"
    "#ifdef _WIN32\n"
    "typedef void *win_handle;\n"  // 7
    "#endif\n"
    "#endif\n";

const char kPortC[] =
    "#include \"plat.h\"\n"
    "\n"
    "int helper(int x) { return x + 1; }\n"  // 3
    "\n"
    "#if HAVE_POSIX\n"
    "int open_port(int n) { return helper(n); }\n"  // 6: compiled
    "#else\n"
    "int open_port(int n)\n"  // 8: the #else of an #if taken
    "{\n"
    "    /* a comment with { and } */\n"
    "    const char *s = \"}{\"; // and one more {\n"
    "    char c = '{';\n"
    "    return helper(n) + win_only(c) + s[0];\n"  // 13: calls of active functions
    "}\n"
    "#endif\n"
    "\n"
    "#ifdef USE_TLS\n"  // an #ifdef of an undefined macro
    "static const char *\n"
    "tls_name(void)\n"  // 19: the return type on the line before
    "{\n"
    "    return \"tls\";\n"
    "}\n"
    "\n"
    "int tls_connect(fd, timeout)\n"  // 24: K&R
    "    int fd;\n"
    "    long timeout;\n"
    "{\n"
    "    return helper(fd);\n"  // 28
    "}\n"
    "\n"
    "struct tls_state {\n"  // 31
    "    int fd;\n"
    "    long flags;\n"
    "};\n"
    "typedef struct tls_state tls_state_t;\n"  // 35
    "# if defined(OPENSSL)\n"  // nested branches: each opens the same body
    "int tls_backend(void) { if (1) {\n"
    "# else\n"
    "int tls_backend(void) { if (0) {\n"  // 39
    "# endif\n"
    "    return 1; } return 0; }\n"
    "#endif\n"
    "\n"
    "#if 0\n"
    "}\n"  // closes nothing
    "int after_stray(void) { return 0; }\n"  // 46
    "#endif\n"
    "\n"
    "#ifdef BROKEN\n"
    "int broken(void) {\n"  // never closed: not recorded
    "#endif\n"
    "\n"
    "int main(void)\n"  // 53
    "{\n"
    "#ifdef VERBOSE\n"
    "    tls_connect(1, 2);\n"  // 56: inside main, a call only
    "#endif\n"
    "    return open_port(1);\n"  // 58
    "}\n";

// One unit compiles each branch of the first group: neither is inactive.
// The unit that takes FAST skips TRACE inside pick's body, which the other
// skips with all of FAST: what both skipped continues a body, so the block
// there is no definition. No unit defines NEVER.
const char kCfgH[] =
    "#ifdef FAST\n"
    "static int pick(int *v)\n"  // 2
    "{\n"
    "    int n = 0;\n"
    "#ifdef TRACE\n"
    "    each_item(v) { n++; }\n"
    "#endif\n"
    "    return n;\n"
    "}\n"
    "#else\n"
    "static int pick(int *v) { return v[0]; }\n"  // 11
    "#endif\n"
    "#ifdef NEVER\n"
    "int never_set(void) { return 0; }\n"  // 14
    "#endif\n";

void write_tree(const std::string& root) {
  write_file(root + "/src/plat.h", kPlatH);
  write_file(root + "/src/port.c", kPortC);
  write_file(root + "/src/cfg.h", kCfgH);
  write_file(root + "/src/a.c",
             "#define FAST\n#include \"cfg.h\"\nint use_a(int *v) { return pick(v); }\n");
  write_file(root + "/src/b.c", "#include \"cfg.h\"\nint use_b(int *v) { return pick(v); }\n");
}

// Every record of a symbol table as "NAME STATUS", in record order.
std::string statuses(const std::string& path, const Schema& schema) {
  DbfTablePtr table = dbf_open(path);
  if (!table) return "cannot open " + path;
  if (!dbf_check_schema(*table, schema)) return "not the schema: " + path;
  std::ostringstream out;
  for (uint32_t n = 1; n <= table->record_count(); ++n) {
    const unsigned char* r = dbf_read(*table, n);
    std::string name;
    int32_t status = -1;
    if (!r || !dbf_get_text(*table, r, "NAME", name) || !dbf_get_int(*table, r, "STATUS", status))
      return "unreadable record in " + path;
    out << name << " " << status << "\n";
  }
  return out.str();
}

std::string function_statuses(const std::string& dir, const std::string& prefix = "ZOV") {
  return statuses(dir + "/" + prefix + "FS.DBF", runa_profile().schemas[Slot::symbol]);
}
std::string type_statuses(const std::string& dir, const std::string& prefix = "ZOV") {
  return statuses(dir + "/" + prefix + "SS.DBF", loka_profile().schemas[Slot::symbol]);
}

// The lines of `text` whose STATUS lacks bit 512.
std::string active_lines(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if ((std::stoi(line.substr(line.rfind(' ') + 1)) & 512) == 0) out += line + "\n";
  return out;
}

class SkippedScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    root_ = fs::canonical(dir_->path()).string();
    write_tree(root_);
    scan_ = std::make_unique<ProgramResult>(run_in(root_, ZOVSCAN_BIN, {"--stats", "src"}));
  }
  static void TearDownTestSuite() {
    scan_.reset();
    dir_.reset();
  }
  void SetUp() override { ASSERT_EQ(scan_->status, 0) << describe(*scan_); }

  static std::string src(const std::string& file) { return dos_path(root_ + "/src/" + file); }
  static std::string expand(std::string text) {
    for (const char* file : {"a.c", "b.c", "cfg.h", "plat.h", "port.c"}) {
      const std::string mark = std::string("{") + file + "}";
      for (size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), src(file));
    }
    return text;
  }

  static std::unique_ptr<TempDir> dir_;
  static std::string root_;
  static std::unique_ptr<ProgramResult> scan_;
};

std::unique_ptr<TempDir> SkippedScan::dir_;
std::string SkippedScan::root_;
std::unique_ptr<ProgramResult> SkippedScan::scan_;

TEST_F(SkippedScan, BrowsersListAndFindInactiveDefinitionsAtTheirLines) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      // Listed by -a, -B and -D like compiled ones; the active open_port
      // keeps its place, the one in #else is a further record.
      {RUNA_BIN, {"-a", "*"},
       "use_a\nuse_b\npick\npick\nnever_set\nwin_only\nhelper\nopen_port\nopen_port\ntls_name\n"
       "tls_connect\ntls_backend\nafter_stray\nmain\n", 101},
      {RUNA_BIN, {"-B", "tls*"}, "tls_name\t10\ntls_connect\t11\ntls_backend\t12\n", 101},
      {RUNA_BIN, {"-D{port.c}"},
       "helper\t3\nopen_port\t6\nopen_port\t8\ntls_name\t19\ntls_connect\t24\ntls_backend\t39\n"
       "after_stray\t46\nmain\t53\n", 101},
      {RUNA_BIN, {"open_port"}, "int open_port(): {port.c}(6)\n", 101},
      {RUNA_BIN, {"*open_port"}, "int open_port(): {port.c}(6)\nint open_port(): {port.c}(8)\n", 101},
      // The return text as written, over two lines; K&R parameters.
      {RUNA_BIN, {"tls_name"}, "static const char * tls_name(): {port.c}(19)\n", 101},
      {RUNA_BIN, {"tls_connect"}, "int tls_connect(): {port.c}(24)\n", 101},
      // Of the two openings in a nested group, the one whose body closes.
      {RUNA_BIN, {"tls_backend"}, "int tls_backend(): {port.c}(39)\n", 101},
      {RUNA_BIN, {"after_stray"}, "int after_stray(): {port.c}(46)\n", 101},
      {RUNA_BIN, {"broken"}, "'broken' not found", 100},
      {RUNA_BIN, {"never_set"}, "int never_set(): {cfg.h}(14)\n", 101},
      {RUNA_BIN, {"*pick"}, "static int pick(): {cfg.h}(2)\nstatic int pick(): {cfg.h}(11)\n", 101},
      {RUNA_BIN, {"each_item"}, "'each_item' not found", 100},
      // Calls in skipped code of active functions, and one inside main.
      {RUNA_BIN, {"-Rhelper"}, "{port.c}\t6\n{port.c}\t13\n{port.c}\t28\n", 101},
      {RUNA_BIN, {"-Rwin_only"}, "{port.c}\t13\n", 101},
      {RUNA_BIN, {"-Rtls_connect"}, "{port.c}\t56\n", 101},
      {RUNA_BIN, {"-Ropen_port"}, "{port.c}\t58\n", 101},
      // A struct and typedefs in skipped code.
      {LOKA_BIN, {"-a", "*"}, "win_handle\ntls_state\ntls_state_t\n", 101},
      {LOKA_BIN, {"tls_state"}, "tls_state: {port.c}(31)\n", 101},
      {LOKA_BIN, {"tls_state_t"}, "tls_state_t: {port.c}(35)\n", 101},
      {LOKA_BIN, {"win_handle"}, "win_handle: {plat.h}(7)\n", 101},
      {LOKA_BIN, {"-Rtls_state"}, "{port.c}\t35\n", 101},
      {LOKA_BIN, {"-D{port.c}"}, "tls_state\t31\ntls_state_t\t35\n", 101},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    ProgramResult r = run_in(root_, c.program, args);
    const std::string label = std::string(c.program) + " " + args.back();
    EXPECT_EQ(r.out, expand(c.out)) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
}

TEST_F(SkippedScan, InactiveRecordsCarryBit512BesideTheirUsualBits) {
  // 513 defined, 517 static and defined; the active ones as before.
  EXPECT_EQ(function_statuses(root_),
            "use_a 1\nuse_b 1\npick 5\npick 5\nnever_set 513\nwin_only 2\nhelper 1\nopen_port 1\n"
            "open_port 513\ntls_name 517\ntls_connect 513\ntls_backend 513\nafter_stray 513\n"
            "main 1\n");
  // 529 a typedef there, 515 a struct whose body stands there.
  EXPECT_EQ(type_statuses(root_), "win_handle 529\ntls_state 515\ntls_state_t 529\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      scan_->out, m,
      std::regex("^zovscan: 5 files, 3 types \\(3 from skipped code\\), 14 functions \\(6 from "
                 "skipped code\\), 9 references in [0-9.]+ s\n"
                 "skipped code: 8 ranges in 3 files \\(1 left a body open, 1 with a stray "
                 "'\\}', 0 nested too deep\\)\n"
                 "read in skipped code: 6 functions, 3 types \\(bodies and typedef names\\), "
                 "4 calls, 1 type uses\n$")))
      << scan_->out;
}

TEST_F(SkippedScan, ActiveOnlyDropsExactlyTheInactiveRecords) {
  ProgramResult scan = run_in(root_, ZOVSCAN_BIN, {"-fACTIVE", "--active-only", "--stats", "src"});
  ASSERT_EQ(scan.status, 0) << describe(scan);
  EXPECT_TRUE(std::regex_search(
      scan.out, std::regex("^zovscan: 5 files, 0 types, 8 functions, 4 references in [0-9.]+ s\n"
                           "skipped code: not read \\(--active-only\\)\n$")))
      << scan.out;
  EXPECT_EQ(function_statuses(root_, "ACTIVE"), active_lines(function_statuses(root_)));
  EXPECT_EQ(type_statuses(root_, "ACTIVE"), "");
  ProgramResult calls = run_in(root_, RUNA_BIN, {"-fACTIVE", "-Rhelper"});
  EXPECT_EQ(calls.out, src("port.c") + "\t6\n");
}

// Where nothing is skipped, a scan and an --active-only scan write the same
// bytes: the switch takes nothing away from compiled code.
TEST(ZovscanActiveOnlyTest, WithNothingSkippedBothWriteTheSameTables) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/geo.h", "typedef struct pt { int x, y; } pt_t;\nint norm(pt_t p);\n");
  write_file(root + "/src/geo.c",
             "#include \"geo.h\"\nstatic int sq(int v) { return v * v; }\n"
             "int norm(pt_t p) { return sq(p.x) + sq(p.y); }\n");
  write_file(root + "/src/main.c",
             "#include \"geo.h\"\nint main(void) { pt_t p = {3, 4}; return norm(p); }\n");
  ProgramResult full = run_in(root, ZOVSCAN_BIN, {"--stats", "src"});
  ASSERT_EQ(full.status, 0) << describe(full);
  EXPECT_NE(full.out.find("\nskipped code: 0 ranges in 0 files\n"), std::string::npos) << full.out;
  ProgramResult active = run_in(root, ZOVSCAN_BIN, {"-fACTIVE", "--active-only", "src"});
  ASSERT_EQ(active.status, 0) << describe(active);
  for (const std::string& t : kScanTables)
    EXPECT_EQ(unmarked_table(root + "/ZOV" + t + ".DBF"), unmarked_table(root + "/ACTIVE" + t + ".DBF"))
        << "table " << t;
}

}  // namespace

#else

TEST(ZovscanSkippedTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }

#endif
