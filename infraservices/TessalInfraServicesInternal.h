// TessalInfraServicesInternal.h: what the translation units of
// TessalInfraServices share. Not installed.
#ifndef TESSAL_INFRA_SERVICES_INTERNAL_H
#define TESSAL_INFRA_SERVICES_INTERNAL_H

#include "QelStatus.h"

namespace tis_infra {

// Statuses of the operations, in the types of their signatures.
constexpr long kOk = QEL_S_OK;
constexpr long kNothingDone = QEL_S_FALSE;
constexpr long kFail = QEL_E_FAIL;
constexpr long kNotImplemented = QEL_E_NOTIMPL;
// A copy that could not be made, as the platform's copy reports it.
constexpr long kCopyFailed = -1;

// Numbers of the second lines of the operator's messages, which follow the
// message of every failed check (the checks' results are named in
// TessalInfraServices.h).
constexpr int kMsgDirSecondLine = -201;
constexpr int kMsgFileSecondPart = -271;

}  // namespace tis_infra

#endif
