#include "dbf/file_entry.h"

#include <algorithm>

#include "dbf/schema.h"
#include "text/text.h"

FileFields::FileFields(const DbfTable& files)
    : drive(files, "DRIVE"),
      path(files, "PATH"),
      fname(files, "FNAME"),
      ftime(files, "FTIME"),
      size(files, "SIZE") {}

FileEntry FileFields::entry(const unsigned char* record) const {
  FileEntry e;
  drive.text(record, e.drive);
  path.text(record, e.path);
  fname.text(record, e.fname);
  ftime.number(record, e.ftime);
  size.number(record, e.size);
  e.user_defined = e.path == kUserDefinedMarker;
  e.dir_text = e.user_defined ? e.path : e.drive + ":" + e.path;
  return e;
}

FileEntry file_entry_of(const DbfTable& files, const unsigned char* record) {
  return FileFields(files).entry(record);
}

bool read_file_entry(DbfTable& files, uint32_t n, FileEntry& entry) {
  const unsigned char* record = dbf_read(files, n);
  if (record == nullptr) return false;
  entry = file_entry_of(files, record);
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

namespace {

FileTable::Record record_of(const FileEntry& entry) {
  FileTable::Record r;
  r.named = !entry.fname.empty();
  r.user_defined = entry.user_defined;
  r.ftime = entry.ftime;
  r.size = entry.size;
  r.joined = entry.dir_text + entry.fname;
  r.location = location_path(entry);
  r.listing = listing_path(entry);
  return r;
}

}  // namespace

void FileTable::decode() {
  decoded_ = true;
  records_.reserve(std::min(files_.record_count(), files_.records_held));
  for (uint32_t n = 1;; ++n) {
    const unsigned char* record = dbf_read(files_, n);
    if (record == nullptr) break;
    records_.push_back(record_of(fields_.entry(record)));
  }
}

const FileTable::Record* FileTable::get(uint32_t n) {
  if (!decoded_) {
    const auto known = singles_.find(n);
    if (known != singles_.end()) return &known->second;
    if (singles_.size() < dbf_single_reads(files_)) {
      const unsigned char* record = dbf_read(files_, n);
      if (record == nullptr) return nullptr;
      return &singles_.emplace(n, record_of(fields_.entry(record))).first->second;
    }
    decode();
  }
  return n != 0 && n <= records_.size() ? &records_[n - 1] : nullptr;
}

uint32_t FileTable::size() {
  if (!decoded_) decode();
  return static_cast<uint32_t>(records_.size());
}

uint32_t FileTable::find_by_listing_path(const std::string& text) {
  if (!decoded_) decode();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (equal_fold_ascii(text, records_[i].listing)) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}
