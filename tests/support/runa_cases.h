// The function browser's end-to-end tests: a small sample code base as
// runa's five tables (support/e2e_cases.h runs the cases, after db_option).
#pragma once

#include <string>

#include "support/fixture.h"

namespace runa_cases {

// Two sources with their functions, a user-defined entry, files whose paths
// take odd forms, and functions that the search or the lists must pass over.
// Record numbers matter to the tests; runa_cases.cpp lists them.
fixture::RunaDb sample_db();

// "-f" + dir + "/": the database ZOV in dir.
std::string db_option(const std::string& dir);

// The location path of a file record made by fixture::file_on_disk: drive C,
// every slash a backslash.
std::string location_of(const std::string& host_path);

}  // namespace runa_cases
