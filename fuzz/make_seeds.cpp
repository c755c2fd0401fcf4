// Writes the seed corpus of the whole-run target: small consistent databases
// of both browsers (given as record bytes behind well-formed headers, and
// once as whole files) with argument lists for every query mode; and the
// whole table files as the seeds of the table target.
#include <cstdio>
#include <string>
#include <vector>

#include "dbf/writer.h"
#include "funcs/runa.h"
#include "run_input.h"
#include "scratch.h"
#include "types/loka.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string records(const Schema& schema, const Rows& rows) {
  std::vector<DbfRecord> records;
  for (const auto& row : rows) records.push_back({row});
  std::string image = dbf_table_image(schema, records);
  image.pop_back();  // the end-of-file marker
  return image.substr(schema_header_length(schema));
}

RunInput database(bool runa) {
  const ToolProfile& p = runa ? runa_profile() : loka_profile();
  const DatabaseSchemas& s = p.schemas;
  RunInput in;
  in.runa = runa;
  const Rows symbols = runa ? Rows{{"main", "1", "1", "0"},
                                   {"mainloop", "2", "3", "0"},
                                   {"<possible error - check source>", "1", "3", "0"},
                                   {"helper", "9", "23", "0"}}
                            : Rows{{"node", "1", "1", "3", "3", "0"},
                                   {"node_t", "1", "1", "3", "3", "0"},
                                   {"list", "2", "2", "7", "254", "0"},
                                   {"<possible error - check source>", "1", "1", "1", "3", "0"},
                                   {"broken", "7", "9", "1", "3", "0"}};
  const Rows definitions =
      runa ? Rows{{"1", "1", "10"}, {"2", "2", "20", "0", "0", "0", "0", "0", "0", "1"}}
           : Rows{{"1", "3", "0", "1"}, {"2", "7", "0", "1"}};
  const Rows references = {{"E", "1", "1", "1", "12"}, {"E", "2", "1", "2", "40"},
                           {"X", "1", "1", "1", "5"}, {"E", "3", "1", "1", "8"}};
  const Rows files = {{"MAIN.C", "\\SRC\\", "C", "1700000000", "120"},
                      {"LIST.H", "\\SRC\\INC\\", "D", "0", "0"},
                      {"", "user defined name", "", "0", "0"}};
  const Rows names = {{"int"}, {"static void"}};
  in.tables[0] = records(s[Slot::symbol], symbols);
  in.tables[1] = records(s[Slot::definition], definitions);
  in.tables[2] = records(s[Slot::reference], references);
  in.tables[3] = records(s[Slot::file], files);
  in.tables[4] = records(s[Slot::name], names);
  for (bool& flag : in.records_only) flag = true;
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RUN_CORPUS TABLE_CORPUS\n", argv[0]);
    return 2;
  }
  const std::string run_dir = argv[1];
  const std::string table_dir = argv[2];
  const std::vector<std::vector<std::string>> arg_lists = {
      {},
      {"node"},
      {"main"},
      {"*"},
      {"no*"},
      {"*ai"},
      {"-a", "*"},
      {"-B", "*"},
      {"-b", "node"},
      {"-b%d:%s %% %s", "*"},
      {"-bedit", "-r2", "*"},
      {"-e", "node"},
      {"-e", "-Eed %s +%d", "main*"},
      {"-Rnode"},
      {"-R\"main\""},
      {"-DC:\\SRC\\MAIN.C"},
      {"-Dc:\\src\\main.c"},
      {"-F"},
      {"-h"},
      {"-a"},
  };
  int n = 0;
  for (bool runa : {false, true}) {
    for (const auto& args : arg_lists) {
      RunInput in = database(runa);
      in.args = args;
      write_scratch_file(run_dir + "/seed-" + std::to_string(n++), encode_run_input(in));
    }
    // Long lists and a prompt, written to a full disk.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-a", "*"},
                                                 {"-e", "*"}, {"-F"}, {"*"}}) {
      RunInput in = database(runa);
      in.args = args;
      in.full_disk = true;
      std::string& symbols = *in.tables[0];
      const std::string one = symbols.substr(0, schema_record_length(
                                                    profile_of(in).schemas[Slot::symbol]));
      for (int i = 0; i < 100; ++i) symbols += one;
      write_scratch_file(run_dir + "/seed-" + std::to_string(n++), encode_run_input(in));
    }
    // A symbol table of several megabytes, as a whole run and as a table:
    // walks that cross many refills of the reader's window.
    {
      RunInput in = database(runa);
      in.args = {"-b", "*"};
      std::string& symbols = *in.tables[0];
      const std::string one = symbols.substr(0, schema_record_length(
                                                    profile_of(in).schemas[Slot::symbol]));
      for (int i = 0; i < 45000; ++i) symbols += one;
      write_scratch_file(run_dir + "/seed-" + std::to_string(n++), encode_run_input(in));
      in.records_only[0] = false;
      write_scratch_file(table_dir + "/seed-large-" + std::to_string(n++),
                         table_file_bytes(in, Slot::symbol));
    }
    // Once as whole table files, headers included; each of them also seeds
    // the table target.
    RunInput whole = database(runa);
    for (int i = 0; i < kSlotCount; ++i) {
      whole.tables[i] = table_file_bytes(whole, static_cast<Slot>(i));
      whole.records_only[i] = false;
      write_scratch_file(table_dir + "/seed-" + std::to_string(n) + "-" + std::to_string(i),
                         *whole.tables[i]);
    }
    whole.args = {"*"};
    write_scratch_file(run_dir + "/seed-" + std::to_string(n++), encode_run_input(whole));
  }
  return 0;
}
