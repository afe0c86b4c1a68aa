// Reports written where they cannot be: a full device, a missing folder, a
// file where the folder must be, a folder, a FIFO, a read-only folder. Each
// write returns its failure status, touches nothing it should not, and a
// later write to a good place gives the whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "FaultsTestUtil.h"
#include "JSONReportManager.h"
#include "QelRapidJson.h"
#include "QelStatus.h"
#include "QelTimeProcessLog.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

using tis_faults::Entries;
using tis_faults::FaultTimeLog;
using tis_faults::IsCharDevice;
using tis_faults::IsFifo;
using tis_faults::MakeFullDevice;
using tis_faults::OpenFolder;
using tis_faults::ReporterPtr;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;
using tis_test::XmlWellFormed;

namespace {

// ------------------------------------------------------------- XML report

class ReportWriteFailureTest : public ::testing::Test {
 protected:
  ReportWriteFailureTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _dir("faults-report") {}

  ScopedEnv _install;
  TempDir _dir;
};

// One reporter goes through each bad target and then the good one, so anything a failed write
// spoils in it, such as a lost or doubled option, shows in the last file.
TEST_F(ReportWriteFailureTest, BadTargetsFailAndALaterStreamWritesTheWholeReport) {
  ReporterPtr reporter(QelXMLReporter::CreateFactory("FaultBatch"));
  ASSERT_TRUE(reporter);
  ASSERT_EQ(0, reporter->SetReporterDirectory(_dir.path().c_str()));
  ASSERT_EQ(0, reporter->SetReporterXsl("QelXMLReporter.xsl"));
  ASSERT_EQ(0, reporter->AddOptionInfo("Mode", "Run mode", "Full"));

  ASSERT_TRUE(WriteFile(_dir / "afile", "not a folder"));
  ASSERT_EQ(0, ::mkdir((_dir / "adir").c_str(), 0755));
  ASSERT_EQ(0, ::mkfifo((_dir / "fifo").c_str(), 0644));
  // MakeFullDevice may fail (a device node needs root); the case and its check are then left out
  // and the rest still runs.
  const bool device = MakeFullDevice(_dir / "full");

  struct Case {
    const char* name;
    const char* what;
  };
  // On POSIX a backslash is an ordinary name character, so the first two cases also need the
  // reporter to take it as a separator: read as plain text, "missing\report.xml" would be one
  // writable file name and the write would succeed.
  std::vector<Case> cases = {
      {"missing\\report.xml", "its folder is missing"},
      {"afile\\report.xml", "a file stands where its folder must be"},
      {"adir", "it names a folder"},
      {"fifo", "it names a FIFO"},
  };
  if (device) cases.push_back({"full", "it names a full device"});

  // The report's journal follows its name; the rest of the folder stays.
  auto entries = [this] {
    std::set<std::string> names;
    for (const std::string& name : Entries(_dir.path())) {
      // The length test must come first: ".journal" has 8 characters, and for "fifo" 4 - 8 would
      // wrap round to a huge position, on which compare throws. "report.xml.journal" (18) is
      // compared from position 10 and dropped.
      if (name.size() < 8 || name.compare(name.size() - 8, 8, ".journal") != 0) names.insert(name);
    }
    return names;
  };
  const std::set<std::string> before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.what);
    ASSERT_EQ(0, reporter->SetReporterName(c.name, 0));
    // Any negative status will do. The test attaches no reader to the FIFO, so a plain blocking
    // open for writing would hang here instead of failing.
    EXPECT_LT(reporter->StreamReporterAsFile(), 0);
  }
  // Nothing replaced, nothing left behind (no temporary file either).
  EXPECT_EQ(before, entries());
  // The listings compare names only, so a regular file put in place of the FIFO or the device
  // under the same name would pass them; the kind is checked apart.
  EXPECT_TRUE(IsFifo(_dir / "fifo"));
  if (device) {
    EXPECT_TRUE(IsCharDevice(_dir / "full"));
  }
  EXPECT_EQ("not a folder", ReadFile(_dir / "afile"));

  ASSERT_EQ(0, reporter->SetReporterName("report.xml", 0));
  ASSERT_EQ(0, reporter->StreamReporterAsFile());
  const std::string path = _dir / "report.xml";
  EXPECT_TRUE(XmlWellFormed(path));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(path.c_str()));
  EXPECT_STREQ("Execution", document.document_element().name());
  EXPECT_EQ(1, tis_faults::CountNamed(document, "Option", "Mode"));
  // The failed attempts updated the one end date; they added none.
  EXPECT_EQ(1, tis_faults::CountNamed(document, "Metric", "EndReplayDate"));
  // Written whole at last: no journal stays.
  for (const std::string& name : Entries(_dir.path())) EXPECT_EQ(name.find(".journal"), std::string::npos) << name;
}

