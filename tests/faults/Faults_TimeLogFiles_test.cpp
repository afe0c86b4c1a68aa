// The time log's file in hard places: an older log that its read-only folder
// keeps, a line cut short by a file-size limit or a full disk, sixteen
// processes given one path, an owner killed mid-run, and targets that must
// never be emptied or followed. In each the log stays one whole, well-formed
// file of whole lines, and what was not written is reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "FaultsTestUtil.h"
#include "QelBatchTrace.h"
#include "QelTime.h"
#include "TestUtil.h"
#include "tests/timelog/TimeLogTestSupport.h"

using tis_faults::FaultTimeLog;
using tis_faults::IsFifo;
using tis_faults::OpenFolder;
using tis_faults::SmallDisk;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;
using tis_test::XmlWellFormed;
using time_log_test::In;
using time_log_test::kHeader;
using time_log_test::Out;

namespace {

int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The names of the Proc lines of a well-formed log, in order.
std::vector<std::string> ProcNames(const std::string& path) {
  std::vector<std::string> names;
  pugi::xml_document document;
  if (!document.load_file(path.c_str())) return names;
  for (const pugi::xpath_node& node : document.select_nodes("/TimeLog/Proc")) {
    names.emplace_back(node.node().attribute("Name").value());
  }
  return names;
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

class TimeLogFileFaults : public ::testing::Test {
 protected:
  TimeLogFileFaults()
      : _install("QelInstallPath", TIS_SOURCE_DIR),
        _tracking("TESSAL_TimeProcessLog", nullptr),
        _tz("TZ", "UTC"),
        _dir("faults-timelog-files") {}
  void SetUp() override {
    ::tzset();
    QelTimeProcessLogTestPeer::Reset();
  }
  void TearDown() override {
    QelTimeClearFixedNowForTest();
    QelClearCurrentTimeForTest();
    QelTimeProcessLogTestPeer::Reset();
  }

  // Starts this process's log at path with a fixed clock, as the helpers
  // In and Out write lines.
  static int Open(const std::string& path) {
    QelTimeProcessLogTestPeer::Reset();
    QelTimeSetFixedNowForTest(time_log_test::kNow);
    QelSetCurrentTimeForTest(1000);
    QelTimeProcessLog::Activate();
    return FaultTimeLog::Open(path);
  }

  ScopedEnv _install;
  ScopedEnv _tracking;
  ScopedEnv _tz;
  TempDir _dir;
};

// An older log that its read-only folder keeps (the file itself writable):
// the first write still starts a fresh file with one header (it appended a
// second header to the older log and returned 0).
TEST_F(TimeLogFileFaults, AReadOnlyFolderStillGetsAFreshLog) {
  tis_test::OpenToOthers(_dir.path());
  const std::string folder = OpenFolder(_dir, "logs", 0777);
  const std::string path = folder + "/TimeLog.xml";
  ASSERT_TRUE(WriteFile(path, kHeader + In("Older", 1) + Out("Older", 1, 5) + "</TimeLog>"));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
  ASSERT_EQ(0, ::mkdir((folder + "/Data").c_str(), 0777));
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
  long statuses = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        long bits = 0;
        if (Open(path) != 0) bits |= 1;
        if (QelTimeProcessLog::StartPoint("Load") != 0) bits |= 2;
        if (QelTimeProcessLog::EndPoint("Load") != 0) bits |= 4;
        if (FaultTimeLog::Close() != 0) bits |= 8;
        return bits;
      },
      statuses));
  EXPECT_EQ(0, statuses) << "1 Init, 2 StartPoint, 4 EndPoint, 8 End did not return 0";
  EXPECT_EQ(kHeader + In("Load", 1) + Out("Load", 1, 0) + "</TimeLog>", ReadFile(path));
  EXPECT_EQ(1, Count(ReadFile(path), "<TimeLog>"));
  EXPECT_TRUE(XmlWellFormed(path));
}

// A write that a file-size limit cuts short: the part written is taken back,
// so that the log ends with its last whole line and the next lines follow it
// (a torn "<Proc Fl..." was left, and broke every line after it).
TEST_F(TimeLogFileFaults, ALineCutShortIsTakenBack) {
  const std::string path = _dir / "TimeLog.xml";
  const int statuses = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write is cut short (EFBIG) instead
    int bits = 0;
    if (Open(path) != 0) bits |= 1;
    QelTimeProcessLog::StartPoint("Load");
    QelTimeProcessLog::StartPoint("Save");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 64;
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(st.st_size) + 20;  // 20 bytes of the next line, no more
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 65;
    if (QelTimeProcessLog::EndPoint("Save") != 1) bits |= 2;  // a short write
    limit.rlim_cur = unlimited;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 66;
    if (QelTimeProcessLog::EndPoint("Load") != 0) bits |= 4;
    if (FaultTimeLog::Close() != 0) bits |= 8;
    return bits;
  });
  ASSERT_NE(64, statuses);
  ASSERT_NE(65, statuses);
  EXPECT_EQ(0, statuses) << "1 Init, 2 the cut line was not a short write, 4 the next line, 8 End";
  EXPECT_EQ(kHeader + In("Load", 1) + In("Save", 2) + Out("Load", 1, 0) + "</TimeLog>", ReadFile(path));
  EXPECT_TRUE(XmlWellFormed(path));
}

