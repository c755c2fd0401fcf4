/*
 * Writes three small C sources into a temporary project, scans them with zovscan and runs zov on
 * the result. The constructor does the writing and the scan in that order and keeps the scan's
 * result without failing the test, so scanned() must be asked before the tables are relied on.
 */
#include "support/zov_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "support/scan_run.h"

namespace {

// Line numbers matter to the tests: each file is given whole.
constexpr const char kShapesH[] =
    "#ifndef SHAPES_H\n"
    "#define SHAPES_H\n"
    "\n"
    "struct point {\n"
    "  int x;\n"
    "  int y;\n"
    "};\n"
    "typedef struct point point_t;\n"
    "union number { int i; double d; };\n"
    "enum color { RED, GREEN };\n"
    "\n"
    "int area(point_t corner);\n"
    "struct point origin(void);\n"
    "\n"
    "#endif\n";

// This file and b.c each have a static helper(), so the name alone does not settle which is meant:
// area() calls this one, main() the other.
constexpr const char kAC[] =
    "#include \"shapes.h\"\n"
    "\n"
    "static int helper(int x) { return x + 1; }\n"
    "\n"
    "int area(point_t corner) {\n"
    "  return helper(corner.x) * corner.y;\n"
    "}\n";

constexpr const char kBC[] =
    "#include \"../shapes.h\"\n"
    "\n"
    "static int helper(int y) { return y * 2; }\n"
    "\n"
    "struct point origin(void) {\n"
    "  struct point o = {0, 0};\n"
    "  return o;\n"
    "}\n"
    "\n"
    "int main(void) {\n"
    "  point_t q = origin();\n"
    "  union number n;\n"
    "  n.i = helper(area(q));\n"
    "  return n.i;\n"
    "}\n";

}  // namespace

std::string zov_bin() {
  const std::string loka = LOKA_BIN;
  // Replaces the last path component: "/b/loka" gives "/b/zov".
  return loka.substr(0, loka.rfind('/')) + "/zov";
}

std::string repository_dir() {
  const std::string here = __FILE__;  // tests/support/zov_project.cpp
  const std::string support = here.substr(0, here.rfind('/'));
  const std::string tests = support.substr(0, support.rfind('/'));
  return tests.substr(0, tests.rfind('/'));
}

ZovProject::ZovProject() {
  // The real path: zovscan records real paths, and zov prints paths
  // relative to the current directory as getcwd gives it.
  top_ = std::filesystem::canonical(dir_.path()).string();
  root_ = top_ + "/proj";
  write_file(at("src/shapes.h"), kShapesH);
  write_file(at("src/a.c"), kAC);
  write_file(at("src/sub/b.c"), kBC);
#ifdef ZOVSCAN_BIN
  scan_ = run_in(root_, ZOVSCAN_BIN, {"src"});
#else
  // No program returned this status; it makes scanned() false in a build without zovscan.
  scan_.status = -1;
  scan_.err = "zovscan is not built";
#endif
}

ProgramResult ZovProject::zov(const std::vector<std::string>& args, const std::string& cwd,
                              const std::map<std::string, std::string>& env) const {
  ProgramRun run;
  run.program = zov_bin();
  run.args = args;
  run.unset_env = {"LOKABASE", "RUNABASE", "ZOVNBASE", "NO_COLOR"};
  run.env = env;
  // Empty means the project directory and a leading '/' an absolute path; "src/sub" becomes
  // proj/src/sub.
  run.cwd = cwd.empty() ? root_ : cwd[0] == '/' ? cwd : at(cwd);
  run.timeout_seconds = 60;
  return run_program(run);
}

void ZovProject::touch_later(const std::string& relative) const {
  struct stat st {};
  ASSERT_EQ(stat(at(relative).c_str(), &st), 0);
  // Counted from the file's own time and not from the clock, so the change is 60 seconds however
  // recently the file was written. The access time stays.
  struct utimbuf times {st.st_atime, st.st_mtime + 60};
  ASSERT_EQ(utime(at(relative).c_str(), &times), 0);
}
