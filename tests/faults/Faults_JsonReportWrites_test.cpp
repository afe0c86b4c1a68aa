// The JSON report file is written whole or not at all: a batch killed while
// it writes, a disk that fills up under it, a folder it may not write and a
// reader that polls the file while it is rewritten all find the older good
// JSON or the whole new one, never a torn file; a failure says why in the
// trace and in the status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FaultsTestUtil.h"
#include "JSONReportManager.h"
#include "QelRapidJson.h"
#include "QelStatus.h"
#include "TestUtil.h"

using tis_faults::Entries;
using tis_faults::OpenFolder;
using tis_faults::SmallDisk;
using tis_test::ReadFile;
using tis_test::TempDir;

namespace {

// A fresh report of count documents, each with an error and a link, that
// WriteInFile writes to path.
JSONReportManager* Report(int count, const std::string& path) {
  JSONReportManager::Kill();
  JSONReportManager* manager = JSONReportManager::GetInstance();
  QelListValQelUnicodeString pointed;
  const QelListValQelUnicodeString pointing;
  pointed.Append("1");
  for (int i = 0; i < count; ++i) {
    const QelUnicodeString name(("Document" + std::to_string(i) + ".part").c_str());
    manager->AddReportDetails(name, "Success", "Create", pointed, pointing);
    manager->AddObjectExecutionDetails(name, "E042", "Missing attribute", "Object has no mass property set");
  }
  manager->setGlobalStatus("Successful");
  manager->SetReportPath(path.c_str());
  return manager;
}

// The number of documents of a whole JSON report, or -1 when text is not one.
int Documents(const std::string& text) {
  rapidjson::Document json;
  json.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  if (json.HasParseError() || !json.IsObject() || !json.HasMember("documents") || !json["documents"].IsArray() ||
      !json.HasMember("status")) {
    return -1;
  }
  return static_cast<int>(json["documents"].Size());
}

int Temporaries(const std::string& dir) {
  int count = 0;
  for (const std::string& name : Entries(dir)) count += name.rfind(".tis-", 0) == 0 ? 1 : 0;
  return count;
}

// Runs body in a child process; its exit code (-1 when it did not exit).
template <class Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body());
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A child that writes a large report again and again; it writes a byte on
// ready once it is about to start.
pid_t StartRewriting(const std::string& path, int documents, int ready) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  JSONReportManager* manager = Report(documents, path);
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) ::_exit(2);
  for (;;) {
    if (manager->WriteInFile("documents") != 0) ::_exit(3);
  }
}

constexpr int kOlder = 3;      // documents of the older, good report
constexpr int kNewer = 30000;  // documents of the report being written (about 4 MB)
constexpr int kPolled = 5000;  // documents of the report rewritten under the reader

class JsonReportWriteFaults : public ::testing::Test {
 protected:
  JsonReportWriteFaults() : _dir("faults-json-writes"), _path(_dir / "run.json") {}
  void TearDown() override { JSONReportManager::Kill(); }

  // The older report, written by another process (as the batch before).
  void WriteOlder() {
    ASSERT_EQ(0, InChild([&] { return Report(kOlder, _path)->WriteInFile("documents") == 0 ? 0 : 1; }));
    _older = ReadFile(_path);
    ASSERT_EQ(kOlder, Documents(_older));
  }

  TempDir _dir;
  std::string _path;
  std::string _older;
};

// The file at path changed from what stat gave (another size, inode or time).
bool Changed(const std::string& path, const struct stat& before) {
  struct stat now;
  if (::stat(path.c_str(), &now) != 0) return true;
  return now.st_size != before.st_size || now.st_ino != before.st_ino ||
         now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

// A batch killed in the middle of WriteInFile: at the first change of the
// file that anyone can see (a file rewritten in place is then empty or cut
// short) and at fixed moments (while the text is being made). The file holds
// the older report or the whole newer one, and the next write clears the dead
// batch's temporary file.
TEST_F(JsonReportWriteFaults, AKillDuringTheWriteLeavesTheOlderReportWhole) {
  WriteOlder();
  struct Moment {
    const char* label;
    int delay;  // milliseconds after the writer started, or -1: at the first change of the file
  };
  const Moment moments[] = {{"at the first change", -1}, {"at the first change again", -1},
                            {"after 20 ms", 20}, {"after 80 ms", 80}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.label);
    ASSERT_TRUE(tis_test::WriteFile(_path, _older));  // the older report, as the batch before left it
    struct stat before;
    ASSERT_EQ(0, ::stat(_path.c_str(), &before));
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = StartRewriting(_path, kNewer, ready[1]);
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ::close(ready[0]);
    ::close(ready[1]);
    if (moment.delay >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(moment.delay));
    } else {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!Changed(_path, before) && std::chrono::steady_clock::now() < end) {
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    const std::string left = ReadFile(_path);
    const int documents = Documents(left);
    EXPECT_TRUE(left == _older || documents == kNewer)
        << "a torn report was left: " << left.size() << " bytes, " << documents << " documents";
  }
  ASSERT_EQ(0, Report(kOlder, _path)->WriteInFile("documents"));
  EXPECT_EQ(0, Temporaries(_dir.path()));
  EXPECT_EQ(kOlder, Documents(ReadFile(_path)));
}

