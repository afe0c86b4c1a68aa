// XmlReporterTestSupport.h: fixture and helpers of the XML reporter tests.
//
// Every test builds its reporter in a fresh temp folder, with the repository
// as installation folder (catalogs and resources), a fixed clock and a fixed
// host name, streams it and reads the file back with pugixml or xmllint.
#ifndef XML_REPORTER_TEST_SUPPORT_H
#define XML_REPORTER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PLMExchange.h"
#include "QelTime.h"
#include "QelStatus.h"
#include "QelVersion.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

// Reaches the reporter's nodes to take groups away, as when they could not be
// allocated.
class QelXMLReporterTestPeer {
 public:
  // Deletes the whole tree and forgets every node.
  static void DropTree(QelXMLReporter& reporter) {
    if (reporter._pExecution) reporter._pExecution->Delete();
    reporter._pExecution = nullptr;
    reporter._pGlobalInformation = nullptr;
    reporter._pExecutionOption = nullptr;
    reporter._pEnvironmentVariable = nullptr;
    reporter._pExecutionMetrics = nullptr;
    reporter._pResource = nullptr;
    reporter._pGlobalEngineInformation = nullptr;
    reporter._pObjectSet = nullptr;
    reporter._pInputDataSource = nullptr;
    reporter._pOutputDataSource = nullptr;
  }
  static PLMExchangeExecution* Root(QelXMLReporter& reporter) { return reporter._pExecution; }
  // Forgets the ExecutionMetrics group (left in the tree), as when it could
  // not be allocated.
  static void ForgetExecutionMetrics(QelXMLReporter& reporter) { reporter._pExecutionMetrics = nullptr; }
  // The private default metrics, as CreateFactory calls them.
  static long AddDefaultMetrics(QelXMLReporter& reporter) { return reporter.AddDefaultMetrics(); }
};

namespace xml_reporter_test {

constexpr long long kStartTime = 1700000000;  // 2023-11-14, a fixed "now"
constexpr const char* kHostName = "tis-test-host";

// The date text the reporter writes for a moment.
inline std::string DateText(long long epoch) {
  return QelTime(epoch).ConvertToString("%Y-%m-%d %H:%M:%S", 0).ConvertToChar();
}

using ReporterPtr = std::unique_ptr<QelXMLReporter>;

class ReporterTest : public ::testing::Test {
 protected:
  ReporterTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _debug("TESSAL_DEBUG", nullptr), _dir("xmlrep") {}

  void SetUp() override {
    QelTimeSetFixedNowForTest(kStartTime);
    QelSetHostNameForTest(kHostName);
    QelVersionSetLevelInfoFailureForTest(false);
  }
  void TearDown() override {
    QelTimeClearFixedNowForTest();
    QelSetHostNameForTest(nullptr);
    QelVersionSetLevelInfoFailureForTest(false);
  }

  static ReporterPtr Make(const char* name = "UnitBatch") {
    return ReporterPtr(QelXMLReporter::CreateFactory(name));
  }

  // Streams the report into the temp folder (copying its resources) and
  // returns the file's path, or "" when the stream failed.
  std::string Stream(QelXMLReporter& reporter, const char* fileName = "report.xml") {
    reporter.SetReporterDirectory(_dir.path().c_str());
    reporter.SetReporterName(fileName, 0);
    if (reporter.StreamReporterAsFile() != 0) return "";
    return _dir / fileName;
  }

  // Streams and parses the report; fails the test when it cannot.
  pugi::xml_document StreamAndParse(QelXMLReporter& reporter, const char* fileName = "report.xml") {
    pugi::xml_document doc;
    const std::string path = Stream(reporter, fileName);
    EXPECT_FALSE(path.empty()) << "stream failed";
    if (path.empty()) return doc;
    EXPECT_TRUE(tis_test::XmlWellFormed(path)) << path;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    return doc;
  }

  const tis_test::TempDir& Dir() const { return _dir; }

 private:
  tis_test::ScopedEnv _install;
  tis_test::ScopedEnv _debug;
  tis_test::TempDir _dir;
};

using tis_test::XPathString;

// The element names and "name" attributes of a node's children, in order.
inline std::vector<std::string> ChildNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (const pugi::xml_node& child : node.children()) {
    names.push_back(std::string(child.name()) + ":" + child.attribute("name").value());
  }
  return names;
}

// Trace lines of the reporter only (other services trace too).
inline std::vector<std::string> ReporterLines(const tis_test::TraceCapture& trace) {
  return trace.LinesOf({"QelXMLReporter:"});
}

using tis_test::List;

}  // namespace xml_reporter_test

#endif
