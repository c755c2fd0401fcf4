// The function browser's end-to-end tests: a small sample code base as
// runa's five tables, and a runner that points build/runa at a database with
// none of the browser's environment variables inherited from the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_program.h"

namespace runa_cases {

// Two sources with their functions, a user-defined entry, files whose paths
// take odd forms, and functions that the search or the lists must pass over.
// Record numbers matter to the tests; runa_cases.cpp lists them.
fixture::RunaDb sample_db();

// "-f" + dir + "/": the database ZOV in dir.
std::string db_option(const std::string& dir);

// Runs runa with `dir` as working directory, `keys` piped to descriptor 0,
// and RUNAEDIT, ZOVNEDIT, RUNABASE, ZOVNBASE (and LOKA's two) removed unless
// `env` sets them.
ProgramResult run_runa(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& keys = "",
                       const std::map<std::string, std::string>& env = {});

// One command line and what runa must answer.
struct Case {
  const char* what;
  std::vector<std::string> args;  // after -f<database>
  std::string out;
  int status;
};

// Every case against the database ZOV already written in `dir`.
void expect_cases(const std::string& dir, const std::vector<Case>& cases);

// The location path of a file record made by fixture::file_on_disk: drive C,
// every slash a backslash.
std::string location_of(const std::string& host_path);

}  // namespace runa_cases
