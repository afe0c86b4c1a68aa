// The time log: its setup, its lines, its statuses and its file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "QelFileSystem.h"
#include "TimeLogTestSupport.h"
#include "Unprivileged.h"

using time_log_test::In;
using time_log_test::kHeader;
using time_log_test::Out;
using time_log_test::TimeLogTest;
using time_log_test::TimeLogTraceLines;

namespace {

const std::string kStyleSheet =
    std::string(TIS_SOURCE_DIR) + "/resources/QelXMLReporter/TimeProcessLog/TimeProcessLog.xsl";

}  // namespace

// ------------------------------------------------------------------ Init

TEST_F(TimeLogTest, InitStatuses) {
  tis_test::TraceCapture trace;
  EXPECT_EQ(TestTimeLog::Init(""), 1);
  EXPECT_EQ(std::string(TestTimeLog::GetLogFilePath().ConvertToChar()), "");
  EXPECT_EQ(TestTimeLog::Init(LogPath().c_str()), 0);
  EXPECT_EQ(std::string(TestTimeLog::GetLogFilePath().ConvertToChar()), LogPath());
  EXPECT_EQ(TestTimeLog::Init((Dir() / "other.xml").c_str()), 2);
  EXPECT_EQ(std::string(TestTimeLog::GetLogFilePath().ConvertToChar()), LogPath());
  // Tracking off: the initialisation itself is not traced.
  EXPECT_EQ(TimeLogTraceLines(trace),
            (std::vector<std::string>{
                "WARNING QelTimeProcessLog:Init can not initialize with null directory <>",
                "WARNING QelTimeProcessLog:Init already initialized with file <" + LogPath() + ">",
            }));
}

// Init starts the counts afresh but keeps the deeper start times.
TEST_F(TimeLogTest, InitResetsDepthCountAndFirstStartTimes) {
  QelTimeProcessLog::StartPoint("Early");
  for (int depth = 1; depth <= 8; ++depth) QelTimeProcessLogTestPeer::SetStartTime(depth, 100 + depth);
  ASSERT_EQ(QelTimeProcessLogTestPeer::Depth(), 1);
  tis_test::ScopedEnv tracking("TESSAL_TimeProcessLog", "yes");
  tis_test::TraceCapture trace;
  EXPECT_EQ(TestTimeLog::Init(LogPath().c_str()), 0);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Depth(), 0);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Writes(), 0);
  for (int depth = 1; depth <= 8; ++depth) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(QelTimeProcessLogTestPeer::StartTime(depth), depth <= 3 ? 0 : 100 + depth);
  }
  EXPECT_EQ(TimeLogTraceLines(trace), std::vector<std::string>{"LOG QelTimeProcessLog:Init initialize log with file <" +
                                                               LogPath() + ">"});
}

// TESSAL_TimeProcessLog: "2" adds the stacks, any other non-empty value is
// level 1 ("0" included), unset or empty changes nothing.
TEST_F(TimeLogTest, InitReadsTheTrackingVariable) {
  struct Case {
    const char* value;
    int before;
    int after;
  };
  const Case cases[] = {{"0", 0, 1}, {"1", 0, 1}, {"yes", 2, 1}, {"2", 0, 2}, {"2", 1, 2},
                        {"", 0, 0},  {"", 2, 2},  {nullptr, 0, 0}, {nullptr, 1, 1}, {"22", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " from " + std::to_string(c.before));
    QelTimeProcessLogTestPeer::Reset();
    if (c.before == 1) QelTimeProcessLog::Activate();
    if (c.before == 2) {
      tis_test::ScopedEnv stacks("TESSAL_TimeProcessLog", "2");
      TestTimeLog::Init("");
    }
    ASSERT_EQ(QelTimeProcessLogTestPeer::Tracking(), c.before);
    tis_test::ScopedEnv tracking("TESSAL_TimeProcessLog", c.value);
    TestTimeLog::Init(LogPath().c_str());
    EXPECT_EQ(QelTimeProcessLogTestPeer::Tracking(), c.after);
  }
}

