// render.cpp: renders large reports and time logs side by side with
// `xmllint --stream --noout` reading the same files, in one run.
//
// For each size N (default 100,000 and 1,000,000) it writes, through the
// library, an XML report of N objects (5 attributes each) with N/10
// notifications, and a time log of N operations nested three deep under 50
// operation names. Then each file is read by xmllint's streaming reader and
// rendered by tessal-render's code (TessalReportRenderer::RenderFile), each
// run in a child process of its own (a fresh exec, so that its peak resident
// memory is its own), alternately, --repeat times; the table gives the
// median and the fastest wall time and the peak resident memory (getrusage
// of the child); growth is taken from the fastest runs.
//
// Usage: bench_render [--sizes 100000,1000000] [--repeat 3] [--dir DIR] [--keep]
// Writing the 1,000,000-object report takes about 4 GB for the report tree:
// run it under `flock /tmp/tis-heavy.lock` on a shared machine.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QelBatchTrace.h"
#include "QelListValQelUnicodeString.h"
#include "QelTimeProcessLog.h"
#include "QelXMLReporter.h"
#include "TessalReportRenderer.h"

namespace {

struct Run {
  double seconds = 0;
  double best = 0;  // of several runs: the fastest
  long peakKb = 0;
  int status = -1;
};

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs argv in a child process: wall time, peak resident memory, status.
Run Measure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run run;
  const double start = Now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = Now() - start;
  run.peakKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string Self() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("bench_render");
}

// ---------------------------------------------------------------- writers

int WriteReport(const std::string& folder, long objects) {
  ::unsetenv("QelBatchTrace");
  std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("BenchBatch"));
  if (!reporter) return 1;
  reporter->SetReporterDirectory(folder.c_str());
  reporter->SetReporterName(("report-" + std::to_string(objects) + ".xml").c_str(), 0);
  reporter->SetReporterXsl("QelXMLReporter.xsl");
  QelListValQelUnicodeString names, values;
  names.Append("User");
  names.Append("Authentification.Password");
  values.Append("bench");
  values.Append("secret");
  reporter->AddDataProviderInfo(1, "TravexXML", names, values);
  QelListValQelUnicodeString attributes;
  for (const char* a : {"PLMExternalId", "V_Name", "V_description", "V_version", "V_maturity"}) attributes.Append(a);
  for (long i = 0; i < objects; ++i) {
    const std::string n = std::to_string(i);
    QelListValQelUnicodeString v;
    v.Append(("EXT-" + n).c_str());
    v.Append(("Bracket " + n).c_str());
    v.Append(("Bracket of assembly " + n + " & its <parts>").c_str());
    v.Append(("A." + std::to_string(i % 7)).c_str());
    v.Append(i % 5 == 0 ? "IN_WORK" : "RELEASED");
    reporter->AddObject(("OID-" + n).c_str(), ("Part-" + n).c_str(), i % 4 == 0 ? "PLMCoreInstance" : "PLMCoreReference",
                        attributes, v);
  }
  for (long i = 0; i < objects / 10; ++i) {
    const std::string n = std::to_string(i * 10);
    const int type = i % 50 == 0 ? 32 : (i % 3 == 0 ? 8 : 16);
    PLMExchangeNotification* note = reporter->AddNotification(
        type, ("Error_Bench_Case" + std::to_string(i % 40)).c_str(),
        ("Object Part-" + n + " could not be saved: the provider refused it").c_str(),
        reporter->GetXMLReporterSpecificNode("ObjectSet"));
    (void)note;
  }
  reporter->AddGlobalReturnCodeInfo(12, "Error");
  return reporter->StreamReporterAsFile() == 0 ? 0 : 1;
}

class BenchTimeLog : public QelTimeProcessLog {
 public:
  static int Open(const std::string& path) { return Init(path.c_str()); }
  static int Close() { return End(); }
};

