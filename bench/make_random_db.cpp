// Writes random small cases for bench/compare_builds: in each, both
// browsers' databases (odd names, deleted records, links out of range, now
// and then a missing or cut table), source files that match their records or
// not, and one random command line per browser.
//
//   make_random_db CASES_DIR RUN_DIR SEED COUNT
//
// Case k goes to CASES_DIR/k and is meant to be run after being copied to
// RUN_DIR/k: the file records name source files there. Each case holds
// loka.args, loka.env (NUL-separated), loka.stdin, and the same for runa.
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dbf/schema.h"
#include "dbf/writer.h"
#include "funcs/runa.h"
#include "platform/file_status.h"
#include "types/loka.h"

namespace {

using Random = std::mt19937;

int below(Random& r, int n) { return static_cast<int>(r() % static_cast<uint32_t>(n)); }
bool chance(Random& r, int percent) { return below(r, 100) < percent; }

template <typename T>
const T& pick(Random& r, const std::vector<T>& from) {
  return from[static_cast<size_t>(below(r, static_cast<int>(from.size())))];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_random_db: %s\n", what.c_str());
  std::exit(1);
}

void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create " + path);
}

void write_text(const std::string& path, const std::string& bytes) {
  if (!write_file_bytes(path, bytes)) fail("cannot write " + path);
}

// Names that meet the patterns' edge cases: prefixes of each other, stars
// and blanks inside, letter case, the longest name, bytes above 127.
const std::vector<std::string> kNames = {
    "foo", "food", "fo", "f", "foo_bar", "bar", "barfoo", "FOO", "Foo", "foo*bar", "*", "a b",
    "x%sy", "%d", "node_t", "list_node", "node", "_", "z", std::string(80, 'n'),
    std::string(79, 'n') + "x", "caf\xc3\xa9", "\xff\xfe", "foo ", " foo", "user defined name",
    "<possible error - check source>", "main", "int", "struct node", ""};

std::string random_name(Random& r) {
  if (chance(r, 85)) return pick(r, kNames);
  std::string s;
  const int n = 1 + below(r, 12);
  for (int i = 0; i < n; ++i) s += static_cast<char>("abfoxz_*%N1 "[below(r, 12)]);
  return s;
}

// A link field: mostly a record that exists, sometimes 0, one past the end,
// the largest number, negative, blank or not a number at all.
std::string link(Random& r, int count) {
  const int k = below(r, 100);
  if (k < 88 && count > 0) return std::to_string(1 + below(r, count));
  if (k < 90) return "0";
  if (k < 93) return std::to_string(count + 1);
  if (k < 94) return "99999";
  if (k < 95) return "-1";
  if (k < 97) return "";
  if (k < 98) return "1x";
  return " 2";
}

std::string line_number(Random& r) {
  const int k = below(r, 100);
  if (k < 85) return std::to_string(1 + below(r, 400));
  if (k < 90) return "0";
  if (k < 95) return "99999";
  return "";
}

int32_t time_count(time_t t) {
  struct tm parts;
  gmtime_r(&t, &parts);
  return tm_to_seconds(parts.tm_sec, parts.tm_min, parts.tm_hour, parts.tm_yday, parts.tm_year);
}

struct FileRecord {
  std::string fname, path, drive;
  int32_t ftime = 0, size = 0;
  std::string listed;  // the path -F would print, for -D
};

// Source files under run_dir/src, written into case_dir/src; their records
// match them, or are off in size or time (a second, a few, an hour), or name
// a file that is not there, or use the DOS form of the path in other case.
std::vector<FileRecord> make_files(Random& r, const std::string& case_dir,
                                   const std::string& run_dir) {
  std::vector<FileRecord> files;
  const int count = chance(r, 5) ? 0 : 1 + below(r, 5);
  if (count > 0) make_directory(case_dir + "/src");
  const time_t base = 1700000000 + below(r, 100000000);
  for (int i = 0; i < count; ++i) {
    FileRecord f;
    f.fname = "f" + std::to_string(i) + (chance(r, 70) ? ".c" : ".h");
    const std::string host = case_dir + "/src/" + f.fname;
    std::string text = "/* file " + std::to_string(i) + " */\n";
    for (int k = below(r, 5); k > 0; --k) text += "int v" + std::to_string(k) + ";\n";
    const bool exists = chance(r, 80);
    if (exists) {
      write_text(host, text);
      const time_t when = base + below(r, 100000);
      const timeval times[2] = {{when, 0}, {when, 0}};
      if (utimes(host.c_str(), times) != 0) fail("cannot set the time of " + host);
      f.ftime = time_count(when);
      f.size = static_cast<int32_t>(text.size());
      const int k = below(r, 100);
      if (k < 12) f.size += 1;
      else if (k < 20) f.ftime += 1 + below(r, 10);
      else if (k < 26) f.ftime -= 3600 + below(r, 8) - 4;
      else if (k < 30) f.ftime += 3600 + below(r, 12) - 6;
    } else {
      f.ftime = below(r, 1000000);
      f.size = below(r, 100);
    }
    const int form = below(r, 10);
    if (form < 6) {
      f.drive = "C";
      f.path = run_dir + "/src/";
      f.listed = "C:" + f.path + f.fname;
    } else if (form < 8) {
      // DOS form in upper case: found by the letter-case-blind lookup.
      std::string dos = run_dir + "/SRC/";
      for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
      f.drive = "Z";
      f.path = dos;
      for (char& c : f.fname) c = static_cast<char>(std::toupper(c));
      f.listed = "Z:" + f.path + f.fname;
    } else if (form < 9) {
      f.drive = "";
      f.path = "user defined name";
      f.listed = f.path + f.fname;
    } else {
      f.drive = "D";
      f.path = "\\NOWHERE\\";
      f.listed = "D:" + f.path + f.fname;
    }
    files.push_back(f);
  }
  return files;
}

