// QelErrorManager.h: registry of the errors a batch may raise, keeper of the
// return codes that raised errors leave behind.
//
// A batch creates one manager for its run, registers its possible errors
// domain by domain (TessalErrorServices::RegisterAllErrors registers the
// platform's own domain "TESSAL"), raises notifications through
// TessalErrorServices::SetErrorNotif (or from a class derived from this one),
// and at the end reads the return codes and the HTML text of the last
// notification.
//
// Each error has a name, a domain, a severity ("Fatal", "Error" or
// "Warning"), a return code and a customisable flag. Its error key is
// severity + "_" + domain + "_" + name, e.g. Warning_TESSAL_ObjectsNotRetrieved.
// The site changes the severity of a customisable error by setting the
// environment variable named by its error key; the environment is read at
// every call.
//
// Example (a batch with a domain of its own, "SAMPLE", whose texts are in
// the catalog QelErrorReporter_SAMPLE under keys such as
// Error_SAMPLE_UnknownMaturity):
//   QelErrorManager manager;
//   TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
//   QelListValQelUnicodeString names, severities;
//   QelRawCollint codes, customisable;
//   names.Append("UnknownMaturity"); severities.Append("Error");
//   codes.Append(302); customisable.Append(0);
//   manager.RegisterPossibleError(names, "SAMPLE", severities, codes, customisable);
//   DLCDev::SetHTMLReportActive(1);        // notifications also build HTML
//   int rc = 0;
//   TessalErrorServices::SetErrorNotif(&manager, "UnknownMaturity", rc, infoNames,
//                                      infoKeys, infoValues, nullptr, 0);   // rc == 302
//   page.Write(manager.GetLastHTMLMessage());   // the notification's HTML table
//   TessalErrorServices::SetErrorNotif(&manager, "ConnectionAborted", rc, ...);
//   manager.GetErrorRC();   // 302: the first Fatal or Error return code
//   manager.GetFatalRC();   // 9
//
// Ownership: the manager belongs to the batch; it keeps copies of what it is
// given and hands out copies.
//
// Lists of unequal lengths never make an operation read past the end of a
// list:
//   - registration takes one error per name; a missing severity reads as "",
//     a missing return code and a missing flag as 0; severities, return codes
//     and flags beyond the number of names are ignored, so the registry's
//     lists stay parallel;
//   - in a notification, a missing info name, key or value reads as the empty
//     string: the metrics follow the info values, the HTML lines follow the
//     info names.
//
// Single-threaded, takes no lock. No operation throws; failures are reported
// by statuses (QelStatus.h).
#ifndef QEL_ERROR_MANAGER_H
#define QEL_ERROR_MANAGER_H

#include <unordered_map>

#include "QelListValQelUnicodeString.h"
#include "QelRawCollint.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class PLMExchangeNode;

class TIS_API QelErrorManager {
 public:
  // Empty registry, empty last HTML message, the three return codes at 0.
  QelErrorManager();
  // Virtual so that a batch's derived manager is deleted whole through this class.
  virtual ~QelErrorManager();

  // Registers one error per name, in order, all of the given domain. A
  // customised severity of a customisable error is recorded in the current
  // XML report, when there is one. Never fails.
  void RegisterPossibleError(QelListValQelUnicodeString names, QelUnicodeString domain,
                             QelListValQelUnicodeString severities, QelRawCollint returnCodes,
                             QelRawCollint customisableFlags);

  // 1 when the error's effective severity (customisation applied) is
  // "Warning", else 0; 0 for an unregistered name.
  int IsaWarning(QelUnicodeString name) const;

  // The first Fatal or Error return code since construction or the last
  // ResetErrorRC; 0 when none.
  int GetErrorRC() const;
  // The first Fatal return code; 0 when none.
  int GetFatalRC() const;
  // The first Fatal or Error return code since construction (never reset); 0 when none.
  int GetFirstQelErrorRC() const;
  // Puts the error return code back to 0; the other two stay.
  void ResetErrorRC();
  // A copy of the HTML fragment of the last notification raised while the
  // HTML report was active; empty when none.
  QelUnicodeString GetLastHTMLMessage() const;

 protected:
  // Raises one notification: settles the final severity (customisation, then
  // "Fatal" for an unknown one) into ioSeverity, signs ioReturnCode by it,
  // records the return codes, reads the text from catalog
  // "QelErrorReporter_" + domain, adds the notification with one metric per
  // line of additional information under node (null: the report root) of the
  // current XML report when ioReturnCode is not 0, and builds the HTML
  // fragment when the HTML report is active. parameters may be null
  // (parameterCount is then taken as 0).
  // Secrets: the text is masked by value, and each info value by the name
  // beside it and by value, before any of them reaches the report, the HTML
  // fragment or the trace (the rule is described in QelXMLReporter.h): an
  // info line named "Password" shows "******".
  // Returns 0, or 0x80004005 when the text is missing or the info lists
  // differ in length (the notification is raised all the same).
  long SetNotif(QelUnicodeString& ioSeverity, QelUnicodeString domain, QelUnicodeString errorName,
                int customisable, int& ioReturnCode, PLMExchangeNode* node,
                const QelUnicodeString* parameters, int parameterCount,
                QelListValQelUnicodeString infoNames, QelListValQelUnicodeString infoKeys,
                QelListValQelUnicodeString infoValues);

 private:
  friend class TessalErrorServices;
  friend class QelErrorManagerTestPeer;

  // The environment's severity for the error key of (severity, domain,
  // name) when set and not empty, else severity.
  QelUnicodeString GetCustomizedSeverity(QelUnicodeString name, QelUnicodeString severity,
                                         QelUnicodeString domain) const;
  // Data of the first registration of name; an unregistered name gives an
  // empty domain and severity, return code 8 and flag 0.
  void GetErrorInfo(QelUnicodeString name, QelUnicodeString& oDomain, QelUnicodeString& oSeverity,
                    int& oReturnCode, int& oCustomisable) const;
  // Position (from 1) of the first registration of name, or 0. Constant time.
  int FindError(const QelUnicodeString& name) const;

  QelListValQelUnicodeString _ErrorNames;
  QelListValQelUnicodeString _Domains;
  QelListValQelUnicodeString _Severities;
  QelRawCollint _ReturnCodes;
  QelRawCollint _CustomisableFlags;
  QelUnicodeString _LastHTMLMessage;
  int _FatalRC = 0;
  int _ErrorRC = 0;
  int _FirstErrorRC = 0;
  // Name -> position of its first registration, so that a lookup does not
  // rescan the registry on every notification.
  std::unordered_map<QelUnicodeString, int, QelUnicodeStringHash> _FirstPosition;
};

#endif
