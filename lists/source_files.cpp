#include "lists/source_files.h"

#include "core/output.h"
#include "dbf/file_entry.h"

void list_source_files(const ToolProfile&, const RunOptions&, Database& db, int& exit_status) {
  FileEntry entry;
  for (uint32_t n = 1; read_file_entry(db.files(), n, false, entry); ++n) {
    if (entry.user_defined) continue;
    exit_status = kExitFound;
    out_printf("%s\n", listing_path(entry).c_str());
  }
}
