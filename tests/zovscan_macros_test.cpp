// zovscan on code written through macros: names in a macro's arguments keep
// their own lines, and return types read as written.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Line numbers on the right are the ones the answers below name.
const char* const kMacrosC =
    "typedef struct item { int n; } item_t;\n"                     // 1
    "#define CALL(f, x) f(x)\n"                                    // 2
    "#define NEW_ITEM(p) ((item_t *) (p))\n"                       // 3
    "#define TABLE(a, fn) { a, fn }\n"                             // 4
    "#define GETTER(name) static int name(void) { return 1; }\n"  // 5
    "static int twice(int v) { return 2 * v; }\n"                  // 6
    "static int same(int v) { return v; }\n"                       // 7
    "struct entry { int a; int (*fn)(int); };\n"                   // 8
    "static struct entry table[] = {\n"                            // 9
    "  TABLE(1,\n"                                                 // 10
    "        twice),\n"                                            // 11
    "};\n"                                                         // 12
    "void **slots(void);\n"                                        // 13
    "GETTER(\n"                                                    // 14
    "  one)\n"                                                     // 15
    "int use(void *p) {\n"                                         // 16
    "  item_t *i = NEW_ITEM(p);\n"                                 // 17
    "  int r = CALL(twice,\n"                                      // 18
    "               i->n);\n"                                      // 19
    "  return r + CALL(same, (int) sizeof (\n"                     // 20
    "      item_t)) + one();\n"                                    // 21
    "}\n";                                                         // 22



TEST(ZovscanMacrosTest, NamesInMacroArgumentsKeepTheirLines) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/macros.c", kMacrosC);
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"macros.c"});
  ASSERT_EQ(scan.status, 0) << describe(scan);
  const std::string file = dos_path(root + "/macros.c");

  struct Case {
    const char* program;
    std::string arg;
    std::string out;
  };
  const std::vector<Case> cases = {
      // The address taken on the line after the macro's name, and a call
      // whose name starts a macro's arguments.
      {RUNA_BIN, "-Rtwice", file + "\t11\n" + file + "\t18\n"},
      {RUNA_BIN, "-Rsame", file + "\t20\n"},
      // A use from a macro's body stands at the macro's use; a use in an
      // argument at its own line.
      {LOKA_BIN, "-Ritem_t", file + "\t17\n" + file + "\t17\n" + file + "\t21\n"},
      // Stars read as written; a function a macro defines has its name's
      // line and its return type, not the macro's text.
      {RUNA_BIN, "slots", "void ** slots(): " + file + "(13)\n"},
      {RUNA_BIN, "one", "static int one(): " + file + "(15)\n"},
      {RUNA_BIN, "-D" + file, "twice\t6\nsame\t7\none\t15\nuse\t16\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = run_in(root, c.program, {c.arg});
    EXPECT_EQ(r.out, c.out) << c.program << " " << c.arg;
    EXPECT_EQ(r.status, 101) << c.program << " " << c.arg;
  }
}

// A header that units read with other macros defined: the tables hold what
// every unit sees, the same however many threads parse them.
TEST(ZovscanMacrosTest, AHeaderReadDifferentlyGivesAllItsVersions) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/cfg.h",
             "typedef long a_t, *pa_t;\n"                     // 1
             "typedef int b_t, *pb_t;\n"                      // 2
             "typedef short c_t, *pc_t;\n"                    // 3
             "#ifdef WIDE\n"                                  // 4
             "static long wide(void) { return (a_t) 2; }\n"   // 5
             "#else\n"                                        // 6
             "static int narrow(void) { return 1; }\n"        // 7
             "#endif\n");                                     // 8
  write_file(root + "/a.c", "#define WIDE\n#include \"cfg.h\"\nlong a(void) { return wide(); }\n");
  write_file(root + "/b.c", "#include \"cfg.h\"\nint b(void) { return narrow(); }\n");
  const std::string cfg = dos_path(root + "/cfg.h");
  const std::string a = dos_path(root + "/a.c");

  struct Case {
    const char* program;
    std::string arg;
    std::string out;
  };
  const std::vector<Case> cases = {
      {RUNA_BIN, "-D" + cfg, "wide\t5\nnarrow\t7\n"},
      {RUNA_BIN, "-Rwide", a + "\t3\n"},
      {LOKA_BIN, "-Ra_t", cfg + "\t5\n"},
      // Two names of one typedef stand at one place: their records follow
      // the names' order (record 1 is the header's file scope).
      {LOKA_BIN, "-B", "a_t\t2\npa_t\t3\nb_t\t4\npb_t\t5\nc_t\t6\npc_t\t7\n"},
  };
  for (const char* threads : {"-j1", "-j3"}) {
    ProgramResult scan = run_in(root, ZOVSCAN_BIN, {threads, "a.c", "b.c", "cfg.h"});
    ASSERT_EQ(scan.status, 0) << describe(scan);
    ASSERT_EQ(scan.err, "") << threads;
    for (const Case& c : cases) {
      std::vector<std::string> args = {c.arg};
      if (c.arg == "-B") args.push_back("*");
      ProgramResult r = run_in(root, c.program, args);
      EXPECT_EQ(r.out, c.out) << threads << ": " << c.program << " " << c.arg;
    }
  }
}

}  // namespace

#else
TEST(ZovscanMacrosTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
