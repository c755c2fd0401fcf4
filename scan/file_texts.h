// The bytes and the size and time of every file a scan met, read once on a
// few threads: the reader of skipped code and the tables both use them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_registry.h"
#include "metrics.h"

struct FileText {
  bool found = false;     // stat() saw it
  bool regular = false;   // a regular file, and so read (a FIFO would wait for a writer)
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t mtime_sec = 0;  // as stat() gives it, for the file records
  std::string content;
  bool measured = false;
  TextMetrics metrics;
};

// Reads one file into `text`.
void read_file_text(const std::string& path, FileText& text);

// By registry id (index 0 unused): reads the files that `texts` does not
// hold yet, up to registry.size(), as they are now. A scanned source is
// measured too.
void read_file_texts(const FileRegistry& registry, unsigned threads, std::vector<FileText>& texts);
