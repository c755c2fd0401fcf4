// A search over a large symbol table is shared out among threads in chunks
// of records. Whatever the chunks and the number of threads, it must write
// the lines the walk alone writes, in the same order, end where that walk
// ends (a table cut short, a definition that cannot be read) and give the
// same exit status, the checks of the reported files included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/output.h"
#include "dbf/database.h"
#include "funcs/runa.h"
#include "handoff/parallel_search.h"
#include "support/fixture.h"
#include "support/handoff_fixture.h"
#include "support/temp_dir.h"
#include "types/loka.h"

namespace {

struct Tool {
  const ToolProfile& profile;
  ResolverMaker resolvers;
  int32_t listable_bits;
};

Tool loka() { return {loka_profile(), item_resolvers(), kItemListableBits}; }
Tool runa() { return {runa_profile(), function_resolvers(), kFunctionListableBits}; }

struct Result {
  std::string out;
  int status = kExitNotFound;
};

// The options a run takes from `args` (without the program name).
RunOptions options_of(const Tool& tool, const std::vector<std::string>& args) {
  RunOptions options;
  options.batch_form = tool.profile.default_batch_form;
  std::vector<std::string> argv = {"tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(read_options(tool.profile, argv, options), OptionsEnd::pattern_or_end);
  prepare_pattern(options.pattern, options.match_kind);
  return options;
}

bool open_db(const Tool& tool, const std::string& prefix, Database& db) {
  db.name = prefix;
  return db_open_all(db, tool.profile.schemas, tool.profile.kind_letter, true);
}

// One search as a run makes it, with the given limits.
Result search(const Tool& tool, const std::string& prefix, const std::vector<std::string>& args,
              const ParallelLimits& limits) {
  const RunOptions options = options_of(tool, args);
  Database db;
  EXPECT_TRUE(open_db(tool, prefix, db));
  Result r;
  HandoffOutputCapture output;
  run_search_walk(tool.listable_bits, tool.resolvers, options, db, r.status, limits);
  r.out = output.text();
  db_close_all(db);
  return r;
}

// Whether the walk over threads takes this search at all.
bool taken_by_threads(const Tool& tool, const std::string& prefix,
                      const std::vector<std::string>& args, const ParallelLimits& limits) {
  const RunOptions options = options_of(tool, args);
  Database db;
  if (!open_db(tool, prefix, db)) return false;
  HandoffOutputCapture output;
  SearchOutcome outcome;
  const bool taken = run_parallel_search(tool.listable_bits, tool.resolvers, options, db,
                                         outcome, limits);
  db_close_all(db);
  return taken;
}

ParallelLimits alone() {
  ParallelLimits limits;
  limits.least_table_bytes = ~uint64_t{0};
  return limits;
}

// Chunks of `records` records of `length` bytes, for `workers` threads.
ParallelLimits shared(size_t records, size_t length, unsigned workers) {
  ParallelLimits limits;
  limits.least_table_bytes = 0;
  limits.chunk_bytes = records * length;
  limits.most_workers = workers;
  return limits;
}

size_t symbol_record_length(const std::string& prefix, char kind) {
  DbfTablePtr t = dbf_open(fixture::table_file(prefix, kind, Slot::symbol));
  EXPECT_TRUE(t);
  return t ? t->record_length() : 1;
}

// Every search of `queries`, alone and shared out in several ways, gives the
// same lines and status.
void expect_same_as_alone(const Tool& tool, const std::string& prefix,
                          const std::vector<std::vector<std::string>>& queries) {
  const size_t length = symbol_record_length(prefix, tool.profile.kind_letter);
  const std::vector<ParallelLimits> ways = {shared(1, length, 3), shared(7, length, 1),
                                            shared(7, length, 4), shared(1000, length, 2)};
  for (const std::vector<std::string>& args : queries) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Result expected = search(tool, prefix, args, alone());
    for (const ParallelLimits& limits : ways) {
      SCOPED_TRACE("chunks of " + std::to_string(limits.chunk_bytes / length) + ", " +
                   std::to_string(limits.most_workers) + " threads");
      ASSERT_TRUE(taken_by_threads(tool, prefix, args, limits));
      const Result r = search(tool, prefix, args, limits);
      EXPECT_EQ(r.status, expected.status);
      EXPECT_EQ(r.out, expected.out);
    }
  }
}

class ParallelSearchTest : public ::testing::Test {
 protected:
  // Source files: most on disk as recorded, one changed since, one gone.
  void SetUp() override {
    for (int i = 0; i < 6; ++i) {
      const std::string path = dir_.at("f" + std::to_string(i) + ".c");
      write_file(path, "int f" + std::to_string(i) + ";\n");
      files_.push_back(fixture::file_on_disk(path));
    }
    files_[4].size += 1;         // changed
    files_[5].fname = "GONE.C";  // missing
  }

