#include "lists/source_files.h"

#include "dbf/file_entry.h"

Findings list_source_files(const ToolProfile&, const RunOptions&, Database& db) {
  Findings findings;
  return keep_findings(findings, [&] {
    FileEntry entry;
    std::string scratch;
    for (uint32_t n = 1; read_file_entry(db.files(), n, entry); ++n) {
      if (entry.user_defined) continue;
      findings.found = true;
      out_write(std::string(out_shown(listing_path(entry), scratch)) + '\n');
    }
  });
}
