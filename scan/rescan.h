// Facts as blocks, and the record of a scan kept beside its tables, from
// which `zovscan -u` parses again only the units whose files changed.
//
// A block holds what one unit says about one file, encoded with the file's
// path: units that read a header alike give equal blocks, which are kept,
// merged and recorded once. Tables are built from the distinct blocks in
// the order the units give them, in a full scan and a rescan alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "facts.h"
#include "file_registry.h"
#include "parse.h"
#include "scan/skipped/skipped_code.h"

// The blocks of one unit's facts (types, functions and uses), by file.
std::vector<std::string> encode_blocks(const TuFacts& facts, const FileRegistry& registry);

// The facts of a block, its files entered in `registry`; false if damaged.
bool decode_block(std::string_view block, FileRegistry& registry, TuFacts& facts);

// A file's bytes mapped for reading, unmapped with the object.
class MappedFile {
 public:
  MappedFile(const void* data, size_t size) : data_(data), size_(size) {}
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  const void* data_;
  size_t size_;
};

// One unit as recorded: its flags, what it read, and its blocks.
struct RecordedUnit {
  ParseJob job;
  std::vector<uint32_t> files;  // into ScanRecord::files
  TuFacts meta;  // parsed, errors, included, stamps; ids index `files` from 1
  std::vector<uint32_t> blocks;  // into ScanRecord::blocks
};

struct ScanRecord {
  // The head (paths, build directory, flags) was read: also from a record
  // of the version before, whose head is the same, when it is not loaded.
  bool head_read = false;
  uint64_t generation = 0;  // the mark of the tables the scan wrote
  std::vector<std::string> paths;
  std::optional<std::string> build_dir;
  std::vector<std::string> compiler_args;
  // The build directory's compile_commands.json as the scan read it, and
  // how many of the first units came from it (0: take none from here).
  FileStamp commands;
  uint32_t command_units = 0;
  // Every file some unit read (path, system header), once: units name them
  // by index, so that a rescan looks at each file once.
  std::vector<std::pair<std::string, bool>> files;
  std::vector<RecordedUnit> units;
  // A loaded record keeps its file mapped, and its blocks are views of
  // it: a rescan neither reads nor copies a block it does not use.
  std::shared_ptr<const MappedFile> bytes;
  std::vector<std::string_view> blocks;
  // What the reader of skipped code found in a file: by path, a kept reading.
  std::unordered_map<std::string_view, std::string_view> readings;
};

// A reading of a file's skipped code as a record keeps it: it holds as long
// as the file (size and time) and the ranges read are the same.
struct KeptReading {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  std::vector<LineRange> ranges;
  SkippedFacts facts;
};
std::string encode_reading(const KeptReading& reading);
bool decode_reading(std::string_view bytes, KeptReading& reading);

// The side file of a database: beside its function symbol table.
std::string record_path(const std::string& function_symbol_table);

// Writes the record (to `path` as it is: the caller renames it into place):
// the head, each unit (job, meta with registry ids, its
// blocks' indexes), the distinct blocks and the readings of skipped code
// (path, encoded reading). False on failure.
bool save_record(const std::string& path, const ScanRecord& head,
                 const std::vector<ParseJob>& jobs, const std::vector<TuFacts>& metas,
                 const std::vector<std::vector<uint32_t>>& unit_blocks,
                 const std::vector<std::string_view>& blocks, const FileRegistry& registry,
                 const std::vector<std::pair<std::string, std::string>>& readings);

// Reads a record; false (with a reason) when it is missing or unreadable.
// The head of the version before is read too, and false returned.
bool load_record(const std::string& path, ScanRecord& record, std::string& why);

// What a rescan has learnt of the record's files (by index into
// ScanRecord::files): each one's stamp now and registry id, taken once.
struct RecordedFiles {
  explicit RecordedFiles(const ScanRecord& last)
      : record(last), now(last.files.size()), ids(last.files.size(), 0) {}
  const ScanRecord& record;
  std::vector<std::optional<FileStamp>> now;
  std::vector<uint32_t> ids;  // 0: not yet in the registry
};

// The meta of a recorded unit, in registry ids, if none of the files it read
// has changed since (size or time).
std::optional<TuFacts> reuse_unit(const RecordedUnit& unit, FileRegistry& registry,
                                  RecordedFiles& files);
