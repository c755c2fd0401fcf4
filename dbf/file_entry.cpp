/*
 * Turns file-table records into values and builds the paths shown for them. FileEntry holds one
 * record with strings of its own. FileTable serves a whole run: get() answers from singles_ while
 * few records were asked for, then decode() reads the table once and built() makes a record's
 * paths on first request. Both ways go through record_of, which stores the paths in path_blocks_,
 * and the pointers and views handed out rely on those blocks, singles_ and records_ staying in
 * place.
 */
#include "dbf/file_entry.h"

#include <algorithm>
#include <cstring>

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
  // This looks up the five fields for each call; code that reads many records should keep a
  // FileFields and call entry().
  return FileFields(files).entry(record);
}

bool read_file_entry(DbfTable& files, uint32_t n, FileEntry& entry) {
  const unsigned char* record = dbf_read(files, n);
  if (record == nullptr) return false;
  // The entry is assigned only after a good read, so on failure it keeps its former content.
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

constexpr size_t kPathBlock = 64 * 1024;  // a record's paths take at most 3 * 512 bytes

}  // namespace

// The paths of a record, as listing_path and location_path build them.
FileTable::Record FileTable::record_of(std::string_view drive, std::string_view path,
                                       std::string_view fname, int32_t ftime, int32_t size) {
  Record r;
  r.named = !fname.empty();
  r.user_defined = path == kUserDefinedMarker;
  r.ftime = ftime;
  r.size = size;
  std::string dir(r.user_defined ? "" : drive);
  if (!r.user_defined) dir += ':';
  dir += path;
  std::string location = dir;
  location += fname;
  fix_slashes(location);
  // The slashes are changed in a copy, as the joined text needs the directory as read.
  std::string listing = dir;
  fix_slashes(listing);
  listing += fname;
  const size_t joined_size = dir.size() + fname.size();
  const size_t need = joined_size + location.size() + listing.size();
  // A record's paths are not split over two blocks. With 65000 bytes used, 536 remain, so a need
  // of 600 starts a new block and leaves the rest unused. Growing a block instead would break the
  // views into it.
  if (path_blocks_.empty() || kPathBlock - block_used_ < need) {
    path_blocks_.push_back(std::make_unique<char[]>(std::max(kPathBlock, need)));
    block_used_ = 0;
  }
  char* const at = path_blocks_.back().get() + block_used_;
  block_used_ += need;
  char* p = at;
  auto put = [&p](std::string_view text) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) memcpy(p, text.data(), text.size());
    p += text.size();
  };
  // Directory and name are put down next to each other, so that one view covers both as the joined
  // text.
  put(dir);
  put(fname);
  put(location);
  put(listing);
  r.joined = std::string_view(at, joined_size);
  r.location = std::string_view(at + joined_size, location.size());
  r.listing = std::string_view(at + joined_size + location.size(), listing.size());
  return r;
}

FileTable::Record FileTable::record_of(const unsigned char* record) {
  std::string_view drive, path, fname;
  int32_t ftime = 0, size = 0;
  fields_.drive.view(record, drive);
  fields_.path.view(record, path);
  fields_.fname.view(record, fname);
  fields_.ftime.number(record, ftime);
  fields_.size.number(record, size);
  return record_of(drive, path, fname, ftime, size);
}

void FileTable::decode() {
  decoded_ = true;
  const size_t rows = std::min(files_.record_count(), files_.records_held);
  decoded_records_.reserve(rows);
  for (uint32_t n = 1;; ++n) {
    const unsigned char* record = dbf_read(files_, n);
    if (record == nullptr) break;
    std::string_view drive, path, fname;
    // The start is taken before the texts are appended. For a start of 20 and lengths 1, 5 and 6,
    // the drive is at 20, the path at 21 and the name at 26.
    Texts t{static_cast<uint32_t>(texts_.size()), 0, 0, 0, 0, 0};
    fields_.drive.view(record, drive);
    fields_.path.view(record, path);
    fields_.fname.view(record, fname);
    fields_.ftime.number(record, t.ftime);
    fields_.size.number(record, t.size);
    t.drive = static_cast<uint8_t>(drive.size());
    t.path = static_cast<uint8_t>(path.size());
    t.fname = static_cast<uint8_t>(fname.size());
    texts_.append(drive).append(path).append(fname);
    decoded_records_.push_back(t);
  }
  // This is the one place that sizes records_, and decode() runs once, so pointers that built()
  // returns stay valid.
  records_.resize(decoded_records_.size());
  built_.assign(decoded_records_.size(), false);
  // What was read one by one is not built again; its paths stay where they
  // were handed out.
  for (const auto& [n, record] : singles_) {
    // A file that shrank since may give fewer rows than a number read earlier. singles_ is not
    // emptied, because callers may still hold pointers into it.
    if (n <= records_.size()) {
      records_[n - 1] = record;
      built_[n - 1] = true;
    }
  }
}

const FileTable::Record* FileTable::built(uint32_t n) {
  if (n == 0 || n > records_.size()) return nullptr;
  // Paths are made once per record; a second build would take up block space again.
  if (!built_[n - 1]) {
    const Texts& t = decoded_records_[n - 1];
    const std::string_view all(texts_);
    records_[n - 1] = record_of(all.substr(t.at, t.drive), all.substr(t.at + t.drive, t.path),
                                all.substr(t.at + t.drive + t.path, t.fname), t.ftime, t.size);
    built_[n - 1] = true;
  }
  return &records_[n - 1];
}

const FileTable::Record* FileTable::get(uint32_t n) {
  if (!decoded_) {
    const auto known = singles_.find(n);
    // A record asked for again costs no read and does not count towards the limit; nor does one
    // that could not be read.
    if (known != singles_.end()) return &known->second;
    // A file record's texts decode in about 250 ns, its paths built as asked.
    if (singles_.size() < dbf_single_reads(files_, 250)) {
      const unsigned char* record = dbf_read(files_, n);
      if (record == nullptr) return nullptr;
      // A std::map does not move its elements on insertion, so this pointer outlives later calls.
      return &singles_.emplace(n, record_of(record)).first->second;
    }
    decode();
  }
  return built(n);
}

uint32_t FileTable::size() {
  if (!decoded_) decode();
  return static_cast<uint32_t>(records_.size());
}

uint32_t FileTable::find_by_listing_path(const std::string& text) {
  if (!decoded_) decode();
  // The search builds the paths of every record up to the match, and of all records when there is
  // none. Of equal paths the lowest number wins.
  for (uint32_t n = 1; n <= records_.size(); ++n) {
    if (equal_fold_ascii(text, built(n)->listing)) return n;
  }
  return 0;
}
