// The item search of loka, run as a program on whole databases: plain
// reports, listings, the record filter, and the walk's ends and pass-overs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/loka_cases.h"
#include "support/temp_dir.h"

namespace {

using e2e::Browser;
using e2e::Case;
using e2e::expect_cases;

// Status 101 means that some record matched the pattern, even if nothing was printed for it, and
// 100 that none did. Several cases below therefore expect empty output together with 101.
class LokaSearchTest : public loka_cases::DbTest {};

// A star at the end asks for a prefix, one at the start for a substring, and a name without a star
// must match whole. Matches come in table order. Only the exact search stops after its first
// report, so "node" gives TREE.H(7) while "*ode" goes on to MAIN.C(22).
TEST_F(LokaSearchTest, ReportsThePlainLocationOfEachMatch) {
  write(loka_cases::project_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"an exact search stops at the first of two records",
       {"node"}, "node: C:\\SRC\\LIB\\TREE.H(7)\n", 101},
      {"an exact name is not a prefix", {"list"}, "list: C:\\SRC\\LIST.H(10)\n", 101},
      {"a prefix walks every match",
       {"list*"},
       "list: C:\\SRC\\LIST.H(10)\n"
       "list_t: C:\\SRC\\LIST.H(14)\n"
       "list_fn: C:\\SRC\\LIST.H(30)\n"
       "list_ops: C:\\SRC\\LIST.H(50)\n",
       101},
      {"a substring walks both records of one name",
       {"*ode"},
       "node: C:\\SRC\\LIB\\TREE.H(7)\n"
       "node: C:\\SRC\\MAIN.C(22)\n",
       101},
      {"a substring inside names",
       {"*_"},
       "list_t: C:\\SRC\\LIST.H(14)\n"
       "list_fn: C:\\SRC\\LIST.H(30)\n"
       "tree_ref: C:\\SRC\\MAIN.C(8)\n"
       "list_ops: C:\\SRC\\LIST.H(50)\n",
       101},
      // The symbol's own place wins where it differs from the definition's
      // (list_t: another line, tree_ref: another file); the location path
      // is normalised as a whole (hash); STATUS 1 does not stop a report.
      {"the empty prefix reports every record but the analyzer's error",
       {"*"},
       "list: C:\\SRC\\LIST.H(10)\n"
       "list_t: C:\\SRC\\LIST.H(14)\n"
       "tree: C:\\SRC\\LIB\\TREE.H(5)\n"
       "node: C:\\SRC\\LIB\\TREE.H(7)\n"
       "state: C:\\SRC\\MAIN.C(20)\n"
       "FILE: D:\\usr\\include\\stdio.h(40)\n"
       "BYTE: user defined nameBYTE(1)\n"
       "list_fn: C:\\SRC\\LIST.H(30)\n"
       "node: C:\\SRC\\MAIN.C(22)\n"
       "tree_ref: C:\\SRC\\MAIN.C(8)\n"
       "hash: C:\\SRC\\LIB\\SUB\\HASH.H(12)\n"
       "internal: C:\\SRC\\MAIN.C(24)\n"
       "list_ops: C:\\SRC\\LIST.H(50)\n",
       101},
      {"a name that is not there", {"nosuch"}, "'nosuch' not found", 100},
      {"the message shows the prepared pattern", {"*no   such"}, "'no such' not found", 100},
      {"batch mode says nothing when nothing matches", {"-b", "nosuch"}, "", 100},
      {"the analyzer's error marker matches silently",
       {"<possible error - check source>"}, "", 101},
  });
}

// Listing is chosen before the editor, batch mode and the record filter, and it does not stop
// after the first exact match. The number printed by -B belongs to the definition, not the symbol,
// so the two node records show 2 and 3. A match that may not be listed, such as internal, prints
// nothing but still gives 101.
TEST_F(LokaSearchTest, ListsListableNames) {
  write(loka_cases::project_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"-a lists every listable name in table order",
       {"-a", "*"},
       "list\nlist_t\ntree\nnode\nstate\nFILE\nBYTE\nlist_fn\nnode\ntree_ref\nhash\n"
       "list_ops\n",
       101},
      {"-B adds the definition record number",
       {"-B", "*"},
       "list\t1\nlist_t\t1\ntree\t2\nnode\t2\nstate\t3\nFILE\t4\nBYTE\t5\nlist_fn\t6\n"
       "node\t3\ntree_ref\t2\nhash\t7\nlist_ops\t8\n",
       101},
      {"listing an exact name does not stop at the first", {"-B", "node"},
       "node\t2\nnode\t3\n", 101},
      {"-a wins over -B", {"-B", "-a", "node"}, "node\nnode\n", 101},
      {"listing wins over the editor", {"-e", "-a", "node"}, "node\nnode\n", 101},
      {"listing wins over batch mode and the filter", {"-b", "-r3", "-B", "node"},
       "node\t2\nnode\t3\n", 101},
      {"an unlistable match lists nothing and still counts", {"-a", "internal"}, "", 101},
      {"nothing to list", {"-a", "nosuch"}, "'nosuch' not found", 100},
  });
}

