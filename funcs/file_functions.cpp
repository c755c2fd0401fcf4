#include "funcs/runa.h"
#include "lists/file_contents.h"

// A function is listed when it is defined in the scanned sources (STATUS
// bit 0), with the line of its definition.
void list_file_functions(const ToolProfile&, const RunOptions& options, Database& db,
                         int& exit_status) {
  static constexpr ContentsRules rules{0x01, false, false};
  list_contents(rules, options, db, exit_status);
}