TEST_F(TimeLogTest, ActivateTurnsTrackingOnAtLevelOne) {
  EXPECT_EQ(QelTimeProcessLog::Activate(), 0);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Active(), 1);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Tracking(), 1);
}

// ------------------------------------------------------------ the file

// A start then an end at top level: the header, two lines indented by three
// spaces, the duration from the counter; End closes the root.
TEST_F(TimeLogTest, StartAndEndWriteHeaderAndTwoLines) {
  Open();
  EXPECT_EQ(QelTimeProcessLog::StartPoint("Load"), 0);
  QelSetCurrentTimeForTest(1850);
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Load"), 0);
  EXPECT_EQ(Log(), kHeader + In("Load", 1) + Out("Load", 1, 850));
  EXPECT_EQ(TestTimeLog::End(), 0);
  EXPECT_EQ(Log(), kHeader + In("Load", 1) + Out("Load", 1, 850) + "</TimeLog>");
  EXPECT_TRUE(tis_test::XmlWellFormed(LogPath()));
  EXPECT_EQ(QelTimeProcessLogTestPeer::Depth(), 0);
}

TEST_F(TimeLogTest, NestedOperationsAreIndentedByDepth) {
  Open();
  QelTimeProcessLog::StartPoint("Load");
  QelSetCurrentTimeForTest(1100);
  QelTimeProcessLog::StartPoint("Parse");
  QelSetCurrentTimeForTest(1400);
  QelTimeProcessLog::StartPoint("Read");
  QelSetCurrentTimeForTest(1410);
  QelTimeProcessLog::EndPoint("Read");
  QelSetCurrentTimeForTest(1500);
  QelTimeProcessLog::EndPoint("Parse");
  QelSetCurrentTimeForTest(2000);
  QelTimeProcessLog::EndPoint("Load");
  EXPECT_EQ(TestTimeLog::End(), 0);
  EXPECT_EQ(Log(), kHeader + In("Load", 1) + In("Parse", 2) + In("Read", 3) + Out("Read", 3, 10) +
                       Out("Parse", 2, 400) + Out("Load", 1, 1000) + "</TimeLog>");
  EXPECT_TRUE(tis_test::XmlWellFormed(LogPath()));
}

// Below depth 8 no start time is kept and no duration written; the start
// time of depth 8 survives the deeper operations.
TEST_F(TimeLogTest, DepthAboveEightHasNoDuration) {
  Open();
  std::string expected = kHeader;
  for (int depth = 1; depth <= 10; ++depth) {
    QelSetCurrentTimeForTest(depth * 100);
    QelTimeProcessLog::StartPoint("Op" + QelUnicodeString(std::to_string(depth).c_str()));
    expected += In("Op" + std::to_string(depth), depth);
  }
  EXPECT_EQ(QelTimeProcessLogTestPeer::StartTime(8), 800);
  for (int depth = 10; depth >= 1; --depth) {
    QelSetCurrentTimeForTest(5000 + depth);
    EXPECT_EQ(QelTimeProcessLog::EndPoint("Op" + QelUnicodeString(std::to_string(depth).c_str())), 0);
    expected += Out("Op" + std::to_string(depth), depth, depth <= 8 ? 5000 + depth - depth * 100 : -1);
  }
  EXPECT_EQ(TestTimeLog::End(), 0);
  EXPECT_EQ(Log(), expected + "</TimeLog>");
  EXPECT_TRUE(tis_test::XmlWellFormed(LogPath()));
}

// The counter wraps in 32 bits; so does the difference.
TEST_F(TimeLogTest, DurationIsTakenInThirtyTwoBits) {
  Open();
  QelSetCurrentTimeForTest(INT32_MAX - 10);
  QelTimeProcessLog::StartPoint("Wrap");
  QelSetCurrentTimeForTest(INT32_MIN + 5);
  QelTimeProcessLog::EndPoint("Wrap");
  EXPECT_EQ(Log(), kHeader + In("Wrap", 1) + Out("Wrap", 1, 16));
}

