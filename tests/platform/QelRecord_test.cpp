#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "QelRecord.h"
#include "TestUtil.h"

using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

// Each test starts and ends without a decided record object.
class QelRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { QelRecord::ResetForTest(); }
  void TearDown() override { QelRecord::ResetForTest(); }
};

// Runs body in a child process that starts from a fresh record object and
// the given environment; gives back its exit code (body's result).
int InChild(const char* mode, const std::string& file, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QelRecordMode", mode, 1);
    ::setenv("QelRecordFile", file.c_str(), 1);
    QelRecord::ResetForTest();
    ::_exit(body());
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int EntriesIn(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace

TEST_F(QelRecordTest, CaptureThenReplayInSeparateProcesses) {
  TempDir dir("record");
  const std::string file = dir / "run.rec";

  const int captured = InChild("capture", file, [] {
    QelRecord* record = QelRecord::GetMain();
    if (!record) return 10;
    if (record->IsCapture() != 1 || record->IsReplay() != 0) return 11;
    if (record->SetSoftwareRecordLevel("Coex_DBCCONTEXT", 277) != 0) return 12;
    if (record->SetSoftwareRecordLevel("Other", 5) != 0) return 13;
    if (record->SetSoftwareRecordLevel("Other", -6) != 0) return 14;
    return 0;
  });
  ASSERT_EQ(0, captured);
  EXPECT_EQ("Coex_DBCCONTEXT=277\nOther=-6\n", ReadFile(file));
  EXPECT_EQ(1, EntriesIn(dir.path()));  // no temporary file left behind

  const int replayed = InChild("replay", file, [] {
    QelRecord* record = QelRecord::GetMain();
    if (!record) return 20;
    if (record->IsCapture() != 0 || record->IsReplay() != 1) return 21;
    int level = 0;
    if (record->GetSoftwareRecordLevel("Coex_DBCCONTEXT", level) != 0 || level != 277) return 22;
    if (record->GetSoftwareRecordLevel("Other", level) != 0 || level != -6) return 23;
    level = 42;
    if (record->GetSoftwareRecordLevel("Missing", level) != -1 || level != 42) return 24;
    if (record->SetSoftwareRecordLevel("Coex_DBCCONTEXT", 1) != -1) return 25;  // replay never writes
    return 0;
  });
  EXPECT_EQ(0, replayed);
  EXPECT_EQ("Coex_DBCCONTEXT=277\nOther=-6\n", ReadFile(file));
}

TEST_F(QelRecordTest, NoRecordObjectWithoutAKnownMode) {
  const char* modes[] = {nullptr, "", "Capture", "record", "replay "};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode ? mode : "(unset)");
    ScopedEnv env("QelRecordMode", mode);
    QelRecord::ResetForTest();
    EXPECT_EQ(nullptr, QelRecord::GetMain());
  }
}

TEST_F(QelRecordTest, ModeIsDecidedAtTheFirstCall) {
  TempDir dir("record");
  {
    ScopedEnv unset("QelRecordMode", nullptr);
    EXPECT_EQ(nullptr, QelRecord::GetMain());
  }
  ScopedEnv mode("QelRecordMode", "capture");
  ScopedEnv file("QelRecordFile", (dir / "run.rec").c_str());
  EXPECT_EQ(nullptr, QelRecord::GetMain());  // still the first answer
  QelRecord::ResetForTest();
  QelRecord* record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(record, QelRecord::GetMain());
}

TEST_F(QelRecordTest, NamesThatWouldCorruptTheFileAreRejected) {
  TempDir dir("record");
  ScopedEnv mode("QelRecordMode", "capture");
  ScopedEnv file("QelRecordFile", (dir / "run.rec").c_str());
  QelRecord* record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  ASSERT_EQ(0, record->SetSoftwareRecordLevel("Good", 1));
  const char* bad[] = {"a=b", "a\nb=2", "a\rb", "", nullptr};
  for (const char* name : bad) {
    SCOPED_TRACE(name ? name : "(null)");
    EXPECT_EQ(-1, record->SetSoftwareRecordLevel(name, 9));
    int level = 3;
    EXPECT_EQ(-1, record->GetSoftwareRecordLevel(name, level));
    EXPECT_EQ(3, level);
  }
  EXPECT_EQ("Good=1\n", ReadFile(dir / "run.rec"));
}

