// 100,000 StartPoint/EndPoint pairs into a time log (trace off, tracking on)
// beside a plain loop that does the same per line: open with O_APPEND, one
// write of a line of the same shape, close (the figure: the time log at most
// 1.05x of it). The same loop while the file is locked (the kernel's own
// cost of the time log's lock), the loop with stdio (fopen "a", fputs, fclose, as the log
// once wrote) and one that also formats each line's time as the log must are
// shown beside. Each benchmark runs its 100,000 pairs once per repetition;
// the times are for the whole 200,000 lines. Run under
// flock /tmp/tis-heavy.lock for figures. "bench_time_log --figure [R]" gives
// the figure itself, both sides taken in turns (see Figure).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QelTimeProcessLog.h"
#include "tests/common/TestUtil.h"

namespace {

constexpr int kPairs = 100000;

// A fresh folder for the whole program, removed at exit.
using Folder = tis_test::TempDir;

const Folder& TheFolder() {
  static const Folder folder("tis-bench-timelog");
  return folder;
}

// Sets the log file up once for the program.
class BenchTimeLog : public QelTimeProcessLog {
 public:
  static bool Open() {
    static const bool opened = [] {
      Activate();
      return Init((TheFolder().path() + "/TimeLog.xml").c_str()) == 0;
    }();
    return opened;
  }
  static int Close() { return End(); }
};

void BM_TimeLogPairs(benchmark::State& state) {
  if (!BenchTimeLog::Open()) {
    state.SkipWithError("time log not initialised");
    return;
  }
  const QelUnicodeString name("LoadModel");
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      QelTimeProcessLog::StartPoint(name);
      failures += QelTimeProcessLog::EndPoint(name) != 0 ? 1 : 0;
    }
  }
  if (failures != 0) state.SkipWithError("a write failed");
  state.counters["lines"] = benchmark::Counter(2.0 * kPairs * state.iterations());
}
BENCHMARK(BM_TimeLogPairs)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// One line per open (append), write and close: the baseline.
bool AppendLinePosix(const char* path, const char* line, std::size_t size) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, line, size) == static_cast<ssize_t>(size);
  return ::close(fd) == 0 && written;
}

const char* const kInLine = "   <Proc Flux=\"In\"  Name=\"LoadModel\" Time=\"05-03-2024_14.02.33\" Depth=\"1\" />\n";
const char* const kOutLine =
    "   <Proc Flux=\"Out\" Name=\"LoadModel\" Time=\"05-03-2024_14.02.33\" Depth=\"1\" Duration=\"0\" />\n";

void BM_PlainPosixLoop(benchmark::State& state) {
  const std::string path = TheFolder().path() + "/posix.xml";
  const std::size_t inSize = std::strlen(kInLine);
  const std::size_t outSize = std::strlen(kOutLine);
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      failures += AppendLinePosix(path.c_str(), kInLine, inSize) ? 0 : 1;
      failures += AppendLinePosix(path.c_str(), kOutLine, outSize) ? 0 : 1;
    }
  }
  if (failures != 0) state.SkipWithError("a write failed");
}
BENCHMARK(BM_PlainPosixLoop)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The same loop while another descriptor of the file holds a flock on it, as
// the time log holds its lock: what the kernel adds to each close then.
void BM_PlainPosixLoopWhileLocked(benchmark::State& state) {
  const std::string path = TheFolder().path() + "/posix-locked.xml";
  const int holder = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (holder < 0 || ::flock(holder, LOCK_EX | LOCK_NB) != 0) {
    state.SkipWithError("no lock");
    return;
  }
  const std::size_t inSize = std::strlen(kInLine);
  const std::size_t outSize = std::strlen(kOutLine);
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      failures += AppendLinePosix(path.c_str(), kInLine, inSize) ? 0 : 1;
      failures += AppendLinePosix(path.c_str(), kOutLine, outSize) ? 0 : 1;
    }
  }
  ::close(holder);
  if (failures != 0) state.SkipWithError("a write failed");
}
BENCHMARK(BM_PlainPosixLoopWhileLocked)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// One line per fopen "a", fputs and fclose (stdio adds an fstat and an lseek).
bool AppendLine(const char* path, const char* line) {
  FILE* file = std::fopen(path, "a");
  if (!file) return false;
  const bool written = std::fputs(line, file) >= 0;
  return std::fclose(file) == 0 && written;
}

