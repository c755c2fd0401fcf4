// The order and the ends of -D and -R, which read each table in one walk.
// Their lists must come out as if every definition of the file (for -D) or
// every name of the item (for -R) were searched for in turn: grouped by
// definition or by name in table order, within a group in table order, and
// ending where those searches end. The fixtures interleave the records so
// that a list in plain table order would differ, and cut tables short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/runa_cases.h"
#include "support/temp_dir.h"

namespace {

using fixture::LokaDb;
using fixture::Reference;
using fixture::RunaDb;

using e2e::Browser;
using e2e::Case;

// Cuts a table short: the header claims `extra` records more than the file
// holds, so every walk over it fails at the first missing one.
void claim_more(fixture::DbCommon& db, Slot slot, size_t rows, uint32_t extra) {
  db.bend(slot).layout.record_count = static_cast<uint32_t>(rows) + extra;
}

class OrderTest : public ::testing::Test {
 protected:
  void write(const LokaDb& db) { ASSERT_TRUE(db.write(dir_.at("ZOV"))); }
  void write(const RunaDb& db) { ASSERT_TRUE(db.write(dir_.at("ZOV"))); }

  void expect_loka(const std::vector<Case>& cases) {
    e2e::expect_cases(Browser::loka, dir_.path(), {}, cases);
  }
  void expect_runa(const std::vector<Case>& cases) {
    e2e::expect_cases(Browser::runa, dir_.path(), {runa_cases::db_option(dir_.path())}, cases);
  }

 private:
  TempDir dir_;
};

const std::vector<fixture::FileRow> kFiles = {
    {"MAIN.C", "\\SRC\\"},                // 1
    {"LIST.H", "\\SRC\\"},                // 2
    {"TREE.H", "\\SRC\\LIB\\"},           // 3
    {"BYTE", "user defined name"},        // 4
};

// Definitions of MAIN.C (records 1, 3, 4) among one of LIST.H, and symbol
// records that name them out of order.
LokaDb loka_contents_db() {
  LokaDb db;
  db.files = kFiles;
  db.definitions = {{1, 10}, {2, 20}, {1, 30}, {1, 40}};
  db.symbols = {
      // name, ID_D, ID_SRC, LINE, STATUS
      {"c_one", 3, 1, 31},                            // 1
      {"a_one", 1, 1, 11},                            // 2
      {"d_one", 4, 1, 41},                            // 3
      {"c_two", 3, 1, 32},                            // 4
      {"b_list", 2, 2, 21},                           // 5 defined in LIST.H
      {"a_two", 1, 1, 12},                            // 6
      {"a_elsewhere", 1, 2, 13},                      // 7 declared in LIST.H
      {"d_hidden", 4, 1, 42, 1},                      // 8 not listable
      {"<possible error - check source>", 3, 1, 33},  // 9
      {"a_three", 1, 1, 14},                          // 10
  };
  return db;
}

const std::string kMainContents =
    "a_one\t11\na_two\t12\na_three\t14\nc_one\t31\nc_two\t32\nd_one\t41\n";

TEST_F(OrderTest, LokaContentsComeByDefinitionThenBySymbol) {
  write(loka_contents_db());
  expect_loka({{"whole tables", {"-DC:\\SRC\\MAIN.C"}, kMainContents, 101}});

  // The symbol walk of each definition stops at the cut; every definition
  // still lists what lies before it.
  LokaDb cut_symbols = loka_contents_db();
  claim_more(cut_symbols, Slot::symbol, 9, 3);
  cut_symbols.symbols.resize(9);
  write(cut_symbols);
  expect_loka({{"symbols cut after record 9", {"-DC:\\SRC\\MAIN.C"},
                "a_one\t11\na_two\t12\nc_one\t31\nc_two\t32\nd_one\t41\n", 101}});

  // The same cut inside a record: the part of record 4 is not read.
  LokaDb cut_record = loka_contents_db();
  cut_record.bend(Slot::symbol).layout.truncate_at = 32 * 6 + 34 + 3 * 106 + 50;
  write(cut_record);
  expect_loka({{"symbols cut inside record 4", {"-DC:\\SRC\\MAIN.C"},
                "a_one\t11\nc_one\t31\nd_one\t41\n", 101}});

  // The definition walk stops at the cut: record 4 is never reached.
  LokaDb cut_definitions = loka_contents_db();
  claim_more(cut_definitions, Slot::definition, 3, 5);
  cut_definitions.definitions.resize(3);
  write(cut_definitions);
  expect_loka({{"definitions cut after record 3", {"-DC:\\SRC\\MAIN.C"},
                "a_one\t11\na_two\t12\na_three\t14\nc_one\t31\nc_two\t32\n", 101}});

  // Cut before the first definition of the file: nothing at all.
  LokaDb no_definitions = loka_contents_db();
  claim_more(no_definitions, Slot::definition, 0, 4);
  no_definitions.definitions.clear();
  write(no_definitions);
  expect_loka({{"definitions cut before record 1", {"-DC:\\SRC\\MAIN.C"}, "", 100}});
}

// The item node: symbol record 2 gives definition 5, which records 4 and 7
// share; record 5 is another node of another definition. References to the
// three names interleave.
LokaDb loka_xref_db() {
  LokaDb db;
  db.files = kFiles;
  db.definitions = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {2, 50}, {2, 60}};
  db.symbols = {
      {"list", 1},     // 1
      {"node", 5},     // 2
      {"tree", 3},     // 3
      {"node_t", 5},   // 4
      {"node", 6},     // 5
      {"misc", 2},     // 6
      {"PNODE", 5},    // 7
  };
  auto ref = [&db](const char* type, int32_t symbol, int32_t definition, int32_t line) {
    Reference r;
    r.type = type;
    r.id_s = symbol;
    r.id_d = definition;
    r.line = line;
    db.references.push_back(r);
  };
  ref("E", 4, 1, 11);  // 1
  ref("E", 2, 2, 21);  // 2
  ref("E", 7, 1, 31);  // 3
  ref("X", 2, 1, 29);  // 4 not of kind E
  ref("E", 4, 3, 12);  // 5
  ref("E", 2, 1, 22);  // 6
  ref("E", 5, 1, 91);  // 7 the other node
  ref("E", 7, 4, 39);  // 8 in the user-defined entry
  ref("E", 2, 3, 23);  // 9
  ref("E", 7, 2, 32);  // 10
  return db;
}