// An end with no start (depth 0) is written unindented with a duration of 0.
TEST_F(TimeLogTest, EndWithoutStartHasZeroDuration) {
  Open();
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Stray"), 0);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Depth(), -1);
  EXPECT_EQ(Log(), kHeader + Out("Stray", 0, 0));
}

// Two blanks become one and "( " loses its blank, each in one pass; then the
// name is escaped for XML.
TEST_F(TimeLogTest, NamesAreCompactedThenEscaped) {
  struct Case {
    const char* name;
    const char* written;
  };
  const Case cases[] = {
      {"Parse  (  input)", "Parse (input)"},
      {"a   b", "a  b"},
      {"a    b", "a  b"},
      {"f( x)", "f(x)"},
      {"f(  x)", "f(x)"},
      {"f(   x)", "f( x)"},
      {"<&\">", "&lt;&amp;&quot;&gt;"},
      {"two\nlines", "two&#10;lines"},
      {"bell\x07 here", "bell\xEF\xBF\xBD here"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelTimeProcessLogTestPeer::Reset();
    tis_test::TempDir dir("timelog-name");
    const std::string path = dir / "log.xml";
    QelTimeProcessLog::Activate();
    ASSERT_EQ(TestTimeLog::Init(path.c_str()), 0);
    QelTimeProcessLog::StartPoint(c.name);
    QelTimeProcessLog::EndPoint(c.name);
    TestTimeLog::End();
    EXPECT_EQ(tis_test::ReadFile(path), kHeader + In(c.written, 1) + Out(c.written, 1, 0) + "</TimeLog>");
    EXPECT_TRUE(tis_test::XmlWellFormed(path));
  }
}

// A hostile name keeps the file well-formed and reads back as it was given.
TEST_F(TimeLogTest, HostileNameReadsBackFromWellFormedFile) {
  Open();
  QelTimeProcessLog::StartPoint("<&\">\n'x'");
  QelTimeProcessLog::EndPoint("<&\">\n'x'");
  TestTimeLog::End();
  ASSERT_TRUE(tis_test::XmlWellFormed(LogPath()));
  std::string name = tis_test::RunOutput("xmllint --xpath 'string(/TimeLog/Proc[1]/@Name)' '" + LogPath() + "'");
  if (!name.empty() && name.back() == '\n') name.pop_back();  // xmllint ends its answer with a line feed
  EXPECT_EQ(name, "<&\">\n'x'");
}

TEST_F(TimeLogTest, EndWithOpenOperationsReturnsOne) {
  Open();
  QelTimeProcessLog::StartPoint("Load");
  QelTimeProcessLog::StartPoint("Parse");
  QelTimeProcessLog::EndPoint("Parse");
  tis_test::TraceCapture trace;
  EXPECT_EQ(TestTimeLog::End(), 1);
  EXPECT_EQ(Log(), kHeader + In("Load", 1) + In("Parse", 2) + Out("Parse", 2, 0) + "</TimeLog>");
  EXPECT_EQ(TimeLogTraceLines(trace), (std::vector<std::string>{
                                          "ENTER QelTimeProcessLog:End with final Depth=1",
                                          "ENTER QelTimeProcessLog:WriteTimeProcessInfo <4-0>",
                                          "LOG QelTimeProcessLog:WriteTimeProcessInfo Open=" + LogPath(),
                                          "LEAVE QelTimeProcessLog:WriteTimeProcessInfo rc=0",
                                          "LEAVE QelTimeProcessLog:End with final rc=1",
                                      }));
}

// End resets nothing: a later start is appended after the root's end.
TEST_F(TimeLogTest, StartAfterEndIsAppended) {
  Open();
  QelTimeProcessLog::StartPoint("A");
  QelTimeProcessLog::EndPoint("A");
  TestTimeLog::End();
  QelTimeProcessLog::StartPoint("B");
  EXPECT_EQ(Log(), kHeader + In("A", 1) + Out("A", 1, 0) + "</TimeLog>" + In("B", 1));
}

// The first write of a process replaces an older log of the same path.
TEST_F(TimeLogTest, FirstWriteReplacesAnOlderFile) {
  ASSERT_TRUE(tis_test::WriteFile(LogPath(), "an older run's log\n"));
  Open();
  QelTimeProcessLog::StartPoint("Load");
  EXPECT_EQ(Log(), kHeader + In("Load", 1));
  QelTimeProcessLog::EndPoint("Load");
  EXPECT_EQ(Log(), kHeader + In("Load", 1) + Out("Load", 1, 0));
}

// End with no mark: nothing was logged, so an older log of the path stays
// as it was (it was replaced by a lone "</TimeLog>"); a later mark starts the
// file afresh, with its header.
TEST_F(TimeLogTest, EndBeforeAnyMarkLeavesTheOlderLogAlone) {
  const std::string older = kHeader + In("Load", 1) + Out("Load", 1, 0) + "</TimeLog>";
  ASSERT_TRUE(tis_test::WriteFile(LogPath(), older));
  Open();
  tis_test::TraceCapture trace;
  EXPECT_EQ(TestTimeLog::End(), 0);
  EXPECT_EQ(Log(), older);
  EXPECT_FALSE(tis_test::FileExists(Dir() / "Data"));
  EXPECT_EQ(QelTimeProcessLogTestPeer::Writes(), 0);
  EXPECT_EQ(TimeLogTraceLines(trace), (std::vector<std::string>{
                                          "ENTER QelTimeProcessLog:End with final Depth=0",
                                          "ENTER QelTimeProcessLog:WriteTimeProcessInfo <0-0>",
                                          "LOG QelTimeProcessLog:WriteTimeProcessInfo nothing logged yet: <" +
                                              LogPath() + "> left as it is",
                                          "LEAVE QelTimeProcessLog:WriteTimeProcessInfo rc=0",
                                          "LEAVE QelTimeProcessLog:End with final rc=0",
                                      }));
  QelTimeProcessLog::StartPoint("Save");
  EXPECT_EQ(TestTimeLog::End(), 1);
  EXPECT_EQ(Log(), kHeader + In("Save", 1) + "</TimeLog>");
}

TEST_F(TimeLogTest, TrackingOffWritesNothing) {
  ASSERT_EQ(TestTimeLog::Init(LogPath().c_str()), 0);
  tis_test::TraceCapture trace;
  EXPECT_EQ(QelTimeProcessLog::StartPoint("Load"), 0);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Depth(), 1);
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Load"), 0);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Depth(), 0);
  QelTimeProcessLog::StartPoint("Open");
  EXPECT_EQ(TestTimeLog::End(), 1);  // one operation left open
  EXPECT_FALSE(tis_test::FileExists(LogPath()));
  EXPECT_FALSE(tis_test::FileExists(Dir() / "Data"));
  EXPECT_EQ(QelTimeProcessLogTestPeer::Writes(), 0);
  EXPECT_TRUE(TimeLogTraceLines(trace).empty());
}

