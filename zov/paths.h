// Paths as the host has them: the recorded DOS paths turned into host paths
// for printing, and the user's path arguments made comparable with them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class HostPaths {
  // A directory's names, listed once however many paths pass through it.
  struct Listing {
    bool listed = false;
    std::string arena;                    // the names one after another
    std::vector<std::string_view> names;  // into arena, sorted
  };

 public:
  HostPaths();  // takes the current directory
  // The host file a recorded path names, absolute: resolved as the browsers
  // resolve a path for the editor, else its plain host form.
  std::string absolute(std::string_view dos_path) const;
  // The same, and whether the file is known to be missing: its directory
  // was listed and holds no such name in any letter case.
  std::string absolute(std::string_view dos_path, bool& missing) const;
  // The same in two parts, the directory (ending in '/') and the name,
  // without the path made of them; they stay valid as long as this and
  // dos_path do. False for a path without a directory part.
  bool parts(std::string_view dos_path, std::string_view& directory_part, std::string_view& name,
             bool& missing) const;
  // What absolute() gives when the file is there under its recorded name:
  // the directory resolved, the name as recorded. A look at that path then
  // settles it without listing the directory; absolute() is asked only when
  // the look finds nothing. False for a path without a directory part.
  bool mapped(std::string_view dos_path, std::string& out) const;
  // Lists the directories that absolute() would list for these recorded
  // paths, several at once on a few threads.
  void list_ahead(const std::vector<std::string_view>& dos_paths) const;

  // A recorded directory settled without touching this object's state, so
  // that several threads can each settle their own: when every component
  // is there as recorded, its host form is what directory() gives, and the
  // one open that shows so also lists it.
  class QuickDirectory {
   public:
    // False when the quick way does not hold (a name in another letter
    // case, "." or "..", a path that stands as it is): the run resolves
    // the directory the usual way.
    bool settle(const HostPaths& paths, const std::string& dos_directory);
    // Ends in '/'.
    const std::string& host() const { return host_; }
    // How many names the listing holds.
    size_t size() const { return listing_.names.size(); }
    // A recorded name as parts() gives it, the number of that name in the
    // listing along; `npos` and the recorded name itself when the
    // directory holds no such name in any letter case. `hint`, the caller's
    // own, is the number after the name found last: names mostly come in
    // the listing's order.
    std::string_view name_of(std::string_view recorded, size_t& index, size_t& hint) const;
    // The number of exactly this name in the listing; npos without one.
    size_t find(std::string_view name) const;
    std::string_view name(size_t index) const { return listing_.names[index]; }
    static constexpr size_t npos = static_cast<size_t>(-1);

   private:
    std::string host_;
    Listing listing_;
  };
  // As printed: relative to the current directory when below it.
  std::string display(const std::string& absolute_path) const {
    return std::string(display_part(absolute_path));
  }
  // The same as the part of absolute_path it is.
  std::string_view display_part(const std::string& absolute_path) const;
  // What display() leaves of a path's directory part (one ending in '/'),
  // the name after it left as it is.
  std::string_view display_directory(std::string_view directory_part) const;
  // A path argument (relative, absolute, or as the browsers print it) as an
  // absolute host path in the form absolute() gives.
  std::string argument(const std::string& path) const;
  const std::string& current() const { return current_; }

 private:
  // A recorded directory's host form and its names, found once: a database
  // names thousands of files in a few directories.
  struct Directory {
    std::string host;  // ends in '/'
    Listing* listing = nullptr;  // listed when first needed
  };
  Directory& directory(std::string_view dos_directory) const;
  // The host form of a directory as directory() makes it of what
  // resolve_directory gives.
  std::string host_form(std::string resolved) const;
  // Settles a recorded directory when each of its components is there as
  // recorded: then the directory opens under its host form, which is what
  // resolve_directory gives, and that open lists it too. False when the
  // path needs the usual way (a name in another letter case, "." or "..",
  // a path that stands as it is). Touches nothing shared.
  bool resolve_quickly(const std::string& dos_directory, std::string& host_out,
                       Listing& listing) const;
  // The names of the open directory `fd`, as readdir gives them.
  static void fill_from(Listing& listing, int fd);
  static bool fill(Listing& listing, const std::string& prefix);  // false: cannot be opened
  // The directory `prefix` (empty: the current one, else ending in '/').
  Listing& listing(const std::string& prefix) const;
  // What resolve_host_path gives for a recorded directory, each component
  // below a directory looked up once for all the directories that share it.
  std::string resolve_directory(const std::string& dos_directory) const;

  std::string current_;
  mutable std::unordered_map<std::string, std::unique_ptr<Directory>> directories_;
  mutable std::unordered_map<std::string, std::unique_ptr<Listing>> listings_;
  // A component's name on disk by the directory and name asked for; empty
  // when there is none.
  mutable std::unordered_map<std::string, std::string> components_;
  // The directory asked for last: files come a directory at a time.
  mutable std::string last_key_;
  mutable Directory* last_ = nullptr;
};

// Where the last backslash or slash of a recorded path stands; npos without
// one.
// (find_last_of looks up each character in the set, a call per character.)
inline size_t last_separator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '\\' || path[i - 1] == '/') return i - 1;
  }
  return std::string_view::npos;
}

// "." and ".." and repeated slashes taken out of an absolute path.
std::string normalize_path(const std::string& path);
