// loka's list modes run as a program: the file list (-F), the cross
// reference list (-R), the contents list (-D), and which mode a command line
// chooses.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_cases.h"
#include "support/fixture.h"
#include "support/loka_cases.h"
#include "support/temp_dir.h"

namespace {

using e2e::Browser;
using e2e::Case;
using e2e::expect_cases;

// Each test writes its database with the inherited write() before it runs the program on dir(). A
// test may call write() more than once, and the runs after a call see the database written last.
class LokaListsTest : public loka_cases::DbTest {};

// The directory part is shown with backslashes, while the file name keeps the slash it was
// recorded with, hence SUB/HASH.H at the end. LIST.H has two file records and so takes two lines.
const std::string kProjectFiles =
    "C:\\SRC\\MAIN.C\n"
    "C:\\SRC\\LIST.H\n"
    "C:\\SRC\\LIB\\TREE.H\n"
    "D:\\usr\\include\\stdio.h\n"
    "C:\\SRC\\LIST.H\n"
    "C:\\SRC\\LIB\\SUB/HASH.H\n";

const std::string kListReferences =
    "C:\\SRC\\MAIN.C\t25\n"
    "C:\\SRC\\LIB\\TREE.H\t9\n"
    "C:\\SRC\\MAIN.C\t31\n";

const std::string kTreeReferences =
    "C:\\SRC\\MAIN.C\t40\n"
    "C:\\SRC\\MAIN.C\t41\n"
    "C:\\SRC\\LIST.H\t33\n";

const std::string kMainContents = "state\t20\nnode\t22\n";

TEST_F(LokaListsTest, ListsEverySourceFile) {
  write(loka_cases::project_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"in record order, duplicates included, user-defined entries left out",
       {"-F"}, kProjectFiles, 101},
  });
}

// The record with no name prints its directory alone, with the backslash at its end. The record
// whose drive is a blank loses the letter but keeps the colon.
TEST_F(LokaListsTest, ListsFilesWithOddRecords) {
  fixture::LokaDb db;
  db.files = {{"BYTE", "user defined name"}, {"", "\\SRC\\"}, {"A.C", "\\SRC\\", " "}};
  write(db);
  expect_cases(Browser::loka, dir(), {}, {
      {"a file without a name and a blank drive", {"-F"}, "C:\\SRC\\\n:\\SRC\\A.C\n", 101},
  });

  // The exit status follows what was printed, not what is stored: there is one file record here,
  // but it is left out, so the run ends with 100 just as it does for an empty table.
  fixture::LokaDb only_user_defined;
  only_user_defined.files = {{"BYTE", "user defined name"}};
  write(only_user_defined);
  expect_cases(Browser::loka, dir(), {}, {{"only user-defined entries", {"-F"}, "", 100}});

  write(fixture::LokaDb{});
  expect_cases(Browser::loka, dir(), {}, {{"no file records", {"-F"}, "", 100}});
}

// The name leads to its first symbol record, and the list then covers the symbols that share that
// record's definition. node has records for definitions 2 and 3, so -Rnode uses 2 and prints the
// same as -Rtree. Each run that prints no line ends with 100.
TEST_F(LokaListsTest, ListsTheReferencesOfADataType) {
  write(loka_cases::project_db());
  // list and list_t share definition 1: the references of both, those of
  // the lower symbol record first, only entries of kind E, none in a
  // user-defined entry.
  expect_cases(Browser::loka, dir(), {}, {
      {"two names of one definition", {"-Rlist"}, kListReferences, 101},
      {"the same list through the other name", {"-Rlist_t"}, kListReferences, 101},
      {"a name of two definitions: the first record's only", {"-Rnode"}, kTreeReferences,
       101},
      {"the first record's data type", {"-Rtree"}, kTreeReferences, 101},
      {"references through another name of the definition", {"-Rstate"},
       "C:\\SRC\\LIST.H\t11\n", 101},
      {"quotes around the name", {"-R\"FILE\""}, "C:\\SRC\\MAIN.C\t3\n", 101},
      {"a data type without references", {"-RBYTE"}, "", 100},
      {"no such name", {"-Rnosuch"}, "", 100},
      {"no name", {"-R"}, "", 100},
  });
}

