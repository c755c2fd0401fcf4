#include "dbf/file_entry.h"

#include "core/profile.h"
#include "core/text.h"

bool read_file_entry(DbfTable& files, uint32_t n, bool with_stamp, FileEntry& entry) {
  if (!dbf_read(files, n)) return false;
  file_entry_of_current(files, with_stamp, entry);
  return true;
}

void file_entry_of_current(DbfTable& files, bool with_stamp, FileEntry& entry) {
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

namespace {

// Records each shard of SharedFileRecords keeps, at most; a full shard is
// emptied (records handed out stay alive with their holders).
constexpr size_t kMostRecordsPerShard = 128;

}  // namespace

std::shared_ptr<const FileRecord> SharedFileRecords::find(uint32_t n) {
  Shard& shard = shards_[n % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto known = shard.records.find(n);
  return known == shard.records.end() ? nullptr : known->second;
}

void SharedFileRecords::add(uint32_t n, std::shared_ptr<const FileRecord> record) {
  Shard& shard = shards_[n % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  if (shard.records.size() >= kMostRecordsPerShard) shard.records.clear();
  shard.records.emplace(n, std::move(record));
}

void SharedFileRecords::drop(size_t part, size_t parts) {
  for (size_t i = part; i < kShards; i += parts) {
    std::unordered_map<uint32_t, std::shared_ptr<const FileRecord>> records;
    {
      std::lock_guard<std::mutex> lock(shards_[i].mutex);
      records.swap(shards_[i].records);
    }
  }  // freed outside the lock
}

const FileRecord* FileRecordCache::get(uint32_t n) {
  if (ways_.empty()) {
    ways_.resize(2 * sets_);
    last_used_.resize(sets_);
  }
  const size_t set = n % sets_;
  for (size_t w = 0; w < 2; ++w) {
    Way& way = ways_[2 * set + w];
    if (way.record && way.n == n) {
      last_used_[set] = static_cast<uint8_t>(w);
      return way.record.get();
    }
  }
  std::shared_ptr<const FileRecord> found = shared_ != nullptr ? shared_->find(n) : nullptr;
  if (!found) {
    if (!read_file_entry(files_, n, true, entry_)) return nullptr;
    auto record = std::make_shared<FileRecord>();
    record->named = !entry_.fname.empty();
    record->ftime = entry_.ftime;
    record->size = entry_.size;
    record->joined.assign(entry_.dir_text).append(entry_.fname);
    record->location.assign(record->joined);
    fix_slashes(record->location);  // as location_path makes it
    found = std::move(record);
    if (shared_ != nullptr) shared_->add(n, found);
  }
  // The way not asked for last: a record just handed out stays valid.
  const size_t w = last_used_[set] ^ 1u;
  Way& way = ways_[2 * set + w];
  way.n = n;
  way.record = std::move(found);
  last_used_[set] = static_cast<uint8_t>(w);
  return way.record.get();
}