TEST_F(LokaSearchTest, ListsOnlyRecordsWithAStatusBitFromOneToSeven) {
  fixture::LokaDb db;
  db.files = {{"S.H"}};
  db.definitions = {{1, 1}};
  for (int32_t status : {0, 1, 2, 128, 256, 257, 258, 512}) {
    // The status serves as name and as line number too, so each report shows which record it came
    // from. Only the bits of 0xFE make a name listable: 128 passes, 257 AND 0xFE is 0 and is
    // dropped, 258 leaves 2 and passes.
    db.symbols.push_back({"s" + std::to_string(status), 1, 1, status, status});
  }
  write(db);
  expect_cases(Browser::loka, dir(), {}, {
      {"-a", {"-a", "s*"}, "s2\ns128\ns258\n", 101},
      {"-B", {"-B", "s*"}, "s2\t1\ns128\t1\ns258\t1\n", 101},
      {"STATUS 256 alone", {"-a", "s256"}, "", 101},
      {"the plain search reports them all",
       {"s*"},
       "s0: C:\\SRC\\S.H(0)\ns1: C:\\SRC\\S.H(1)\ns2: C:\\SRC\\S.H(2)\n"
       "s128: C:\\SRC\\S.H(128)\ns256: C:\\SRC\\S.H(256)\ns257: C:\\SRC\\S.H(257)\n"
       "s258: C:\\SRC\\S.H(258)\ns512: C:\\SRC\\S.H(512)\n",
       101},
  });
}

TEST_F(LokaSearchTest, FiltersByRecordNumberOnlyInBatchMode) {
  write(loka_cases::project_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"without -b the filter does nothing", {"-r3", "node"},
       "node: C:\\SRC\\LIB\\TREE.H(7)\n", 101},
      {"with -b it passes over the first record", {"-b", "-r3", "node"},
       "C:\\SRC\\MAIN.C 22\n", 101},
      {"with -b, 0 reports all", {"-b", "-r0", "node"}, "C:\\SRC\\LIB\\TREE.H 7\n", 101},
      {"with -b, a text that is no number is 0", {"-b", "-rx", "node"},
       "C:\\SRC\\LIB\\TREE.H 7\n", 101},
      {"a prefix reports every record of that definition",
       {"-b", "-r2", "*"},
       "C:\\SRC\\LIB\\TREE.H 5\nC:\\SRC\\LIB\\TREE.H 7\nC:\\SRC\\MAIN.C 8\n", 101},
      {"everything filtered still counts as found", {"-b", "-r9", "node"}, "", 101},
      {"the batch form", {"-b%d:%s", "-r6", "list*"}, "30:C:\\SRC\\LIST.H\n", 101},
      {"batch mode wins over the editor", {"-e", "-b", "node"},
       "C:\\SRC\\LIB\\TREE.H 7\n", 101},
  });
}

// What -B prints for a record is the number that -r takes back.
TEST_F(LokaSearchTest, ARecordNumberFromTheListingSelectsThatRecord) {
  write(loka_cases::project_db());
  const ProgramResult listing = e2e::run_browser(Browser::loka, dir(), {"-B", "list_*"});
  // The loop below takes its numbers from this output, so the test stops here if the listing
  // failed.
  ASSERT_EQ(listing.status, 101) << describe(listing);
  std::vector<std::string> reports;
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The number is the text after the tab. On a line without a tab, npos + 1 wraps to 0 and the
    // whole line is taken; as no number it would act as filter 0, and the reports would no longer
    // fit the expected ones.
    const std::string number = line.substr(line.find('\t') + 1);
    // The form "%d" prints the line number alone. The three definition numbers 1, 6 and 8 differ,
    // so each run should report one record.
    const ProgramResult r = e2e::run_browser(Browser::loka, dir(), {"-b%d", "-r" + number, "list_*"});
    EXPECT_EQ(r.status, 101) << describe(r);
    reports.push_back(r.out);
  }
  // Record 1 is list_t's and list's definition; list does not match the pattern.
  EXPECT_EQ(reports, (std::vector<std::string>{"14\n", "30\n", "50\n"}));
  EXPECT_EQ(listing.out, "list_t\t1\nlist_fn\t6\nlist_ops\t8\n");
}

