// zov's recorded paths on a disk whose names differ from them in letter
// case: many directories under one parent, names that match only loosely,
// and files that are gone or changed, as every subcommand prints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/zov_project.h"

namespace {

// A host directory as a recorded PATH: backslashes, upper case if asked.
std::string dos_directory(const std::string& host_directory, bool upper) {
  std::string path = host_directory;
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return path + "\\";
}

TEST(ZovPaths, RecordedLetterCaseIsResolvedOnDisk) {
  TempDir dir;
  // The temporary directory itself is matched exactly; below it the records
  // differ from the disk in letter case.
  const std::string top = dir.at("Proj");
  write_file(top + "/Src/Main.c", "int main;\n");
  write_file(top + "/Src/lib/util.c", "int util;\n");
  write_file(top + "/Src/lib/UTIL.h", "int a;\n");
  write_file(top + "/Src/lib/util.H", "int b;\n");
  write_file(top + "/Src/lib/changed.c", "int c;\n");
  write_file(top + "/Src/doc/x.c", "int x;\n");
  write_file(top + "/Src/lib/same.c", "int s;\n");
  write_file(top + "/Src/lib/edited.c", "int e;\n");
  const std::string base = dos_directory(dir.path(), false);
  const std::string src = base + "PROJ\\SRC\\";
  const std::string lib = base + "proj\\src\\LIB\\";
  struct File {
    std::string on_disk;  // relative to top; empty: none
    std::string directory;  // as recorded
    std::string fname;
  };
  const std::vector<File> recorded = {
      {"Src/Main.c", src, "MAIN.C"},
      {"Src/lib/util.c", lib, "UTIL.C"},
      // Two names on disk equal this one regardless of case: the smaller.
      {"Src/lib/UTIL.h", lib, "Util.h"},
      {"", lib, "GONE.C"},
      {"Src/lib/changed.c", lib, "CHANGED.C"},
      {"Src/doc/x.c", dos_directory(top, true) + "SRC\\DOC\\", "X.C"},
      // Names as they are on disk: one look at the file settles them.
      {"Src/lib/same.c", lib, "same.c"},
      {"Src/lib/edited.c", lib, "edited.c"},
  };
  fixture::RunaDb db;
  for (size_t i = 0; i < recorded.size(); ++i) {
    fixture::FileRow row;
    if (!recorded[i].on_disk.empty()) row = fixture::file_on_disk(top + "/" + recorded[i].on_disk);
    row.drive = "C";
    row.path = recorded[i].directory;
    row.fname = recorded[i].fname;
    if (recorded[i].fname == "CHANGED.C" || recorded[i].fname == "edited.c") row.size += 1;
    db.files.push_back(row);
    const int32_t n = static_cast<int32_t>(i + 1);
    db.symbols.push_back({"f" + std::to_string(n), n});
    db.definitions.push_back({1, n, n});
  }
  db.names = {{"int"}};
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));

  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::string err_changed =
      "zov: 2 source files changed since the scan (marked *); run zovscan again in " +
      dir.path() + " to update the database\n";
  const std::vector<Case> cases = {
      {{"files"},
       "Proj/Src/Main.c\nProj/Src/lib/util.c\nProj/Src/lib/UTIL.h\nProj/Src/lib/GONE.C\n"
       "Proj/Src/lib/changed.c\nProj/Src/doc/x.c\nProj/Src/lib/same.c\nProj/Src/lib/edited.c\n",
       0},
      {{"--json", "stale"},
       "{\"path\":\"Proj/Src/lib/GONE.C\",\"state\":\"missing\"}\n"
       "{\"path\":\"Proj/Src/lib/changed.c\",\"state\":\"changed\"}\n"
       "{\"path\":\"Proj/Src/lib/edited.c\",\"state\":\"changed\"}\n",
       0},
      {{"def", "f*"},
       "Proj/Src/Main.c:1: function int f1()\nProj/Src/lib/util.c:2: function int f2()\n"
       "Proj/Src/lib/UTIL.h:3: function int f3()\nProj/Src/lib/GONE.C:4: function int f4()\n"
       "Proj/Src/lib/changed.c:5:* function int f5()\nProj/Src/doc/x.c:6: function int f6()\n"
       "Proj/Src/lib/same.c:7: function int f7()\nProj/Src/lib/edited.c:8:* function int f8()\n",
       0},
      // One name: each file is found by itself, not with all the others.
      {{"def", "f1"}, "Proj/Src/Main.c:1: function int f1()\n", 0},
      {{"def", "f3"}, "Proj/Src/lib/UTIL.h:3: function int f3()\n", 0},
      {{"def", "f4"}, "Proj/Src/lib/GONE.C:4: function int f4()\n", 0},
      {{"def", "f5"}, "Proj/Src/lib/changed.c:5:* function int f5()\n", 0},
      {{"def", "f7"}, "Proj/Src/lib/same.c:7: function int f7()\n", 0},
      {{"def", "f8"}, "Proj/Src/lib/edited.c:8:* function int f8()\n", 0},
      {{"file", "Proj/Src/lib/UTIL.h"}, "Proj/Src/lib/UTIL.h:3: function int f3()\n", 0},
      {{"file", "Proj/Src/lib/util.H"}, "", 1},
      {{"file", "Proj/Src/lib/same.c"}, "Proj/Src/lib/same.c:7: function int f7()\n", 0},
      {{"file", "Proj/Src/lib/edited.c"}, "Proj/Src/lib/edited.c:8:* function int f8()\n", 0},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.program = zov_bin();
    run.cwd = dir.path();
    run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
    run.args = {"-t", "func"};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run_program(run);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << describe(r);
    if (c.args.back() == "f*") {
      EXPECT_EQ(r.err, err_changed);
    } else if (c.args.back() == "f5" || c.args.back() == "f8") {
      EXPECT_NE(r.err.find("zov: 1 source file changed since the scan"), std::string::npos)
          << r.err;
    }
  }
}

