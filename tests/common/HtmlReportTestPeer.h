// HtmlReportTestPeer.h: reads and resets the process-wide state of the HTML
// services and of the environment checks, so that tests of one process do
// not depend on their order.
#ifndef TIS_HTML_REPORT_TEST_PEER_H
#define TIS_HTML_REPORT_TEST_PEER_H

#include <string>

#include "TessalHtmReportServices.h"
#include "TessalInfraEnvironment.h"

// Puts the state of the HTML services back to its value at load and reads it.
class TessalHtmReportServicesTestPeer {
 public:
  static void Reset() {
    TessalHtmReportServices::_DataDirectory = "";
    TessalHtmReportServices::_fmtDate = "";
    TessalHtmReportServices::_UseSection = 0;
    TessalHtmReportServices::_TessalGlobalNode = nullptr;
  }
  static int UseSection() { return TessalHtmReportServices::_UseSection; }
  static std::string DataDirectory() { return TessalHtmReportServices::_DataDirectory.ConvertToChar(); }
  static std::string DateFormat() { return TessalHtmReportServices::_fmtDate.ConvertToChar(); }
  static bool HasGlobalNode() { return TessalHtmReportServices::_TessalGlobalNode != nullptr; }
};

// Forgets the record level that the environment check settled, or settles it.
class TessalInfraEnvironmentTestPeer {
 public:
  static void Reset() {
    TessalInfraEnvironment::_isRecordLevelSettled = false;
    TessalInfraEnvironment::_iRecordLevel = 0;
  }
  static bool Settled() { return TessalInfraEnvironment::_isRecordLevelSettled; }
  static void Settle(int level) {
    TessalInfraEnvironment::_isRecordLevelSettled = true;
    TessalInfraEnvironment::_iRecordLevel = level;
  }
};

#endif
