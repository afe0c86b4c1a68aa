// The database-context question and the record level of recorded and
// replayed runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "HtmlReportTestSupport.h"

using html_report_test::HtmlReportTest;

class InfraEnvironmentTest : public HtmlReportTest {
 protected:
  InfraEnvironmentTest()
      : _out("Brenn_Quist_OUT", nullptr),
        _logon("Quist_NewLogon", nullptr),
        _mode("QelRecordMode", nullptr),
        _file("QelRecordFile", nullptr) {}

  void SetUp() override {
    HtmlReportTest::SetUp();
    QelRecord::ResetForTest();
  }
  void TearDown() override {
    QelRecord::ResetForTest();
    HtmlReportTest::TearDown();
  }

  static std::string Answer() { return TessalInfraEnvironment::IsDbContextEnvironmentActivated().ConvertToChar(); }

 private:
  tis_test::ScopedEnv _out;
  tis_test::ScopedEnv _logon;
  tis_test::ScopedEnv _mode;
  tis_test::ScopedEnv _file;
};

// ---------------------------------------------------------- _RecordLevel

TEST_F(InfraEnvironmentTest, RecordLevelWithoutRecordingKeepsTheFirstLevel) {
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(42, "Some"), 42);
  EXPECT_TRUE(TessalInfraEnvironmentTestPeer::Settled());
  // Settled: later arguments are ignored.
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(7, "Other"), 42);
}

TEST_F(InfraEnvironmentTest, RecordLevelInCaptureStoresTheLevel) {
  const std::string recording = Dir() / "run.rec";
  tis_test::ScopedEnv mode("QelRecordMode", "capture");
  tis_test::ScopedEnv file("QelRecordFile", recording.c_str());
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(277, "Coex_DBCCONTEXT"), 277);
  EXPECT_EQ(tis_test::ReadFile(recording), "Coex_DBCCONTEXT=277\n");
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(300, "Coex_DBCCONTEXT"), 277);
  EXPECT_EQ(tis_test::ReadFile(recording), "Coex_DBCCONTEXT=277\n");
}

TEST_F(InfraEnvironmentTest, RecordLevelInReplayReadsTheRecordedLevel) {
  const std::string recording = Dir() / "run.rec";
  ASSERT_TRUE(tis_test::WriteFile(recording, "Other=1\nCoex_DBCCONTEXT=300\n"));
  tis_test::ScopedEnv mode("QelRecordMode", "replay");
  tis_test::ScopedEnv file("QelRecordFile", recording.c_str());
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(277, "Coex_DBCCONTEXT"), 300);
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(277, "Coex_DBCCONTEXT"), 300);
}

// A recording that holds no level of that name leaves the given level.
TEST_F(InfraEnvironmentTest, RecordLevelInReplayWithoutThatNameKeepsTheGivenLevel) {
  const std::string recording = Dir() / "run.rec";
  ASSERT_TRUE(tis_test::WriteFile(recording, "Other=1\n"));
  tis_test::ScopedEnv mode("QelRecordMode", "replay");
  tis_test::ScopedEnv file("QelRecordFile", recording.c_str());
  EXPECT_EQ(TessalInfraEnvironment::_RecordLevel(277, "Coex_DBCCONTEXT"), 277);
}

// --------------------------------------------- IsDbContextEnvironmentActivated

// Outside the test environment the answer is "1" and the level stays free.
TEST_F(InfraEnvironmentTest, DbContextOutsideTestEnvironmentIsActive) {
  tis_test::ScopedEnv logon("Quist_NewLogon", nullptr);
  EXPECT_EQ(Answer(), "1");
  EXPECT_FALSE(TessalInfraEnvironmentTestPeer::Settled());
}