// A reader that polls the file while a batch rewrites it always reads a whole
// report (it read invalid JSON every time).
TEST_F(JsonReportWriteFaults, AReaderPollingTheFileNeverSeesInvalidJson) {
  WriteOlder();
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  const pid_t child = StartRewriting(_path, kPolled, ready[1]);
  ASSERT_GT(child, 0);
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  ::close(ready[0]);
  ::close(ready[1]);
  int reads = 0;
  int newer = 0;
  std::vector<std::string> torn;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while ((reads < 200 || newer < 3) && std::chrono::steady_clock::now() < end) {
    const std::string text = ReadFile(_path);
    const int documents = Documents(text);
    ++reads;
    if (documents == kPolled) ++newer;
    else if (text != _older && torn.size() < 3) torn.push_back(std::to_string(text.size()) + " bytes");
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_GE(reads, 200);
  EXPECT_GE(newer, 1) << "the newer report never appeared";
  EXPECT_TRUE(torn.empty()) << "torn reads, first: " << torn.front();
}

// A disk that fills up under the write: the older report stays whole, the
// call fails with a trace line that says why (there was none, and the older
// report was cut short), and nothing is left beside it; once there is room
// again the report is written.
TEST_F(JsonReportWriteFaults, AFullDiskKeepsTheOlderReportAndSaysWhy) {
  SmallDisk disk("1m");
  if (!disk.Mounted()) {
    std::printf("[  SKIPPED ] the full-disk case needs root to mount a 1 MB tmpfs; "
                "the read-only folder case below stands in for it\n");
    return;
  }
  const std::string path = disk.path() + "/run.json";
  ASSERT_EQ(0, Report(kOlder, path)->WriteInFile("documents"));
  const std::string older = ReadFile(path);
  ASSERT_TRUE(disk.Fill());
  JSONReportManager* manager = Report(20000, path);  // about 3 MB
  tis_test::TraceCapture trace;
  EXPECT_EQ(QEL_E_FAIL, manager->WriteInFile("documents"));
  EXPECT_TRUE(trace.Contains("ERROR JSONReportManager:WriteInFile <" + path + "> not written: " +
                             std::strerror(ENOSPC)))
      << trace.Text();
  EXPECT_EQ(older, ReadFile(path));
  EXPECT_EQ(0, Temporaries(disk.path()));
  disk.Empty();
  JSONReportManager::Kill();
  manager = Report(2000, path);
  EXPECT_EQ(0, manager->WriteInFile("documents"));
  EXPECT_EQ(2000, Documents(ReadFile(path)));
}

// An ordinary user whose report folder became read-only: the call fails with
// the open trace line and the older report stays whole (it was rewritten in
// place, through its own write permission, though no file can be made there).
TEST_F(JsonReportWriteFaults, AReadOnlyFolderKeepsTheOlderReportAndSaysWhy) {
  tis_test::OpenToOthers(_dir.path());
  const std::string folder = OpenFolder(_dir, "reports", 0777);
  const std::string path = folder + "/run.json";
  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        const long written = Report(kOlder, path)->WriteInFile("documents");
        JSONReportManager::Kill();
        return written;
      },
      failures));
  ASSERT_EQ(0, failures) << "the older report could not be written";
  ASSERT_EQ(0, ::chmod(path.c_str(), 0666));  // the file itself stays writable
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        long bits = 0;
        JSONReportManager* manager = Report(500, path);
        tis_test::TraceCapture trace;
        if (manager->WriteInFile("documents") != static_cast<long>(QEL_E_FAIL)) bits |= 1;
        if (!trace.Contains("LOG Failed to open the file - <" + path + ">")) bits |= 2;
        JSONReportManager::Kill();
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 the write into the read-only folder did not fail, 2 no trace line";
  EXPECT_EQ(kOlder, Documents(ReadFile(path)));
  EXPECT_EQ((std::set<std::string>{"run.json"}), Entries(folder));
}

}  // namespace
