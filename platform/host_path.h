// The browsers' paths are in the old DOS form (drive, backslashes, any letter
// case). This turns one into a path the host can open.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_status.h"

// The path as it stands if it names an existing file; otherwise its host form
// (a leading "X:" or ":" dropped, backslashes made slashes, each component
// matched regardless of letter case where the exact name is missing) if that
// names an existing file; otherwise the path as it stands.
std::string resolve_host_path(const std::string& path);

// The statuses of many paths, for a run in which nothing changes the file
// system: the same as file_status of resolve_host_path, with the host form of
// each directory, the names in the current directory and the names of the
// directories searched regardless of case looked up once each. A batch run
// names thousands of files in a few directories, and every look-up is a
// system call. What it keeps is bounded, whatever the number of paths.
// Several threads may ask at once.
class HostStatusLookup {
  using Names = std::vector<std::string>;
  using NamesPtr = std::shared_ptr<const Names>;

 public:
  // What one thread has learnt from the shared look-ups, so that asking
  // again takes no lock. Bounded as the shared memory is.
  class Memo {
    friend class HostStatusLookup;
    bool current_known_ = false;
    NamesPtr current_names_;
    std::unordered_map<std::string, std::optional<std::string>> directories_;
    std::unordered_map<std::string, NamesPtr> listings_;
    size_t listed_names_ = 0;  // in listings_
  };

  // With a memo, only the thread that owns it may pass it.
  bool status(const std::string& path, FileStatus& status, Memo* memo = nullptr);

 private:
  // Whether the current directory may hold an entry of this name; true when
  // its names cannot be listed, or are too many to keep.
  bool may_be_in_current_directory(const std::string& name, Memo* memo);
  // The host form of a directory part of a host-form path (empty, or ending
  // in '/'), or none when a component has no match.
  std::optional<std::string> directory(const std::string& part, Memo* memo);
  // The names of a directory ("" for the current one); none when it cannot
  // be listed or holds too many.
  NamesPtr names_of(const std::string& directory, Memo* memo);

  std::mutex mutex_;  // for the members below; no look-up is made holding it
  bool current_listed_ = false;
  NamesPtr current_names_;  // sorted
  std::unordered_map<std::string, std::optional<std::string>> directories_;
  std::unordered_map<std::string, NamesPtr> listings_;
  size_t listed_names_ = 0;  // in listings_
};
