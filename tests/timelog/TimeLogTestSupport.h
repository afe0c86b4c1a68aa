// TimeLogTestSupport.h: fixture and helpers of the time log tests.
//
// Every test starts from the process's initial state of the time log, with
// the repository as installation folder, a fixed clock in universal time, a
// fixed current-time counter and TESSAL_TimeProcessLog unset.
#ifndef TIME_LOG_TEST_SUPPORT_H
#define TIME_LOG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "QelTime.h"
#include "QelTimeProcessLog.h"
#include "TestUtil.h"
#include "TimeLogTestPeer.h"

// A batch's time log: sets the file up and ends it.
class TestTimeLog : public QelTimeProcessLog {
 public:
  using QelTimeProcessLog::End;
  using QelTimeProcessLog::GetLogFilePath;
  using QelTimeProcessLog::Init;
};

namespace time_log_test {

// 2024-03-05 14:02:33 UTC and its form in the log.
constexpr long long kNow = 1709647353;
constexpr const char* kTime = "05-03-2024_14.02.33";

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Copyright (c) TessalInfraServices contributors -->\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\TimeProcessLog.xsl\"?>\n"
    "\n"
    "<TimeLog>\n";

// A start line at depth (indented three spaces per level).
inline std::string In(const std::string& name, int depth) {
  return std::string(depth > 0 ? depth * 3 : 0, ' ') + "<Proc Flux=\"In\"  Name=\"" + name + "\" Time=\"" + kTime +
         "\" Depth=\"" + std::to_string(depth) + "\" />\n";
}

// An end line at depth, with a duration (duration < 0: none).
inline std::string Out(const std::string& name, int depth, int duration) {
  std::string line = std::string(depth > 0 ? depth * 3 : 0, ' ') + "<Proc Flux=\"Out\" Name=\"" + name + "\" Time=\"" +
                     kTime + "\" Depth=\"" + std::to_string(depth) + "\"";
  if (duration >= 0) line += " Duration=\"" + std::to_string(duration) + "\"";
  return line + " />\n";
}

// The trace lines of the time log only (tag and text).
inline std::vector<std::string> TimeLogTraceLines(const tis_test::TraceCapture& trace) {
  return trace.LinesOf({"QelTimeProcessLog:"});
}

class TimeLogTest : public ::testing::Test {
 protected:
  TimeLogTest()
      : _install("QelInstallPath", TIS_SOURCE_DIR),
        _tz("TZ", "UTC"),
        _tracking("TESSAL_TimeProcessLog", nullptr),
        _dir("timelog") {}

  void SetUp() override {
    ::tzset();
    QelTimeProcessLogTestPeer::Reset();
    QelTimeSetFixedNowForTest(kNow);
    QelSetCurrentTimeForTest(1000);
  }
  void TearDown() override {
    QelTimeClearFixedNowForTest();
    QelClearCurrentTimeForTest();
    QelTimeProcessLogTestPeer::Reset();
  }

  const tis_test::TempDir& Dir() const { return _dir; }
  std::string LogPath() const { return _dir / "TimeLog.xml"; }
  std::string Log() const { return tis_test::ReadFile(LogPath()); }

  // Activates tracking and sets the fixture's log file.
  void Open() {
    QelTimeProcessLog::Activate();
    ASSERT_EQ(TestTimeLog::Init(LogPath().c_str()), 0);
  }

 private:
  tis_test::ScopedEnv _install;
  tis_test::ScopedEnv _tz;
  tis_test::ScopedEnv _tracking;
  tis_test::TempDir _dir;
};

}  // namespace time_log_test

#endif