TEST_F(QelRecordTest, CaptureKeepsAnEarlierRecordingAndUpdatesInPlace) {
  TempDir dir("record");
  ASSERT_TRUE(WriteFile(dir / "run.rec", "First=1\nSecond=2\n"));
  ScopedEnv mode("QelRecordMode", "capture");
  ScopedEnv file("QelRecordFile", (dir / "run.rec").c_str());
  QelRecord* record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  ASSERT_EQ(0, record->SetSoftwareRecordLevel("Third", 3));
  ASSERT_EQ(0, record->SetSoftwareRecordLevel("First", 10));
  EXPECT_EQ("First=10\nSecond=2\nThird=3\n", ReadFile(dir / "run.rec"));
  int level = 0;
  EXPECT_EQ(0, record->GetSoftwareRecordLevel("Second", level));
  EXPECT_EQ(2, level);
}

TEST_F(QelRecordTest, CaptureThatCannotWriteFailsAndStoresNothing) {
  TempDir dir("record");
  ScopedEnv mode("QelRecordMode", "capture");
  ScopedEnv file("QelRecordFile", (dir / "missing/run.rec").c_str());
  QelRecord* record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(-1, record->SetSoftwareRecordLevel("Level", 5));
  int level = 8;
  EXPECT_EQ(-1, record->GetSoftwareRecordLevel("Level", level));
  EXPECT_EQ(8, level);

  ScopedEnv noFile("QelRecordFile", nullptr);
  QelRecord::ResetForTest();
  record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(-1, record->SetSoftwareRecordLevel("Level", 5));
}

TEST_F(QelRecordTest, ReplaySkipsMalformedLines) {
  TempDir dir("record");
  ASSERT_TRUE(WriteFile(dir / "run.rec",
                        "x=1\nbad\n=3\ny=abc\nz=99999999999\nw=-4\r\nv= 5\nu=\nx=2\n\nlast=7"));
  ScopedEnv mode("QelRecordMode", "replay");
  ScopedEnv file("QelRecordFile", (dir / "run.rec").c_str());
  QelRecord* record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  struct Case {
    const char* name;
    int result;
    int level;
  };
  const Case cases[] = {{"x", 0, 2},    {"w", 0, -4},   {"last", 0, 7}, {"bad", -1, 100},
                        {"y", -1, 100}, {"z", -1, 100}, {"v", -1, 100}, {"u", -1, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int level = 100;
    EXPECT_EQ(c.result, record->GetSoftwareRecordLevel(c.name, level));
    EXPECT_EQ(c.level, level);
  }
}

TEST_F(QelRecordTest, ReplayOfAMissingRecordingFindsNothing) {
  TempDir dir("record");
  ScopedEnv mode("QelRecordMode", "replay");
  ScopedEnv file("QelRecordFile", (dir / "none.rec").c_str());
  QelRecord* record = QelRecord::GetMain();
  ASSERT_NE(nullptr, record);
  int level = 1;
  EXPECT_EQ(-1, record->GetSoftwareRecordLevel("Coex_DBCCONTEXT", level));
  EXPECT_EQ(1, level);
  EXPECT_FALSE(tis_test::FileExists(dir / "none.rec"));
}

// A FIFO named as the recording hung the batch in its first call: it is
// refused at once, and a replay then knows no level.
TEST_F(QelRecordTest, AFifoAsRecordingIsRefusedWithoutWaiting) {
  TempDir dir("record-fifo");
  const std::string fifo = dir / "run.rec";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);  // a hang ends the child by SIGALRM
    ::setenv("QelRecordMode", "replay", 1);
    ::setenv("QelRecordFile", fifo.c_str(), 1);
    QelRecord::ResetForTest();
    QelRecord* record = QelRecord::GetMain();
    int level = 0;
    ::_exit(record && record->GetSoftwareRecordLevel("Batch", level) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung on the FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