// Root is not held back by folder permissions, so the attempts run through RunUnprivileged. The
// callback makes no assertion but returns one bit per failed check, which the test reads
// afterwards.
TEST_F(ReportWriteFailureTest, ReadOnlyFolderFailsForAnOrdinaryUserThenAWritableOneWorks) {
  tis_test::OpenToOthers(_dir.path());
  const std::string readOnly = OpenFolder(_dir, "readonly", 0555);
  const std::string writable = OpenFolder(_dir, "writable", 0777);

  // Starts at -1 so that a callback result that does not arrive cannot read as 0, the passing
  // value.
  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        long bits = 0;
        ReporterPtr reporter(QelXMLReporter::CreateFactory("FaultBatch"));
        // 256 lies above the sum of the other bits (15), so a reporter that could not be made is
        // told apart from the failed checks.
        if (!reporter) return 1 << 8;
        reporter->SetReporterName("report.xml", 0);
        reporter->AddOptionInfo("Mode", "Run mode", "Full");
        // Here the refusal must come already from setting the folder, and with QEL_E_FAIL exactly;
        // another error code sets the bit too.
        if (reporter->SetReporterDirectory(readOnly.c_str()) != QEL_E_FAIL) bits |= 1;
        // Streamed although the folder was refused: the report must not find its way to some other
        // place and return success.
        if (reporter->StreamReporterAsFile() >= 0) bits |= 2;
        if (QEL_FAILED(reporter->SetReporterDirectory(writable.c_str()))) bits |= 4;
        if (reporter->StreamReporterAsFile() != 0) bits |= 8;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 read-only folder accepted, 2 stream into it succeeded, "
                            "4 writable folder refused, 8 stream into it failed";
  EXPECT_TRUE(Entries(readOnly).empty());
  EXPECT_TRUE(XmlWellFormed(writable + "/report.xml"));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file((writable + "/report.xml").c_str()));
  EXPECT_EQ(1, tis_faults::CountNamed(document, "Option", "Mode"));
}

// ------------------------------------------------------------ JSON report

class JsonWriteFailureTest : public ::testing::Test {
 protected:
  JsonWriteFailureTest() : _dir("faults-json") {}
  // The manager is a shared instance, so it is killed before each test and after it: records left
  // by another test would end up in _before.
  void SetUp() override {
    JSONReportManager::Kill();
    _manager = JSONReportManager::GetInstance();
    ASSERT_NE(nullptr, _manager);
    QelListValQelUnicodeString pointed;
    QelListValQelUnicodeString pointing;
    pointed.Append("2");
    _manager->AddReportDetails("A", "Success", "Create", pointed, pointing);
    _manager->AddReportDetails("B", "Failed", "Update", pointing, pointing);
    _manager->AddObjectExecutionDetails("B", "E042", "Missing attribute", "Mass not set");
    _manager->AddSavedObjectDetails("A", "1", "2");
    _manager->setGlobalStatus("Successful");
    _manager->setGlobalMessage("Batch done");
    // Taken under the same key, "documents", that the tests pass to WriteInFile, so the written
    // file can be compared with it byte for byte.
    ASSERT_EQ(0, _manager->Stringify(_before, "documents"));
  }
  void TearDown() override { JSONReportManager::Kill(); }

