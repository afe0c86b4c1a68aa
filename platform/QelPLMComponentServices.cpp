/*
 * Keeps one process-wide metadata service in a static pointer that owns a reference. Callers get a
 * reference of their own to release, or QEL_E_FAIL and a null pointer while none is installed.
 */
#include "QelPLMComponentServices.h"

#include "QelStatus.h"

const QelIID IID_QelIPLMCompMetaDataService = {0x51A0C001UL};
const QelIID IID_QelIPLMCompProviderRestrictedAccess = {0x51A0C002UL};

namespace {
QelIPLMCompMetaDataService* g_metaDataService = nullptr;
}

long QelPLMComponentServices::GetMetaDataService(QelIPLMCompMetaDataService** out) {
  if (!out) return QEL_E_INVALIDARG;
  *out = nullptr;
  if (!g_metaDataService) return QEL_E_FAIL;
  g_metaDataService->AddRef();
  *out = g_metaDataService;
  return QEL_S_OK;
}

void QelPLMComponentServices::InstallMetaDataService(QelIPLMCompMetaDataService* service) {
  // Reference the new one first: installing the same service again is safe.
  if (service) service->AddRef();
  // Released last, once the static pointer no longer names it.
  QelIPLMCompMetaDataService* old = g_metaDataService;
  g_metaDataService = service;
  if (old) old->Release();
}
