// The JSON report's journal: what RecoverReport rebuilds is what WriteInFile
// would have written; a killed batch leaves every error whose call returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "JSONReportManager.h"
#include "QelListValQelUnicodeString.h"
#include "TestUtil.h"

namespace {

using tis_test::FileExists;
using tis_test::List;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;


// Passes on RecoverReport's own status and fills the message only if the caller wants it, so that
// a failed assertion can print the reason.
long Recover(const std::string& path, JSONReportManager::RecoveryOutcome& outcome, std::string* message = nullptr) {
  QelUnicodeString text;
  const long status = JSONReportManager::RecoverReport(path.c_str(), outcome, text);
  if (message) *message = text.ConvertToChar();
  return status;
}

class JsonJournalTest : public ::testing::Test {
 protected:
  // Killed on both sides of a test, so no instance, with its report path and journal, passes from
  // one test to the next.
  void SetUp() override { JSONReportManager::Kill(); }
  void TearDown() override { JSONReportManager::Kill(); }
};

TEST_F(JsonJournalTest, TheRebuiltReportIsTheWrittenOne) {
  TempDir dir("json-journal");
  const std::string path = dir / "run.json";
  JSONReportManager* manager = JSONReportManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  // Before the path: in the journal's first lines.
  manager->AddReportDetails("Early", "Success", "Create", List({}), List({}));
  // These two calls come before there is a path, so there is no place for a journal file yet.
  // SetReportPath has to bring them into the journal it starts, or the rebuilt report would lack
  // "Early".
  manager->AddObjectExecutionDetails("Early", "E1", "first", "before the path");
  manager->SetReportPath(path.c_str());
  ASSERT_TRUE(FileExists(path + ".journal"));
  // Tab and newline separate the fields and lines of a journal, and a backslash starts an escape
  // there. The name holds all three, and the later update under this name must still find the same
  // document after the rebuilding.
  manager->AddReportDetails("A\tname\nwith\\breaks", "Failed", "Update", List({"1", "3"}), List({"2"}));
  QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>> maps;
  QelOmxOMap<QelUnicodeString, QelUnicodeString> map;
  map.Put("code", "M1");
  map.Put("details", "only code and details");
  map.Put("ignored", "x");
  maps.Append(map);
  maps.Append(QelOmxOMap<QelUnicodeString, QelUnicodeString>());
  manager->AddReportDetails("B", "", "", List({"9"}), List({}), maps);
  manager->AddReportDetails("A\tname\nwith\\breaks", "Success", "Update", List({}), List({"1"}));
  manager->AddObjectExecutionDetails("C", "E2", "", "a document made by its error");
  manager->AddSavedObjectDetails("Part", "A", "1");
  manager->setGlobalStatus("Failed");
  manager->setGlobalErrorMsg("Batch Execution Failed");
  QelUnicodeString text;
  // Gives the manager the key "docs" ahead of the error below. RecoverReport is called without a
  // key, yet its file must come out with this one.
  ASSERT_EQ(0, manager->Stringify(text, "docs"));
  // An error reaches the journal's file at once, with all before it.
  manager->AddGlobalErrorDetails("G1", "global", "Bearer secret-token");
  ASSERT_EQ(0, manager->Stringify(text, "docs"));
  // As the batch would leave it if it died now.
  ASSERT_EQ(0, tis_test::Run("cp '" + path + ".journal' '" + dir.path() + "/kept'"));
  ASSERT_EQ(0, manager->WriteInFile("docs"));
  EXPECT_FALSE(FileExists(path + ".journal")) << "a successful write removes the journal";
  const std::string written = ReadFile(path);
  EXPECT_EQ(std::string(text.ConvertToChar()), written);

  ::unlink(path.c_str());
  // The written report is deleted first and the kept journal put in its place, which is what a
  // batch that died before writing leaves behind.
  ASSERT_EQ(0, tis_test::Run("mv '" + dir.path() + "/kept' '" + path + ".journal'"));
  JSONReportManager::RecoveryOutcome outcome;
  std::string message;
  ASSERT_EQ(0, Recover(path, outcome, &message)) << message;
  EXPECT_EQ(JSONReportManager::kRecovered, outcome);
  EXPECT_EQ(written, ReadFile(path));
  // The report is newer than its journal now: nothing to do.
  ASSERT_EQ(0, Recover(path, outcome));
  EXPECT_EQ(JSONReportManager::kNoJournal, outcome);
  // The batch's own instance was not touched.
  EXPECT_EQ(manager, JSONReportManager::GetInstance());
}

TEST_F(JsonJournalTest, AKilledBatchLeavesEveryErrorWhoseCallReturned) {
  TempDir dir("json-journal-kill");
  const std::string path = dir / "run.json";
  int channel[2];
  ASSERT_EQ(0, ::pipe(channel));
  // Forked while no instance exists, since SetUp killed it, so the child makes its own manager.
  // Its loop has no exit, which keeps it from ever running the parent's half of the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    JSONReportManager* manager = JSONReportManager::GetInstance();
    manager->SetReportPath(path.c_str());
    for (int i = 0;; ++i) {
      const std::string n = std::to_string(i);
      manager->AddReportDetails(("D" + n).c_str(), "Success", "Create", List({}), List({}));
      manager->AddObjectExecutionDetails(("D" + n).c_str(), ("E" + n).c_str(), "failed", "details");
      // The number goes into the pipe only after the error's call has returned. Each number the
      // parent reads thus stands for an error that must survive the kill.
      const std::string line = n + "\n";
      (void)!::write(channel[1], line.data(), line.size());
      ::usleep(100);
    }
  }
  ::close(channel[1]);
  std::string told;
  char buffer[256];
  // 2000 bytes are about 528 errors: numbers 0 to 9 take 20 bytes, 10 to 99 take 270, and the
  // other 1710 hold some 428 lines of 4 bytes.
  for (ssize_t n; told.size() < 2000 && (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    told.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(child, SIGKILL);
  // Takes what the child wrote before it died. The loop ends only because the parent closed its
  // own write end earlier; with that end open, read would wait forever.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  ASSERT_EQ(child, ::waitpid(child, nullptr, 0));
  JSONReportManager::RecoveryOutcome outcome;
  std::string message;
  ASSERT_EQ(0, Recover(path, outcome, &message)) << message;
  ASSERT_EQ(JSONReportManager::kRecovered, outcome);
  const std::string json = ReadFile(path);
  ASSERT_EQ(0, tis_test::Run("python3 -m json.tool '" + path + "' > /dev/null"));
  // Only lines with their newline count. The check goes one way: the journal may hold an error
  // more than was told, if the kill fell between the call and the pipe.
  for (std::size_t at = 0, end; (end = told.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string n = told.substr(at, end - at);
    // The closing quote belongs to the search, or E1 would be found in E10.
    EXPECT_NE(std::string::npos, json.find("\"code\": \"E" + n + "\"")) << "error " << n;
  }
}

TEST_F(JsonJournalTest, ForeignOrDamagedJournalsAreRefusedWithAReason) {
  TempDir dir("json-journal-bad");
  const std::string path = dir / "run.json";
  struct Case {
    const char* content;
    const char* message;
  } cases[] = {
      {"TESSAL-JOURNAL 1 xml-report\n", "the journal is of a xml-report, not of a json-report"},
      {"TESSAL-JOURNAL 7 json-report\n", "the journal is of version 7, this library reads version 1"},
      {"{\"documents\": []}\n", "the file is not a journal of this library"},
      {"TESSAL-JOURNAL 1 json-report\nd\tA\n", "the journal is damaged: its record at line 2 makes no sense"},
      {"TESSAL-JOURNAL 1 json-report\nd\tA\tS\tM\t5\tx\t0\n", "the journal is damaged: its record at line 2 makes no sense"},
      {"TESSAL-JOURNAL 1 json-report\nm\tok\nq\tx\n", "the journal is damaged: its record at line 3 makes no sense"},
      {"TESSAL-JOURNAL 1 json-report\ng\ta\\q\tb\tc\n", "the journal is damaged: its record at line 2 makes no sense"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ::unlink(path.c_str());
    ASSERT_TRUE(WriteFile(path + ".journal", c.content));
    JSONReportManager::RecoveryOutcome outcome;
    std::string message;
    // With a 64-bit long the cast gives the positive value 2147500037, so testing the status for
    // less than zero would miss this failure.
    EXPECT_EQ(static_cast<long>(0x80004005), Recover(path, outcome, &message));
    EXPECT_EQ(JSONReportManager::kJournalUnreadable, outcome);
    EXPECT_EQ(c.message, message);
    // A refusal leaves no report at all, even when, as with the "m" record before the "q" one,
    // earlier lines could be read.
    EXPECT_FALSE(FileExists(path));
  }
  // Cut in the middle of its last record: read up to the one before.
  ASSERT_TRUE(WriteFile(path + ".journal", "TESSAL-JOURNAL 1 json-report\nt\tSuccessful\nm\tha"));
  JSONReportManager::RecoveryOutcome outcome;
  ASSERT_EQ(0, Recover(path, outcome));
  EXPECT_EQ(JSONReportManager::kRecovered, outcome);
  // A last line without its newline is dropped and not taken as damage, so the record before it
  // still sets the outcome.
  EXPECT_NE(std::string::npos, ReadFile(path).find("\"status\": \"Successful\""));
}

TEST_F(JsonJournalTest, TurnedOffThereIsNone) {
  // Set before the instance exists and the path is given, because SetReportPath is what starts the
  // journal.
  ScopedEnv off("TESSAL_ReportJournal", "off");
  TempDir dir("json-journal-off");
  JSONReportManager* manager = JSONReportManager::GetInstance();
  manager->SetReportPath((dir / "run.json").c_str());
  manager->AddGlobalErrorDetails("G", "g", "g");
  EXPECT_FALSE(FileExists(dir / "run.json.journal"));
}

}  // namespace