  // The report is as it was before the failures.
  void ExpectUnchanged() {
    QelUnicodeString after;
    ASSERT_EQ(0, _manager->Stringify(after, "documents"));
    EXPECT_EQ(_before, after);
  }
  void ExpectWholeFile(const std::string& path) {
    const std::string text = ReadFile(path);
    EXPECT_EQ(_before.Utf8(), text);
    rapidjson::Document json;
    json.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    ASSERT_FALSE(json.HasParseError()) << text;
    // rapidjson asserts on a member that is absent, so object, member and array are checked, in
    // that order, before Size. The two entries expected are A and B.
    ASSERT_TRUE(json.IsObject() && json.HasMember("documents") && json["documents"].IsArray());
    EXPECT_EQ(2u, json["documents"].Size());
  }

  TempDir _dir;
  JSONReportManager* _manager = nullptr;
  QelUnicodeString _before;
};

TEST_F(JsonWriteFailureTest, FullDeviceAndBadPathsFailAndTheReportStaysWhole) {
  ASSERT_TRUE(WriteFile(_dir / "afile", "not a folder"));
  struct Case {
    std::string path;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"/dev/full", "a device: refused, never written in place"},
      {_dir / "missing/report.json", "its folder is missing"},
      {_dir / "afile/report.json", "a file stands where its folder must be"},
      {_dir.path(), "it names a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.what);
    _manager->SetReportPath(c.path.c_str());
    EXPECT_EQ(QEL_E_FAIL, _manager->WriteInFile("documents"));
    // Checked after each failure, so the trace names the path that changed the report.
    ExpectUnchanged();
  }
  // This is the system's own node: a writer that renames a finished file over its target would
  // have replaced it.
  EXPECT_TRUE(IsCharDevice("/dev/full"));
  EXPECT_EQ("not a folder", ReadFile(_dir / "afile"));

  _manager->SetReportPath((_dir / "report.json").c_str());
  ASSERT_EQ(0, _manager->WriteInFile("documents"));
  ExpectWholeFile(_dir / "report.json");
}

TEST_F(JsonWriteFailureTest, ReadOnlyFolderFailsForAnOrdinaryUserThenAWritableOneWorks) {
  tis_test::OpenToOthers(_dir.path());
  const std::string readOnly = OpenFolder(_dir, "readonly", 0555);
  const std::string writable = OpenFolder(_dir, "writable", 0777);
  JSONReportManager* manager = _manager;

  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        long bits = 0;
        // The manager was filled in SetUp, outside the unprivileged run; the callback only
        // redirects it. Both bits set give 3.
        manager->SetReportPath((readOnly + "/report.json").c_str());
        if (manager->WriteInFile("documents") != QEL_E_FAIL) bits |= 1;
        manager->SetReportPath((writable + "/report.json").c_str());
        if (manager->WriteInFile("documents") != 0) bits |= 2;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 write into the read-only folder succeeded, 2 write into the writable one failed";
  EXPECT_TRUE(Entries(readOnly).empty());
  ExpectWholeFile(writable + "/report.json");
  ExpectUnchanged();
}

// --------------------------------------------------------------- time log

class TimeLogWriteFailureTest : public ::testing::Test {
 protected:
  TimeLogWriteFailureTest()
      : _install("QelInstallPath", TIS_SOURCE_DIR), _tracking("TESSAL_TimeProcessLog", nullptr), _dir("faults-timelog") {}
  void SetUp() override { QelTimeProcessLogTestPeer::Reset(); }
  void TearDown() override { QelTimeProcessLogTestPeer::Reset(); }

