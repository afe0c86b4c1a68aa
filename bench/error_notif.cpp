// Cost of raising notifications into a current XML report: 100,000
// SetErrorNotif calls with three info lines each, then the report streamed;
// once with the trace off, once with the trace writing to a file.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "QelBatchTrace.h"
#include "QelErrorManager.h"
#include "QelListValQelUnicodeString.h"
#include "QelMsgCatalog.h"
#include "QelXMLReporter.h"
#include "TessalErrorServices.h"
#include "tests/common/TestUtil.h"

namespace {

constexpr int kNotifications = 100000;


void RaiseAndStream(benchmark::State& state, bool traceOn) {
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 1);
  for (auto _ : state) {
    state.PauseTiming();
    tis_test::TempDir dir("bench-errors");
    if (traceOn) BatchTrace.Open((dir.path() + "/trace.log").c_str());
    else BatchTrace.Close();
    QelMsgCatalog::ResetCache();
    std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("BenchErrors"));
    reporter->SetReporterDirectory(dir.path().c_str());
    reporter->SetReporterName("report.xml", 0);
    QelErrorManager manager;
    TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
    QelListValQelUnicodeString names, keys, values;
    names.Append("Object");
    names.Append("Repository");
    names.Append("Reason");
    keys.Append("Info.Object");
    keys.Append("Info.Repository");
    keys.Append("Info.Reason");
    values.Append("PRD-000123 A.1");
    values.Append("Vault Main");
    values.Append("not found in the input provider");
    const QelUnicodeString parameter("PRD-000123");
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const int filesBefore = QelMsgCatalog::FilesRead();
    int rc = 0;
    TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, names, keys, values, &parameter, 1);
    const int filesAfterFirst = QelMsgCatalog::FilesRead();
    for (int i = 1; i < kNotifications; ++i) {
      rc = 0;
      TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, names, keys, values, &parameter,
                                         1);
    }
    const int filesAfterAll = QelMsgCatalog::FilesRead();
    const auto notified = std::chrono::steady_clock::now();
    const long streamed = reporter->StreamReporterAsFile();
    const auto end = std::chrono::steady_clock::now();

    state.PauseTiming();
    const double notifySeconds = std::chrono::duration<double>(notified - start).count();
    state.counters["notify_ms"] = notifySeconds * 1e3;
    state.counters["stream_ms"] = std::chrono::duration<double>(end - notified).count() * 1e3;
    state.counters["us_per_notif"] = notifySeconds * 1e6 / kNotifications;
    state.counters["catalog_files_first_notif"] = filesAfterFirst - filesBefore;
    state.counters["catalog_files_after_first"] = filesAfterAll - filesAfterFirst;
    std::error_code ec;
    state.counters["report_MB"] =
        static_cast<double>(std::filesystem::file_size(dir.path() + "/report.xml", ec)) / 1e6;
    if (traceOn) {
      BatchTrace.Close();
      state.counters["trace_MB"] =
          static_cast<double>(std::filesystem::file_size(dir.path() + "/trace.log", ec)) / 1e6;
    }
    if (streamed != 0 || rc != -87) state.SkipWithError("notification or streaming failed");
    reporter.reset();
    state.ResumeTiming();
  }
}

void BM_SetErrorNotif_TraceOff(benchmark::State& state) { RaiseAndStream(state, false); }
void BM_SetErrorNotif_TraceOnToFile(benchmark::State& state) { RaiseAndStream(state, true); }

// Lookup cost with many registered errors: the last one registered, found
// through the index, costs what the first one does.
void BM_SetErrorNotif_AmongRegisteredErrors(benchmark::State& state) {
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 1);
  QelErrorManager manager;
  QelListValQelUnicodeString names, severities;
  QelRawCollint codes, flags;
  for (int i = 0; i < state.range(0); ++i) {
    names.Append(("BatchError" + std::to_string(i)).c_str());
    severities.Append("Error");
    codes.Append(100 + i);
    flags.Append(0);
  }
  manager.RegisterPossibleError(names, "TESSAL", severities, codes, flags);
  TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
  const QelListValQelUnicodeString none;
  for (auto _ : state) {
    int rc = 0;
    benchmark::DoNotOptimize(
        TessalErrorServices::SetErrorNotif(&manager, "ConnectionAborted", rc, none, none, none, nullptr, 0));
  }
}

}  // namespace

BENCHMARK(BM_SetErrorNotif_TraceOff)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetErrorNotif_TraceOnToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetErrorNotif_AmongRegisteredErrors)->Arg(10)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
