// One file-table record as a value, and the paths built from it.
#pragma once

#include <cstdint>
#include <string>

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