void BM_PlainCLoop(benchmark::State& state) {
  const std::string path = TheFolder().path() + "/plain.xml";
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      failures += AppendLine(path.c_str(), kInLine) ? 0 : 1;
      failures += AppendLine(path.c_str(), kOutLine) ? 0 : 1;
    }
  }
  if (failures != 0) state.SkipWithError("a write failed");
}
BENCHMARK(BM_PlainCLoop)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The same C loop, but formatting each line's local time and counter as the
// time log must.
void BM_PlainCLoopFormatted(benchmark::State& state) {
  const std::string path = TheFolder().path() + "/formatted.xml";
  char line[256];
  char stamp[32];
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      for (int flux = 0; flux < 2; ++flux) {
        const time_t now = ::time(nullptr);
        struct tm local;
        ::localtime_r(&now, &local);
        ::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H.%M.%S", &local);
        struct timespec counter;
        ::clock_gettime(CLOCK_MONOTONIC, &counter);
        if (flux == 0) {
          std::snprintf(line, sizeof line, "   <Proc Flux=\"In\"  Name=\"%s\" Time=\"%s\" Depth=\"%d\" />\n",
                        "LoadModel", stamp, 1);
        } else {
          std::snprintf(line, sizeof line,
                        "   <Proc Flux=\"Out\" Name=\"%s\" Time=\"%s\" Depth=\"%d\" Duration=\"%d\" />\n", "LoadModel",
                        stamp, 1, static_cast<int>(counter.tv_nsec % 1000));
        }
        failures += AppendLine(path.c_str(), line) ? 0 : 1;
      }
    }
  }
  if (failures != 0) state.SkipWithError("a write failed");
}
BENCHMARK(BM_PlainCLoopFormatted)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The figure: 200,000 lines of the time log against 200,000 of the plain
// loop, taken in turns by blocks of 1,000 lines so that both sides see the
// same machine (other work on it drifts over seconds); R rounds, medians.
int Figure(int rounds) {
  if (!BenchTimeLog::Open()) return 1;
  const std::string path = TheFolder().path() + "/figure-posix.xml";
  const std::size_t inSize = std::strlen(kInLine);
  const std::size_t outSize = std::strlen(kOutLine);
  const QelUnicodeString name("LoadModel");
  constexpr int kBlock = 500;  // pairs: 1,000 lines
  auto now = [] {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  std::vector<double> ours, plain;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    for (int block = 0; block < kPairs / kBlock; ++block) {
      const bool oursFirst = block % 2 == 0;
      for (int side = 0; side < 2; ++side) {
        const double start = now();
        if ((side == 0) == oursFirst) {
          for (int i = 0; i < kBlock; ++i) {
            QelTimeProcessLog::StartPoint(name);
            failures += QelTimeProcessLog::EndPoint(name) != 0 ? 1 : 0;
          }
          a += now() - start;
        } else {
          for (int i = 0; i < kBlock; ++i) {
            failures += AppendLinePosix(path.c_str(), kInLine, inSize) ? 0 : 1;
            failures += AppendLinePosix(path.c_str(), kOutLine, outSize) ? 0 : 1;
          }
          b += now() - start;
        }
      }
    }
    ours.push_back(a);
    plain.push_back(b);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(plain.begin(), plain.end());
  const double t0 = ours[ours.size() / 2];
  const double t1 = plain[plain.size() / 2];
  std::printf("%8s %14s %22s %7s\n", "lines", "time log ms", "open/write/close ms", "ratio");
  std::printf("%8d %14.0f %22.0f %7.3f\n", 2 * kPairs, t0, t1, t0 / t1);
  if (failures != 0) std::printf("%d writes failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The style sheet of the time log comes from the repository when no
  // installation is named; the trace stays off.
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 0);
  ::unsetenv("QelBatchTrace");
  if (argc >= 2 && std::strcmp(argv[1], "--figure") == 0) {
    const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    const int rc = Figure(rounds);
    BenchTimeLog::Close();
    return rc;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  BenchTimeLog::Close();
  return 0;
}