// files [1] C:\SRC\A.C  [2] C:\SRC\ with no file name
// definitions [1] 1,10  [2] 2,20  [3] file 0  [4] file 9 (past the end)
fixture::LokaDb broken_links_db() {
  fixture::LokaDb db;
  db.files = {{"A.C"}, {""}};
  db.definitions = {{1, 10}, {2, 20}, {0, 30}, {9, 40}};
  // In the groups a, c, d, e, f and g the middle record has the bad link and its neighbours are
  // good. If the third name of a group is reported, the walk passed over the bad record; if it is
  // missing, the walk ended there.
  auto sym = [&db](const char* name, int32_t definition, int32_t file, int32_t line) {
    db.symbols.push_back({name, definition, file, line});
  };
  sym("a1", 1, 1, 1);
  sym("a2", 0, 1, 2);  // no definition record
  sym("a3", 1, 1, 3);
  // This record is readable but its file has an empty name. The second b1 shows whether an exact
  // search carries on after it.
  sym("b1", 2, 1, 1);  // its definition's file has no name
  sym("b1", 1, 1, 3);
  sym("b2", 1, 1, 2);
  sym("c1", 1, 1, 1);
  sym("c2", 99, 1, 2);  // a definition past the end
  sym("c3", 1, 1, 3);
  sym("d1", 1, 1, 1);
  sym("d2", 3, 1, 2);  // a definition naming file record 0
  sym("d3", 1, 1, 3);
  sym("e1", 1, 1, 1);
  sym("e2", 4, 1, 2);  // a definition naming a file past the end
  sym("e3", 1, 1, 3);
  sym("f1", 1, 1, 1);
  sym("f2", 1, 0, 2);  // the symbol's own file is record 0
  sym("f3", 1, 1, 3);
  sym("g1", 1, 1, 1);
  sym("g2", 1, 7, 2);  // the symbol's own file past the end
  sym("g3", 1, 1, 3);
  // Here the definition's file has a name and only the symbol's own file lacks one, the reverse of
  // the first b1.
  sym("h1", 1, 2, 5);  // the symbol's own file has no name
  sym("neg", 1, 1, -1);
  return db;
}

// A report needs the definition, the definition's file and the symbol's own file, and the walk
// ends at the first of these that cannot be read. The pattern has matched by then, so a2 alone
// still gives 101. Listing with -B prints a2 with 0 and goes on to a3, since it needs none of
// these records.
TEST_F(LokaSearchTest, EndsTheWalkAtALinkThatCannotBeRead) {
  write(broken_links_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"ID_D 0 after a report", {"a*"}, "a1: C:\\SRC\\A.C(1)\n", 101},
      {"ID_D 0 in batch mode", {"-b", "a*"}, "C:\\SRC\\A.C 1\n", 101},
      {"ID_D 0 alone", {"a2"}, "", 101},
      {"ID_D 0 is listed like any other", {"-B", "a*"}, "a1\t1\na2\t0\na3\t1\n", 101},
      {"a definition past the end", {"c*"}, "c1: C:\\SRC\\A.C(1)\n", 101},
      {"a definition naming file 0", {"d*"}, "d1: C:\\SRC\\A.C(1)\n", 101},
      {"a definition naming a file past the end", {"e*"}, "e1: C:\\SRC\\A.C(1)\n", 101},
      {"the symbol's file is 0", {"f*"}, "f1: C:\\SRC\\A.C(1)\n", 101},
      {"the symbol's file past the end", {"g*"}, "g1: C:\\SRC\\A.C(1)\n", 101},
  });
}

TEST_F(LokaSearchTest, PassesOverADefinitionWithoutAFileName) {
  write(broken_links_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"the walk goes on after it", {"b*"},
       "b1: C:\\SRC\\A.C(3)\nb2: C:\\SRC\\A.C(2)\n", 101},
      {"an exact search goes on past it too", {"-b", "b1"}, "C:\\SRC\\A.C 3\n", 101},
      {"the symbol's own file name is not tested", {"h1"}, "h1: C:\\SRC\\(5)\n", 101},
      {"lines print as unsigned 32-bit numbers", {"neg"},
       "neg: C:\\SRC\\A.C(4294967295)\n", 101},
  });
}

TEST_F(LokaSearchTest, ReportsALongPathWhole) {
  // The drive, a directory of 252 characters and a name of 252 make a path of 506 characters,
  // which both report forms must print without cutting it.
  const std::string dir_part = "\\" + std::string(250, 'p') + "\\";
  const std::string name = std::string(250, 'f') + ".H";
  fixture::LokaDb db;
  db.files = {{name, dir_part}};
  db.definitions = {{1, 3}};
  db.symbols = {{"deep", 1, 1, 3}};
  write(db);
  const std::string path = "C:" + dir_part + name;
  expect_cases(Browser::loka, dir(), {}, {
      {"plain", {"deep"}, "deep: " + path + "(3)\n", 101},
      {"batch", {"-b", "deep"}, path + " 3\n", 101},
  });
}

}  // namespace