// ---------------------------------------------------- folders and style sheet

// The first write creates the log's folder and its Data folder and copies
// the style sheet there; every step is traced.
TEST_F(TimeLogTest, FirstWriteCreatesTheFoldersAndCopiesTheStyleSheet) {
  const std::string folder = Dir() / "out/logs";
  const std::string path = folder + "/TimeLog.xml";
  QelTimeProcessLog::Activate();
  ASSERT_EQ(TestTimeLog::Init(path.c_str()), 0);
  tis_test::TraceCapture trace;
  EXPECT_EQ(QelTimeProcessLog::StartPoint("Load"), 0);
  EXPECT_EQ(tis_test::ReadFile(folder + "/Data/TimeProcessLog.xsl"), tis_test::ReadFile(kStyleSheet));
  EXPECT_EQ(tis_test::ReadFile(path), kHeader + In("Load", 1));
  const std::string line = "   <Proc Flux=\"In\"  Name=\"Load\" Time=\"05-03-2024_14.02.33\" Depth=\"1\" />";
  EXPECT_EQ(TimeLogTraceLines(trace),
            (std::vector<std::string>{
                "LOG QelTimeProcessLog:WriteTimeProcessInfo Initialize the header of the file",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder + "> does not exist",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder + "> successfully created",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder + "\\Data\\> does not exist",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder +
                    "\\Data\\> successfully created",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo - Init RessourceXSL "
                "<\\resources\\QelXMLReporter\\TimeProcessLog>",
                "ENTER QelTimeProcessLog:WriteTimeProcessInfo <0-0>",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo Open=" + path,
                "LEAVE QelTimeProcessLog:WriteTimeProcessInfo rc=0",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo - Info[1]=<Load>",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo <" + line + ">",
                "LOG QelTimeProcessLog:WriteTimeProcessInfo Open=" + path,
            }));

  // Later writes check no folder.
  trace.Clear();
  QelTimeProcessLog::EndPoint("Load");
  for (const std::string& traced : TimeLogTraceLines(trace)) {
    EXPECT_EQ(traced.find("Init"), std::string::npos) << traced;
  }
}

