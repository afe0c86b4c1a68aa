// HtmlReportTestSupport.h: fixture and helpers of the HTML report tests.
//
// Every test starts from the process's initial state of the HTML services
// (no data directory, no date format, section counter 0, no global group,
// record level not settled), with the repository as installation folder, a
// fixed clock in universal time and English names.
#ifndef HTML_REPORT_TEST_SUPPORT_H
#define HTML_REPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "HtmlReportTestPeer.h"
#include "QelFileSystem.h"
#include "QelMsgCatalog.h"
#include "QelRecord.h"
#include "QelStatus.h"
#include "QelTime.h"
#include "QelXMLReporter.h"
#include "TessalHtmReportServices.h"
#include "TessalInfraEnvironment.h"
#include "TestUtil.h"

// A batch's HTML writer: reaches the protected page operations.
class TestHtmlWriter : public TessalHtmReportServices {
 public:
  using TessalHtmReportServices::GetCopyright;
  using TessalHtmReportServices::GetCurrentDate;
  using TessalHtmReportServices::InitResource;
  using TessalHtmReportServices::PrintSChar;
  using TessalHtmReportServices::PrintTitle;
  using TessalHtmReportServices::PrintWChar;
  using TessalHtmReportServices::TessalFOpen;
};

namespace html_report_test {

// Seconds since the epoch of a moment in universal time.
inline long long Moment(int year, int month, int day, int hour = 14, int minute = 2, int second = 33) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<long long>(::timegm(&tm));
}

// The trace lines written by the HTML services only (tag and text).
inline std::vector<std::string> HtmlTraceLines(const tis_test::TraceCapture& trace) {
  return trace.LinesOf({"TessalHtmReportServices:"});
}

class HtmlReportTest : public ::testing::Test {
 protected:
  HtmlReportTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _tz("TZ", "UTC"), _dir("htmlrep") {}

  void SetUp() override {
    ::tzset();
    TessalHtmReportServicesTestPeer::Reset();
    TessalInfraEnvironmentTestPeer::Reset();
    QelTimeSetNamesForTest(nullptr, nullptr);
    QelTimeSetFixedNowForTest(Moment(2024, 3, 5));  // a Tuesday, 14:02:33
  }
  void TearDown() override {
    QelTimeClearFixedNowForTest();
    QelTimeSetNamesForTest(nullptr, nullptr);
    TessalHtmReportServicesTestPeer::Reset();
    TessalInfraEnvironmentTestPeer::Reset();
  }

  const tis_test::TempDir& Dir() const { return _dir; }

 private:
  tis_test::ScopedEnv _install;
  tis_test::ScopedEnv _tz;
  tis_test::TempDir _dir;
};

using ReporterPtr = std::unique_ptr<QelXMLReporter>;

// Streams the report into dir as name and returns the file's path ("" when
// the stream failed).
inline std::string Stream(QelXMLReporter& reporter, const tis_test::TempDir& dir, const char* name) {
  reporter.SetReporterDirectory(dir.path().c_str());
  reporter.SetReporterName(name, 0);
  if (reporter.StreamReporterAsFile() != 0) return "";
  return dir / name;
}

// The value of an XPath string expression run by xmllint on a file.
inline std::string XPath(const std::string& file, const std::string& expression) {
  return tis_test::XPathString(file, expression);
}

}  // namespace html_report_test

#endif