DbfRecord record(Random& r, std::vector<std::string> values) {
  DbfRecord rec;
  rec.values = std::move(values);
  rec.deleted = chance(r, 8);
  return rec;
}

// Now and then a table is missing, cut short, or claims more records.
void write_table(Random& r, const std::string& path, const Schema& schema,
                 const std::vector<DbfRecord>& records) {
  const int k = below(r, 1000);
  if (k < 8) return;
  DbfLayoutBends bends;
  if (k < 16) {
    const std::string whole = dbf_table_image(schema, records);
    bends.truncate_at = static_cast<size_t>(below(r, static_cast<int>(whole.size()) + 1));
  } else if (k < 24) {
    bends.record_count = static_cast<uint32_t>(records.size() + 1 + static_cast<size_t>(below(r, 3)));
  }
  if (!dbf_write_table(path, schema, records, bends)) fail("cannot write " + path);
}

struct Names {
  std::vector<std::string> items;  // for patterns and -R
};

void write_database(Random& r, char kind, const std::string& prefix,
                    const std::vector<FileRecord>& files, Names& names) {
  const bool loka = kind == 'S';
  const DatabaseSchemas& schemas = (loka ? loka_profile() : runa_profile()).schemas;
  const int symbols = below(r, 10), definitions = 1 + below(r, 7), references = below(r, 12),
            name_count = 1 + below(r, 5);
  const int file_count = static_cast<int>(files.size());
  std::vector<DbfRecord> s, d, e, f, n;
  for (int i = 0; i < symbols; ++i) {
    const std::string name = random_name(r);
    names.items.push_back(name);
    const std::string status = std::to_string(chance(r, 80) ? 3 : below(r, 256));
    if (loka) {
      s.push_back(record(r, {name, link(r, definitions), link(r, file_count), line_number(r),
                             status, std::to_string(below(r, 5))}));
    } else {
      s.push_back(record(r, {name, link(r, definitions), status, std::to_string(below(r, 5))}));
    }
  }
  for (int i = 0; i < definitions; ++i) {
    if (loka) {
      d.push_back(record(r, {link(r, file_count), line_number(r), std::to_string(below(r, 5)),
                             std::to_string(below(r, 2))}));
    } else {
      d.push_back(record(r, {link(r, name_count), link(r, file_count), line_number(r),
                             std::to_string(below(r, 9999)), "10", "8", "3", "1", "0",
                             std::to_string(below(r, 8)), std::to_string(below(r, 2))}));
    }
  }
  for (int i = 0; i < references; ++i) {
    e.push_back(record(r, {std::string(1, "EX  e"[below(r, 5)]), link(r, definitions),
                           link(r, name_count), link(r, symbols), line_number(r)}));
  }
  for (const FileRecord& file : files) {
    f.push_back(record(r, {file.fname, file.path, file.drive, std::to_string(file.ftime),
                           std::to_string(file.size), "0", "3", "1", "0", "0"}));
  }
  for (int i = 0; i < name_count; ++i) {
    n.push_back(record(r, {chance(r, 80) ? pick(r, std::vector<std::string>{
                                                       "int", "void", "char *", "struct node"})
                                         : random_name(r)}));
  }
  const char letters[] = "SDEFN";
  const std::vector<DbfRecord>* tables[] = {&s, &d, &e, &f, &n};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    std::string path = prefix + kind + letters[slot] + ".DBF";
    if (chance(r, 3)) {  // file names are matched regardless of letter case
      const size_t base = path.rfind('/') + 1;
      for (size_t i = base; i < path.size(); ++i) {
        path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
      }
    }
    write_table(r, path, schemas[static_cast<Slot>(slot)], *tables[slot]);
  }
}

// A form for -b or an editor command, with the odd sequences in it.
std::string random_form(Random& r) {
  static const std::vector<std::string> forms = {
      "%s %d", "%s:%d", "%d %s", "%s", "%d", "", "edit", "%%s %d", "%s%%%d", "%", "%x %s",
      "%s %s %d %d", "[%s](%d)", "%5d %s", "100%% %s", "%d%%", "%s%", "%%%%"};
  return pick(r, forms);
}

