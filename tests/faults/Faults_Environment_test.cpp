// Environment values of 1 MB where the library reads the environment: an
// error's severity customisation, variable references, the time-log
// setting, the platform's listed variables, the installation path.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "FaultsTestUtil.h"
#include "QelErrorManager.h"
#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "QelString.h"
#include "QelTimeProcessLog.h"
#include "QelXMLReporter.h"
#include "TessalErrorServices.h"
#include "TessalHtmReportServices.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"

using tis_faults::FaultTimeLog;
using tis_faults::ReporterPtr;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::XmlWellFormed;

namespace {

constexpr std::size_t kMegabyte = 1000 * 1000;

// The reporter of one test, streamed into its own folder.
class EnvironmentFaultTest : public ::testing::Test {
 protected:
  EnvironmentFaultTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _dir("faults-env") {}
  void SetUp() override {
    QelMsgCatalog::ResetCache();
    _reporter.reset(QelXMLReporter::CreateFactory("FaultBatch"));
    ASSERT_TRUE(_reporter);
    ASSERT_EQ(0, _reporter->SetReporterDirectory(_dir.path().c_str()));
    ASSERT_EQ(0, _reporter->SetReporterName("report.xml", 0));
  }
  // Streams the report; its text, or "" when the stream failed. Check it
  // with xmllint only once the 1 MB variable is gone: a variable over 128 kB
  // keeps every child process from starting (execve E2BIG).
  std::string Stream() {
    if (_reporter->StreamReporterAsFile() != 0) return "";
    return ReadFile(_dir / "report.xml");
  }
  bool WellFormed() const { return XmlWellFormed(_dir / "report.xml"); }

  ScopedEnv _install;
  TempDir _dir;
  ReporterPtr _reporter;
};

TEST_F(EnvironmentFaultTest, AOneMegabyteSeverityCustomisationIsRecordedAndLeavesTheSeverity) {
  const std::string big(kMegabyte, 'W');
  std::string text;
  {
    ScopedEnv customisation("Warning_TESSAL_ObjectsNotRetrieved", big.c_str());
    QelErrorManager manager;
    ASSERT_EQ(0, TessalErrorServices::RegisterAllErrors(&manager, "TESSAL"));
    // The effective severity is that value: no warning any more.
    EXPECT_EQ(0, manager.IsaWarning("ObjectsNotRetrieved"));

    int rc = 0;
    QelListValQelUnicodeString names;
    QelListValQelUnicodeString keys;
    QelListValQelUnicodeString values;
    names.Append("Object");
    keys.Append("Object");
    values.Append(QelUnicodeString(big.c_str()));
    TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, names, keys, values, nullptr, 0);
    // No severity of that name: the notification keeps the declared warning.
    EXPECT_EQ(-87, rc);
    EXPECT_EQ(0, manager.GetFatalRC());
    EXPECT_EQ(0, manager.GetErrorRC());
    text = Stream();
  }
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(WellFormed());
  // Recorded as the customisation and as the notification's info value.
  std::size_t count = 0;
  for (std::size_t at = text.find(big); at != std::string::npos; at = text.find(big, at + big.size())) ++count;
  EXPECT_GE(count, 2u);
}

TEST_F(EnvironmentFaultTest, AOneMegabytePlatformVariableIsListedInTheReport) {
  const std::string big(kMegabyte, 'K');
  std::string text;
  {
    ScopedEnv keep("TESSAL_KEEP_XMLFile", big.c_str());
    EXPECT_EQ(0, TessalHtmReportServices::AddTessalEnvVarList(_reporter.get()));
    text = Stream();
  }
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(WellFormed());
  EXPECT_NE(std::string::npos, text.find(big));
}

TEST(EnvironmentFaults, OneMegabyteValuesExpandInReferencesAndSelfReferencesStop) {
  const std::string big(kMegabyte, 'v');
  ScopedEnv value("FAULTS_BIG", big.c_str());
  QelUnicodeString text("${FAULTS_BIG}/x");
  EXPECT_EQ(1, TessalInfraServices::ConvertVariablefromString(text));
  EXPECT_EQ(big + "/x", text.Utf8());

  struct Case {
    const char* name;
    std::string value;
    const char* what;
  };
  const Case cases[] = {
      {"FAULTS_SELF", big + "${FAULTS_SELF}", "a value that holds its own reference"},
      {"FAULTS_TWICE", "${FAULTS_TWICE}${FAULTS_TWICE}" + std::string(1000, 't'), "a value that doubles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv self(c.name, c.value.c_str());
    QelUnicodeString expanded((std::string("${") + c.name + "}").c_str());
    EXPECT_EQ(1, TessalInfraServices::ConvertVariablefromString(expanded));
    // Stopped within the expansion bound, the references it could not take left in.
    EXPECT_LE(expanded.GetLengthInChar(), 1 << 20);
    EXPECT_GT(expanded.GetLengthInChar(), static_cast<int>(c.value.size()) / 2);
  }
}

TEST(EnvironmentFaults, AOneMegabyteTimeLogSettingTurnsTrackingOn) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  TempDir dir("faults-env");
  const std::string path = dir / "TimeLog.xml";
  {
    // Not "2" (stacks too): tracking is just on.
    ScopedEnv tracking("TESSAL_TimeProcessLog", std::string(kMegabyte, '2').c_str());
    QelTimeProcessLogTestPeer::Reset();
    ASSERT_EQ(0, FaultTimeLog::Open(path));
    EXPECT_EQ(0, QelTimeProcessLog::StartPoint("Load"));
    EXPECT_EQ(0, QelTimeProcessLog::EndPoint("Load"));
    EXPECT_EQ(0, FaultTimeLog::Close());
    QelTimeProcessLogTestPeer::Reset();
  }
  EXPECT_TRUE(XmlWellFormed(path));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(path.c_str()));
  EXPECT_EQ(2u, document.select_nodes("/TimeLog/Proc[@Name='Load']").size());
}

TEST(EnvironmentFaults, AOneMegabyteInstallationPathStillFindsTheCatalogsAtItsEnd) {
  std::string path;
  while (path.size() < kMegabyte) path += "/nonexistent/folder:";
  path += TIS_SOURCE_DIR;
  ScopedEnv install("QelInstallPath", path.c_str());
  QelMsgCatalog::ResetCache();
  EXPECT_EQ("Report", read_catalog(QelString("XMLReporter.Report.Title"), QelString("QelXMLReporter"), nullptr, 1, 0));
  TempDir dir("faults-env");
  EXPECT_EQ(0, TessalInfraServices::CopyResource("\\resources\\graphic\\Web\\", 1, (dir / "Data/").c_str()));
  EXPECT_FALSE(tis_faults::Entries(dir / "Data").empty());
  QelMsgCatalog::ResetCache();
}

}  // namespace
