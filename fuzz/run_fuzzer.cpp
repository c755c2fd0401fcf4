// Whole runs: arbitrary bytes become the five tables of a database and a
// short argument list (see run_input.h), run through the real run control of
// either browser with the output in a file and no keys to read (standard
// input is /dev/null, so every prompt is answered by its end).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"
#include "dbf/database.h"
#include "run_input.h"
#include "scratch.h"

namespace {

void redirect(int fd, const char* path, int flags) {
  const int opened = open(path, flags);
  if (opened < 0 || dup2(opened, fd) < 0) std::abort();
  close(opened);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  redirect(0, "/dev/null", O_RDONLY);
  // Only a run without arguments writes to standard output (its usage text).
  redirect(1, "/dev/null", O_WRONLY);
  for (const char* name :
       {"LOKAEDIT", "RUNAEDIT", "ZOVNEDIT", "LOKABASE", "RUNABASE", "ZOVNBASE"}) {
    unsetenv(name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RunInput input = decode_run_input(data, size);
  const ToolProfile& profile = profile_of(input);
  const std::string dir = scratch_dir();
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot slot = static_cast<Slot>(i);
    const std::string path = dir + "/" + db_default_file_name(profile.kind_letter, slot);
    if (input.tables[i]) {
      write_scratch_file(path, table_file_bytes(input, slot));
    } else {
      unlink(path.c_str());
    }
  }

  std::vector<std::string> args{profile.tool_name};
  if (!input.args.empty()) {
    args.push_back(input.full_disk ? "-o/dev/full" : "-o" + dir + "/OUT");
    args.push_back("-f" + dir + "/");
    args.insert(args.end(), input.args.begin(), input.args.end());
  }
  const int status = run_tool(profile, args);
  // For looking at one input: ZOV_FUZZ_SHOW=1 run_fuzzer FILE
  if (getenv("ZOV_FUZZ_SHOW") != nullptr) {
    for (const std::string& a : args) std::cerr << "arg: " << a << "\n";
    std::ostringstream out;
    out << std::ifstream(dir + "/OUT").rdbuf();
    std::cerr << "--- output, status " << status << ":\n" << out.str() << "---\n";
  }
  if (status != 0 && status != 100 && status != 101 && status != 102) __builtin_trap();
  return 0;
}
