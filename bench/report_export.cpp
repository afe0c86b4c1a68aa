// The exporters at growing sizes: time and peak memory of a JUnit plus
// Prometheus export of a report of N objects (one notification with three
// information lines every tenth object), and of a trace-event export of a
// time log of N operations. Each export runs in a child process of its own,
// measured with wait4's rusage, so that peak memory is the export's alone.
// Linear time shows as a steady MB/s, memory that does not grow as a flat
// peak.
//
// Usage: bench_report_export [N...]      (default 10000 100000 1000000)
// Files are written in the form the library writes them (tab-indented
// report, time-log lines), straight to disk, so that making the input costs
// little; a million objects make a report of about 400 MB.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TessalReportExporter.h"
#include "tests/common/TestUtil.h"

namespace {

void WriteReport(const std::string& path, long objects) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) std::exit(1);
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"?>\n"
             "<Execution name=\"BenchBatch\" oid=\"75186\">\n"
             "\t<Set kind=\"6\" name=\"GlobalInformation\">\n\t\t<Set kind=\"6\" name=\"ExecutionMetrics\">\n"
             "\t\t\t<Metric kind=\"12290\" name=\"StartReplayDate\" key=\"Start date\" nls=\"2024-03-04 16:20:00\" />\n"
             "\t\t\t<Metric kind=\"12290\" name=\"GlobalReturnCode\" key=\"Error return code\" nls=\"  12\" />\n"
             "\t\t\t<Metric kind=\"12290\" name=\"EndReplayDate\" key=\"End date\" nls=\"2024-03-04 18:20:00\" />\n"
             "\t\t</Set>\n\t</Set>\n"
             "\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n",
             out);
  for (long i = 0; i < objects; ++i) {
    std::fprintf(out,
                 "\t\t<Object property=\"4\" class=\"Part %ld\" oid=\"OID-%ld\" type=\"1\">\n"
                 "\t\t\t<Attribute name=\"PLM_ExternalID\" value=\"EXT-%ld\" />\n"
                 "\t\t\t<Attribute name=\"V_description\" value=\"Bracket of assembly %ld &amp; its screws\" />\n"
                 "\t\t\t<Attribute name=\"V_revision\" value=\"A.%ld\" />\n"
                 "\t\t\t<Attribute name=\"V_maturity\" value=\"IN_WORK\" />\n\t\t</Object>\n",
                 i, i, i, i, i);
    if (i % 10 == 0) {
      std::fprintf(out,
                   "\t\t<Notification type=\"16\" id=\"Error_BENCH_Locked\" text=\"Part %ld is locked by &lt;user&gt;\">\n"
                   "\t\t\t<Metric kind=\"12290\" name=\"Object\" key=\"OID-%ld\" nls=\"Object.Id\" />\n"
                   "\t\t\t<Metric kind=\"12290\" name=\"Locked by\" key=\"r.lind\" nls=\"Lock.User\" />\n"
                   "\t\t\t<Metric kind=\"12290\" name=\"Locked since\" key=\"2024-03-04\" nls=\"Lock.Date\" />\n"
                   "\t\t</Notification>\n",
                   i, i);
    }
  }
  std::fputs("\t</Set>\n</Execution>\n", out);
  std::fclose(out);
}

void WriteTimeLog(const std::string& path, long operations) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) std::exit(1);
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- bench -->\n"
             "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\TimeProcessLog.xsl\"?>\n\n<TimeLog>\n"
             "   <Proc Flux=\"In\"  Name=\"Run\" Time=\"04-03-2024_16.20.00\" Depth=\"1\" />\n",
             out);
  long ms = 0;
  for (long i = 0; i < operations; ++i) {
    const long second = ms / 1000;
    std::fprintf(out,
                 "      <Proc Flux=\"In\"  Name=\"Import OID-%ld\" Time=\"04-03-2024_%02ld.%02ld.%02ld\" Depth=\"2\" />\n",
                 i, 16 + second / 3600 % 8, second / 60 % 60, second % 60);
    ms += 3;
    std::fprintf(out,
                 "      <Proc Flux=\"Out\" Name=\"Import OID-%ld\" Time=\"04-03-2024_%02ld.%02ld.%02ld\" Depth=\"2\" "
                 "Duration=\"3\" />\n",
                 i, 16 + (ms / 1000) / 3600 % 8, (ms / 1000) / 60 % 60, (ms / 1000) % 60);
  }
  std::fprintf(out, "   <Proc Flux=\"Out\" Name=\"Run\" Time=\"04-03-2024_16.20.00\" Depth=\"1\" Duration=\"%ld\" />\n</TimeLog>",
               ms);
  std::fclose(out);
}

struct Measure {
  double seconds;
  long peakKb;
  int status;
};

// Runs one export in a child process.
Measure InChild(const std::string& path, int outputs) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const long status = TessalReportExporter::Export(path.c_str(), outputs);
    ::_exit(status == 0 ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  tis_test::TempDir dir("bench-export");
  std::printf("%-22s %10s %10s %9s %9s %12s\n", "export", "N", "input MB", "seconds", "MB/s", "peak RSS MB");
  for (long n : sizes) {
    const std::string report = dir / ("report-" + std::to_string(n) + ".xml");
    const std::string log = dir / ("log-" + std::to_string(n) + ".xml");
    WriteReport(report, n);
    WriteTimeLog(log, n);
    struct Row {
      const char* what;
      const std::string* path;
      int outputs;
    } const rows[] = {
        {"JUnit + Prometheus", &report, TessalReportExporter::kJUnit | TessalReportExporter::kPrometheus},
        {"Prometheus alone", &report, TessalReportExporter::kPrometheus},
        {"trace events", &log, TessalReportExporter::kTraceEvents},
    };
    for (const Row& row : rows) {
      const Measure m = InChild(*row.path, row.outputs);
      const double mb = FileSize(*row.path) / 1e6;
      std::printf("%-22s %10ld %10.1f %9.2f %9.1f %12.1f%s\n", row.what, n, mb, m.seconds, mb / m.seconds,
                  m.peakKb / 1024.0, m.status == 0 ? "" : "  FAILED");
    }
    std::remove(report.c_str());
    std::remove(log.c_str());
  }
  return 0;
}