std::string random_editor(Random& r) {
  static const std::vector<std::string> editors = {
      "echo ED %s %d", "echo %s", "echo line %d", "", "echo", "echo %s:%d %%", "printf <%s>"};
  return pick(r, editors);
}

struct CommandLine {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string stdin_text;
};

CommandLine random_command(Random& r, const char* tool, const std::vector<FileRecord>& files,
                           const Names& names, const std::string& db_name) {
  CommandLine c;
  const std::string own = tool;  // LOKA or RUNA
  bool editor_given = false;
  if (!db_name.empty()) {
    const int k = below(r, 3);
    if (k == 0) c.args.push_back("-f" + db_name);
    else c.env.push_back((k == 1 ? own + "BASE=" : std::string("ZOVNBASE=")) + db_name);
  } else if (chance(r, 5)) {
    c.env.push_back(own + "BASE=nowhere/");
  }
  auto item = [&]() {
    if (!names.items.empty() && chance(r, 80)) return pick(r, names.items);
    return random_name(r);
  };
  const int options = below(r, 4);
  for (int i = 0; i < options; ++i) {
    const int k = below(r, 100);
    if (k < 9) c.args.push_back("-a");
    else if (k < 16) c.args.push_back("-B");
    else if (k < 38) c.args.push_back("-b" + (chance(r, 40) ? std::string() : random_form(r)));
    else if (k < 52) c.args.push_back("-e");
    else if (k < 57) {
      c.args.push_back("-E" + random_editor(r));
      editor_given = true;
    } else if (k < 65) {
      static const std::vector<std::string> numbers = {"1", "2", "3", "0", "7", "99999", "-1",
                                                       "abc", "", "2x", "00002"};
      c.args.push_back("-r" + pick(r, numbers));
    } else if (k < 74) c.args.push_back("-R" + item());
    else if (k < 82) {
      c.args.push_back("-D" + (!files.empty() && chance(r, 80) ? pick(r, files).listed
                                                                 : random_name(r)));
    } else if (k < 87) c.args.push_back("-F");
    else if (k < 94) c.args.push_back(chance(r, 50) ? "-o" : "-oout.txt");
    else {
      static const std::vector<std::string> odd = {"-h", "-?", "--help", "--version", "-x", "-",
                                                   "-ae", "-ba", "-Fa", "-o/nonexistent/x", "-x",
                                                   "-", "-ae", "-ba", "-Fa", "-q", "-yz"};
      c.args.push_back(pick(r, odd));
    }
  }
  if (chance(r, 90)) {
    static const std::vector<std::string> shapes = {"*", "**", "*o", "*oo*", "fo*", "f**", "*%s"};
    c.args.push_back(chance(r, 50) ? item() : pick(r, shapes));
    if (chance(r, 10)) c.args.push_back("-a");  // after the pattern: not read
  }
  // Never the default editor: with -e the command is always one that echoes.
  if (!editor_given) {
    const int k = below(r, 3);
    c.env.push_back((k == 0 ? own + "EDIT=" : k == 1 ? std::string("ZOVNEDIT=") : own + "EDIT=") +
                    random_editor(r));
  }
  const int keys = below(r, 8);
  static const std::vector<char> kKeys = {'Y', 'Y', 'y', 'N', 'n', 'Q', 'q', '\n', ' ', 'x'};
  for (int i = 0; i < keys; ++i) c.stdin_text += pick(r, kKeys);
  return c;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p + '\0';
  return out;
}

void write_case(Random& r, const std::string& case_dir, const std::string& run_dir) {
  make_directory(case_dir);
  const std::vector<FileRecord> files = make_files(r, case_dir, run_dir);
  // The database in the directory itself, or under a name in a sub-directory.
  std::string db_name, prefix = case_dir + "/ZOV";
  if (chance(r, 20)) {
    make_directory(case_dir + "/db");
    db_name = chance(r, 50) ? "db/" : "db\\PROJECT.X";
    prefix = case_dir + (db_name == "db/" ? "/db/ZOV" : "/db/PROJEC");
  }
  for (const char* tool : {"LOKA", "RUNA"}) {
    Names names;
    write_database(r, tool[0] == 'L' ? 'S' : 'F', prefix, files, names);
    const CommandLine c = random_command(r, tool, files, names, db_name);
    const std::string base = case_dir + "/" + (tool[0] == 'L' ? "loka" : "runa");
    write_text(base + ".args", joined(c.args));
    write_text(base + ".env", joined(c.env));
    write_text(base + ".stdin", c.stdin_text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_random_db CASES_DIR RUN_DIR SEED COUNT\n");
    return 2;
  }
  const std::string cases = argv[1], run = argv[2];
  const unsigned long seed = std::strtoul(argv[3], nullptr, 10);
  const int count = std::atoi(argv[4]);
  make_directory(cases);
  for (int k = 0; k < count; ++k) {
    Random r(static_cast<uint32_t>(seed * 1000003u + static_cast<unsigned long>(k)));
    write_case(r, cases + "/" + std::to_string(k), run + "/" + std::to_string(k));
  }
  return 0;
}