// A reference whose definition or file cannot be read ends the whole list, while one in a
// user-defined entry is only passed over. Lines already printed stay and keep the status at 101.
TEST_F(LokaListsTest, EndsTheReferenceListAtALinkThatCannotBeRead) {
  fixture::LokaDb db;
  db.files = {{"A.C"}, {"BYTE", "user defined name"}};
  db.definitions = {{1, 1}, {0, 1}, {2, 1}, {1, 1}};
  db.symbols = {{"x", 1}, {"y", 2}, {"u", 3}, {"x_alias", 1}, {"v", 4}};
  // The symbol number says whose reference this is, the definition number leads to the file that
  // gets printed, and the line is the reference's own.
  auto ref = [&db](const char* type, int32_t symbol, int32_t definition, int32_t line) {
    fixture::Reference r;
    r.type = type;
    r.id_s = symbol;
    r.id_d = definition;
    r.line = line;
    db.references.push_back(r);
  };
  ref("E", 1, 1, 1);
  ref("E", 1, 99, 2);  // a definition past the end
  ref("E", 1, 1, 3);
  ref("E", 4, 1, 7);
  ref("E", 2, 4, 4);
  ref("E", 2, 2, 5);  // a definition naming file record 0
  ref("E", 2, 4, 6);
  ref("E", 3, 3, 8);  // in a user-defined entry
  ref("E", 3, 1, 9);
  ref("E", 5, 3, 10);  // only in a user-defined entry
  write(db);
  expect_cases(Browser::loka, dir(), {}, {
      {"a definition past the end", {"-Rx"}, "C:\\SRC\\A.C\t1\n", 101},
      {"a definition naming file 0", {"-Ry"}, "C:\\SRC\\A.C\t4\n", 101},
      {"a user-defined entry is passed over", {"-Ru"}, "C:\\SRC\\A.C\t9\n", 101},
      {"only user-defined references", {"-Rv"}, "", 100},
  });
}

TEST_F(LokaListsTest, ListsTheContentsOfOneFile) {
  write(loka_cases::project_db());
  expect_cases(Browser::loka, dir(), {}, {
      // tree_ref is declared in MAIN.C for a definition elsewhere; internal
      // is not listable; the analyzer's error marker never shows.
      {"the listable names defined and declared there", {"-DC:\\SRC\\MAIN.C"},
       kMainContents, 101},
      {"letter case does not matter", {"-Dc:\\src\\main.c"}, kMainContents, 101},
      {"forward slashes do not match", {"-DC:/SRC/MAIN.C"}, "", 100},
      {"grouped by definition, the first matching file record only",
       {"-DC:\\SRC\\LIST.H"}, "list\t10\nlist_t\t14\nlist_fn\t30\n", 101},
      {"names declared elsewhere are left out", {"-DC:\\SRC\\LIB\\TREE.H"},
       "tree\t5\nnode\t7\n", 101},
      {"a directory recorded with slashes, typed with backslashes",
       {"-Dd:\\USR\\include\\STDIO.H"}, "FILE\t40\n", 101},
      {"a directory recorded with slashes, typed so", {"-DD:/usr/include/stdio.h"}, "", 100},
      {"a user-defined entry", {"-Duser defined nameBYTE"}, "BYTE\t1\n", 101},
      {"the file name stays as recorded", {"-DC:\\SRC\\LIB\\SUB/HASH.H"}, "hash\t12\n", 101},
      {"the location form of that path", {"-DC:\\SRC\\LIB\\SUB\\HASH.H"}, "", 100},
      {"the directory as recorded", {"-DC:\\SRC\\\\LIB\\SUB/HASH.H"}, "", 100},
      {"the argument is not trimmed", {"-D C:\\SRC\\MAIN.C"}, "", 100},
      {"a directory alone", {"-DC:\\SRC\\"}, "", 100},
      {"no argument", {"-D"}, "", 100},
  });
}

