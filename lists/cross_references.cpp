#include "lists/cross_references.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/output.h"
#include "dbf/file_entry.h"
#include "dbf/search.h"

namespace {

// One reference of kind E, and what its links gave.
struct Reference {
  int32_t definition = 0;  // ID_D: the reference's file is that definition's
  int32_t line = 0;
  int32_t file = 0;        // the definition's ID_SRC
  enum : uint8_t { unread, no_definition, no_file, user_defined, listed } state = unread;
  uint32_t path = 0;       // index of the file's listing path
};

// Sorts by the number in the upper half, a byte at a time and keeping the
// order of equal numbers: there are many references, with small numbers.
void sort_by_number(std::vector<uint64_t>& keys) {
  if (keys.empty()) return;
  std::vector<uint64_t> sorted(keys.size());
  for (int shift = 32; shift < 64; shift += 8) {
    size_t starts[257] = {};
    for (uint64_t k : keys) ++starts[((k >> shift) & 0xFF) + 1];
    if (starts[((keys[0] >> shift) & 0xFF) + 1] == keys.size()) continue;  // one byte for all
    for (int b = 0; b < 256; ++b) starts[b + 1] += starts[b];
    for (uint64_t k : keys) sorted[starts[(k >> shift) & 0xFF]++] = k;
    keys.swap(sorted);
  }
}

// Calls `read` once for each distinct link number of `refs` (those that
// `wanted` accepts), in ascending order, after reading that record of the
// table in one pass over it; `read` gets the number, whether the record
// could be read, and every reference that has the number.
template <typename Number, typename Wanted, typename Read>
void read_links(DbfTable& table, std::vector<Reference>& refs, Number number, Wanted wanted,
                Read read) {
  std::vector<uint64_t> order;  // number above, reference index below
  order.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    if (wanted(refs[i])) order.push_back(uint64_t{number(refs[i])} << 32 | i);
  }
  sort_by_number(order);
  std::vector<uint32_t> numbers;
  std::vector<size_t> starts;  // of each number's references in `order`
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t n = static_cast<uint32_t>(order[i] >> 32);
    if (numbers.empty() || numbers.back() != n) {
      numbers.push_back(n);
      starts.push_back(i);
    }
  }
  starts.push_back(order.size());
  std::vector<Reference*> same;
  size_t group = 0;
  dbf_read_each(table, numbers, [&](uint32_t n, bool readable) {
    same.clear();
    for (size_t k = starts[group]; k < starts[group + 1]; ++k) {
      same.push_back(&refs[static_cast<uint32_t>(order[k])]);
    }
    ++group;
    read(n, readable, same);
  });
}

}  // namespace

// Every name that shares the definition contributes its references, grouped
// by symbol record and, within one, in reference table order. The reference
// table is read once for all of those names together, and each definition
// and file record that a reference links to is read once; the list then
// comes out as if each name's references had been searched for in turn,
// ending where that would end: at the first linked record that cannot be
// read, in the order of the list.
void list_cross_references(const ToolProfile&, const RunOptions& options, Database& db,
                           int& exit_status) {
  DbfTable& symbols = db.symbols();
  DbfTable& references = db.references();
  DbfTable& definitions = db.definitions();
  DbfTable& files = db.files();

  std::string item = options.item_argument;
  bool found = false;
  dbf_find_each(symbols, "NAME", item, kMatchExact, [&] {
    found = true;
    return false;  // the first record of the name
  });
  if (!found) return;
  // Only the first record's definition counts, even if later records carry
  // the same name for another one.
  int32_t definition = 0;
  dbf_get_int(symbols, "ID_D", definition);

  std::vector<int32_t> names;  // symbol record numbers, in table order
  dbf_find_each_of(symbols, "ID_D", {definition}, [&](int32_t) {
    names.push_back(static_cast<int32_t>(symbols.current_record));
  });
  if (names.empty()) return;

  // Each search for one name would read the reference table as far as this
  // one walk for all of them does. The names come in record order, so a
  // name's place among them is its group.
  std::vector<int32_t> keys = names;
  std::sort(keys.begin(), keys.end());
  // The table is read in parts at once: each part's references are kept by
  // name on the part's own thread, and the parts joined in table order.
  std::vector<std::vector<std::vector<Reference>>> by_part(
      kDbfMostParts, std::vector<std::vector<Reference>>(names.size()));
  const DbfField type_field(references, "TYPE");
  const DbfField definition_field(references, "ID_D");
  const DbfField line_field(references, "LINE");
  const unsigned parts = dbf_find_each_of_in_parts(
      references, "ID_S", keys, [&](unsigned part, const unsigned char* record, int32_t name) {
        std::string_view type;
        if (!type_field.view_in(record, type) || type.empty() || type[0] != 'E') return;
        Reference r;
        definition_field.number_in(record, r.definition);
        line_field.number_in(record, r.line);
        const auto place = std::lower_bound(
            names.begin(), names.end(), static_cast<uint32_t>(name),
            [](int32_t s, uint32_t n) { return static_cast<uint32_t>(s) < n; });
        by_part[part][static_cast<size_t>(place - names.begin())].push_back(r);
      });
  std::vector<Reference> refs;  // in the order of the list
  for (size_t name = 0; name < names.size(); ++name) {
    for (unsigned part = 0; part < parts; ++part) {
      std::vector<Reference>& group = by_part[part][name];
      refs.insert(refs.end(), group.begin(), group.end());
      std::vector<Reference>().swap(group);
    }
  }

  const DbfField file_field(definitions, "ID_SRC");
  read_links(
      definitions, refs, [](const Reference& r) { return static_cast<uint32_t>(r.definition); },
      [](const Reference&) { return true; },
      [&](uint32_t, bool readable, const std::vector<Reference*>& same) {
        int32_t file = 0;
        if (readable) file_field.number(definitions, file);
        for (Reference* r : same) {
          r->state = readable ? Reference::unread : Reference::no_definition;
          r->file = file;
        }
      });
  std::vector<std::string> paths;
  read_links(
      files, refs, [](const Reference& r) { return static_cast<uint32_t>(r.file); },
      [](const Reference& r) { return r.state == Reference::unread; },
      [&](uint32_t, bool readable, const std::vector<Reference*>& same) {
        FileEntry entry;
        if (readable) file_entry_of_current(files, false, entry);
        if (readable && !entry.user_defined) paths.push_back(listing_path(entry));
        for (Reference* r : same) {
          r->state = !readable            ? Reference::no_file
                     : entry.user_defined ? Reference::user_defined
                                          : Reference::listed;
          if (r->state == Reference::listed) r->path = static_cast<uint32_t>(paths.size() - 1);
        }
      });

  std::string line;
  for (const Reference& r : refs) {
    if (r.state == Reference::no_definition || r.state == Reference::no_file) return;
    if (r.state == Reference::user_defined) continue;
    exit_status = kExitFound;
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(r.line)).ptr;
    line.assign(paths[r.path]).append(1, '\t').append(digits, end).append(1, '\n');
    out_write(line);
  }
}
