// From the facts of all translation units to the records of the ten tables:
// entities merged across units, record numbers assigned, links filled, and
// the limits of the format checked. What each field holds: FIELDS.md.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <utility>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbf/schema.h"
#include "dbf/writer.h"
#include "facts.h"
#include "file_registry.h"
#include "file_texts.h"

// The records of one table as its file holds them: each a deletion flag
// and its fields at their lengths, written in place, so that a table's
// image is its header and these bytes.
class TableRows {
 public:
  void start(const Schema& schema);
  const Schema& schema() const { return *schema_; }
  size_t size() const { return count_; }
  const std::string& bytes() const { return bytes_; }
  // `n` blank records at the end; the offset of the first one's bytes.
  size_t append(size_t n = 1);
  size_t record_length() const { return record_length_; }
  char* data() { return &bytes_[0]; }
  // The field of a name: its index, and its offset in a record.
  std::pair<size_t, size_t> field(const char* name);

 private:
  const Schema* schema_ = nullptr;
  std::vector<size_t> offsets_;  // of each field, within a record
  size_t record_length_ = 0;
  size_t count_ = 0;
  std::string bytes_;
  // Field names as the builders pass them (literals): found once each.
  std::vector<std::pair<const char*, size_t>> looked_up_;
};

// The records of one database, by slot.
struct TableRecords {
  TableRows tables[kSlotCount];
  TableRows& operator[](Slot s) { return tables[static_cast<int>(s)]; }
  const TableRows& operator[](Slot s) const { return tables[static_cast<int>(s)]; }
};

struct BuiltTables {
  TableRecords types;      // kind letter S
  TableRecords functions;  // kind letter F
  size_t scanned_files = 0;
  size_t scanned_types = 0;      // type names declared in the scanned sources
  size_t scanned_functions = 0;  // functions declared or defined there
  size_t inactive_types = 0;      // of those, names with the bit of skipped code
  size_t inactive_functions = 0;
};

// The metrics of functions' texts by file and offsets, as the facts give
// them, measured ahead: a rescan measures those of the reused units while
// libclang parses the others, and the tables measure only the rest.
class FunctionMeasures {
 public:
  // Measures, on `threads` threads, each function text of `units` that is
  // not measured yet and whose file `texts` holds (by registry id).
  void add(const std::vector<const TuFacts*>& units, const std::vector<FileText>& texts,
           unsigned threads);
  const TextMetrics* find(uint32_t file, uint32_t start, uint32_t end) const;

 private:
  struct Span {
    uint32_t file, start, end;
    bool operator==(const Span& o) const {
      return file == o.file && start == o.start && end == o.end;
    }
  };
  struct SpanHash {
    size_t operator()(const Span& s) const {
      return std::hash<uint64_t>()((uint64_t{s.file} << 32 | s.start) * 0x9E3779B97F4A7C15u ^
                                   s.end);
    }
  };
  std::unordered_map<Span, TextMetrics, SpanHash> measured_;
};

// The facts read in skipped code, merged after all compiled units; their
// keys get the STATUS bit of code the configuration leaves out. Null: none.
struct LateFacts {
  const TuFacts* unit = nullptr;
  const std::unordered_set<std::string>* keys = nullptr;
};
// Gives them once they are read (the tables start from the compiled units
// meanwhile); called once by each database's builder, on its own thread.
using LateSource = std::function<LateFacts()>;

// Thrown when the scanned code does not fit the format; the message says
// which limit and which file.
struct LimitError {
  std::string message;
};

// The file names of one database's tables, for the messages.
using TablePaths = std::array<std::string, kSlotCount>;

BuiltTables build_tables(const std::vector<TuFacts>& units, const FileRegistry& registry,
                         const DatabaseSchemas& type_schemas, const TablePaths& type_paths,
                         const DatabaseSchemas& function_schemas,
                         const TablePaths& function_paths, unsigned threads,
                         const std::unordered_map<uint32_t, FileStamp>& before,
                         const std::vector<FileText>& texts,
                         const LateSource& late = {},
                         const FunctionMeasures* ahead = nullptr);
