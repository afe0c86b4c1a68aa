// ExportTestSupport.h: fixture and helpers of the exporter tests.
//
// Reports are made by the real reporter in a fresh folder (the repository as
// installation folder, a fixed clock and host), exported, and the outputs
// read back with real parsers: pugixml and xmllint for XML, RapidJSON for
// JSON, promtool for the Prometheus text where it is installed.
#ifndef EXPORT_TEST_SUPPORT_H
#define EXPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "QelRapidJson.h"
#include "QelTime.h"
#include "QelVersion.h"
#include "QelXMLReporter.h"
#include "TessalReportExporter.h"
#include "TestUtil.h"

namespace export_test {

constexpr long long kNow = 1700000000;  // 2023-11-14, a fixed "now"
constexpr const char* kHost = "tis-export-host";

using ReporterPtr = std::unique_ptr<QelXMLReporter>;
using tis_test::List;

// True when a program can be run from the shell.
inline bool Have(const std::string& program) {
  return tis_test::Run("command -v " + program + " >/dev/null 2>&1") == 0;
}

class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _trace("QelBatchTrace", nullptr), _dir("export") {}

  void SetUp() override {
    QelTimeSetFixedNowForTest(kNow);
    QelSetHostNameForTest(kHost);
  }
  void TearDown() override {
    QelTimeClearFixedNowForTest();
    QelSetHostNameForTest(nullptr);
  }

  // A report named R.xml in the test's folder, filled by fill, with the
  // global return code given; returns its path.
  std::string WriteReport(const std::function<void(QelXMLReporter&)>& fill, int returnCode = 0,
                          const char* severity = "Error", const char* batch = "ExportBatch",
                          const std::string& name = "R.xml") {
    ReporterPtr reporter(QelXMLReporter::CreateFactory(batch));
    EXPECT_TRUE(reporter != nullptr);
    if (!reporter) return "";
    reporter->SetReporterName(name.c_str(), 0);
    reporter->SetReporterDirectory(_dir.path().c_str());
    reporter->SetReporterXsl("QelXMLReporter.xsl");
    fill(*reporter);
    reporter->AddGlobalReturnCodeInfo(returnCode, severity);
    EXPECT_EQ(0, reporter->StreamReporterAsFile());
    return _dir / name;
  }

  // An input provider, so that objects can be added.
  static void AddInput(QelXMLReporter& reporter) {
    QelListValQelUnicodeString none;
    reporter.AddDataProviderInfo(1, "TravexXML", none, none);
  }
  static PLMExchangeObject* AddObject(QelXMLReporter& reporter, const char* oid, const char* name) {
    return reporter.AddObject(oid, name, "PLMCoreReference", List({"PLM_ExternalID"}), List({oid}));
  }

  const tis_test::TempDir& Dir() const { return _dir; }

 private:
  tis_test::ScopedEnv _install;
  tis_test::ScopedEnv _trace;
  tis_test::TempDir _dir;
};

// The samples of a Prometheus text file: "name{labels}" -> value.
inline std::map<std::string, std::string> PrometheusSamples(const std::string& text) {
  std::map<std::string, std::string> samples;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = line.substr(space + 1);
  }
  return samples;
}

// promtool's verdict on a text file: 0 accepted, -2 when promtool is missing.
inline int PromtoolCheck(const std::string& path, std::string* output = nullptr) {
  if (!Have("promtool")) return -2;
  int code = 0;
  const std::string out = tis_test::RunOutput("promtool check metrics < '" + path + "' 2>&1", &code);
  if (output) *output = out;
  return code;
}

inline void SkipLine(const char* what) { std::printf("SKIP %s\n", what); }

}  // namespace export_test

#endif
