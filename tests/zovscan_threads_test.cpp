// zovscan on any number of threads writes the same tables, byte for byte:
// the parse, the reading of skipped code and the table build run on all of
// them and must not let the order of the threads show.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// More units than threads, a header read differently by its includers, the
// same static name in several files, calls at file scope, and skipped code
// in headers and units: every part that is merged from several threads.
void write_tree(const std::string& root) {
  write_file(root + "/src/common.h",
             "#ifndef COMMON_H\n#define COMMON_H\n"
             "typedef struct item { int id; struct item *next; } item_t;\n"
             "typedef item_t *item_ref;\n"
             "#ifdef WIDE\ntypedef struct wide { long w; } wide_t;\nint wide_of(item_t *i);\n"
             "#else\ntypedef struct narrow { short n; } narrow_t;\n#endif\n"
             "int shared(item_ref r);\n#endif\n");
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    std::string text = (i % 3 == 0 ? "#define WIDE 1\n" : "") + std::string("#include \"common.h\"\n");
    text += "/* unit " + n + " */\nstatic int helper(item_t *p) { return p ? p->id + " + n + " : 0; }\n";
    text += "int f" + n + "(item_ref r) {\n  if (r) { return helper(r) + shared(r); }\n"
            "  // none\n  return " + n + ";\n}\n";
    text += "int (*table" + n + "[])(item_ref) = { f" + n + ", shared };\n";
    text += "#ifdef NEVER_" + n + "\nint gone" + n + "(item_t *x) { return helper(x); }\n"
            "struct ghost" + n + " { item_t it; };\n#endif\n";
    write_file(root + "/src/u" + n + ".c", text);
  }
  write_file(root + "/src/shared.c",
             "#include \"common.h\"\nint shared(item_ref r) { return r->id; }\n");
  write_file(root + "/src/loose.h", "typedef long loose_t;\nint loose(loose_t l);\n");
}

TEST(ZovscanThreadsTest, AnyNumberOfThreadsWritesTheSameTables) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_tree(root);
  ProgramResult one = run_in(root, ZOVSCAN_BIN, {"-j1", "-fONE", "src"});
  ASSERT_EQ(one.status, 0) << describe(one);
  ASSERT_EQ(one.err, "");
  // The fixture gives each part something to do.
  EXPECT_NE(one.out.find(" from skipped code)"), std::string::npos) << one.out;
  for (const char* threads : {"-j2", "-j5", "-j32"}) {
    const std::string name = std::string("MANY") + (threads + 2);
    ProgramResult many = run_in(root, ZOVSCAN_BIN, {threads, "-f" + name, "src"});
    ASSERT_EQ(many.status, 0) << threads << ": " << describe(many);
    EXPECT_EQ(many.err, "") << threads;
    for (const std::string& t : kScanTables)
      EXPECT_EQ(unmarked_table(root + "/" + name + t + ".DBF"), unmarked_table(root + "/ONE" + t + ".DBF"))
          << threads << ": table " << t;
  }
}

// Enough calls and functions that the references are sorted in parts and
// the records filled in runs on several threads: a part or run put in the
// wrong place shows as a difference from -j1. The header's calls come from
// every unit (the last unit reads it otherwise), so the parts overlap in place.
TEST(ZovscanThreadsTest, ManyReferencesAndFunctionsComeOutAsOnOneThread) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  constexpr int kUnits = 4, kFunctions = 500, kCalls = 8;
  auto chain = [&](const std::string& prefix, const std::string& head, int count) {
    std::string text;
    for (int f = 0; f < count; ++f) {
      text += head + " " + prefix + std::to_string(f) + "(node_t *n) {\n  int s = 0;\n";
      for (int c = 1; c <= kCalls; ++c)
        if (f >= c) text += "  s += " + prefix + std::to_string(f - c) + "(n);\n";
      text += "  return s + n->v;\n}\n";
    }
    return text;
  };
  write_file(root + "/src/chain.h", "typedef struct node { int v; } node_t;\n"
                                    "#if UNIT == 3\nstatic int odd(void) { return 1; }\n#endif\n" +
                                        chain("h_", "static inline int", 300));
  for (int u = 0; u < kUnits; ++u)
    write_file(root + "/src/u" + std::to_string(u) + ".c",
               "#define UNIT " + std::to_string(u) + "\n#include \"chain.h\"\n" +
                   chain("u" + std::to_string(u) + "_", "int", kFunctions));
  ProgramResult one = run_in(root, ZOVSCAN_BIN, {"-j1", "-fONE", "src"});
  ASSERT_EQ(one.status, 0) << describe(one);
  EXPECT_NE(one.out.find("2301 functions"), std::string::npos) << one.out;
  ProgramResult many = run_in(root, ZOVSCAN_BIN, {"-j8", "-fMANY", "src"});
  ASSERT_EQ(many.status, 0) << describe(many);
  EXPECT_EQ(many.out.substr(0, many.out.find(" in ")), one.out.substr(0, one.out.find(" in ")));
  for (const std::string& t : kScanTables)
    EXPECT_EQ(unmarked_table(root + "/MANY" + t + ".DBF"), unmarked_table(root + "/ONE" + t + ".DBF"))
        << "table " << t;
}

// Of several records past a limit, the one named is the first in record
// order, whatever the number of threads that fill them.
TEST(ZovscanThreadsTest, TheFirstRecordPastALimitIsNamedOnAnyNumberOfThreads) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  for (const char* name : {"b", "a", "c"})
    write_file(root + "/src/" + name + ".c", std::string(100000, '\n') + "int late_" + name +
                                                 "(void) { return 0; }\n");
  for (const char* threads : {"-j1", "-j8"}) {
    ProgramResult r = run_in(root, ZOVSCAN_BIN, {threads, "src"});
    EXPECT_EQ(r.status, 1) << threads << ": " << describe(r);
    EXPECT_EQ(r.err, "zovscan: " + root + "/src/a.c: line 100001 is past 99,999, the last line "
                     "a record can hold; no tables written\n")
        << threads;
  }
}

}  // namespace

#else
TEST(ZovscanThreadsTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