// A file counts as changed when its size differs, or its time by more than
// 5 seconds from the recorded one and from that one an hour off either way.
// The one look that finds a file also judges it, on every path through zov.
TEST(ZovPaths, ChangedIsTheSizeOrTheTimeBeyondItsTolerance) {
  TempDir dir;
  struct Stamp {
    int32_t seconds;  // added to the recorded time
    int32_t bytes;    // added to the recorded size
    bool changed;
  };
  const std::vector<Stamp> stamps = {
      {0, 0, false},     {5, 0, false},      {-5, 0, false},    {6, 0, true},
      {-6, 0, true},     {3600, 0, false},   {-3605, 0, false}, {3606, 0, true},
      {-3606, 0, true},  {7200, 0, true},    {0, 1, true},      {0, -1, true},
  };
  fixture::RunaDb db;
  std::string files_json;
  std::string stale;
  for (size_t i = 0; i < stamps.size(); ++i) {
    const std::string name = "t" + std::to_string(i) + ".c";
    write_file(dir.at(name), "int f;\n");
    fixture::FileRow row = fixture::file_on_disk(dir.at(name));
    row.ftime += stamps[i].seconds;
    row.size += stamps[i].bytes;
    db.files.push_back(row);
    const int32_t n = static_cast<int32_t>(i + 1);
    db.symbols.push_back({"f" + std::to_string(n), n});
    db.definitions.push_back({1, n, 1});
    files_json += "{\"path\":\"" + name + "\",\"stale\":" +
                  (stamps[i].changed ? "true" : "false") + "}\n";
    if (stamps[i].changed) stale += name + "\n";
  }
  db.names = {{"int"}};
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "files"}, {"stale"}, {"def", "f*"}}) {
    ProgramRun run;
    run.program = zov_bin();
    run.cwd = dir.path();
    run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
    run.args = {"-t", "func"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    const ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << describe(r);
    if (args.back() == "files") {
      EXPECT_EQ(r.out, files_json);
    } else if (args.back() == "stale") {
      EXPECT_EQ(r.out, stale);
    } else {
      // The definition lines carry the same marks.
      for (size_t i = 0; i < stamps.size(); ++i) {
        const std::string line = "t" + std::to_string(i) + ".c:1:" +
                                 (stamps[i].changed ? "*" : "") + " function int f" +
                                 std::to_string(i + 1) + "()\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
      }
    }
  }
}

}  // namespace