// Operations nested three deep: blocks of one depth-1 operation holding 9
// depth-2 ones of 10 depth-3 ones each (100 operations a block), named
// after 10, 10 and 30 of 50 names.
int WriteTimeLog(const std::string& path, long operations) {
  ::unsetenv("QelBatchTrace");
  QelTimeProcessLog::Activate();
  if (BenchTimeLog::Open(path) != 0) return 1;
  std::vector<QelUnicodeString> names;
  for (int i = 0; i < 50; ++i) names.emplace_back(("Operation " + std::to_string(i)).c_str());
  long done = 0;
  for (long block = 0; done < operations; ++block) {
    QelTimeProcessLog::StartPoint(names[static_cast<std::size_t>(block % 10)]);
    ++done;
    for (int j = 0; j < 9 && done < operations; ++j) {
      const QelUnicodeString& middle = names[static_cast<std::size_t>(10 + (block * 9 + j) % 10)];
      QelTimeProcessLog::StartPoint(middle);
      ++done;
      for (int k = 0; k < 10 && done < operations; ++k) {
        QelTimeProcessLog::StartPoint(names[static_cast<std::size_t>(20 + (j * 10 + k) % 30)]);
        QelTimeProcessLog::EndPoint(names[static_cast<std::size_t>(20 + (j * 10 + k) % 30)]);
        ++done;
      }
      QelTimeProcessLog::EndPoint(middle);
    }
    QelTimeProcessLog::EndPoint(names[static_cast<std::size_t>(block % 10)]);
  }
  return BenchTimeLog::Close() == 0 ? 0 : 1;
}

int Render(const std::string& path) {
  ::unsetenv("QelBatchTrace");
  QelUnicodeString html, message;
  TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
  TessalReportRenderer::RenderFile(path.c_str(), html, &detail, &message);
  if (detail != TessalReportRenderer::kRendered) {
    std::fprintf(stderr, "bench_render: %s: %s %s\n", path.c_str(), TessalReportRenderer::DescribeDetail(detail),
                 message.ConvertToChar());
  }
  return static_cast<int>(detail);
}

// -------------------------------------------------------------- the bench

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::uintmax_t FolderSize(const std::string& path) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    total += SizeOf(it->path().string());
  }
  return total;
}

struct Result {
  std::string file;
  double megabytes = 0;
  Run xmllint, render;
  double pageMb = 0, dataMb = 0;
};

// The median run, with the fastest time in best and the worst peak of all.
Run Median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Run m = runs[runs.size() / 2];
  m.best = runs.front().seconds;
  for (const Run& r : runs) m.peakKb = std::max(m.peakKb, r.peakKb);  // the worst peak of all runs
  for (const Run& r : runs) {
    if (r.status != 0) m.status = r.status;
  }
  return m;
}