const std::string kNodeReferences =
    "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\nC:\\SRC\\LIB\\TREE.H\t23\n"
    "C:\\SRC\\MAIN.C\t11\nC:\\SRC\\LIB\\TREE.H\t12\n"
    "C:\\SRC\\MAIN.C\t31\nC:\\SRC\\LIST.H\t32\n";

TEST_F(OrderTest, LokaReferencesComeByNameThenByReference) {
  write(loka_xref_db());
  expect_loka({
      {"whole tables", {"-Rnode"}, kNodeReferences, 101},
      {"through another name", {"-RPNODE"}, kNodeReferences, 101},
  });

  // Each name's reference walk stops at the cut.
  LokaDb cut_references = loka_xref_db();
  claim_more(cut_references, Slot::reference, 6, 4);
  cut_references.references.resize(6);
  write(cut_references);
  expect_loka({{"references cut after record 6", {"-Rnode"},
                "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\n"
                "C:\\SRC\\MAIN.C\t11\nC:\\SRC\\LIB\\TREE.H\t12\n"
                "C:\\SRC\\MAIN.C\t31\n",
                101}});

  // The names are those before the cut.
  LokaDb cut_symbols = loka_xref_db();
  claim_more(cut_symbols, Slot::symbol, 6, 1);
  cut_symbols.symbols.resize(6);
  write(cut_symbols);
  expect_loka({{"symbols cut after record 6", {"-Rnode"},
                "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\nC:\\SRC\\LIB\\TREE.H\t23\n"
                "C:\\SRC\\MAIN.C\t11\nC:\\SRC\\LIB\\TREE.H\t12\n",
                101}});
}

TEST_F(OrderTest, LokaReferencesEndAtTheFirstUnreadableLinkInListOrder) {
  struct Broken {
    const char* what;
    int32_t reference;  // 1-based, in the table
    int32_t definition;
    std::string out;
  };
  const std::vector<Broken> cases = {
      // Reference 9 is the last of node's own, and so third in the list,
      // though it comes after the references of node_t and PNODE.
      {"definition 0", 9, 0,
       "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\n"},
      {"definition past the last record", 9, 7,
       "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\n"},
      {"first in the list", 2, 99, ""},
      {"last in the list", 10, 99,
       "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\nC:\\SRC\\LIB\\TREE.H\t23\n"
       "C:\\SRC\\MAIN.C\t11\nC:\\SRC\\LIB\\TREE.H\t12\n"
       "C:\\SRC\\MAIN.C\t31\n"},
  };
  for (const Broken& c : cases) {
    LokaDb db = loka_xref_db();
    db.references[c.reference - 1].id_d = c.definition;
    write(db);
    expect_loka({{c.what, {"-Rnode"}, c.out, c.out.empty() ? 100 : 101}});
  }

  // A definition naming a file record that cannot be read: the list ends
  // at the first reference that leads there, in list order.
  LokaDb db = loka_xref_db();
  db.definitions[2].id_src = 9;  // definition 3: references 5 and 9
  write(db);
  expect_loka({{"file record past the last", {"-Rnode"},
                "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\n", 101}});

  // A definition record cut off by a short table ends the list the same way.
  LokaDb short_definitions = loka_xref_db();
  claim_more(short_definitions, Slot::definition, 2, 4);
  short_definitions.definitions.resize(2);
  write(short_definitions);
  expect_loka({{"definitions cut after record 2", {"-Rnode"},
                "C:\\SRC\\LIST.H\t21\nC:\\SRC\\MAIN.C\t22\n", 101}});
}

