// One file-table record as a value, and the paths built from it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "dbf/table.h"

struct FileEntry {
  std::string drive;
  std::string path;
  std::string fname;
  int32_t ftime = 0;
  int32_t size = 0;
  bool user_defined = false;  // PATH holds the "user defined name" marker
  std::string dir_text;       // PATH alone, or DRIVE ':' PATH
};

// Reads file record n; with_stamp reads FTIME and SIZE as well.
bool read_file_entry(DbfTable& files, uint32_t n, bool with_stamp, FileEntry& entry);
// The same for the file table's current record.
void file_entry_of_current(DbfTable& files, bool with_stamp, FileEntry& entry);

// The path the lists print: fix_slashes on dir_text alone, fname as read.
std::string listing_path(const FileEntry& entry);

// The path of a location report: dir_text and fname, fix_slashes on the whole.
std::string location_path(const FileEntry& entry);

// The record number of the first file record whose listing path equals the
// text, the letters A to Z counting equal to their lower-case forms; 0 when
// none does or the walk cannot read on.
uint32_t find_file_by_listing_path(DbfTable& files, const std::string& text);

// Reads LINE and ID_SRC of the table's current record and that file record,
// with its recorded FTIME and SIZE. False when the file record cannot be read.
bool read_record_location(DbfTable& table, DbfTable& files, int32_t& line, FileEntry& entry);

// A file record as location reports use it.
struct FileRecord {
  bool named = false;    // FNAME is not empty
  int32_t ftime = 0;
  int32_t size = 0;
  std::string joined;    // directory text and name, as read
  std::string location;  // the location path
};

// File records read once for several threads that resolve matches at once,
// each through a FileRecordCache of its own: a record one thread has read is
// taken by the others. What it keeps is bounded, whatever the size of the
// file table.
class SharedFileRecords {
 public:
  std::shared_ptr<const FileRecord> find(uint32_t n);
  void add(uint32_t n, std::shared_ptr<const FileRecord> record);
  // Drops the records of one part of `parts`: threads that are done share
  // out the freeing.
  void drop(size_t part, size_t parts);

 private:
  static constexpr size_t kShards = 64;
  struct Shard {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<const FileRecord>> records;
  };
  Shard shards_[kShards];
};

// File records by number, for walks that resolve many matches to
// comparatively few files: each record is read and its paths built once, and
// kept until two other records that fall on its set have been asked for.
// Memory stays bounded whatever the size of the file table. The browsers
// never write a table, so a kept record stays what the file holds.
class FileRecordCache {
 public:
  // With `shared`, records are taken from it before they are read, and
  // those read are added to it; fewer are then kept here.
  explicit FileRecordCache(DbfTable& files, SharedFileRecords* shared = nullptr)
      : files_(files), shared_(shared), sets_(shared != nullptr ? 1024 : 4096) {}
  // Record n, with FTIME and SIZE, as read_file_entry reads it; none when it
  // cannot be read. The record stays valid while one other is asked for, so
  // a caller can hold two at once.
  const FileRecord* get(uint32_t n);

 private:
  struct Way {
    uint32_t n = 0;
    std::shared_ptr<const FileRecord> record;  // none before the first use of the way
  };
  DbfTable& files_;
  SharedFileRecords* shared_;
  size_t sets_;
  FileEntry entry_;                  // the record being read
  std::vector<Way> ways_;            // two per set
  std::vector<uint8_t> last_used_;   // per set: the way asked for last
};
