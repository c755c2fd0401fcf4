#include "dbf/file_entry.h"

#include "core/profile.h"
#include "core/text.h"

bool read_file_entry(DbfTable& files, uint32_t n, bool with_stamp, FileEntry& entry) {
  if (!dbf_read(files, n)) return false;
  FileEntry e;
  // Texts are held whole: DRIVE is one byte, PATH and FNAME at most 255.
  dbf_get_text(files, "DRIVE", e.drive);
  dbf_get_text(files, "PATH", e.path);
  dbf_get_text(files, "FNAME", e.fname);
  if (with_stamp) {
    dbf_get_int(files, "FTIME", e.ftime);
    dbf_get_int(files, "SIZE", e.size);
  }
  e.user_defined = e.path == kUserDefinedMarker;
  e.dir_text = e.user_defined ? e.path : e.drive + ":" + e.path;
  entry = std::move(e);
  return true;
}

std::string listing_path(const FileEntry& entry) {
  std::string dir = entry.dir_text;
  fix_slashes(dir);
  return dir + entry.fname;
}

std::string location_path(const FileEntry& entry) {
  std::string path = entry.dir_text + entry.fname;
  fix_slashes(path);
  return path;
}

uint32_t find_file_by_listing_path(DbfTable& files, const std::string& text) {
  FileEntry entry;
  for (uint32_t n = 1; read_file_entry(files, n, false, entry); ++n) {
    if (equal_fold_ascii(text, listing_path(entry))) return n;
  }
  return 0;
}

bool read_record_location(DbfTable& table, DbfTable& files, int32_t& line, FileEntry& entry) {
  int32_t file = 0;
  dbf_get_int(table, "LINE", line);
  dbf_get_int(table, "ID_SRC", file);
  return read_file_entry(files, static_cast<uint32_t>(file), true, entry);
}

std::shared_ptr<const FileRecord> FileRecordCache::get(uint32_t n) {
  if (slots_.empty()) slots_.resize(kSlots);
  auto& slot = slots_[n % kSlots];
  if (slot.second && slot.first == n) return slot.second;
  auto record = std::make_shared<FileRecord>();
  if (!read_file_entry(files_, n, true, record->entry)) return nullptr;
  record->joined = record->entry.dir_text + record->entry.fname;
  record->location = location_path(record->entry);
  slot = {n, record};
  return record;
}