// The function browser: definitions of MAIN.C (records 2, 3 and 5), listed
// with their own lines, and symbols that name them out of order.
RunaDb runa_contents_db() {
  RunaDb db;
  db.files = kFiles;
  db.names = {{"int"}};
  db.definitions = {
      // ID_N, ID_SRC, LINE
      {1, 2, 5}, {1, 1, 20}, {1, 1, 30}, {1, 3, 8}, {1, 1, 50},
  };
  db.symbols = {
      // name, ID_D, STATUS
      {"five_a", 5, 1},      // 1
      {"three_a", 3, 1},     // 2
      {"two_a", 2, 1},       // 3
      {"list_fn", 1, 1},     // 4
      {"three_b", 3, 3},     // 5
      {"two_hidden", 2, 2},  // 6 bit 0 clear
      {"five_b", 5, 1},      // 7
      {"two_b", 2, 1},       // 8
  };
  return db;
}

TEST_F(OrderTest, RunaContentsComeByDefinitionThenBySymbol) {
  write(runa_contents_db());
  expect_runa({{"whole tables", {"-DC:\\SRC\\MAIN.C"},
                "two_a\t20\ntwo_b\t20\nthree_a\t30\nthree_b\t30\nfive_a\t50\nfive_b\t50\n",
                101}});

  RunaDb cut_symbols = runa_contents_db();
  claim_more(cut_symbols, Slot::symbol, 5, 2);
  cut_symbols.symbols.resize(5);
  write(cut_symbols);
  expect_runa({{"symbols cut after record 5", {"-DC:\\SRC\\MAIN.C"},
                "two_a\t20\nthree_a\t30\nthree_b\t30\nfive_a\t50\n", 101}});

  RunaDb cut_definitions = runa_contents_db();
  claim_more(cut_definitions, Slot::definition, 4, 1);
  cut_definitions.definitions.resize(4);
  write(cut_definitions);
  expect_runa({{"definitions cut after record 4", {"-DC:\\SRC\\MAIN.C"},
                "two_a\t20\ntwo_b\t20\nthree_a\t30\nthree_b\t30\n", 101}});
}

// The function browser's tables for the cross reference list: xmalloc
// (symbol 2) shares definition 4 with symbols 5 and 6.
RunaDb runa_xref_db() {
  RunaDb db;
  db.files = kFiles;
  db.names = {{"void *"}};
  db.definitions = {{1, 1, 10}, {1, 2, 20}, {1, 3, 30}, {1, 1, 40}};
  db.symbols = {{"main", 1}, {"xmalloc", 4}, {"list_add", 2}, {"tree_add", 3},
                {"xalloc", 4}, {"XMALLOC", 4}};
  auto ref = [&db](int32_t symbol, int32_t definition, int32_t line) {
    Reference r;
    r.id_s = symbol;
    r.id_d = definition;
    r.line = line;
    db.references.push_back(r);
  };
  ref(6, 1, 61);  // 1
  ref(5, 2, 51);  // 2
  ref(2, 3, 21);  // 3
  ref(6, 2, 62);  // 4
  ref(2, 1, 22);  // 5
  ref(5, 3, 52);  // 6
  return db;
}

TEST_F(OrderTest, RunaReferencesComeByNameThenByReference) {
  write(runa_xref_db());
  expect_runa({{"whole tables", {"-Rxalloc"},
                "C:\\SRC\\LIB\\TREE.H\t21\nC:\\SRC\\MAIN.C\t22\n"
                "C:\\SRC\\LIST.H\t51\nC:\\SRC\\LIB\\TREE.H\t52\n"
                "C:\\SRC\\MAIN.C\t61\nC:\\SRC\\LIST.H\t62\n",
                101}});

  RunaDb cut_references = runa_xref_db();
  claim_more(cut_references, Slot::reference, 4, 2);
  cut_references.references.resize(4);
  write(cut_references);
  expect_runa({{"references cut after record 4", {"-Rxalloc"},
                "C:\\SRC\\LIB\\TREE.H\t21\nC:\\SRC\\LIST.H\t51\n"
                "C:\\SRC\\MAIN.C\t61\nC:\\SRC\\LIST.H\t62\n",
                101}});

  // Reference 6 (xalloc's second) leads nowhere: the list ends before it,
  // so XMALLOC's references, which come earlier in the table, never show.
  RunaDb broken = runa_xref_db();
  broken.references[5].id_d = 0;
  write(broken);
  expect_runa({{"an unreadable definition in the middle of the list", {"-Rxalloc"},
                "C:\\SRC\\LIB\\TREE.H\t21\nC:\\SRC\\MAIN.C\t22\nC:\\SRC\\LIST.H\t51\n", 101}});
}

}  // namespace
