/*
 * Walks the file table from record 1 until a read gives no record, and prints the listing path of
 * each entry not marked user_defined.
 */
#include "lists/source_files.h"

#include "dbf/file_entry.h"

Findings list_source_files(const ToolProfile&, const RunOptions&, Database& db) {
  Findings findings;
  return keep_findings(findings, [&] {
    const FileFields fields(db.files());
    std::string scratch;
    for (uint32_t n = 1;; ++n) {
      const unsigned char* record = dbf_read(db.files(), n);
      if (record == nullptr) break;
      const FileEntry entry = fields.entry(record);
      if (entry.user_defined) continue;
      // Set past the filter: skipped entries alone find nothing.
      findings.found = true;
      out_parts(out_shown(listing_path(entry), scratch), '\n');
    }
  });
}
