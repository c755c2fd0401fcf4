/*
 * Builds the project database in memory, one row at a time. Rows refer to each other by their
 * position in the table, counted from 1, so the order of the calls is part of the data: a row
 * inserted in the middle shifts the numbers that later calls use.
 */
#include "support/loka_cases.h"

#include <gtest/gtest.h>

namespace loka_cases {

fixture::LokaDb project_db() {
  fixture::LokaDb db;
  db.files = {
      {"MAIN.C", "\\SRC\\", "C"},
      {"LIST.H", "\\SRC\\", "C"},
      {"TREE.H", "\\SRC\\LIB\\", "C"},
      {"BYTE", "user defined name", "C"},
      {"stdio.h", "/usr/include/", "D"},
      {"LIST.H", "\\SRC\\", "C"},
      {"SUB/HASH.H", "\\SRC\\\\LIB\\", "C"},
  };
  auto def = [&db](int32_t file, int32_t line) {
    fixture::LokaDefinition d;
    d.id_src = file;
    d.line = line;
    db.definitions.push_back(d);
  };
  def(2, 10);
  def(3, 5);
  def(1, 20);
  def(5, 40);
  def(4, 1);
  def(2, 30);
  def(7, 12);
  def(6, 50);
  auto sym = [&db](const char* name, int32_t definition, int32_t file, int32_t line,
                   int32_t status) {
    db.symbols.push_back({name, definition, file, line, status});
  };
  sym("list", 1, 2, 10, 3);
  sym("list_t", 1, 2, 14, 3);
  sym("tree", 2, 3, 5, 3);
  // STATUS 2 lacks bit 0, so this row falls short of kListable (3), unlike the second "node"
  // below; "internal" lacks bit 1 instead.
  sym("node", 2, 3, 7, 2);
  sym("state", 3, 1, 20, 3);
  sym("FILE", 4, 5, 40, 3);
  sym("BYTE", 5, 4, 1, 3);
  sym("list_fn", 6, 2, 30, 3);
  sym("node", 3, 1, 22, 3);
  sym("tree_ref", 2, 1, 8, 3);
  sym("<possible error - check source>", 3, 1, 50, 3);
  sym("hash", 7, 7, 12, 3);
  sym("internal", 3, 1, 24, 1);
  sym("list_ops", 8, 6, 50, 3);
  auto ref = [&db](const char* type, int32_t symbol, int32_t definition, int32_t line) {
    fixture::Reference r;
    r.type = type;
    r.id_s = symbol;
    r.id_d = definition;
    r.line = line;
    db.references.push_back(r);
  };
  ref("E", 2, 3, 31);
  ref("E", 1, 3, 25);
  ref("X", 1, 3, 26);
  ref("E", 1, 2, 9);
  ref(" ", 2, 3, 32);
  ref("E", 2, 5, 2);
  ref("E", 3, 3, 40);
  ref("E", 9, 1, 11);
  ref("E", 4, 3, 41);
  ref("E", 10, 6, 33);
  ref("e", 1, 3, 27);
  ref("E", 6, 3, 3);
  return db;
}

}  // namespace loka_cases
