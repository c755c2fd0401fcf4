// Writes a set of tables so that the set on disk is either the old one or
// the complete new one: every table goes to a temporary file beside its
// target first, and only when all are written are they renamed into place.
#pragma once

#include <string>
#include <vector>

#include "dbf/schema.h"
#include "dbf/writer.h"

struct TableTarget {
  std::string path;
  const Schema* schema = nullptr;
  const std::vector<DbfRecord>* records = nullptr;
  bool linked = true;  // other records point to these by number
};

// Empty on success, else what went wrong; then no target has changed.
std::string write_table_set(const std::vector<TableTarget>& targets);
