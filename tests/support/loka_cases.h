// End-to-end cases for the type browser: a realistic database of a small C
// project and a test that writes it (support/e2e_cases.h runs the cases).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/temp_dir.h"

namespace loka_cases {

// The project database (record numbers in brackets):
//
// files  [1] C:\SRC\MAIN.C  [2] C:\SRC\LIST.H  [3] C:\SRC\LIB\TREE.H
//        [4] user defined nameBYTE  [5] D:/usr/include/stdio.h
//        [6] C:\SRC\LIST.H again  [7] C:\SRC\\LIB\ + SUB/HASH.H
// definitions (file, line)
//        [1] 2,10 list  [2] 3,5 tree  [3] 1,20 state  [4] 5,40 FILE
//        [5] 4,1 BYTE  [6] 2,30 list_fn  [7] 7,12 hash  [8] 6,50 list_ops
// symbols (name, definition, file, line, STATUS)
//        [1] list 1,2,10,3      [2] list_t 1,2,14,3   [3] tree 2,3,5,3
//        [4] node 2,3,7,2       [5] state 3,1,20,3    [6] FILE 4,5,40,3
//        [7] BYTE 5,4,1,3       [8] list_fn 6,2,30,3  [9] node 3,1,22,3
//        [10] tree_ref 2,1,8,3  [11] <possible error - check source> 3,1,50,3
//        [12] hash 7,7,12,3     [13] internal 3,1,24,1
//        [14] list_ops 8,6,50,3
// references (TYPE, symbol, definition, line), in table order
//        [1] E 2,3,31  [2] E 1,3,25  [3] X 1,3,26  [4] E 1,2,9  [5] " " 2,3,32
//        [6] E 2,5,2   [7] E 3,3,40  [8] E 9,1,11  [9] E 4,3,41 [10] E 10,6,33
//        [11] e 1,3,27 [12] E 6,3,3
fixture::LokaDb project_db();

// A test with a directory of its own, where write() puts a database as ZOV.
class DbTest : public ::testing::Test {
 protected:
  void write(const fixture::LokaDb& db) { ASSERT_TRUE(db.write(dir_.at("ZOV"))); }
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace loka_cases