// A bare file name lies in the current directory: its Data folder is made
// there, never in the root.
TEST_F(TimeLogTest, BareFileNameKeepsItsDataFolderInTheCurrentDirectory) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(Dir().path().c_str()), 0);
  const bool rootDataBefore = tis_test::FileExists("/Data");
  QelTimeProcessLog::Activate();
  ASSERT_EQ(TestTimeLog::Init("TimeLog.xml"), 0);
  tis_test::TraceCapture trace;
  QelTimeProcessLog::StartPoint("Load");
  EXPECT_EQ(::chdir(previous), 0);
  EXPECT_EQ(tis_test::ReadFile(Dir() / "Data/TimeProcessLog.xsl"), tis_test::ReadFile(kStyleSheet));
  EXPECT_EQ(Log(), kHeader + In("Load", 1));
  EXPECT_EQ(tis_test::FileExists("/Data"), rootDataBefore);
  EXPECT_TRUE(trace.Contains("LOG QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <.\\Data\\> does not exist"));
}

// A folder that cannot be made (a file stands in its way): warnings, and
// every write fails to open.
TEST_F(TimeLogTest, UncreatableFolderMakesEveryWriteFail) {
  ASSERT_TRUE(tis_test::WriteFile(Dir() / "file", "x"));
  const std::string folder = Dir() / "file/logs";
  QelTimeProcessLog::Activate();
  ASSERT_EQ(TestTimeLog::Init((folder + "/TimeLog.xml").c_str()), 0);
  tis_test::TraceCapture trace;
  EXPECT_EQ(QelTimeProcessLog::StartPoint("Load"), 0);
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Load"), 3);
  EXPECT_EQ(TestTimeLog::End(), 3);
  EXPECT_TRUE(trace.Contains("WARNING QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder +
                             "> creation KO"));
  EXPECT_TRUE(trace.Contains("WARNING QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder +
                             "\\Data\\> creation KO"));
  EXPECT_TRUE(trace.Contains("LEAVE QelTimeProcessLog:WriteTimeProcessInfo rc=3"));
}

// A folder that may not be written (checked with an ordinary user's rights,
// also as root): a warning for it and for its data folder, and every write
// fails to open.
TEST_F(TimeLogTest, ReadOnlyFolderMakesEveryWriteFail) {
  const std::string folder = Dir() / "locked";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0555));
  tis_test::OpenToOthers(Dir().path());
  QelTimeProcessLog::Activate();
  ASSERT_EQ(TestTimeLog::Init((folder + "/TimeLog.xml").c_str()), 0);
  tis_test::TraceCapture trace;
  long statuses = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        const int start = QelTimeProcessLog::StartPoint("Load");
        const int end = QelTimeProcessLog::EndPoint("Load");
        return start * 100 + end * 10 + TestTimeLog::End();
      },
      statuses));
  EXPECT_EQ(33, statuses) << "start, end and closing statuses as digits";
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(trace.Contains("WARNING QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder +
                             "> write access KO"));
  EXPECT_TRUE(trace.Contains("WARNING QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <" + folder +
                             "\\Data\\> creation KO"));
}

