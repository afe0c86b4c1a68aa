// Registry, lookups and return codes of the error manager.
#include "QelErrorManager.h"

#include <utility>

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelErrorManagerInternal.h"
#include "QelMsgCatalog.h"
#include "QelString.h"
#include "QelXMLReporter.h"

using qel_errors_internal::BuildErrorKey;
using qel_errors_internal::EntryOrEmpty;
using qel_errors_internal::kUnregisteredReturnCode;

// Holds the declared errors in five parallel one-based lists, with a map from each name to its
// first position. Registration appends to them and notes severities overridden through the
// environment in the current report. Lookups go through FindError, and IsaWarning adds the
// override to what it finds. The return-code getters and the HTML getter only read what SetNotif
// stored. An error looked up before it is registered gets the defaults for an unknown one.
QelErrorManager::QelErrorManager() { TRACE_LOG("QelErrorManager:QelErrorManager"); }

QelErrorManager::~QelErrorManager() { TRACE_LOG("QelErrorManager:~QelErrorManager"); }

// The length of names alone decides how many errors are added. With three names and two
// severities, the third error gets an empty severity. The registry is complete before the report
// is touched, so leaving early without a report loses no registration.
void QelErrorManager::RegisterPossibleError(QelListValQelUnicodeString names, QelUnicodeString domain,
                                            QelListValQelUnicodeString severities,
                                            QelRawCollint returnCodes, QelRawCollint customisableFlags) {
  const int count = names.Size();
  // The lists count from 1: with four errors registered, the new ones start at position 5.
  const int firstNew = _ErrorNames.Size() + 1;

  // One error per name: the five lists stay parallel whatever the caller's
  // lists hold, and missing entries read as "", 0 and 0.
  for (int i = 1; i <= count; ++i) {
    const int position = firstNew + i - 1;
    // A name registered again still takes its own slot in the five lists, which keeps positions
    // aligned, but lookups go on returning the first one.
    _FirstPosition.emplace(names[i], position);  // keeps the first registration
    _ErrorNames.Append(names[i]);
    _Domains.Append(domain);
    _Severities.Append(EntryOrEmpty(severities, i));
    _ReturnCodes.Append(i <= returnCodes.Size() ? returnCodes[i] : 0);
    _CustomisableFlags.Append(i <= customisableFlags.Size() ? customisableFlags[i] : 0);
  }

  TRACE_LOG("QelErrorManager:RegisterPossibleError Add [%d] errors from <%s>", count,
            domain.ConvertToChar());

  // Without a report now, nothing is recorded; the customisation still acts
  // on every later notification.
  QelXMLReporter* reporter = QelXMLReporter::GetCurrentXMLReporter();
  if (!reporter) return;

  for (int i = 1; i <= count; ++i) {
    const int position = firstNew + i - 1;
    if (_CustomisableFlags[position] != 1) continue;
    const QelUnicodeString& name = _ErrorNames[position];
    const QelUnicodeString& severity = _Severities[position];
    const QelUnicodeString customised = GetCustomizedSeverity(name, severity, domain);
    // An override equal to the declared severity changes nothing and is not reported.
    if (customised == severity) continue;
    const QelUnicodeString key = read_catalog(QelString("Info.ErrorInfra.ErrorCustomized"),
                                              QelString("QelErrorReporter"), &customised, 1, 1);
    // The report's own trace tells when the entry cannot be added.
    reporter->AddEnvVarInfo(BuildErrorKey(severity, domain, name), key, customised, 0);
  }
}

// The variable's name is built from the declared severity: "Error", "Infra" and "DiskFull" read
// Error_Infra_DiskFull. Passing a severity that is already overridden would look up a different
// variable.
QelUnicodeString QelErrorManager::GetCustomizedSeverity(QelUnicodeString name, QelUnicodeString severity,
                                                        QelUnicodeString domain) const {
  const QelUnicodeString errorKey = BuildErrorKey(severity, domain, name);
  const char* value = QelGetEnv(errorKey.ConvertToChar());
  // Any non-empty value is taken: only a notification checks it names a severity.
  QelUnicodeString result = value && *value ? QelUnicodeString(value) : std::move(severity);
  TRACE_LOG("QelErrorManager:GetCustomizedSeverity <%s> returns <%s>", name.ConvertToChar(),
            result.ConvertToChar());
  return result;
}