// A disk that fills up under the log: each line is written whole or not at
// all (status 1 or 2), and once there is room again the log goes on and
// closes well-formed.
TEST_F(TimeLogFileFaults, AFullDiskLeavesOnlyWholeLines) {
  SmallDisk disk("1m");
  if (!disk.Mounted()) {
    std::printf("[  SKIPPED ] the full-disk case needs root to mount a 1 MB tmpfs; "
                "the file-size limit case above cuts a line short for everyone\n");
    return;
  }
  const std::string path = disk.path() + "/TimeLog.xml";
  ASSERT_EQ(0, Open(path));
  QelTimeProcessLog::StartPoint("Run");
  ASSERT_TRUE(disk.Fill());
  std::vector<std::string> written = {"Run"};
  std::vector<int> failures;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Step" + std::to_string(i);
    QelTimeProcessLog::StartPoint(name.c_str());
    const int status = QelTimeProcessLog::EndPoint(name.c_str());
    if (status != 0) failures.push_back(status);
  }
  ASSERT_FALSE(failures.empty()) << "the disk never filled";
  for (int status : failures) EXPECT_TRUE(status == 1 || status == 2) << status;
  disk.Empty();
  QelTimeProcessLog::StartPoint("After");
  EXPECT_EQ(0, QelTimeProcessLog::EndPoint("After"));
  EXPECT_EQ(0, QelTimeProcessLog::EndPoint("Run"));
  EXPECT_EQ(0, FaultTimeLog::Close());
  const std::string text = ReadFile(path);
  EXPECT_TRUE(XmlWellFormed(path)) << text.substr(text.size() > 400 ? text.size() - 400 : 0);
  const std::vector<std::string> names = ProcNames(path);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ("After", names[names.size() - 3]);
  EXPECT_EQ("Run", names.back());
  EXPECT_EQ(1, Count(text, "<TimeLog>"));
}

