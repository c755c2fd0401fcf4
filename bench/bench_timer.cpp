// Times two commands by turns with a plain fork and exec, for the benchmark
// scripts: nothing but this process stands between the clock and the child.
//
//   bench_timer [--runs N] [--dir DIR] [--limit SECONDS] A [ARG...] -- B [ARG...]
//       Runs A, then B, N times (default 5) in DIR; prints one line:
//       "A_MEDIAN_US B_MEDIAN_US RATIO RUNS", the ratio being A over B.
//       Either side may be several commands joined by --then: they run one
//       after another and their times add up to that side's time (a query
//       that asks both databases against one browser run for each).
//   bench_timer --peak [--dir DIR] [--limit SECONDS] CMD [ARG...]
//       Runs CMD once; prints "PEAK_KB STATUS" (peak resident memory from
//       wait4, and the exit status, or 128 + the signal).
//
// Each child's standard output is a pipe that this process reads and drops,
// its standard error and input /dev/null. A run past the limit (default 120
// s) is killed by its own alarm and ends the timing with status 3.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Outcome {
  long long micros = 0;
  long peak_kb = 0;
  int status = -1;  // exit status, or 128 + signal
};

long long now_micros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// One run of argv in dir. False when the program could not be started.
bool run_once(const std::vector<char*>& argv, const char* dir, unsigned limit, Outcome& out) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  const long long start = now_micros();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(pipe_fds[1], 1) < 0 || dup2(null_fd, 2) < 0) {
      _exit(126);
    }
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    alarm(limit);  // survives the exec: a hung run ends by SIGALRM
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  static char sink[1 << 16];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], sink, sizeof sink);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(pipe_fds[0]);
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  out.micros = now_micros() - start;
  out.peak_kb = usage.ru_maxrss;
  out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return out.status != 127 && out.status != 126;
}

long long median(std::vector<long long> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: bench_timer [--runs N] [--dir DIR] [--limit SECONDS] A [ARG...] "
               "[--then A2 [ARG...]]... -- B [ARG...] [--then B2 [ARG...]]...\n"
               "       bench_timer --peak [--dir DIR] [--limit SECONDS] CMD [ARG...]\n");
  std::exit(2);
}

unsigned positive(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < 1 || v > 1000000) usage();
  return static_cast<unsigned>(v);
}

bool killed_by_alarm(const Outcome& o) { return o.status == 128 + SIGALRM; }

using Command = std::vector<char*>;  // ends in a null pointer once complete

// The commands of one side, one after another: the time is their sum, the
// status that of a run killed by the alarm if any, else the last one's.
bool run_side(const std::vector<Command>& side, const char* dir, unsigned limit, Outcome& out,
              const char*& failed) {
  out = Outcome{};
  for (const Command& command : side) {
    Outcome one;
    if (!run_once(command, dir, limit, one)) {
      failed = command[0];
      return false;
    }
    out.micros += one.micros;
    out.status = one.status;
    if (killed_by_alarm(one)) break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned runs = 5;
  unsigned limit = 120;
  bool peak = false;
  const char* dir = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = positive(argv[++i]);
    } else if (arg == "--limit" && i + 1 < argc) {
      limit = positive(argv[++i]);
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--peak") {
      peak = true;
    } else {
      break;
    }
  }
  // Each side is a list of commands split at --then.
  std::vector<Command> a(1), b(1);
  bool second = false;
  for (; i < argc; ++i) {
    std::vector<Command>& side = second ? b : a;
    if (!peak && !second && std::strcmp(argv[i], "--") == 0) {
      second = true;
    } else if (!peak && std::strcmp(argv[i], "--then") == 0) {
      if (side.back().empty()) usage();
      side.emplace_back();
    } else {
      side.back().push_back(argv[i]);
    }
  }
  if (a.back().empty() || (!peak && b.back().empty())) usage();
  for (Command& c : a) c.push_back(nullptr);
  for (Command& c : b) c.push_back(nullptr);

  if (peak) {
    Outcome o;
    if (!run_once(a[0], dir, limit, o)) {
      std::fprintf(stderr, "bench_timer: cannot run %s\n", a[0][0]);
      return 1;
    }
    std::printf("%ld %d\n", o.peak_kb, o.status);
    return killed_by_alarm(o) ? 3 : 0;
  }

  std::vector<long long> times_a, times_b;
  for (unsigned r = 0; r < runs; ++r) {
    Outcome oa, ob;
    const char* failed = nullptr;
    if (!run_side(a, dir, limit, oa, failed) || !run_side(b, dir, limit, ob, failed)) {
      std::fprintf(stderr, "bench_timer: cannot run %s\n", failed);
      return 1;
    }
    if (killed_by_alarm(oa) || killed_by_alarm(ob)) {
      std::fprintf(stderr, "bench_timer: a run took over %u s\n", limit);
      return 3;
    }
    times_a.push_back(oa.micros);
    times_b.push_back(ob.micros);
  }
  const long long ma = median(times_a), mb = median(times_b);
  std::printf("%lld %lld %.2f %u\n", ma, mb,
              static_cast<double>(ma) / static_cast<double>(std::max(mb, 1LL)), runs);
  return 0;
}
