// The style sheets, scripts and images copied into a report's "Data" folder:
// each copy replaces its file whole or not at all, never follows a link, and
// a copy that fails makes SetReporterDirectory fail. Full disks, kills in the
// middle of a copy, batches sharing a folder and planted links.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FaultsTestUtil.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

using tis_faults::ReporterPtr;
using tis_faults::SmallDisk;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

// What SetReporterDirectory copies, by file name: the installation's bytes.
std::map<std::string, std::string> Resources() {
  std::map<std::string, std::string> files;
  const std::string root = std::string(TIS_SOURCE_DIR) + "/resources/";
  for (const char* folder : {"graphic/Web", "QelXMLReporter", "graphic/RepEngineReport"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root + folder)) {
      if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
  }
  return files;
}

// Every file of data is whole: absent, or the installation's bytes. Temporary
// files of ours are left out (a killed copy may leave one; the next write
// into the folder removes it).
::testing::AssertionResult EveryCopyIsWhole(const std::string& data,
                                            const std::map<std::string, std::string>& resources) {
  for (const std::string& name : tis_faults::Entries(data)) {
    if (name.rfind(".tis-", 0) == 0) continue;
    const auto found = resources.find(name);
    if (found == resources.end()) continue;
    if (ReadFile(data + "/" + name) != found->second) {
      return ::testing::AssertionFailure() << name << " is torn (" << ReadFile(data + "/" + name).size() << " of "
                                           << found->second.size() << " bytes)";
    }
  }
  return ::testing::AssertionSuccess();
}

long SetDirectory(const std::string& dir) {
  ReporterPtr reporter(QelXMLReporter::CreateFactory("CopyBatch"));
  if (!reporter) return -1;
  return reporter->SetReporterDirectory(dir.c_str());
}

int Temporaries(const std::string& dir) {
  int count = 0;
  for (const std::string& name : tis_faults::Entries(dir)) count += name.rfind(".tis-", 0) == 0 ? 1 : 0;
  return count;
}

class DataCopyFaultTest : public ::testing::Test {
 protected:
  DataCopyFaultTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _resources(Resources()) {}

  ScopedEnv _install;
  std::map<std::string, std::string> _resources;
};

// A disk that fills up under the copies: the older copies stay whole and the
// call fails (it returned 0 while the style sheet vanished).
TEST_F(DataCopyFaultTest, AFullDiskKeepsTheOlderCopiesAndFailsTheCall) {
  // A file-size limit makes every copy fail half way, for root too.
  TempDir dir("copies-limit");
  ASSERT_EQ(SetDirectory(dir.path()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(SetDirectory(dir.path()) == static_cast<long>(QEL_E_FAIL) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed copies were reported as success";
  EXPECT_TRUE(EveryCopyIsWhole(dir / "Data", _resources));
  EXPECT_EQ(ReadFile(dir / "Data/QelXMLReporter.xsl"), _resources["QelXMLReporter.xsl"]);

  SmallDisk disk("256k");
  if (!disk.Mounted()) {
    std::printf("[  SKIPPED ] the full tmpfs case needs root to mount a tmpfs\n");
    return;
  }
  ASSERT_EQ(SetDirectory(disk.path()), 0);
  // Fill what is left, then copy again.
  ASSERT_TRUE(disk.Fill());
  tis_test::TraceCapture trace;
  EXPECT_EQ(SetDirectory(disk.path()), static_cast<long>(QEL_E_FAIL));
  EXPECT_NE(trace.Text().find("TessalInfraServices:CopyResource copy of <"), std::string::npos);
  EXPECT_TRUE(EveryCopyIsWhole(disk.path() + "/Data", _resources));
  EXPECT_EQ(ReadFile(disk.path() + "/Data/QelXMLReporter.xsl"), _resources["QelXMLReporter.xsl"]);
  EXPECT_EQ(Temporaries(disk.path() + "/Data"), 0);
}

TEST_F(DataCopyFaultTest, ADataFolderTakenByAFileFailsTheCall) {
  TempDir dir("copies-file");
  ASSERT_TRUE(WriteFile(dir / "Data", "a file"));
  tis_test::TraceCapture trace;
  EXPECT_EQ(SetDirectory(dir.path()), static_cast<long>(QEL_E_FAIL));
  EXPECT_TRUE(trace.Contains("WARNING QelXMLReporter:SetReporterDirectory <" + dir.path() +
                             "> resources not copied into Data"));
  EXPECT_EQ(ReadFile(dir / "Data"), "a file");
}

// A batch killed while it copies leaves whole files only (0-byte and torn
// style sheets were left), and the next batch removes its temporary file.
TEST_F(DataCopyFaultTest, KillsDuringTheCopiesLeaveWholeFilesOnly) {
  TempDir dir("copies-kill");
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> delay(200, 6000);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) SetDirectory(dir.path());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(EveryCopyIsWhole(dir / "Data", _resources));
  }
  ASSERT_EQ(SetDirectory(dir.path()), 0);
  EXPECT_EQ(Temporaries(dir / "Data"), 0);
  EXPECT_TRUE(EveryCopyIsWhole(dir / "Data", _resources));
}

// Batches sharing a folder: a reader never sees a torn style sheet.
TEST_F(DataCopyFaultTest, BatchesSharingAFolderNeverTearAStyleSheet) {
  TempDir dir("copies-shared");
  ASSERT_EQ(SetDirectory(dir.path()), 0);
  const std::string sheet = dir / "Data/QelXMLReporter.xsl";
  std::vector<pid_t> children;
  for (int i = 0; i < 12; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int k = 0; k < 15; ++k) SetDirectory(dir.path());
      ::_exit(0);
    }
    children.push_back(child);
  }
  int torn = 0;
  int reads = 0;
  for (bool running = true; running;) {
    ++reads;
    if (ReadFile(sheet) != _resources["QelXMLReporter.xsl"]) ++torn;
    running = false;
    for (pid_t child : children) running = running || ::waitpid(child, nullptr, WNOHANG) == 0;
  }
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_TRUE(EveryCopyIsWhole(dir / "Data", _resources));
}

// A link planted in Data is replaced by the copy; the file it names stays.
TEST_F(DataCopyFaultTest, APlantedLinkIsReplacedNeverFollowed) {
  TempDir dir("copies-link");
  ASSERT_EQ(::mkdir((dir / "Data").c_str(), 0755), 0);
  const std::string victim = dir / "victim.txt";
  ASSERT_TRUE(WriteFile(victim, "precious"));
  for (const char* name : {"ReportVond.css", "QelXMLReporter.xsl"}) {
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "Data/" + name).c_str()), 0);
  }
  EXPECT_EQ(SetDirectory(dir.path()), 0);
  EXPECT_EQ(ReadFile(victim), "precious");
  for (const char* name : {"ReportVond.css", "QelXMLReporter.xsl"}) {
    SCOPED_TRACE(name);
    struct stat info;
    ASSERT_EQ(::lstat((dir / "Data/" + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(dir / "Data/" + name), _resources[name]);
  }
}

}  // namespace
