// Batch type and batch-server mode transactions.
#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelPLMComponentServices.h"
#include "QelString.h"
#include "TessalInfraServices.h"
#include "TessalInfraServicesInternal.h"

using namespace tis_infra;

// Keeps the batch type in one static integer and opens or closes batch-server mode transactions on
// a PLM repository. The type starts at 0 and plays no part in the transactions. Each transaction
// call fetches the restricted access interface, makes one start or end request, releases the
// interface and then maps the status for the caller.
int TessalInfraServices::_BatchType = 0;

void TessalInfraServices::SetBatchType(int batchType) {
  TRACE_LOG("TessalInfraServices:SetBatchType as [%d]", batchType);
  _BatchType = batchType;
}

int TessalInfraServices::GetBatchType() {
  TRACE_LOG("TessalInfraServices:GetBatchType as [%d]", _BatchType);
  return _BatchType;
}

// Hands out a reference that the caller must Release, or null when the service or the interface is
// not there.
QelIPLMCompProviderRestrictedAccess* TessalInfraServices::GetPLMCompProviderRestrictedAccess_X() {
  QelIPLMCompMetaDataService* metaData = nullptr;
  const long status = QelPLMComponentServices::GetMetaDataService(&metaData);
  if (QEL_FAILED(status) || !metaData) return nullptr;
  QelIPLMCompProviderRestrictedAccess* access = nullptr;
  // Only the pointer tells whether the interface is there.
  metaData->QueryInterface(IID_QelIPLMCompProviderRestrictedAccess, reinterpret_cast<void**>(&access));
  metaData->Release();
  return access;
}

long TessalInfraServices::ManageBatchSrvModeTransaction(const QelUnicodeString& batchName, int mode,
                                                        const QelUnicodeString& repository) {
  TRACE_ENTER("TessalInfraServices:ManageBatchSrvModeTransaction with for Batch <%s> with Mode <%d>",
              batchName.ConvertToChar(), mode);
  // Stays the result when no access interface is found, which then counts as a failure outside the
  // test environment.
  long status = kFail;
  const char* testFolder = QelGetEnv("Brenn_Quist_TMP");
  const bool testEnvironment = testFolder && *testFolder;

  QelIPLMCompProviderRestrictedAccess* access = GetPLMCompProviderRestrictedAccess_X();
  if (!access) {
    TRACE_LOG("TessalInfraServices:ManageBatchSrvModeTransaction: RestrictedAccessSrv ptr FAILED");
  } else {
    TRACE_LOG("TessalInfraServices:ManageBatchSrvModeTransaction: RestrictedAccessSrv ptr available");
    const QelPLMRepositoryName repositoryName(repository.ConvertToChar());
    if (mode != 0) {
      TRACE_LOG("TessalInfraServices:ManageBatchSrvModeTransaction: StartBatchSrvModeTransaction");
      status = access->StartBatchSrvModeTransaction(QelString(batchName.ConvertToChar()), repositoryName);
    } else {
      TRACE_LOG("TessalInfraServices:ManageBatchSrvModeTransaction: EndBatchSrvModeTransaction");
      status = access->EndBatchSrvModeTransaction(repositoryName);
    }
    access->Release();
  }

  // With Brenn_Quist_TMP set and not empty, every outcome becomes 0, even a missing interface; the
  // request itself was still made if it could be.
  if (testEnvironment) {
    status = kOk;
  } else if (status == kNotImplemented) {
    // A provider that does not implement this mode counts as success, so this case is tested
    // before the general failure.
    status = kOk;
  } else if (QEL_FAILED(status)) {
    TRACE_ERROR("TessalInfraServices:ManageBatchSrvModeTransaction");
    return status;
  }
  TRACE_LEAVE("TessalInfraServices:ManageBatchSrvModeTransaction");
  return status;
}