// Sixteen processes given one log path at once: the first to start the log
// keeps it; the others write nothing into it, fail their writes (3) and say
// why in their trace. The log holds the one process's lines, whole and in
// order, under one header (each first write deleted the file: lines were
// lost and a second header came mid-file).
TEST_F(TimeLogFileFaults, SixteenProcessesOnOnePathNeverDestroyEachOthersLines) {
  constexpr int kProcesses = 16;
  constexpr int kPairs = 100;
  const std::string path = _dir / "Shared.xml";
  // go: all start at once; started: each has made its first write (so none
  // can end and give the log up before every other one has tried to start
  // it); proceed: the rest of the run.
  int go[2], started[2], proceed[2];
  ASSERT_EQ(0, ::pipe(go));
  ASSERT_EQ(0, ::pipe(started));
  ASSERT_EQ(0, ::pipe(proceed));
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      ::close(started[0]);
      ::close(proceed[1]);
      BatchTrace.Open((_dir / ("trace" + std::to_string(k) + ".log")).c_str());
      QelTimeProcessLogTestPeer::Reset();
      QelTimeProcessLog::Activate();
      if (FaultTimeLog::Open(path) != 0) ::_exit(10);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(11);
      int written = 0;
      int refused = 0;
      for (int i = 0; i < kPairs; ++i) {
        const std::string name = "P" + std::to_string(k) + "-" + std::to_string(i);
        QelTimeProcessLog::StartPoint(name.c_str());
        if (i == 0 && (::write(started[1], &byte, 1) != 1 || ::read(proceed[0], &byte, 1) != 1)) ::_exit(13);
        const int status = QelTimeProcessLog::EndPoint(name.c_str());
        written += status == 0;
        refused += status == 3;
      }
      const int end = FaultTimeLog::Close();
      BatchTrace.Close();
      ::_exit(written == kPairs && end == 0 ? 0 : refused == kPairs && end == 3 ? 1 : 12);
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(started[1]);
  ::close(proceed[0]);
  const std::string bytes(kProcesses, 'g');
  ASSERT_EQ(kProcesses, ::write(go[1], bytes.data(), bytes.size()));  // all at once
  for (int k = 0; k < kProcesses; ++k) {
    char byte = 0;
    ASSERT_EQ(1, ::read(started[0], &byte, 1));
  }
  ASSERT_EQ(kProcesses, ::write(proceed[1], bytes.data(), bytes.size()));
  ::close(go[1]);
  ::close(started[0]);
  ::close(proceed[1]);
  int owner = -1;
  int refusals = 0;
  for (int k = 0; k < kProcesses; ++k) {
    int status = 0;
    ASSERT_EQ(children[k], ::waitpid(children[k], &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(-1, owner) << "two processes wrote the log";
      owner = k;
    } else {
      EXPECT_EQ(1, WEXITSTATUS(status)) << "process " << k << " neither wrote nor was refused";
      ++refusals;
      const std::string trace = ReadFile(_dir / ("trace" + std::to_string(k) + ".log"));
      EXPECT_NE(std::string::npos, trace.find("WARNING QelTimeProcessLog:WriteTimeProcessInfo - <" + path +
                                              "> is in use by another process: nothing is written to it"))
          << trace;
    }
  }
  ASSERT_NE(-1, owner);
  EXPECT_EQ(kProcesses - 1, refusals);
  ASSERT_TRUE(XmlWellFormed(path));
  const std::string text = ReadFile(path);
  EXPECT_EQ(1, Count(text, "<TimeLog>"));
  std::vector<std::string> expected;
  for (int i = 0; i < kPairs; ++i) {
    const std::string name = "P" + std::to_string(owner) + "-" + std::to_string(i);
    expected.push_back(name);
    expected.push_back(name);
  }
  EXPECT_EQ(expected, ProcNames(path));

  // Once its owner is gone, the log is free: the next batch starts it afresh.
  EXPECT_EQ(0, InChild([&] {
    if (Open(path) != 0) return 1;
    QelTimeProcessLog::StartPoint("Next");
    QelTimeProcessLog::EndPoint("Next");
    return FaultTimeLog::Close();
  }));
  EXPECT_EQ(kHeader + In("Next", 1) + Out("Next", 1, 0) + "</TimeLog>", ReadFile(path));
}

// An owner killed in the middle of its run gives the log up with its death:
// the next batch starts it afresh at once.
TEST_F(TimeLogFileFaults, AKilledOwnerGivesTheLogUp) {
  const std::string path = _dir / "TimeLog.xml";
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    Open(path);
    QelTimeProcessLog::StartPoint("Long");
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  EXPECT_EQ(1, InChild([&] {  // refused while the owner lives
    if (Open(path) != 0) return 10;
    QelTimeProcessLog::StartPoint("Second");
    return QelTimeProcessLog::EndPoint("Second") == 3 ? 1 : 11;
  }));
  EXPECT_EQ(kHeader + In("Long", 1), ReadFile(path));
  ::kill(owner, SIGKILL);
  ASSERT_EQ(owner, ::waitpid(owner, nullptr, 0));
  EXPECT_EQ(0, InChild([&] {
    if (Open(path) != 0) return 1;
    QelTimeProcessLog::StartPoint("Third");
    return QelTimeProcessLog::EndPoint("Third");
  }));
  EXPECT_EQ(kHeader + In("Third", 1) + Out("Third", 1, 0), ReadFile(path));
}

// What stands at the log's path and is no log of ours: a symbolic link is
// removed and never followed, a FIFO nobody reads fails to open and stays a
// FIFO; neither is emptied or replaced.
TEST_F(TimeLogFileFaults, ALinkOrAFifoInTheLogsPlaceIsNeverFollowedOrReplaced) {
  const std::string target = _dir / "precious.txt";
  ASSERT_TRUE(WriteFile(target, "keep me"));
  const std::string link = _dir / "Linked.xml";
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  ASSERT_EQ(0, Open(link));
  QelTimeProcessLog::StartPoint("Load");
  EXPECT_EQ(0, QelTimeProcessLog::EndPoint("Load"));
  EXPECT_EQ("keep me", ReadFile(target));
  struct stat st;
  ASSERT_EQ(0, ::lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(kHeader + In("Load", 1) + Out("Load", 1, 0), ReadFile(link));

  const std::string fifo = _dir / "Fifo.xml";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  ASSERT_EQ(0, Open(fifo));
  QelTimeProcessLog::StartPoint("Load");  // would hang on a FIFO opened to block
  EXPECT_EQ(3, QelTimeProcessLog::EndPoint("Load"));
  EXPECT_TRUE(IsFifo(fifo));
}

}  // namespace
