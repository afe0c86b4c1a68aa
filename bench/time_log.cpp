// 100,000 StartPoint/EndPoint pairs into a time log (trace off, tracking on)
// beside a plain C loop that does the same per line: fopen "a", fputs of a
// line of the same shape, fclose. Each benchmark runs its 100,000 pairs once
// per repetition; the times are for the whole 200,000 lines.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
BENCHMARK(BM_TimeLogPairs)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One line per open, append and close, as the time log does.
bool AppendLine(const char* path, const char* line) {
  FILE* file = std::fopen(path, "a");
  if (!file) return false;
  const bool written = std::fputs(line, file) >= 0;
  return std::fclose(file) == 0 && written;
}

void BM_PlainCLoop(benchmark::State& state) {
  const std::string path = TheFolder().path() + "/plain.xml";
  const char* in = "   <Proc Flux=\"In\"  Name=\"LoadModel\" Time=\"05-03-2024_14.02.33\" Depth=\"1\" />\n";
  const char* out =
      "   <Proc Flux=\"Out\" Name=\"LoadModel\" Time=\"05-03-2024_14.02.33\" Depth=\"1\" Duration=\"0\" />\n";
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      failures += AppendLine(path.c_str(), in) ? 0 : 1;
      failures += AppendLine(path.c_str(), out) ? 0 : 1;
    }
  }
  if (failures != 0) state.SkipWithError("a write failed");
}
BENCHMARK(BM_PlainCLoop)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_PlainCLoopFormatted)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The style sheet of the time log comes from the repository when no
  // installation is named; the trace stays off.
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 0);
  ::unsetenv("QelBatchTrace");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  BenchTimeLog::Close();
  return 0;
}