// Tracking on without a log file: one warning, every write fails to open.
TEST_F(TimeLogTest, TrackingWithoutLogFileFailsToOpen) {
  QelTimeProcessLog::Activate();
  tis_test::TraceCapture trace;
  EXPECT_EQ(QelTimeProcessLog::StartPoint("Load"), 0);
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Load"), 3);
  QelTimeProcessLog::StartPoint("Again");
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Again"), 3);
  int warnings = 0;
  for (const std::string& line : TimeLogTraceLines(trace)) {
    if (line == "WARNING QelTimeProcessLog:WriteTimeProcessInfo - Init No ReportDir defined") ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(QelTimeProcessLogTestPeer::Writes(), 5);
}

// A log path that names a folder cannot be opened for appending.
TEST_F(TimeLogTest, OpenFailureGivesThree) {
  std::filesystem::create_directories(Dir() / "folder");
  QelTimeProcessLog::Activate();
  ASSERT_EQ(TestTimeLog::Init((Dir() / "folder").c_str()), 0);
  EXPECT_EQ(QelTimeProcessLog::StartPoint("Load"), 0);
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Load"), 3);
}

// A full device: the bytes lost at the close are reported as a failed write.
TEST_F(TimeLogTest, FullDeviceGivesWriteFailure) {
  if (!tis_test::FullDeviceWritable()) GTEST_SKIP() << "no /dev/full that this user may write";
  Open();
  QelTimeProcessLog::StartPoint("Load");
  // From now on the log lands on a device that takes no byte.
  ASSERT_EQ(::unlink(LogPath().c_str()), 0);
  ASSERT_EQ(::symlink("/dev/full", LogPath().c_str()), 0);
  EXPECT_EQ(QelTimeProcessLog::EndPoint("Load"), 2);
  EXPECT_EQ(TestTimeLog::End(), 2);
}

// Level 2 dumps the call stack into the trace at every start.
TEST_F(TimeLogTest, StackTrackingDumpsTheStackAtEveryStart) {
  tis_test::ScopedEnv tracking("TESSAL_TimeProcessLog", "2");
  ASSERT_EQ(TestTimeLog::Init(LogPath().c_str()), 0);
  tis_test::TraceCapture trace;
  QelTimeProcessLog::StartPoint("Load");
  int stacksAfterStart = 0;
  for (const std::string& line : trace.Lines()) stacksAfterStart += line.rfind("STACK ", 0) == 0 ? 1 : 0;
  EXPECT_GT(stacksAfterStart, 0);
  trace.Clear();
  QelTimeProcessLog::EndPoint("Load");
  for (const std::string& line : trace.Lines()) EXPECT_NE(line.rfind("STACK ", 0), 0u) << line;
  EXPECT_EQ(Log(), kHeader + In("Load", 1) + Out("Load", 1, 0));
}

// The style sheet copied beside the log turns it into a page that shows
// the operations' names and durations.
TEST_F(TimeLogTest, StyleSheetRendersNamesAndDurations) {
  Open();
  QelTimeProcessLog::StartPoint("LoadModel");
  QelSetCurrentTimeForTest(1100);
  QelTimeProcessLog::StartPoint("Parse & check");
  QelSetCurrentTimeForTest(1950);
  QelTimeProcessLog::EndPoint("Parse & check");
  QelSetCurrentTimeForTest(2900);
  QelTimeProcessLog::EndPoint("LoadModel");
  ASSERT_EQ(TestTimeLog::End(), 0);
  const std::string sheet = Dir() / "Data/TimeProcessLog.xsl";
  ASSERT_TRUE(tis_test::FileExists(sheet));
  int exitCode = -1;
  const std::string html = tis_test::RunOutput("xsltproc '" + sheet + "' '" + LogPath() + "' 2>&1", &exitCode);
  ASSERT_EQ(exitCode, 0) << html;
  // The timeline: one row per operation, its name and its duration.
  for (const char* expected : {"padding-left: 0.5em\">LoadModel</td>", "<td class=\"proc-duration num\">1,900</td>",
                               "padding-left: 2em\">Parse &amp; check</td>",
                               "<td class=\"proc-duration num\">850</td>"}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(html.find(expected), std::string::npos) << html;
  }
}
