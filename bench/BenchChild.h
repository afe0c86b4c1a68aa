// BenchChild.h: side-by-side runs of the benchmarks, each side in a child
// process of its own, so that each side's peak resident memory is its own
// (getrusage of that child, through wait4).
//
// The program runs itself again (/proc/self/exe) with the arguments given;
// the child prints one line of numbers on its standard output, which the
// parent reads back.
#ifndef TIS_BENCH_CHILD_H
#define TIS_BENCH_CHILD_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tis_bench {

struct ChildRun {
  bool ok = false;
  std::string output;  // what the child printed
  long peakKiB = 0;    // its peak resident memory
};

// Runs this program again with args: its output and its peak memory.
inline ChildRun RunChild(const std::vector<std::string>& args) {
  ChildRun run;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(self, argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage = {};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Writes value in decimal into out (no terminator): the number of bytes.
inline std::size_t Decimal(char* out, unsigned long value) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// prefix + decimal(value) + suffix into out, NUL-terminated: out.
inline const char* Compose(char* out, const char* prefix, unsigned long value, const char* suffix = "") {
  char* p = out;
  for (const char* s = prefix; *s;) *p++ = *s++;
  p += Decimal(p, value);
  for (const char* s = suffix; *s;) *p++ = *s++;
  *p = '\0';
  return out;
}

}  // namespace tis_bench

#endif
