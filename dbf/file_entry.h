// File-table records as values, the paths built from them, and the whole
// file table of a run decoded once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// The fields of the file table, looked up once for reading many records.
struct FileFields {
  explicit FileFields(const DbfTable& files);
  // The entry a file record holds.
  FileEntry entry(const unsigned char* record) const;

  DbfField drive, path, fname, ftime, size;
};

// The entry a file record holds.
FileEntry file_entry_of(const DbfTable& files, const unsigned char* record);
// Reads file record n; false when it cannot be read.
bool read_file_entry(DbfTable& files, uint32_t n, FileEntry& entry);

// The path the lists print: fix_slashes on dir_text alone, fname as read.
std::string listing_path(const FileEntry& entry);

// The path of a location report: dir_text and fname, fix_slashes on the whole.
std::string location_path(const FileEntry& entry);

// The file records of a run with the paths built from them. A run asks
// about the same few thousand files again and again, in any order: the
// first few are read one by one, and once a run has asked for more, the
// whole table is read in one pass and its texts kept. A record's paths are
// built the first time it is asked for.
class FileTable {
 public:
  // The paths are held by the table, the three of a record side by side.
  struct Record {
    bool named = false;         // FNAME is not empty
    bool user_defined = false;
    int32_t ftime = 0;
    int32_t size = 0;
    std::string_view joined;    // directory text and name, as read
    std::string_view location;  // the location path
    std::string_view listing;   // the listing path
  };

  explicit FileTable(DbfTable& files) : files_(files), fields_(files) {}
  // Record n; none when it cannot be read. Valid as long as the table, and
  // its paths stay where they are.
  const Record* get(uint32_t n);
  // The records that can be read: 1 to size(). Reads the whole table, as a
  // run that asks this will ask for most records.
  uint32_t size();
  // The number of the first record whose listing path equals the text, the
  // letters A to Z counting equal to their lower-case forms; 0 when none
  // does.
  uint32_t find_by_listing_path(const std::string& text);

 private:
  // A decoded record: its three texts, one after the other in texts_.
  struct Texts {
    uint32_t at;
    uint8_t drive, path, fname;  // lengths: a field holds at most 255 bytes
    int32_t ftime, size;
  };
  void decode();
  const Record* built(uint32_t n);
  Record record_of(std::string_view drive, std::string_view path, std::string_view fname,
                   int32_t ftime, int32_t size);
  Record record_of(const unsigned char* record);

  DbfTable& files_;
  FileFields fields_;
  bool decoded_ = false;
  std::vector<Texts> decoded_records_;  // record n at n - 1
  std::string texts_;
  // Records side by side, as a search meets them in any order: record n at
  // n - 1, once built_.
  std::vector<Record> records_;
  std::vector<bool> built_;
  std::map<uint32_t, Record> singles_;  // read one by one before decode()
  // The records' paths, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> path_blocks_;
  size_t block_used_ = 0;
};
