// Cost of raising notifications into a current XML report: 100,000
// SetErrorNotif calls with three info lines each, then the report streamed;
// once with the trace off, once with the trace writing to a file.
//
// bench_error_notif --side-by-side: one notification through SetErrorNotif
// (current reporter, three info lines, trace off), with 10 and with 100,000
// registered errors, beside the baseline that formats the same text with
// snprintf and appends the same nodes with pugixml; rounds of 20,000 calls
// taken in turn, the best round of each, in microseconds per call.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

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

// ------------------------------------------------------------- side by side

constexpr int kRoundCalls = 20000;
constexpr int kRounds = 10;

// The notifying side: a reporter and a manager with that many registered
// errors in all (the batch's own, registered before the platform's 13).
struct NotifySide {
  std::unique_ptr<QelXMLReporter> reporter;
  QelErrorManager manager;
  QelListValQelUnicodeString infoNames, infoKeys, infoValues;
  const QelUnicodeString parameter{"PRD-000123"};

  explicit NotifySide(int registered) {
    QelListValQelUnicodeString names, severities;
    QelRawCollint codes, flags;
    for (int i = 0; i < registered - 13; ++i) {
      names.Append(("BatchError" + std::to_string(i)).c_str());
      severities.Append("Error");
      codes.Append(100 + i);
      flags.Append(0);
    }
    if (names.Size() > 0) manager.RegisterPossibleError(names, "BATCH", severities, codes, flags);
    TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
    infoNames.Append("Object");
    infoNames.Append("Repository");
    infoNames.Append("Reason");
    infoKeys.Append("Info.Object");
    infoKeys.Append("Info.Repository");
    infoKeys.Append("Info.Reason");
    infoValues.Append("PRD-000123 A.1");
    infoValues.Append("Vault Main");
    infoValues.Append("not found in the input provider");
  }
  // One round in a fresh report: microseconds per call, or -1.
  double Round() {
    reporter.reset();
    reporter.reset(QelXMLReporter::CreateFactory("BenchErrors"));
    int rc = 0;
    TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, infoNames, infoKeys, infoValues,
                                       &parameter, 1);  // the catalog is read at the first one
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundCalls; ++i) {
      rc = 0;
      TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, infoNames, infoKeys, infoValues,
                                         &parameter, 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == -87 ? seconds * 1e6 / kRoundCalls : -1;
  }
};

// The same notification by hand: the text formatted with snprintf, the
// notification and its three metrics appended with pugixml. Microseconds per
// notification in a fresh document.
double BaselineRound() {
  const char* const names[] = {"Object", "Repository", "Reason"};
  const char* const keys[] = {"Info.Object", "Info.Repository", "Info.Reason"};
  const std::string values[] = {"PRD-000123 A.1", "Vault Main", "not found in the input provider"};
  const std::string parameter = "PRD-000123";
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Execution");
  pugi::xml_node objectSet = root.append_child("Set");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRoundCalls; ++i) {
    char text[256];
    std::snprintf(text, sizeof text, "The objects %s could not be retrieved and are left out of the process.",
                  parameter.c_str());
    pugi::xml_node notification = objectSet.append_child("Notification");
    notification.append_attribute("type") = 8;
    notification.append_attribute("id") = "Warning_TESSAL_ObjectsNotRetrieved";
    notification.append_attribute("text") = text;
    for (int k = 0; k < 3; ++k) {
      pugi::xml_node metric = notification.append_child("Metric");
      metric.append_attribute("kind") = 12290;
      metric.append_attribute("name") = names[k];
      metric.append_attribute("key") = values[k].c_str();
      metric.append_attribute("nls") = keys[k];
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / kRoundCalls;
}

// Rounds of the three sides one after the other, so that a busy machine
// slows them alike; the best round of each side.
int SideBySide() {
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 1);
  ::unsetenv("QelBatchTrace");
  ::unsetenv("Warning_TESSAL_ObjectsNotRetrieved");
  BatchTrace.Close();
  NotifySide few(10 + 13);
  NotifySide many(100000);
  double best[3] = {1e30, 1e30, 1e30};
  for (int r = 0; r < kRounds; ++r) {
    best[0] = std::min(best[0], BaselineRound());
    const double a = few.Round();
    const double b = many.Round();
    if (a < 0 || b < 0) return 1;
    best[1] = std::min(best[1], a);
    best[2] = std::min(best[2], b);
  }
  std::printf("best of %d rounds of %d calls, microseconds per notification, trace off\n", kRounds, kRoundCalls);
  std::printf("snprintf + pugixml                        %7.3f\n", best[0]);
  std::printf("SetErrorNotif, 10 + 13 registered errors  %7.3f  %.2fx the baseline\n", best[1], best[1] / best[0]);
  std::printf("SetErrorNotif, 100,000 registered errors  %7.3f  %.2fx the baseline\n", best[2], best[2] / best[0]);
  return 0;
}

BENCHMARK(BM_SetErrorNotif_TraceOff)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetErrorNotif_TraceOnToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetErrorNotif_AmongRegisteredErrors)->Arg(10)->Arg(1000)->Arg(100000);

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--side-by-side") == 0) return SideBySide();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