  // Symbols spread over the files, some names shared, some not listable, a
  // garbled one, and one whose symbol record lies in another file than its
  // definition.
  fixture::LokaDb loka_db(int count) const {
    fixture::LokaDb db;
    db.files = files_;
    for (int i = 1; i <= count; ++i) {
      const int file = 1 + (i / 5) % static_cast<int>(files_.size());
      db.definitions.push_back({file, 10 * i});
      fixture::LokaSymbol s;
      s.name = i % 17 == 0 ? "<possible error - check source>"
               : i % 3 == 0 ? "s_" + std::to_string(i) + "_x"
                            : "t" + std::to_string(i % 40);
      s.id_d = i;
      s.id_src = i % 11 == 0 ? 1 + (i % 3) : file;
      s.line = i % 11 == 0 ? i : 10 * i;
      s.status = i % 9 == 0 ? 4 : fixture::kListable;
      db.symbols.push_back(s);
    }
    return db;
  }

  fixture::RunaDb runa_db(int count) const {
    fixture::RunaDb db;
    db.files = files_;
    for (int i = 1; i <= count; ++i) {
      db.names.push_back({i % 2 == 0 ? "int" : "static char *"});
      fixture::RunaDefinition d;
      d.id_n = i;
      d.id_src = 1 + (i / 4) % static_cast<int>(files_.size());
      d.line = 3 * i;
      db.definitions.push_back(d);
      fixture::RunaSymbol s;
      s.name = i % 13 == 0 ? "<possible error - check source>" : "fn" + std::to_string(i % 25);
      s.id_d = i;
      s.status = i % 8 == 3 ? 2 : fixture::kListable;
      db.symbols.push_back(s);
    }
    return db;
  }

  TempDir dir_;
  std::vector<fixture::FileRow> files_;
};

const std::vector<std::vector<std::string>> kLokaQueries = {
    {"-b", "*"},        {"-b%s:%d", "t1*"}, {"-b", "*_x"},   {"-b", "-r12", "*"},
    {"-b", "-a", "*"},  {"*"},              {"t2*"},         {"-a", "*"},
    {"-B", "*_x"},      {"-e", "-a", "*"},  {"zz*"},         {"-b", "*none*"},
    {"-b%d", "*"},      {"-b", "<possible*"}};

TEST_F(ParallelSearchTest, LokaSearchesGiveTheLinesAndStatusOfTheWalkAlone) {
  ASSERT_TRUE(loka_db(120).write(dir_.at("ZOV")));
  expect_same_as_alone(loka(), dir_.at("ZOV"), kLokaQueries);
}

TEST_F(ParallelSearchTest, RunaSearchesGiveTheLinesAndStatusOfTheWalkAlone) {
  ASSERT_TRUE(runa_db(90).write(dir_.at("ZOV")));
  expect_same_as_alone(runa(), dir_.at("ZOV"), {{"-b", "*"}, {"fn1*"}, {"-B", "*"}, {"*9"}});
}

// A symbol table cut short inside a record: the walk ends after the last
// whole one, whichever chunk it falls in.
TEST_F(ParallelSearchTest, ATableCutShortEndsWhereTheWalkAloneEnds) {
  ASSERT_TRUE(loka_db(120).write(dir_.at("ZOV")));
  const std::string table = fixture::table_file(dir_.at("ZOV"), 'S', Slot::symbol);
  const size_t length = symbol_record_length(dir_.at("ZOV"), 'S');
  DbfTablePtr t = dbf_open(table);
  ASSERT_TRUE(t);
  const off_t cut = static_cast<off_t>(t->header_length() + 61 * length + length / 2);
  t.reset();
  ASSERT_EQ(truncate(table.c_str(), cut), 0);
  expect_same_as_alone(loka(), dir_.at("ZOV"), {{"-b", "*"}, {"*"}, {"-a", "t*"}});
  // The changed file is reported before the cut: the status says so.
  EXPECT_EQ(search(loka(), dir_.at("ZOV"), {"-b", "*"}, alone()).status, kExitChanged);
}

// A match whose definition cannot be read ends the walk: no later line, and
// no later check, counts.
TEST_F(ParallelSearchTest, AnUnreadableDefinitionEndsTheWalkWithItsChecks) {
  fixture::LokaDb db = loka_db(120);
  db.symbols[40].id_d = 500;  // past the definition table
  for (fixture::LokaSymbol& s : db.symbols) {
    if (s.id_src == 5) s.id_src = 1;
  }
  db.symbols[100].id_src = 5;  // the changed file, after the end
  db.definitions[100].id_src = 5;
  ASSERT_TRUE(db.write(dir_.at("ZOV")));
  expect_same_as_alone(loka(), dir_.at("ZOV"), {{"-b", "*"}, {"*"}, {"-b", "t*"}});
  // Every symbol before the unreadable one is reported but the garbled ones.
  long before = 0;
  for (int i = 0; i < 40; ++i) before += db.symbols[i].name[0] != '<';
  const Result r = search(loka(), dir_.at("ZOV"), {"-b", "*"},
                          shared(3, symbol_record_length(dir_.at("ZOV"), 'S'), 4));
  EXPECT_EQ(r.status, kExitFound);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), before) << r.out;
}

