#include "support/runa_cases.h"

#include <gtest/gtest.h>

namespace runa_cases {

fixture::RunaDb sample_db() {
  fixture::RunaDb db;
  db.files = {
      {"MAIN.C", "\\SRC\\", "C"},              // 1
      {"UTIL.C", "\\SRC\\LIB\\", "C"},         // 2
      {"STDIO.H", "user defined name", ""},    // 3 stands for no real file
      {"main.c", "\\SRC\\", "C"},              // 4 equals 1 but for letter case
      {"x.c", "/usr/src/", "D"},               // 5 stored with slashes
      {"SUB/X.C", "\\SRC\\", "C"},             // 6 a slash in the file name
      {"EMPTY.C", "\\SRC\\", "C"},             // 7 defines nothing listable
      {"", "\\SRC\\", "C"},                    // 8 no file name
  };
  db.names = {{"int"}, {""}, {"static void"}, {"char *"}};
  db.definitions = {
      // id_n, id_src, line
      {1, 1, 12},  // 1 main, mainalias
      {2, 2, 40},  // 2 helper, helper_fast, helper_old: empty definition name
      {3, 2, 7},   // 3 the second parse
      {3, 1, 30},  // 4 the first parse
      {4, 3, 1},   // 5 printf, in the user-defined entry
      {1, 4, 5},   // 6 dupfn
      {1, 5, 8},   // 7 xfn
      {1, 6, 9},   // 8 subfn
      {1, 7, 50},  // 9 declared
      {1, 8, 3},   // 10 ghost
      {0, 1, 99},  // 11 zbroken: no name-table record
      {1, 1, 60},  // 12 zlater
      {1, 0, 1},   // 13 in no file record
  };
  db.symbols = {
      // name, id_d, status
      {"parse", 4, 5},                              // 1
      {"main", 1, 1},                               // 2
      {"mainalias", 1, 3},                          // 3
      {"helper", 2, 1},                             // 4
      {"parse", 3, 1},                              // 5
      {"printf", 5, 1},                             // 6
      {"<possible error - check source>", 1, 1},   // 7
      {"dupfn", 6, 1},                              // 8
      {"xfn", 7, 1},                                // 9
      {"subfn", 8, 1},                              // 10
      {"declared", 9, 22},                          // 11 bits 1, 2, 4 but not 0
      {"ghost", 10, 1},                             // 12
      {"helper_fast", 2, 16},                       // 13
      {"helper_old", 2, 8},                         // 14
      {"zbroken", 11, 1},                           // 15
      {"zlater", 12, 1},                            // 16
  };
  db.references = {
      // type, id_d (where the reference is), id_n, id_s (whom), line
      {"E", 3, 0, 3, 8},   // 1 mainalias, from UTIL.C
      {"E", 2, 0, 2, 44},  // 2 main, from UTIL.C
      {"C", 2, 0, 2, 45},  // 3 another kind of entry
      {"E", 5, 0, 2, 2},   // 4 main, from the user-defined entry
      {"E", 4, 0, 2, 33},  // 5 main, from MAIN.C
      {"E", 8, 0, 1, 3},   // 6 the first parse, from SUB/X.C
      {"E", 1, 0, 4, 70},  // 7 helper, from MAIN.C
      {"E", 99, 0, 4, 71}, // 8 helper, from a definition that is not there
      {"E", 1, 0, 4, 72},  // 9 helper, after it
      {"", 1, 0, 2, 46},   // 10 blank kind
      {"E", 1, 0, 9, 80},  // 11 xfn, from MAIN.C
      {"E", 13, 0, 9, 81}, // 12 xfn, from a definition without a file record
      {"E", 1, 0, 9, 82},  // 13 xfn, after it
  };
  return db;
}

std::string db_option(const std::string& dir) { return "-f" + dir + "/"; }

std::string location_of(const std::string& host_path) {
  std::string path = "C:" + host_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace runa_cases