TEST_F(InfraEnvironmentTest, DbContextBranches) {
  struct Case {
    const char* out;     // Brenn_Quist_OUT, null: unset
    int settledLevel;    // -1: not settled before the call
    const char* logon;   // Quist_NewLogon, null: unset
    const char* answer;
    bool settledAfter;
  };
  const Case cases[] = {
      {nullptr, 300, nullptr, "1", true},  // not in the test environment: level not asked
      {"", -1, nullptr, "1", true},        // no recording: the level is 277
      {"", 300, nullptr, "0", true},       // another level, empty OUT counts as set
      {"/out", 300, nullptr, "0", true},
      {"/out", 300, "", "1", true},        // a new logon, even empty
      {"/out", 300, "yes", "1", true},
      {"/out", 277, nullptr, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.out ? c.out : "(unset)") + " " + std::to_string(c.settledLevel) + " " +
                 (c.logon ? c.logon : "(unset)"));
    TessalInfraEnvironmentTestPeer::Reset();
    QelRecord::ResetForTest();
    if (c.settledLevel >= 0) TessalInfraEnvironmentTestPeer::Settle(c.settledLevel);
    tis_test::ScopedEnv out("Brenn_Quist_OUT", c.out);
    tis_test::ScopedEnv logon("Quist_NewLogon", c.logon);
    EXPECT_EQ(Answer(), c.answer);
    EXPECT_EQ(TessalInfraEnvironmentTestPeer::Settled(), c.settledAfter);
  }
}

// -------------------------------------------- recorded and replayed runs

// Run by RecordedRunThenReplay in processes of their own, whose environment
// it reads as it finds it: prints "level=<n> answer=<a>".
TEST(InfraEnvironmentChild, DISABLED_PrintsRecordLevelAndAnswer) {
  const std::string answer = TessalInfraEnvironment::IsDbContextEnvironmentActivated().ConvertToChar();
  std::printf("level=%d answer=%s\n", TessalInfraEnvironment::_RecordLevel(0, "Coex_DBCCONTEXT"), answer.c_str());
  std::fflush(stdout);
  EXPECT_TRUE(TessalInfraEnvironmentTestPeer::Settled());
}

namespace {

// This test program's own path (a shell would resolve /proc/self to itself).
std::string ThisProgram() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Runs the child test in a new process of this program, with the record
// variables given, and gives its "level=... answer=..." line.
std::string RunChild(const std::string& mode, const std::string& recording, bool newLogon) {
  const std::string command = std::string("env ") + (newLogon ? "Quist_NewLogon=1" : "-u Quist_NewLogon") +
                              " Brenn_Quist_OUT=/out QelRecordMode=" + mode + " QelRecordFile='" + recording + "' '" +
                              ThisProgram() +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=InfraEnvironmentChild.DISABLED_PrintsRecordLevelAndAnswer";
  int exitCode = -1;
  const std::string output = tis_test::RunOutput(command, &exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  const std::size_t start = output.find("level=");
  if (start == std::string::npos) return output;
  return output.substr(start, output.find('\n', start) - start);
}

}  // namespace

// The recording run stores 277 and answers "1"; its replay reads the level
// back. A recording that stored another level makes the replay answer "0",
// unless a new logon is asked for.
TEST_F(InfraEnvironmentTest, RecordedRunThenReplay) {
  const std::string recording = Dir() / "run.rec";
  EXPECT_EQ(RunChild("capture", recording, false), "level=277 answer=1");
  EXPECT_EQ(tis_test::ReadFile(recording), "Coex_DBCCONTEXT=277\n");
  EXPECT_EQ(RunChild("replay", recording, false), "level=277 answer=1");

  ASSERT_TRUE(tis_test::WriteFile(recording, "Coex_DBCCONTEXT=300\n"));
  EXPECT_EQ(RunChild("replay", recording, false), "level=300 answer=0");
  EXPECT_EQ(RunChild("replay", recording, true), "level=300 answer=1");
  EXPECT_EQ(tis_test::ReadFile(recording), "Coex_DBCCONTEXT=300\n");
}