// Exact searches end at their first report, and the dialogue waits for a
// key between reports: both stay with the walk alone.
TEST_F(ParallelSearchTest, ExactSearchesAndTheDialogueAreNotSharedOut) {
  ASSERT_TRUE(loka_db(30).write(dir_.at("ZOV")));
  const ParallelLimits limits = shared(1, symbol_record_length(dir_.at("ZOV"), 'S'), 3);
  EXPECT_FALSE(taken_by_threads(loka(), dir_.at("ZOV"), {"-b", "t1"}, limits));
  EXPECT_FALSE(taken_by_threads(loka(), dir_.at("ZOV"), {"-e", "t*"}, limits));
  EXPECT_TRUE(taken_by_threads(loka(), dir_.at("ZOV"), {"-b", "-e", "t*"}, limits));
  EXPECT_FALSE(taken_by_threads(loka(), dir_.at("ZOV"), {"-b", "t*"}, ParallelLimits()));
}

}  // namespace

namespace {

// A failed write ends the run: the checks of the lines before it count, and
// those of the lines the walk had not reached do not, however far ahead the
// threads had got.
TEST_F(ParallelSearchTest, AFailedWriteKeepsTheChecksOfTheLinesBeforeIt) {
  for (const bool changed_early : {true, false}) {
    SCOPED_TRACE(changed_early ? "changed file early" : "changed file late");
    fixture::LokaDb db = loka_db(2000);
    for (size_t i = 0; i < db.symbols.size(); ++i) {
      const bool changed = changed_early ? i == 3 : i == 1900;
      if (db.symbols[i].id_src == 5 && !changed) db.symbols[i].id_src = 1;
      if (changed) db.symbols[i].id_src = 5;
    }
    ASSERT_TRUE(db.write(dir_.at("ZOV")));
    const std::string prefix = dir_.at("ZOV");
    auto run = [&](const ParallelLimits& limits) {
      const RunOptions options = options_of(loka(), {"-b", "*"});
      Database tables;
      EXPECT_TRUE(open_db(loka(), prefix, tables));
      int status = kExitNotFound;
      reset_output_state();
      open_output_file("/dev/full", "");
      const int saved_stderr = dup(2);  // the run reports the failed write there too
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(null);
      bool failed = false;
      try {
        run_search_walk(kItemListableBits, item_resolvers(), options, tables, status, limits);
      } catch (const FatalError&) {
        failed = true;
      }
      fflush(stderr);
      dup2(saved_stderr, 2);
      close(saved_stderr);
      reset_output_state();
      db_close_all(tables);
      EXPECT_TRUE(failed);
      return status;
    };
    const int expected = run(alone());
    EXPECT_EQ(expected, changed_early ? kExitChanged : kExitFound);
    const size_t length = symbol_record_length(prefix, 'S');
    EXPECT_EQ(run(shared(5, length, 4)), expected);
    EXPECT_EQ(run(shared(300, length, 3)), expected);
    EXPECT_EQ(run(shared(2000, length, 2)), expected);  // one chunk holds them all
  }
}

}  // namespace
