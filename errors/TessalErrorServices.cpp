// The batch platform's own errors, and raising a registered error by name.
#include "TessalErrorServices.h"

#include <utility>

#include "QelBatchTrace.h"
#include "QelErrorManager.h"
#include "QelRawCollint.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"

namespace {

// One row of the table below. A row only takes effect once RegisterAllErrors has copied it into
// the manager; SetErrorNotif reads the manager, not this table.
struct PlatformError {
  const char* name;
  const char* severity;
  int returnCode;
  int customisable;
};

// Warnings carry negative codes, errors positive ones; InternalError takes
// the caller's code. Two errors share 89.
constexpr PlatformError kTessalErrors[] = {
    {"ConnectionAborted", "Fatal", 9, 0},
    {"InvalidInputXML", "Fatal", 8, 0},
    {"InternalError", "Error", 0, 0},
    {"BatchServerTaskInvalid", "Fatal", 21, 0},
    {"BatchServerTransactionStartFailure", "Warning", -22, 1},
    {"XMLQueryMultipleResult", "Fatal", 83, 0},
    {"NonSupportedLateType", "Warning", -84, 0},
    {"LockedByAnotherUser", "Error", 85, 1},
    {"NoObjectsRetrieved", "Fatal", 86, 0},
    {"ObjectsNotRetrieved", "Warning", -87, 1},
    {"ObjectsNotOpened", "Error", 89, 0},
    {"SavedSearchNotOpened", "Warning", -89, 0},
    {"UlvStrRefinementSpecificationNotOpened", "Error", 89, 0},
};

}  // namespace

// Fails only on a null manager. A domain other than TESSAL registers nothing and still returns
// QEL_S_OK.
long TessalErrorServices::RegisterAllErrors(QelErrorManager* manager, QelUnicodeString domain) {
  if (!manager) return QEL_E_FAIL;

  if (domain == "TESSAL") {
    QelListValQelUnicodeString names;
    QelListValQelUnicodeString severities;
    QelRawCollint returnCodes;
    QelRawCollint customisableFlags;
    // The four lists are parallel: entry i of each describes the same error, so every row must
    // append to all four. The fifth row, for instance, adds BatchServerTransactionStartFailure,
    // Warning, -22 and 1.
    for (const PlatformError& error : kTessalErrors) {
      names.Append(error.name);
      severities.Append(error.severity);
      returnCodes.Append(error.returnCode);
      customisableFlags.Append(error.customisable);
    }
    manager->RegisterPossibleError(names, domain, severities, returnCodes, customisableFlags);
  }

  // Written for every domain, so this trace alone does not show that errors were registered.
  TRACE_LOG("TessalErrorServices:RegisterAllErrors for Domain <%s>", domain.ConvertToChar());
  return QEL_S_OK;
}

// ioReturnCode goes in as the caller's code and is replaced by the registered one unless that is
// 0. With a null manager it is left as it came.
long TessalErrorServices::SetErrorNotif(QelErrorManager* manager, QelUnicodeString errorName,
                                        int& ioReturnCode, QelListValQelUnicodeString infoNames,
                                        QelListValQelUnicodeString infoKeys,
                                        QelListValQelUnicodeString infoValues,
                                        const QelUnicodeString* parameters, int parameterCount) {
  if (!manager) {
    TRACE_WARNING("TessalErrorServices:SetErrorNotif KO for error <%s> - null QelErrorManager",
                  errorName.ConvertToChar());
    return QEL_E_FAIL;
  }
  TRACE_ENTER("TessalErrorServices:SetErrorNotif Tag=<%s> with %d args", errorName.ConvertToChar(),
              parameterCount);

  QelUnicodeString domain;
  QelUnicodeString severity;
  int registeredCode = 0;
  int customisable = 0;
  manager->GetErrorInfo(errorName, domain, severity, registeredCode, customisable);
  // A registered 0 means the error has no code of its own. ObjectsNotRetrieved raised with 0
  // becomes -87, while InternalError raised with 12 keeps 12.
  if (registeredCode != 0) ioReturnCode = registeredCode;

  // Warnings go under the object group; the registered sign decides, before
  // any customisation.
  PLMExchangeNode* node = nullptr;
  if (ioReturnCode < 0) {
    // Without a current reporter the node stays null, and the notification is still raised.
    if (QelXMLReporter* reporter = QelXMLReporter::GetCurrentXMLReporter()) {
      const QelUnicodeString anyGroup;
      node = reporter->GetXMLReporterSpecificNode(anyGroup);
    }
  }

  // The lists are this call's own copies: they move on.
  const long status = manager->SetNotif(severity, std::move(domain), std::move(errorName), customisable, ioReturnCode, node,
                                        parameters, parameterCount, std::move(infoNames), std::move(infoKeys),
                                        std::move(infoValues));
  // errorName and domain were given up by std::move above, so their text must not be used from
  // here on.
  TRACE_LEAVE("TessalErrorServices:SetErrorNotif RCCode=<%d>", ioReturnCode);
  return status;
}
