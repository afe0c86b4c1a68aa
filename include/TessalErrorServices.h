// TessalErrorServices.h: the batch's two entry points into error management.
//
// A static service class. A batch registers the batch platform's own errors
// (domain "TESSAL") with its QelErrorManager, then raises any registered
// error by its name alone: the manager supplies its domain, severity, return
// code and customisable flag, and the notification goes into the current XML
// report (warnings under the ObjectSet group, errors and fatal errors under
// the report root) and, when the HTML report is active, into the manager's
// last HTML message.
//
// Example:
//   QelErrorManager manager;
//   TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
//   QelListValQelUnicodeString names, keys, values;
//   int rc = 0;
//   TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, names, keys,
//                                      values, nullptr, 0);   // rc == -87
//
// The errors of domain "TESSAL", in registration order (name, severity,
// return code, customisable):
//   ConnectionAborted Fatal 9 0, InvalidInputXML Fatal 8 0, InternalError
//   Error 0 0 (the caller's return code is kept), BatchServerTaskInvalid
//   Fatal 21 0, BatchServerTransactionStartFailure Warning -22 1,
//   XMLQueryMultipleResult Fatal 83 0, NonSupportedLateType Warning -84 0,
//   LockedByAnotherUser Error 85 1, NoObjectsRetrieved Fatal 86 0,
//   ObjectsNotRetrieved Warning -87 1, ObjectsNotOpened Error 89 0,
//   SavedSearchNotOpened Warning -89 0,
//   UlvStrRefinementSpecificationNotOpened Error 89 0.
//
// Ownership: nothing is handed out; the manager stays the caller's.
//
// Single-threaded, takes no lock. No operation throws; failures are reported
// by statuses (QelStatus.h).
#ifndef TESSAL_ERROR_SERVICES_H
#define TESSAL_ERROR_SERVICES_H

#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class QelErrorManager;

class TIS_API TessalErrorServices {
 public:
  TessalErrorServices& operator=(const TessalErrorServices&) = default;
  TessalErrorServices& operator=(TessalErrorServices&&) = default;

  // Registers the 13 errors of "TESSAL" when domain is exactly "TESSAL"; any
  // other domain registers nothing. 0, or 0x80004005 for a null manager.
  static long RegisterAllErrors(QelErrorManager* manager, QelUnicodeString domain);

  // Raises the registered error errorName: a nonzero registered return code
  // replaces ioReturnCode, which then leaves with the sign of the final
  // severity. An unregistered name is raised as "Fatal" with return code 8.
  // parameters (parameterCount strings) go into the message text; may be null.
  // The text and the info values are masked as QelErrorManager::SetNotif
  // masks them (by value; info values also by their names).
  // The status of the notification (0, or 0x80004005 when its text is
  // missing or the info lists differ in length), or 0x80004005 for a null
  // manager (ioReturnCode untouched).
  static long SetErrorNotif(QelErrorManager* manager, QelUnicodeString errorName, int& ioReturnCode,
                            QelListValQelUnicodeString infoNames, QelListValQelUnicodeString infoKeys,
                            QelListValQelUnicodeString infoValues,
                            const QelUnicodeString* parameters, int parameterCount);
};

#endif
