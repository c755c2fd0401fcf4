// The walk behind both browsers' -D: the file record whose listing path is
// the argument, its definitions in definition table order, and for each the
// symbol records that name it, in symbol table order.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "dbf/database.h"

struct ContentsRules {
  int32_t listed_bits;       // a symbol is listed when STATUS has one of them
  bool symbol_in_file;       // the symbol's own ID_SRC must name the file too
  bool line_of_symbol;       // print the symbol's LINE, else the definition's
};

// Prints "NAME\tLINE" for every listed symbol; 101 once a line is printed.
void list_contents(const ContentsRules& rules, const RunOptions& options, Database& db,
                   int& exit_status);
