// A batch killed while it streams its report leaves the older report whole,
// and its temporary file goes at the next write into the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "FaultsTestUtil.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

namespace {

using tis_faults::Entries;
using tis_faults::ReporterPtr;
using tis_test::TempDir;

int Temporaries(const std::string& dir) {
  int count = 0;
  for (const std::string& name : Entries(dir)) count += name.rfind(".tis-", 0) == 0 ? 1 : 0;
  return count;
}

ReporterPtr Report(const std::string& dir, int options) {
  ReporterPtr reporter(QelXMLReporter::CreateFactory("KilledBatch"));
  reporter->SetReporterDirectory(dir.c_str());
  reporter->SetReporterName("Killed.xml", 0);
  for (int i = 0; i < options; ++i) {
    reporter->AddOptionInfo(("Option" + std::to_string(i)).c_str(), "key", std::string(200, 'v').c_str());
  }
  return reporter;
}

TEST(KilledWriteFaults, AKilledStreamKeepsTheOlderReportAndItsTemporaryGoesNextTime) {
  tis_test::ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  TempDir dir("killed-stream");
  // The older report comes from another batch: this process has not written
  // into the folder yet, as the next batch of a folder would not have.
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) ::_exit(Report(dir.path(), 3)->StreamReporterAsFile() == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string older = tis_test::ReadFile(dir / "Killed.xml");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReporterPtr big = Report(dir.path(), 200000);
    for (;;) big->StreamReporterAsFile();
  }
  // Killed once its temporary file is there, in the middle of a stream.
  bool caught = false;
  for (int i = 0; i < 20000 && !caught; ++i) {
    caught = Temporaries(dir.path()) > 0;
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_TRUE(caught) << "the child never streamed";
  const std::string left = tis_test::ReadFile(dir / "Killed.xml");
  EXPECT_TRUE(left == older || tis_test::XmlWellFormed(dir / "Killed.xml")) << "a torn report was left";

  ASSERT_EQ(Report(dir.path(), 1)->StreamReporterAsFile(), 0);
  EXPECT_EQ(Temporaries(dir.path()), 0);
  EXPECT_TRUE(tis_test::XmlWellFormed(dir / "Killed.xml"));
}

}  // namespace

namespace {

// Sixteen batches stream reports of one name into one folder, over and
// over: a reader never finds a mixed or half-written file, and the file
// left is one batch's whole report.
TEST(KilledWriteFaults, SixteenBatchesStreamingOneReportNeverMixIt) {
  tis_test::ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  TempDir dir("shared-stream");
  std::vector<pid_t> children;
  for (int b = 0; b < 16; ++b) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each batch's report has its own size: a mix would show.
      ReporterPtr reporter = Report(dir.path(), 200 + 37 * b);
      reporter->SetExecutionName(("Batch" + std::to_string(b)).c_str());
      for (int k = 0; k < 10; ++k) reporter->StreamReporterAsFile();
      ::_exit(0);
    }
    children.push_back(child);
  }
  int reads = 0, bad = 0;
  for (bool running = true; running;) {
    const std::string text = tis_test::ReadFile(dir / "Killed.xml");
    if (!text.empty()) {
      ++reads;
      pugi::xml_document document;
      const std::size_t at = text.find("<Execution name=\"Batch");
      if (!document.load_string(text.c_str()) || at == std::string::npos) {
        ++bad;
      } else {
        const int b = std::stoi(text.substr(at + 22));
        int options = 0;
        for (const pugi::xpath_node& n : document.select_nodes("//Set[@name='ExecutionOption']/Option")) {
          (void)n;
          ++options;
        }
        if (options != 200 + 37 * b) ++bad;
      }
    }
    running = false;
    for (pid_t child : children) running = running || ::waitpid(child, nullptr, WNOHANG) == 0;
  }
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(0, bad) << "of " << reads << " reads";
  EXPECT_TRUE(tis_test::XmlWellFormed(dir / "Killed.xml"));
  EXPECT_EQ(0, Temporaries(dir.path()));
}

}  // namespace