  // A log of one operation into path: the statuses of its start, end and close.
  static std::vector<int> LogOneOperation(const std::string& path) {
    // The log is reached through static calls, so each run clears it first; otherwise a failure on
    // one path could show in the statuses of the next. The vector keeps the call order: open,
    // start, end, close.
    QelTimeProcessLogTestPeer::Reset();
    QelTimeProcessLog::Activate();
    std::vector<int> statuses;
    statuses.push_back(FaultTimeLog::Open(path));
    statuses.push_back(QelTimeProcessLog::StartPoint("Load"));
    statuses.push_back(QelTimeProcessLog::EndPoint("Load"));
    statuses.push_back(FaultTimeLog::Close());
    return statuses;
  }

  static void ExpectWholeLog(const std::string& path) {
    EXPECT_TRUE(XmlWellFormed(path));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path.c_str()));
    EXPECT_STREQ("TimeLog", document.document_element().name());
    // "Load" must show twice directly under the root; an element nested deeper does not match this
    // path.
    EXPECT_EQ(2u, document.select_nodes("/TimeLog/Proc[@Name='Load']").size());
  }

  ScopedEnv _install;
  ScopedEnv _tracking;
  TempDir _dir;
};

TEST_F(TimeLogWriteFailureTest, FullDeviceFailsEveryWriteAndStaysADevice) {
  // A device of /dev/full's kind inside the temp folder: the log's "Data"
  // folder is made beside it, not in /dev.
  const std::string device = _dir / "full";
  // Skips the whole test, the good write at the end included.
  if (!MakeFullDevice(device)) GTEST_SKIP() << "making a device node needs root";

  // Open, start (always 0), end: write failed (2), close: write failed (2).
  EXPECT_EQ((std::vector<int>{0, 0, 2, 2}), LogOneOperation(device));
  // Its first write deletes an older log: never the device.
  EXPECT_TRUE(IsCharDevice(device));

  const std::string path = _dir / "TimeLog.xml";
  // The parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), LogOneOperation(path));
  ExpectWholeLog(path);
}

TEST_F(TimeLogWriteFailureTest, MissingFolderOrFileInItsPlaceFailsToOpen) {
  ASSERT_TRUE(WriteFile(_dir / "afile", "not a folder"));
  struct Case {
    std::string path;
    const char* what;
  };
  const std::vector<Case> cases = {
      {_dir / "afile/TimeLog.xml", "a file stands where its folder must be"},
      {_dir / "adir", "it names a folder"},
  };
  // The list above holds only path text, so the folder may be made after it, as long as it stands
  // before the loop.
  ASSERT_EQ(0, ::mkdir((_dir / "adir").c_str(), 0755));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.what);
    // Open, start, end: open failed (3), close: open failed (3).
    EXPECT_EQ((std::vector<int>{0, 0, 3, 3}), LogOneOperation(c.path));
  }
  EXPECT_EQ("not a folder", ReadFile(_dir / "afile"));

  const std::string path = _dir / "TimeLog.xml";
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), LogOneOperation(path));
  ExpectWholeLog(path);
}

TEST_F(TimeLogWriteFailureTest, ReadOnlyFolderFailsForAnOrdinaryUserThenAWritableOneWorks) {
  tis_test::OpenToOthers(_dir.path());
  const std::string readOnly = OpenFolder(_dir, "readonly", 0555);
  const std::string writable = OpenFolder(_dir, "writable", 0777);

  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        long bits = 0;
        // Status 3, a failed open, is wanted here, not the 2 of a failed write. One differing
        // status of the four sets the bit without telling which.
        if (LogOneOperation(readOnly + "/TimeLog.xml") != std::vector<int>{0, 0, 3, 3}) bits |= 1;
        if (LogOneOperation(writable + "/TimeLog.xml") != std::vector<int>{0, 0, 0, 0}) bits |= 2;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 the read-only folder did not fail to open, 2 the writable one failed";
  EXPECT_TRUE(Entries(readOnly).empty());
  ExpectWholeLog(writable + "/TimeLog.xml");
}

}  // namespace
