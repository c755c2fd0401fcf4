#include "output_set.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kLastRecordNumber = 99999;

// Keeps interrupts pending while the set is written and renamed, so that an
// interrupted scan leaves neither temporary files nor a mixed set.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

std::string write_table_set(const std::vector<TableTarget>& targets) {
  for (const TableTarget& t : targets)
    if (t.linked && t.records->size() > kLastRecordNumber)
      return t.path + " would hold " + std::to_string(t.records->size()) +
             " records; record numbers in the database stop at 99,999";

  SignalHold hold;
  std::vector<std::string> temps;
  auto discard = [&temps]() {
    for (const std::string& p : temps) std::remove(p.c_str());
  };
  const std::string suffix = ".zovscan-" + std::to_string(getpid()) + ".tmp";
  for (const TableTarget& t : targets) {
    std::string temp = t.path + suffix;
    temps.push_back(temp);
    if (!write_file_bytes(temp, dbf_table_image(*t.schema, *t.records))) {
      std::string why = std::strerror(errno);
      discard();
      return "cannot write " + temp + ": " + why;
    }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (std::rename(temps[i].c_str(), targets[i].path.c_str()) != 0) {
      std::string why = std::strerror(errno);
      discard();
      return "cannot rename " + temps[i] + " to " + targets[i].path + ": " + why;
    }
  }
  return {};
}