// Returns 0 for an unknown name, which cannot be mistaken for a position because those start at 1.
int QelErrorManager::FindError(const QelUnicodeString& name) const {
  const auto found = _FirstPosition.find(name);
  return found == _FirstPosition.end() ? 0 : found->second;
}

// Sets all four outputs on both paths, so callers need no defaults of their own. An unknown name
// yields empty texts, return code 8 and no customisation.
void QelErrorManager::GetErrorInfo(QelUnicodeString name, QelUnicodeString& oDomain,
                                   QelUnicodeString& oSeverity, int& oReturnCode,
                                   int& oCustomisable) const {
  const int position = FindError(name);
  if (position > 0) {
    oDomain = _Domains[position];
    oSeverity = _Severities[position];
    oReturnCode = _ReturnCodes[position];
    oCustomisable = _CustomisableFlags[position];
    TRACE_LOG("QelErrorManager:GetErrorInfo <%s> found RC=%d Custo=%d", name.ConvertToChar(),
              oReturnCode, oCustomisable);
    return;
  }

  TRACE_WARNING("QelErrorManager:GetErrorInfo <%s> not found in %d errors", name.ConvertToChar(),
                _ErrorNames.Size());
  // The listing walks the registry only when someone reads the trace.
  if (BatchTrace.IsActive()) {
    for (int i = 1; i <= _ErrorNames.Size(); ++i) {
      TRACE_WARNING("QelErrorManager:GetErrorInfo - declared Error [%d]=<%s>", i,
                    _ErrorNames[i].ConvertToChar());
    }
  }
  oDomain = QelUnicodeString();
  oSeverity = QelUnicodeString();
  oReturnCode = kUnregisteredReturnCode;
  oCustomisable = 0;
}

int QelErrorManager::IsaWarning(QelUnicodeString name) const {
  QelUnicodeString domain;
  QelUnicodeString severity;
  int returnCode = 0;
  int customisable = 0;
  GetErrorInfo(name, domain, severity, returnCode, customisable);
  // An unknown error comes back with the flag at 0, so the environment is not consulted and the
  // answer is 0.
  if (customisable != 0) severity = GetCustomizedSeverity(name, severity, domain);
  const int result = severity == "Warning" ? 1 : 0;
  TRACE_LOG("QelErrorManager:IsaWarning <%s> returns %d", name.ConvertToChar(), result);
  return result;
}

// The code of the first error or fatal since the last reset: SetNotif stores one only while this
// is 0, and warnings never set it.
int QelErrorManager::GetErrorRC() const {
  TRACE_LOG("QelErrorManager:GetErrorRC=%d", _ErrorRC);
  return _ErrorRC;
}

int QelErrorManager::GetFatalRC() const {
  TRACE_LOG("QelErrorManager:GetFatalRC=%d", _FatalRC);
  return _FatalRC;
}

int QelErrorManager::GetFirstQelErrorRC() const {
  TRACE_LOG("QelErrorManager:GetFirstQelErrorRC=%d", _FirstErrorRC);
  return _FirstErrorRC;
}

// Clears this code alone. After errors 12, a reset and 16, GetErrorRC gives 16 while
// GetFirstQelErrorRC still gives 12. The fatal code is kept too.
void QelErrorManager::ResetErrorRC() {
  TRACE_LOG("QelErrorManager:ResetErrorRC");
  _ErrorRC = 0;
}

// SetNotif replaces this only while the HTML report is active; otherwise the earlier fragment
// stays.
QelUnicodeString QelErrorManager::GetLastHTMLMessage() const { return _LastHTMLMessage; }
