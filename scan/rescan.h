// The record of a scan, kept in a side file beside the function tables, from
// which `zovscan -u` parses again only the units whose files changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "facts.h"
#include "file_registry.h"
#include "parse.h"

// One parsed unit as recorded: its facts name files by their index (from 1)
// in `files`, not by a registry's id.
struct RecordedUnit {
  ParseJob job;
  std::vector<std::pair<std::string, bool>> files;  // path, system header
  TuFacts facts;
};

struct ScanRecord {
  uint64_t generation = 0;  // the mark of the tables the scan wrote
  std::vector<std::string> paths;
  std::optional<std::string> build_dir;
  std::vector<std::string> compiler_args;
  std::vector<RecordedUnit> units;
};

// The side file of a database: beside its function symbol table.
std::string record_path(const std::string& function_symbol_table);

// Writes the record of `facts` (one for each job); false on failure.
bool save_record(const std::string& path, const ScanRecord& head,
                 const std::vector<ParseJob>& jobs, const std::vector<TuFacts>& facts,
                 const FileRegistry& registry);

// Reads a record; false (with a reason) when it is missing or unreadable.
bool load_record(const std::string& path, ScanRecord& record, std::string& why);

// The facts of a recorded unit if none of the files it read has changed
// since (size or time), with its files entered in `registry`.
std::optional<TuFacts> reuse_unit(const RecordedUnit& unit, FileRegistry& registry);
