// Writes a set of tables so that the set on disk is either the old one or
// the complete new one: every table goes to a temporary file beside its
// target first, and only when all are written are they renamed into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/schema.h"
#include "dbf/writer.h"
#include "tables.h"

struct TableTarget {
  std::string path;
  const Schema* schema = nullptr;
  const TableRows* rows = nullptr;
  bool linked = true;  // other records point to these by number
};

// Empty on success, else what went wrong; then no target has changed. Every
// table carries `generation` in its header (see FIELDS.md).
std::string write_table_set(const std::vector<TableTarget>& targets, uint64_t generation);

// Removes the temporary files that scans killed before they could clean up
// left beside `targets` (named <target>.zovscan-<pid>.tmp, their process
// gone).
void remove_stale_temps(const std::vector<std::string>& targets);

// A generation mark for one scan: nonzero, and different for each scan.
uint64_t new_generation();

// Whether every one of the tables carries the mark `generation`.
bool tables_carry(const std::vector<std::string>& paths, uint64_t generation);
