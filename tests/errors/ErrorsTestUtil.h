// ErrorsTestUtil.h: helpers of the error-management tests.
#ifndef ERRORS_TEST_UTIL_H
#define ERRORS_TEST_UTIL_H

#include <memory>
#include <string>
#include <vector>

#include "DLCDev.h"
#include "QelErrorManager.h"
#include "QelListValQelUnicodeString.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

// Reads the registry and calls the private lookups (a friend of the manager).
class QelErrorManagerTestPeer {
 public:
  static const QelListValQelUnicodeString& Names(const QelErrorManager& m) { return m._ErrorNames; }
  static const QelListValQelUnicodeString& Domains(const QelErrorManager& m) { return m._Domains; }
  static const QelListValQelUnicodeString& Severities(const QelErrorManager& m) { return m._Severities; }
  static const QelRawCollint& ReturnCodes(const QelErrorManager& m) { return m._ReturnCodes; }
  static const QelRawCollint& Flags(const QelErrorManager& m) { return m._CustomisableFlags; }
  static void GetErrorInfo(const QelErrorManager& m, const QelUnicodeString& name, QelUnicodeString& domain,
                           QelUnicodeString& severity, int& rc, int& flag) {
    m.GetErrorInfo(name, domain, severity, rc, flag);
  }
  static QelUnicodeString Customized(const QelErrorManager& m, const char* name, const char* severity,
                                     const char* domain) {
    return m.GetCustomizedSeverity(name, severity, domain);
  }
};

namespace errors_test {

// The notification operation made reachable, as a batch's derived manager has it.
class NotifyingManager : public QelErrorManager {
 public:
  using QelErrorManager::SetNotif;
};

using tis_test::Ints;
using tis_test::List;
using tis_test::ToStrings;

// The trace lines written by the error classes themselves, in order.
inline std::vector<std::string> ErrorLines(const tis_test::TraceCapture& trace) {
  return trace.LinesOf({"QelErrorManager:", "TessalErrorServices:"});
}

// Switches the HTML report on or off for the life of the object.
class ScopedHtmlReport {
 public:
  explicit ScopedHtmlReport(int active) : _old(DLCDev::IsHTMLReportActive()) {
    DLCDev::SetHTMLReportActive(active);
  }
  ~ScopedHtmlReport() { DLCDev::SetHTMLReportActive(_old); }
  ScopedHtmlReport(const ScopedHtmlReport&) = delete;
  ScopedHtmlReport& operator=(const ScopedHtmlReport&) = delete;

 private:
  int _old;
};

// An installation folder of the test's own, holding the catalog of domain D,
// searched before the repository's resources.
class TestInstall {
 public:
  explicit TestInstall(const std::string& domainCatalog = DefaultCatalog())
      : _dir("errors-install"), _path(Prepare(_dir, domainCatalog)), _env("QelInstallPath", _path.c_str()) {}

  static std::string DefaultCatalog() {
    return "// Texts of the test domain D.\n"
           "Error_D_A = \"Text of A /p1\";\n"
           "Warning_D_B = \"Text of B\";\n"
           "Warning_D_B.LongHelp.CustoError = \"B customised to Error\";\n"
           "Warning_D_C = \"Text of C\";\n"
           "Warning_D_C.LongHelp.Custo = \"C without customisation\";\n"
           "Fatal_D_F = \"Text of F\";\n"
           "Severe_D_X = \"Text of X\";\n";
  }

 private:
  static std::string Prepare(const tis_test::TempDir& dir, const std::string& catalog) {
    const std::string folder = dir / "resources/msgcatalog";
    std::filesystem::create_directories(folder);
    tis_test::WriteFile(folder + "/QelErrorReporter_D.QelNls", catalog);
    return dir.path() + ":" + TIS_SOURCE_DIR;
  }

  tis_test::TempDir _dir;
  std::string _path;
  tis_test::ScopedEnv _env;
};

// A current XML reporter writing into a folder of its own; deleted (and no
// longer current) with the object.
class TestReport {
 public:
  TestReport() : _dir("errors-report"), _reporter(QelXMLReporter::CreateFactory("ErrorsTest")) {
    if (_reporter) {
      _reporter->SetReporterDirectory(_dir.path().c_str());
      _reporter->SetReporterName("report.xml", 0);
    }
  }
  QelXMLReporter* get() const { return _reporter.get(); }
  std::string Path() const { return _dir / "report.xml"; }

  // Streams the report; false when the file is missing or not well-formed.
  bool Stream() const {
    return _reporter && _reporter->StreamReporterAsFile() == 0 && tis_test::XmlWellFormed(Path());
  }
  // The result of an XPath expression on the streamed file (no double quotes in it).
  std::string XPath(const std::string& expression) const {
    std::string out =
        tis_test::RunOutput("xmllint --xpath \"" + expression + "\" '" + Path() + "' 2>/dev/null");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  tis_test::TempDir _dir;
  std::unique_ptr<QelXMLReporter> _reporter;
};

}  // namespace errors_test

#endif
