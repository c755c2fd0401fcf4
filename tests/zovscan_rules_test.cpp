// zovscan's rules for what real code bases write: typedefs of their own,
// headers read only through their includers, included files of any name,
// unity builds, builtins and implicit declarations, return texts. Each case
// scans a small tree, then asks loka or runa and compares the exact answer.
#include <gtest/gtest.h>

#ifdef ZOVSCAN_BIN

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Cases here are data: a RuleCase holds source texts and queries, and check_rule turns it into a
// temporary tree, one zovscan run over src and one browser run per query. The browsers start in
// the directory where the scan ran, so they read the tables it has just written. Real paths exist
// only once that directory does, so arguments and expected answers carry marks in braces that
// expand fills in late. The builtins test builds its tree by hand because it also checks exit
// statuses and matches one answer by pattern.
struct Query {
  const char* program;
  std::vector<std::string> args;  // "{src/x.h}" stands for that file's printed path
  // Compared as a whole, line ends and order included, after its marks are expanded. The browser's
  // status and error output are not compared.
  std::string out;
};

struct RuleCase {
  const char* rule;
  std::map<std::string, std::string> files;  // relative to the scan's directory
  std::vector<Query> queries;
};

// Replaces every {relative/path} by the path as the browsers print it.
std::string expand(const std::string& text, const std::string& root) {
  std::string out;
  // Group 1 is the path without its braces. It needs at least one character, so "{}" stays as it
  // is, while other text in braces is taken for a path.
  std::regex mark("\\{([^}]+)\\}");
  auto it = std::sregex_iterator(text.begin(), text.end(), mark);
  size_t last = 0;
  for (; it != std::sregex_iterator(); ++it) {
    // Copies the text between the previous mark and this one. In "{src/t.h}\t4\n" the mark has
    // position 0 and length 9, so nothing is copied here, last becomes 9, and the final return
    // adds "\t4\n".
    out += text.substr(last, static_cast<size_t>(it->position()) - last);
    out += dos_path(root + "/" + (*it)[1].str());
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + text.substr(last);
}

// Must return void, because ASSERT_EQ leaves the function with a plain return. A failed scan thus
// ends the case before the browsers are asked, while a wrong answer lets the remaining queries
// run.
void check_rule(const RuleCase& c) {
  TempDir dir;
  // Resolves symbolic links in the temporary path, so expected paths are built from the real one.
  const std::string root = fs::canonical(dir.path()).string();
  for (const auto& [name, text] : c.files) write_file(root + "/" + name, text);
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  ASSERT_EQ(scan.status, 0) << c.rule << ": " << describe(scan);
  // A case must scan silently: a warning fails it even if all the answers are right.
  EXPECT_EQ(scan.err, "") << c.rule;
  for (const Query& q : c.queries) {
    std::vector<std::string> args;
    for (const std::string& a : q.args) args.push_back(expand(a, root));
    ProgramResult r = run_in(root, q.program, args);
    // The failure label reads args[0], so a query needs at least one argument.
    EXPECT_EQ(r.out, expand(q.out, root)) << c.rule << ": " << q.program << " " << args[0];
  }
}

TEST(ZovscanRulesTest, TypedefsAreTheirOwnTypesUnlessTheyHoldTheTagsBody) {
  const RuleCase c = {
      "typedef chains",
      {{"src/t.h",
        "#include <stdint.h>\n"                    // 1
        "typedef uint64_t monotime;\n"             // 2
        "typedef uint64_t counter_t;\n"            // 3
        "monotime now(void);\n"                    // 4
        "counter_t hits(counter_t c);\n"           // 5
        "uint64_t raw(uint64_t v);\n"              // 6
        "typedef struct node { int v; } node_t;\n" // 7
        "typedef node_t item_t;\n"                 // 8
        "struct node;\n"                           // 9
        "typedef struct node node_ref;\n"          // 10
        "item_t *first(node_ref *r);\n"}},         // 11
      {
          {LOKA_BIN, {"-Rmonotime"}, "{src/t.h}\t4\n"},
          {LOKA_BIN, {"-Rcounter_t"}, "{src/t.h}\t5\n{src/t.h}\t5\n"},
          {LOKA_BIN, {"-Ruint64_t"}, "{src/t.h}\t2\n{src/t.h}\t3\n{src/t.h}\t6\n{src/t.h}\t6\n"},
          // node_t holds node's body: one type, both names' uses.
          {LOKA_BIN, {"-Rnode_t"}, "{src/t.h}\t10\n{src/t.h}\t8\n"},
          {LOKA_BIN, {"-Ritem_t"}, "{src/t.h}\t11\n"},
          {LOKA_BIN, {"-Rnode_ref"}, "{src/t.h}\t11\n"},
          {LOKA_BIN, {"-D{src/t.h}"},
           "monotime\t2\ncounter_t\t3\nnode\t7\nnode_t\t7\nitem_t\t8\nnode_ref\t10\n"},
      }};
  check_rule(c);
}

// The two long typedefs merge, shown at a.h, and pool the uses from all four files. The second
// mstime_t in the full list is the int one from b2.h, which adds no uses.
TEST(ZovscanRulesTest, OneTypedefInTwoHeadersIsOneType) {
  const RuleCase c = {
      "identical typedefs",
      {{"src/a.h", "typedef long mstime_t;\nmstime_t a_now(void);\n"},
       {"src/b.h", "typedef long mstime_t;\nmstime_t b_now(void);\n"},
       {"src/b2.h", "typedef int mstime_t;\n"},  // another type: not the same
       {"src/a.c", "#include \"a.h\"\nmstime_t a_now(void) { return 1; }\n"},
       {"src/b.c", "#include \"b.h\"\nmstime_t b_now(void) { return 2; }\n"}},
      {
          {LOKA_BIN, {"mstime_t"}, "mstime_t: {src/a.h}(1)\n"},
          {LOKA_BIN, {"-Rmstime_t"}, "{src/a.c}\t2\n{src/a.h}\t2\n{src/b.c}\t2\n{src/b.h}\t2\n"},
          {LOKA_BIN, {"-a", "*"}, "mstime_t\nmstime_t\n"},
      }};
  check_rule(c);
}

// Neither sized.h nor impl.c makes sense alone: one lacks size_t, the other RET. Their functions
// are still listed, each under its own file, and impl keeps the macro's name in its return text.
// In twice.c the first pass defines AGAIN, so the nested include takes the #else branch and yields
// second_pass.
TEST(ZovscanRulesTest, IncludedFilesAreReadOnlyThroughTheirIncluders) {
  const RuleCase c = {
      "headers and .c files that units include",
      {// Included inside a function, it declares a local type.
       {"src/pair.h", "struct pair { int a, b; };\n"},
       {"src/sum.c",
        "#include \"two.h\"\nint sum(void) {\n#include \"pair.h\"\n  struct pair p = {1, TWO};\n"
        "  return p.a + p.b;\n}\n"},
       // Macros only; and one that needs its includer's size_t.
       {"src/two.h", "#define TWO 2\n"},
       {"src/sized.h", "size_t sized_len(void);\n"},
       {"src/user.c", "#include <stddef.h>\n#include \"sized.h\"\n"},
       // A .c file that another includes, with a macro it defines.
       {"src/impl.c", "static RET impl(void) { return 1; }\n"},
       {"src/unity.c", "#define RET int\n#include \"impl.c\"\nint entry(void) { return impl(); }\n"},
       // A file that includes itself is still a unit of its own.
       {"src/twice.c",
        "#ifndef AGAIN\n#define AGAIN\nint first_pass(void) { return 1; }\n#include \"twice.c\"\n"
        "#else\nint second_pass(void) { return 2; }\n#endif\n"}},
      {
          {LOKA_BIN, {"-a", "*"}, "pair\n"},
          {LOKA_BIN, {"-Rpair"}, "{src/sum.c}\t4\n"},
          {RUNA_BIN, {"-a", "*"}, "impl\nsized_len\nsum\nfirst_pass\nsecond_pass\nentry\n"},
          {RUNA_BIN, {"impl"}, "static RET impl(): {src/impl.c}(1)\n"},
          {RUNA_BIN, {"-Rimpl"}, "{src/unity.c}\t3\n"},
      }};
  check_rule(c);
}

TEST(ZovscanRulesTest, IncludedFilesOfAnyNameAreScannedSources) {
  const RuleCase c = {
      "a command table in a .def file",
      {{"src/cmds.def", "CMD(get)\nCMD(set)\n"},
       {"src/cmds.c",
        "void get(void);\nvoid set(void);\nstruct cmd { void (*fn)(void); };\n"
        "#define CMD(n) { n },\nstruct cmd table[] = {\n#include \"cmds.def\"\n};\n"
        "void get(void) {}\nvoid set(void) {}\n"},
       {"src/notes.txt", "not included, not scanned\n"}},
      {
          {RUNA_BIN, {"-Rget"}, "{src/cmds.def}\t1\n"},
          {RUNA_BIN, {"-Rset"}, "{src/cmds.def}\t2\n"},
          {RUNA_BIN, {"-F"}, "{src/cmds.c}\n{src/cmds.def}\n"},
          {LOKA_BIN, {"-F"}, "{src/cmds.c}\n{src/cmds.def}\n"},
      }};
  check_rule(c);
}

// Here a.c sees shared as static and b.c sees it as extern. The "*shared" query would print two
// lines if they were kept apart; one line, with the callers of both units, shows the merge.
TEST(ZovscanRulesTest, OneDefinitionSeenWithTwoLinkagesIsOneFunction) {
  const RuleCase c = {
      "a definition static in one unit, extern in another",
      {{"src/def.h", "#ifndef API\n#define API\n#endif\nAPI int shared(void) { return 1; }\n"},
       {"src/a.c", "#define API static\n#include \"def.h\"\nint a(void) { return shared(); }\n"},
       {"src/b.c", "#include \"def.h\"\nint b(void) { return shared(); }\n"}},
      {
          {RUNA_BIN, {"-a", "*"}, "a\nb\nshared\n"},
          {RUNA_BIN, {"*shared"}, "API int shared(): {src/def.h}(4)\n"},
          {RUNA_BIN, {"-Rshared"}, "{src/a.c}\t3\n{src/b.c}\t2\n"},
          {RUNA_BIN, {"-D{src/def.h}"}, "shared\t4\n"},
      }};
  check_rule(c);
}

TEST(ZovscanRulesTest, ReturnTextsAsWritten) {
  const RuleCase c = {
      "names in parentheses, macros that expand to nothing",
      {{"src/ret.c",
        "#define EXPORT\n"
        "int (paren)(void) { return 0; }\n"
        "EXPORT int exported(void) { return 1; }\n"
        "struct s;\n"
        "EXPORT struct s *(made)(void) { return 0; }\n"
        "static const char *\nnamed(void) { return \"\"; }\n"}},
      {
          {RUNA_BIN, {"paren"}, "int paren(): {src/ret.c}(2)\n"},
          {RUNA_BIN, {"exported"}, "EXPORT int exported(): {src/ret.c}(3)\n"},
          {RUNA_BIN, {"made"}, "EXPORT struct s * made(): {src/ret.c}(5)\n"},
          {RUNA_BIN, {"named"}, "static const char * named(): {src/ret.c}(7)\n"},
      }};
  check_rule(c);
}

// Builtins are no functions; a real declaration beats an implicit one made
// in a unit that could not find its headers.
TEST(ZovscanRulesTest, BuiltinsLeftOutAndRealDeclarationsWin) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  write_file(root + "/src/bits.c",
             "#define likely(x) __builtin_expect(!!(x), 1)\n"
             "int hot(int x) { return likely(x) ? __builtin_popcount(4u) : 0; }\n");
  write_file(root + "/src/broken.c",
             "#include <missing_header.h>\n#define WIPE(p) memset(p, 0, 4)\n"
             "void wipe(char *p) { WIPE(p); }\n");
  write_file(root + "/src/clean.c", "#include <string.h>\nvoid clear(char *p) { memset(p, 0, 4); }\n");
  ProgramResult scan = run_in(root, ZOVSCAN_BIN, {"src"});
  ASSERT_EQ(scan.status, 0) << describe(scan);
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-a", "*"}).out, "hot\nwipe\nclear\n");
  for (const char* builtin : {"__builtin_expect", "__builtin_popcount"}) {
    ProgramResult r = run_in(root, RUNA_BIN, {builtin});
    EXPECT_EQ(r.out, std::string("'") + builtin + "' not found") << builtin;
    EXPECT_EQ(r.status, 100) << builtin;
  }
  ProgramResult memset = run_in(root, RUNA_BIN, {"memset"});
  EXPECT_EQ(memset.status, 101);
  // The header's directory and line depend on the system, so only the return text, the drive and
  // the file name are fixed.
  EXPECT_TRUE(std::regex_match(memset.out, std::regex("extern void \\* memset\\(\\): Z:\\\\.*\\\\string\\.h\\([0-9]+\\)\n")))
      << memset.out;
  // Both units' calls belong to one memset, including the one made through the implicit
  // declaration.
  EXPECT_EQ(run_in(root, RUNA_BIN, {"-Rmemset"}).out,
            dos_path(root + "/src/broken.c") + "\t3\n" + dos_path(root + "/src/clean.c") + "\t2\n");
}

}  // namespace

#else
// Without ZOVSCAN_BIN the suite still shows up in the results, as skipped.
TEST(ZovscanRulesTest, NotBuilt) { GTEST_SKIP() << "zovscan is not built (no libclang)"; }
#endif
