// zov's only way into the database tables: one kind's five tables opened
// together, symbol records walked in table order, and definition, reference
// and file records read by number. Nothing outside this pair knows how the
// tables are laid out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_status.h"

enum class StoreKind { type, func };

// One symbol record. `name` is valid during the visit only.
struct StoreSymbol {
  uint32_t number = 0;
  std::string_view name;
  int32_t definition = 0;  // ID_D
  int32_t status = 0;
  // Types only: where the name itself is declared (functions are located
  // by their definition record).
  int32_t file = 0;
  int32_t line = 0;
};

struct StoreDefinition {
  int32_t file = 0;
  int32_t line = 0;
  int32_t type = 0;          // types: 1 struct, 2 union, 3 enum, 4 typedef, 5 file scope
  std::string return_text;   // functions: storage class and return type as written
  int32_t name = 0;          // functions: the name record holding the return text
};

struct StoreReference {
  int32_t symbol = 0;      // ID_S
  int32_t definition = 0;  // ID_D: the enclosing definition or the file scope record
  int32_t line = 0;
};

struct StoreFile {
  bool named = false;      // a real file, not the "user defined name" marker
  std::string_view dos_path;  // as the browsers print it in a location; held by the store
  int32_t ftime = 0;
  int32_t size = 0;
  int32_t flag = 0;        // 1 scanned source, 2 outside file
};

class Store {
 public:
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Whether all five tables of `kind` exist under the database name (as the
  // browsers take -f: "dir/" or "dir/ZOV" or "dir/NAME").
  static bool present(const std::string& name, StoreKind kind);
  // Opens and checks the five tables; none with `error` set when one cannot
  // be opened or is not of the expected structure.
  static std::unique_ptr<Store> open(const std::string& name, StoreKind kind,
                                     std::string& error);

  StoreKind kind() const { return kind_; }

  // Every symbol record, in table order, while visit answers true. The
  // scanner's error marker is passed over, and so, unless `all`, are the
  // symbols that the browsers' lists leave out (by their STATUS bits).
  void each_symbol(bool all, const std::function<bool(const StoreSymbol&)>& visit);
  // The same for the records of exactly this name (letter case counts).
  void each_symbol_named(const std::string& name, bool all,
                         const std::function<bool(const StoreSymbol&)>& visit);
  // The same for the records whose name begins with `text` (or, unless
  // `begins`, holds it anywhere), letter case counting: the browsers'
  // prefix and substring searches. `text` holds no blank.
  void each_symbol_holding(const std::string& text, bool begins, bool all,
                           const std::function<bool(const StoreSymbol&)>& visit);
  // Every symbol record whose definition is one of `definitions` (sorted,
  // distinct), in table order: whatever its STATUS, or unless `all` only
  // those each_symbol passes on.
  void each_symbol_of(const std::vector<int32_t>& definitions,
                      const std::function<void(const StoreSymbol&)>& visit, bool all = true);
  // Every reference record of kind E whose symbol is marked in `wanted`
  // (indexed by symbol record number), in table order.
  void each_reference(const std::vector<char>& wanted,
                      const std::function<void(const StoreReference&)>& visit);
  // Every definition record, in table order: its number, file, line and
  // (types) TYPE or (functions) name record; no return text.
  void each_definition(const std::function<void(uint32_t, const StoreDefinition&)>& visit);

  // The same for the definition records of file record `file` only.
  void each_definition_in(int32_t file,
                          const std::function<void(uint32_t, const StoreDefinition&)>& visit);

  // Definition record n; functions' return text only when asked for (it
  // takes a read of the name table).
  bool definition(uint32_t n, StoreDefinition& out, bool return_text = true);
  // The return text name record n holds; empty without one. Valid until
  // the next call.
  std::string_view return_text(int32_t name);
  // A part of the symbol table with the definitions and return texts its
  // records lead to, read with reads of its own past the tables' windows:
  // several threads may each work through a part with one of these, while
  // the store itself reads only other tables. As each_symbol, definition
  // and return_text answer.
  class Part {
   public:
    explicit Part(Store& store);
    ~Part();
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    // Symbol records first to last; false when the walk ended at a record
    // it could not read, as each_symbol ends.
    bool each_symbol(uint32_t first, uint32_t last, bool all,
                     const std::function<bool(const StoreSymbol&)>& visit);
    // The same for the records whose name begins with or holds `text`, as
    // Store::each_symbol_holding finds them.
    bool each_symbol_holding(uint32_t first, uint32_t last, const std::string& text, bool begins,
                             bool all, const std::function<bool(const StoreSymbol&)>& visit);
    bool definition(uint32_t n, StoreDefinition& out, bool return_text = true);
    std::string_view return_text(int32_t name);
    // Whether records out of table order took more reads than decoding the
    // tables would: the work is better done by the store.
    bool spent() const;

   private:
    struct Windows;
    const Store& store_;
    std::unique_ptr<Windows> windows_;
  };

  // File record n; cached, so asking again for the same file is cheap.
  const StoreFile* file(uint32_t n);
  // What files lists of a record: the location path, as file() makes it,
  // cut after its last separator. Valid during the visit only.
  struct FileName {
    std::string_view directory;  // ends in the separator; empty: the path has none
    std::string_view name;       // the rest; the whole path when directory is empty
    // The directory may differ from the record before's; when false it is
    // the same text (the records share their directory fields).
    bool new_directory = true;
  };
  // The named file records first to last in table order, kept by none: a
  // record whose directory fields are the ones before is not made into a
  // path again. Safe on several threads at once, each over its own
  // records: read with reads of its own, not through the table's window.
  void each_file_name(uint32_t first, uint32_t last,
                      const std::function<void(uint32_t, const FileName&)>& visit);
  uint32_t file_count();
  // How many symbol records the table holds, the error marker included.
  uint32_t symbol_count();

  // Whether the file at host_path differs from the size and time the
  // record holds, by the browsers' rule; a missing file does not.
  static bool changed(const StoreFile& file, const std::string& host_path);
  // The same rule for a file whose status was taken already, so that the
  // one look that finds a file also judges it.
  static bool changed(const StoreFile& file, const FileStatus& status);

  struct Tables;

 private:
  Store() = default;
  StoreKind kind_ = StoreKind::type;
  std::unique_ptr<Tables> tables_;
};