// '@' and '`' differ only in the bit 0x20, as 'A' and 'a' do, and so do the bytes 0xC4 and 0xE4.
// Folding by that bit alone would match both pairs, so these cases hold it to the letters A to Z.
TEST_F(LokaListsTest, ComparesContentsPathsFoldingOnlyAToZ) {
  fixture::LokaDb db;
  db.files = {{"A@B.C"}, {"\xC4.H"}, {"ELSE.C"}, {"USE.C"}};
  db.definitions = {{1, 1}, {2, 2}, {3, 3}};
  // The last number is STATUS: 256 AND 0xFE is 0, so s256 is dropped, while 258 AND 0xFE is 2, so
  // s258 stays. The definition of elsewhere is in file 3 and its symbol in file 4, so neither file
  // lists it.
  db.symbols = {
      {"at", 1, 1, 1, 3},         {"s256", 1, 1, 5, 256}, {"s258", 1, 1, 6, 258},
      {"umlaut", 2, 2, 2, 3},     {"elsewhere", 3, 4, 9, 3},
  };
  write(db);
  expect_cases(Browser::loka, dir(), {}, {
      {"listable by STATUS AND 0xFE", {"-Dc:\\src\\a@b.c"}, "at\t1\ns258\t6\n", 101},
      {"@ is not the lower case of `", {"-Dc:\\src\\a`b.c"}, "", 100},
      {"the same byte beyond ASCII", {"-Dc:\\src\\\xC4.h"}, "umlaut\t2\n", 101},
      {"no folding beyond ASCII", {"-Dc:\\src\\\xE4.h"}, "", 100},
      {"the only name of its definition is declared elsewhere", {"-DC:\\SRC\\ELSE.C"}, "",
       100},
      {"a file that only declares", {"-DC:\\SRC\\USE.C"}, "", 100},
  });
}

TEST_F(LokaListsTest, HandlesALongPathWhole) {
  // Directory and name have 252 characters each, so with the drive the path is 506 characters
  // long.
  const std::string dir_part = "\\" + std::string(250, 'p') + "\\";
  const std::string name = std::string(250, 'f') + ".H";
  fixture::LokaDb db;
  db.files = {{name, dir_part}};
  db.definitions = {{1, 3}};
  db.symbols = {{"deep", 1, 1, 3}};
  write(db);
  const std::string path = "C:" + dir_part + name;
  // Only the last character differs, so a match needs the comparison to reach the end of the path
  // and fold there too.
  std::string other_case = path;
  other_case.back() = 'h';
  std::string cut = path;
  cut.pop_back();
  expect_cases(Browser::loka, dir(), {}, {
      {"the file list", {"-F"}, path + "\n", 101},
      {"the contents list", {"-D" + other_case}, "deep\t3\n", 101},
      {"a shorter text does not match", {"-D" + cut}, "", 100},
  });
}

// The order is -F, -R, -D and then the search, wherever the options stand. -R and -D share one
// argument and the later one replaces it, so "-Rstate -Dlist" lists the references of list.
TEST_F(LokaListsTest, ChoosesOneModeInOrder) {
  write(loka_cases::project_db());
  expect_cases(Browser::loka, dir(), {}, {
      {"-F over -R and -D", {"-Rlist", "-DC:\\SRC\\MAIN.C", "-F", "list"}, kProjectFiles,
       101},
      {"-F over the search", {"-a", "-F", "*"}, kProjectFiles, 101},
      {"-R over -D, the later value", {"-DC:\\SRC\\MAIN.C", "-Rlist"}, kListReferences, 101},
      {"-R over -D, the later value from -D", {"-Rstate", "-Dlist"}, kListReferences, 101},
      {"-R over the search", {"-Rtree", "list"}, kTreeReferences, 101},
      {"-D over the search", {"-b", "-DC:\\SRC\\MAIN.C", "list"}, kMainContents, 101},
  });
}

}  // namespace