// files prints each path once, as the other commands print it, whatever
// form its record has: two records of one file in different letter case,
// a name without a directory, a directory that is not there.
TEST(ZovPaths, FilesPrintsEachPathOnceAsTheOtherCommandsDo) {
  TempDir dir;
  const std::string top = dir.at("Proj");
  write_file(top + "/Src/Main.c", "int main;\n");
  write_file(top + "/Src/b.c", "int b;\n");
  const std::string src = dos_directory(top, false) + "SRC\\";
  struct File {
    std::string directory;  // as recorded
    std::string fname;
  };
  const std::vector<File> recorded = {
      {src, "MAIN.C"}, {src, "b.c"}, {src, "main.c"}, {"", "LOOSE.C"}, {"\\NOWHERE\\", "X.C"},
  };
  fixture::RunaDb db;
  for (size_t i = 0; i < recorded.size(); ++i) {
    fixture::FileRow row;
    row.drive = recorded[i].directory.empty() ? "" : "C";
    row.path = recorded[i].directory;
    row.fname = recorded[i].fname;
    db.files.push_back(row);
    const int32_t n = static_cast<int32_t>(i + 1);
    db.symbols.push_back({"f" + std::to_string(n), n});
    db.definitions.push_back({1, n, n});
  }
  db.names = {{"int"}};
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  for (const std::string& cwd : {dir.path(), top + "/Src"}) {
    ProgramRun run;
    run.program = zov_bin();
    run.cwd = cwd;
    run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
    run.args = {"-t", "func", "-d", dir.path(), "files"};
    const ProgramResult text = run_program(run);
    run.args = {"-t", "func", "-d", dir.path(), "--json", "files"};
    const ProgramResult json = run_program(run);
    // The JSON lines name the same paths, made the way def and refs make them.
    std::string paths;
    for (size_t at = 0; (at = json.out.find("{\"path\":\"", at)) != std::string::npos;) {
      at += 9;
      const size_t end = json.out.find('"', at);
      paths += json.out.substr(at, end - at) + "\n";
    }
    EXPECT_EQ(text.out, paths) << cwd << "\n" << describe(json);
    EXPECT_EQ(text.status, 0) << describe(text);
    const std::string main_c = cwd == dir.path() ? "Proj/Src/Main.c\n" : "Main.c\n";
    EXPECT_EQ(text.out.substr(0, main_c.size()), main_c) << text.out;
    EXPECT_NE(text.out.find("/NOWHERE/X.C\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("ain.c", text.out.find("ain.c") + 1), std::string::npos)
        << "one line for Main.c: " << text.out;
  }
}

// A file table large enough to be read in parts on several threads: the
// same files recorded again far apart (in other parts), in other letter
// case, under a directory whose own letter case differs from the disk and
// under one that is not there. Each path is still printed once, at its
// first record, as the JSON lines (made file by file) name them.
TEST(ZovPaths, FilesOfALargeTablePrintEachPathOnceInRecordOrder) {
  TempDir dir;
  const std::string top = dir.at("Big");
  for (int i = 0; i < 40; ++i) {
    write_file(top + "/Exact/F" + std::to_string(i) + ".c", "int x;\n");
    write_file(top + "/Mixed/F" + std::to_string(i) + ".c", "int x;\n");
  }
  const std::vector<std::string> directories = {
      dos_directory(top, false) + "Exact\\",
      dos_directory(top, false) + "MIXED\\",  // settled by listing its parent
      dos_directory(top, false) + "Gone\\",
  };
  fixture::RunaDb db;
  const int records = 3000;
  for (int i = 0; i < records; ++i) {
    // Runs of 70 records, the directories in turn, so that every directory
    // comes back in later parts; names in both letter cases, and some that
    // no directory holds.
    const std::string& directory = directories[static_cast<size_t>(i / 70) % directories.size()];
    const int file = (i * 7) % 50;
    fixture::FileRow row;
    row.drive = "C";
    row.path = directory;
    row.fname = (i % 2 == 0 ? "F" : "f") + std::to_string(file) + (i % 3 == 0 ? ".C" : ".c");
    db.files.push_back(row);
    const int32_t n = i + 1;
    db.symbols.push_back({"f" + std::to_string(n), n});
    db.definitions.push_back({1, n, n});
  }
  db.names = {{"int"}};
  ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
  // The type database names a few of the same files and some of its own:
  // without -t its paths come first, and the function database's parts
  // meet its directories again, each to be taken as it was settled.
  fixture::LokaDb types;
  for (const std::string& directory : {directories[1], directories[0]}) {
    for (int i = 9; i >= 0; --i) {
      fixture::FileRow row;
      row.drive = "C";
      row.path = directory;
      row.fname = "F" + std::to_string(i) + ".c";
      types.files.push_back(row);
    }
  }
  for (int i = 0; i < 5; ++i) {
    write_file(top + "/Other/O" + std::to_string(i) + ".c", "int o;\n");
    fixture::FileRow row;
    row.drive = "C";
    row.path = dos_directory(top, false) + "Other\\";
    row.fname = "O" + std::to_string(i) + ".c";
    types.files.push_back(row);
  }
  ASSERT_TRUE(types.write(dir.path() + "/ZOV"));
  for (const auto& [cwd, kinds] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {dir.path(), {"-t", "func"}}, {top + "/Mixed", {"-t", "func"}}, {dir.path(), {}}}) {
    ProgramRun run;
    run.program = zov_bin();
    run.cwd = cwd;
    run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
    run.args = kinds;
    for (const char* arg : {"-d", dir.path().c_str(), "files"}) run.args.push_back(arg);
    const ProgramResult text = run_program(run);
    run.args.insert(run.args.end() - 1, "--json");
    const ProgramResult json = run_program(run);
    std::string paths;
    size_t lines = 0;
    for (size_t at = 0; (at = json.out.find("{\"path\":\"", at)) != std::string::npos; ++lines) {
      at += 9;
      const size_t end = json.out.find('"', at);
      paths += json.out.substr(at, end - at) + "\n";
    }
    EXPECT_EQ(text.out, paths) << cwd;
    EXPECT_EQ(text.status, 0) << describe(text);
    // 40 files on disk in each of two directories, each recorded in both
    // letter cases; 10 more names each that are not on disk, kept in both
    // cases; 50 names in two cases under the missing directory.
    EXPECT_EQ(lines, 40u + 40u + 2 * (10u + 10u) + 2 * 50u + (kinds.empty() ? 5u : 0u))
        << text.out;
    const std::string mixed = cwd == dir.path() ? "Big/Mixed/F0.c\n" : "F0.c\n";
    EXPECT_NE(text.out.find(mixed), std::string::npos) << text.out;
  }
}

// Records that split a path between their fields in every way the browsers
// read: a name holding directories (either slash), a directory field that
// does not end in a separator, slashes doubled, the other drive, a field
// cut by a NUL byte, the user defined marker and an empty name. Runs of
// records share their fields and runs do not, in a table read in parts on
// several threads and in one small enough for one part; each path printed
// is the one the JSON lines (made record by record) name, once, in order.
TEST(ZovPaths, FilesOfRecordsThatSplitAPathOddlyPrintWhatJsonNames) {
  TempDir dir;
  const std::string top = dir.at("Odd");
  for (int i = 0; i < 6; ++i) write_file(top + "/A/f" + std::to_string(i) + ".c", "int x;\n");
  write_file(top + "/A/B/g.c", "int g;\n");
  write_file(top + "/Af4.c", "int y;\n");
  const std::string base = dos_directory(top, false);  // ends in '\'
  std::string slashed = base;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  struct Variant {
    std::string drive;
    std::string path;
    std::string fname;
  };
  const std::vector<Variant> variants = {
      {"C", base + "A\\", "f1.c"},
      {"C", base, "A\\f2.c"},
      {"C", base, "A/f3.c"},
      {"C", base, "Af4.c"},  // the same fields as the record before, no directory in the name
      {"C", base + "A", "f4.c"},  // the name starts in the directory field
      {"C", slashed + "A/", "f1.c"},
      {"C", base + "\\A\\\\", "f5.c"},
      {"D", base + "A\\", "f0.c"},
      {"C", base + "A\\" + std::string(1, '\0') + "XX", "f0.c"},
      {"C", base + "A\\", "B\\g.c"},
      {"C", "user defined name", "F1"},
      {"C", base + "A\\", ""},
      {"C", base + "a\\", "F1.C"},  // the directory in another letter case
      {"C", base + "A\\", "GONE.C"},
  };
  for (const int records : {1500, 40}) {
    fixture::RunaDb db;
    for (int i = 0; i < records; ++i) {
      // Runs of three records of one variant, the variants in turn.
      const Variant& v = variants[static_cast<size_t>(i / 3) % variants.size()];
      fixture::FileRow row;
      row.drive = v.drive;
      row.path = v.path;
      row.fname = v.fname;
      db.files.push_back(row);
      const int32_t n = i + 1;
      db.symbols.push_back({"f" + std::to_string(n), n});
      db.definitions.push_back({1, n, n});
    }
    db.names = {{"int"}};
    ASSERT_TRUE(db.write(dir.path() + "/ZOV"));
    for (const std::string& cwd : {dir.path(), top + "/A", std::string("/")}) {
      ProgramRun run;
      run.program = zov_bin();
      run.cwd = cwd;
      run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
      run.args = {"-t", "func", "-d", dir.path(), "files"};
      const ProgramResult text = run_program(run);
      run.args.insert(run.args.end() - 1, "--json");
      const ProgramResult json = run_program(run);
      std::string paths;
      for (size_t at = 0; (at = json.out.find("{\"path\":\"", at)) != std::string::npos;) {
        at += 9;
        const size_t end = json.out.find('"', at);
        paths += json.out.substr(at, end - at) + "\n";
      }
      EXPECT_EQ(text.out, paths) << records << " records from " << cwd;
      EXPECT_EQ(text.status, 0) << describe(text);
      // f0 to f5 in A, g.c in A/B, Af4.c beside A, and GONE.C as recorded.
      const std::string a = cwd == dir.path() ? "Odd/A/" : cwd == "/" ? top + "/A/" : "";
      for (const std::string& line : {a + "f1.c\n", a + "f2.c\n", a + "f3.c\n", a + "f5.c\n",
                                      a + "f0.c\n", a + "B/g.c\n", a + "GONE.C\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;
      }
      if (cwd != top + "/A") {
        const std::string beside = cwd == dir.path() ? "Odd/Af4.c\n" : top + "/Af4.c\n";
        EXPECT_NE(text.out.find(beside), std::string::npos) << text.out;
      }
      EXPECT_EQ(text.out.find("user defined"), std::string::npos) << text.out;
    }
  }
}
