// StyleSheet_bench.cpp: time to render large reports and time logs with the
// installed style sheets through xsltproc (the way a person's page is made).
//
// The argument is the number of objects (report) or of log lines (time log);
// the time grows about linearly with it.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each benchmark writes one generated XML file into a shared scratch folder, then times a shell
// command that transforms it into out.html in the same folder. The input is made before the timed
// loop, so the figure covers starting the shell and xsltproc, the transformation and writing the
// page. The folder appears at its first use and goes away with its contents at normal program
// exit.
const std::string kSource = TIS_SOURCE_DIR;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tis-xslbench-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    _path = made ? made : "";
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::filesystem::remove_all(_path, ec);
  }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

Scratch& Dir() {
  static Scratch dir;
  return dir;
}

// A report with the given number of objects, three attributes each, and a
// warning with one additional line for every tenth object.
std::string MakeReport(int64_t objects) {
  // The count is part of the name, so the 10,000 and 100,000 inputs stay apart in the shared
  // folder.
  const std::string path = Dir() / ("report-" + std::to_string(objects) + ".xml");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"Bench\" oid=\"75186\">\n"
         "\t<Set kind=\"6\" name=\"Resource\">\n"
         "\t\t<Metric kind=\"12290\" name=\"Objects\" key=\"Objects\" nls=\"Objects\" />\n"
         "\t</Set>\n\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n";
  for (int64_t i = 0; i < objects; ++i) {
    out << "\t\t<Object property=\"4\" class=\"Part " << i << "\" oid=\"OID-" << i << "\" type=\"1\">\n"
        << "\t\t\t<Attribute name=\"PLMExternalId\" value=\"Part " << i << "\" />\n"
        << "\t\t\t<Attribute name=\"Revision\" value=\"A.1\" />\n"
        << "\t\t\t<Attribute name=\"Description\" value=\"A part &amp; its text\" />\n\t\t</Object>\n";
    // Index 0 counts too: 10,000 objects give 1,000 notifications, for objects 0, 10, 20 up to
    // 9,990.
    if (i % 10 == 0) {
      out << "\t\t<Notification type=\"8\" id=\"Warning_TESSAL_ObjectsNotRetrieved\" text=\"Object " << i
          << " not retrieved\">\n\t\t\t<Metric kind=\"12290\" name=\"Object\" key=\"OID-" << i
          << "\" nls=\"Info.Object\" />\n\t\t</Notification>\n";
    }
  }
  out << "\t</Set>\n</Execution>\n";
  // The stream is closed as the function returns, so the whole report is in the file before
  // xsltproc opens it.
  return path;
}

// A time log of about the given number of lines: one run holding, per
// object, an operation with two nested ones.
std::string MakeTimeLog(int64_t lines) {
  const std::string path = Dir() / ("timelog-" + std::to_string(lines) + ".xml");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TimeLog>\n"
         "   <Proc Flux=\"In\"  Name=\"Run\" Time=\"22-12-2026_18.30.00\" Depth=\"1\" />\n";
  // Six lines per pass, with integer division: 10,000 gives 1,666 passes and 9,996 lines, plus the
  // two lines of the enclosing run.
  for (int64_t i = 0; i < lines / 6; ++i) {
    out << "      <Proc Flux=\"In\"  Name=\"Process object\" Time=\"22-12-2026_18.30.00\" Depth=\"2\" />\n"
           "         <Proc Flux=\"In\"  Name=\"Load\" Time=\"22-12-2026_18.30.00\" Depth=\"3\" />\n"
           "         <Proc Flux=\"Out\" Name=\"Load\" Time=\"22-12-2026_18.30.00\" Depth=\"3\" Duration=\""
        << i % 50 << "\" />\n"
           "         <Proc Flux=\"In\"  Name=\"Save\" Time=\"22-12-2026_18.30.00\" Depth=\"3\" />\n"
           "         <Proc Flux=\"Out\" Name=\"Save\" Time=\"22-12-2026_18.30.01\" Depth=\"3\" Duration=\""
        << i % 80 << "\" />\n"
           "      <Proc Flux=\"Out\" Name=\"Process object\" Time=\"22-12-2026_18.30.01\" Depth=\"2\" Duration=\""
        << i % 200 << "\" />\n";
  }
  // Closes the Depth 1 entry opened before the loop, so every In has its Out; 60000 matches the
  // minute between the two times.
  out << "   <Proc Flux=\"Out\" Name=\"Run\" Time=\"22-12-2026_18.31.00\" Depth=\"1\" Duration=\"60000\" />\n"
         "</TimeLog>";
  return path;
}

bool Render(const std::string& xsl, const std::string& xml) {
  const std::string command = "xsltproc '" + xsl + "' '" + xml + "' > '" + (Dir() / "out.html") + "'";
  const int status = std::system(command.c_str());
  // system gives -1 when no child could be started, and WEXITSTATUS means something only after a
  // normal exit. A missing xsltproc makes the shell exit with 127, which counts as failure here.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ReportPage(benchmark::State& state) {
  const std::string xml = MakeReport(state.range(0));
  const std::string xsl = kSource + "/resources/QelXMLReporter/QelXMLReporter.xsl";
  for (auto _ : state) {
    if (!Render(xsl, xml)) state.SkipWithError("xsltproc failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Real time is needed because the work happens in another process, whose CPU time is not charged
// to this one. Each size is rendered once.
BENCHMARK(BM_ReportPage)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TimeLogPage(benchmark::State& state) {
  const std::string xml = MakeTimeLog(state.range(0));
  const std::string xsl = kSource + "/resources/QelXMLReporter/TimeProcessLog/TimeProcessLog.xsl";
  for (auto _ : state) {
    if (!Render(xsl, xml)) state.SkipWithError("xsltproc failed");
  }
  // Counts the lines asked for, not the slightly different number written.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimeLogPage)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