Result Compare(const std::string& self, const std::string& file, int repeat) {
  Result result;
  result.file = file;
  result.megabytes = static_cast<double>(SizeOf(file)) / 1e6;
  std::vector<Run> xmllint, render;
  for (int i = 0; i < repeat; ++i) {
    // Alternate which goes first, so that neither always meets a warmer cache.
    if (i % 2 == 0) {
      xmllint.push_back(Measure({"xmllint", "--stream", "--noout", file}));
      render.push_back(Measure({self, "--render", file}));
    } else {
      render.push_back(Measure({self, "--render", file}));
      xmllint.push_back(Measure({"xmllint", "--stream", "--noout", file}));
    }
  }
  result.xmllint = Median(xmllint);
  result.render = Median(render);
  std::string stem = file.substr(0, file.size() - 4);
  result.pageMb = static_cast<double>(SizeOf(stem + ".html")) / 1e6;
  result.dataMb = static_cast<double>(FolderSize(stem + "_data")) / 1e6;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--render") == 0) return Render(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--write-report") == 0) return WriteReport(argv[2], std::atol(argv[3]));
  if (argc >= 4 && std::strcmp(argv[1], "--write-timelog") == 0) return WriteTimeLog(argv[2], std::atol(argv[3]));

  std::vector<long> sizes = {100000, 1000000};
  int repeat = 3;
  std::string dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (char* p = argv[++i]; *p;) {
        sizes.push_back(std::strtol(p, &p, 10));
        if (*p == ',') ++p;
      }
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "Usage: bench_render [--sizes 100000,1000000] [--repeat 3] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  if (!std::getenv("QelInstallPath")) ::setenv("QelInstallPath", TIS_SOURCE_DIR, 1);
  bool made = false;
  if (dir.empty()) {
    char pattern[] = "/tmp/tis-bench-render-XXXXXX";
    const char* made_dir = ::mkdtemp(pattern);
    if (!made_dir) return 1;
    dir = made_dir;
    made = true;
  }
  const std::string self = Self();
  std::vector<Result> reports, logs;
  for (long n : sizes) {
    const std::string report = dir + "/report-" + std::to_string(n) + ".xml";
    const std::string log = dir + "/timelog-" + std::to_string(n) + ".xml";
    std::fprintf(stderr, "writing %s and %s\n", report.c_str(), log.c_str());
    if (SizeOf(report) == 0 && Measure({self, "--write-report", dir, std::to_string(n)}).status != 0) return 1;
    if (SizeOf(log) == 0 && Measure({self, "--write-timelog", log, std::to_string(n)}).status != 0) return 1;
    reports.push_back(Compare(self, report, repeat));
    logs.push_back(Compare(self, log, repeat));
  }

  std::printf("Rendering beside `xmllint --stream --noout` on the same file, %d runs each, one child process a "
              "run:\nmedian and fastest wall time, the highest peak resident memory, the page and its data written\n\n",
              repeat);
  std::printf("%-20s %7s | %15s %8s | %15s %8s %10s | %6s\n", "file", "MB", "xmllint s", "peak MB", "render s",
              "peak MB", "page+data", "ratio");
  bool ok = true;
  for (const std::vector<Result>* group : {&reports, &logs}) {
    for (const Result& r : *group) {
      const std::string name = r.file.substr(r.file.rfind('/') + 1);
      const double ratio = r.render.seconds / std::max(1e-9, r.xmllint.seconds);
      std::printf("%-20s %7.1f | %6.2f (%6.2f) %8.1f | %6.2f (%6.2f) %8.1f %10.1f | %6.2f%s\n", name.c_str(),
                  r.megabytes, r.xmllint.seconds, r.xmllint.best, r.xmllint.peakKb / 1024.0, r.render.seconds,
                  r.render.best, r.render.peakKb / 1024.0, r.pageMb + r.dataMb, ratio,
                  r.render.status == 0 && r.xmllint.status == 0 ? "" : "  (FAILED)");
      ok = ok && r.render.status == 0 && r.xmllint.status == 0;
    }
  }
  if (sizes.size() >= 2) {
    // Of the fastest runs: on a shared machine the others' load only ever adds.
    std::printf("\nGrowth from %ld to %ld (fastest runs):\n", sizes.front(), sizes.back());
    for (const std::vector<Result>* group : {&reports, &logs}) {
      const Result& a = group->front();
      const Result& b = group->back();
      std::printf("  %-8s render time x%.2f, peak memory x%.2f; xmllint time x%.2f\n",
                  group == &reports ? "report" : "time log", b.render.best / std::max(1e-9, a.render.best),
                  static_cast<double>(b.render.peakKb) / std::max(1L, a.render.peakKb),
                  b.xmllint.best / std::max(1e-9, a.xmllint.best));
    }
  }
  std::printf("\nTargets: render time <= 1.0x xmllint, peak memory <= 64 MB, growth <= 10.5x\n");
  if (made && !keep) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  } else {
    std::printf("files kept in %s\n", dir.c_str());
  }
  return ok ? 0 : 1;
}
