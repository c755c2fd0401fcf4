// Every file the scan meets, by absolute path, shared by the parse workers.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class FileRegistry {
 public:
  // explicit_files: the scanned sources named on the command line or found
  // below `roots`, the directories named there; any other file below a root
  // counts too, whatever its name. With `non_system_scanned`, every file
  // outside the system headers counts.
  FileRegistry(std::set<std::string> explicit_files, std::vector<std::string> roots,
               bool non_system_scanned);

  // The id of a path (made on first sight); in_system_header decides
  // whether a file not named on the command line is scanned.
  uint32_t id_of(const std::string& path, bool in_system_header);

  bool scanned(uint32_t id) const;
  bool system_header(uint32_t id) const;  // as the first unit that met it said
  std::string path(uint32_t id) const;
  size_t size() const;

 private:
  struct Entry {
    std::string path;
    bool scanned;
    bool system;
  };
  mutable std::mutex mutex_;
  std::set<std::string> explicit_files_;
  std::vector<std::string> roots_;  // each ending in '/'
  bool non_system_scanned_;
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<Entry> entries_;  // id - 1
};
