#include "lists/file_contents.h"
#include "types/loka.h"

// A data type is listed when both its definition and its own declaration
// stand in the file, with the line of the declaration.
void list_file_contents(const ToolProfile&, const RunOptions& options, Database& db,
                        int& exit_status) {
  static constexpr ContentsRules rules{0xFE, true, true};
  list_contents(rules, options, db, exit_status);
}
