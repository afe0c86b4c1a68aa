// QelPLMComponentServices.h: the PLM component services of a batch server.
//
// A host that runs batches in batch-server mode installs its metadata service
// with InstallMetaDataService. Batches ask for it with GetMetaDataService and
// reach its restricted-access interface through QueryInterface with
// IID_QelIPLMCompProviderRestrictedAccess. No service is installed by default.
//
// Example (host):
//   MyMetaDataService* s = new MyMetaDataService;   // one reference
//   QelPLMComponentServices::InstallMetaDataService(s);  // takes its own
//   s->Release();
//   ...
//   QelPLMComponentServices::InstallMetaDataService(nullptr);  // uninstalls
//
// Every interface handed out carries a new reference that the receiver
// releases. Single-threaded, takes no lock. Failures are reported by statuses.
#ifndef QEL_PLM_COMPONENT_SERVICES_H
#define QEL_PLM_COMPONENT_SERVICES_H

#include <string>

#include "QelBaseUnknown.h"
#include "QelPlatformExport.h"
#include "QelString.h"

QEL_PLATFORM_API extern const QelIID IID_QelIPLMCompMetaDataService;
QEL_PLATFORM_API extern const QelIID IID_QelIPLMCompProviderRestrictedAccess;

// The name of a repository.
class QEL_PLATFORM_API QelPLMRepositoryName {
 public:
  // null gives the empty name.
  explicit QelPLMRepositoryName(const char* name) : _name(name ? name : "") {}
  const char* GetName() const { return _name.c_str(); }

 private:
  std::string _name;
};

// The metadata service of a host; its interfaces are reached by QueryInterface.
class QEL_PLATFORM_API QelIPLMCompMetaDataService : public QelBaseUnknown {
 protected:
  ~QelIPLMCompMetaDataService() override = default;
};

// Batch-server mode transactions on a repository.
class QEL_PLATFORM_API QelIPLMCompProviderRestrictedAccess : public QelBaseUnknown {
 public:
  // Starts a transaction of the batch on the repository: a status.
  virtual long StartBatchSrvModeTransaction(const QelString& batchName,
                                            const QelPLMRepositoryName& repository) = 0;
  // Ends the transaction on the repository: a status.
  virtual long EndBatchSrvModeTransaction(const QelPLMRepositoryName& repository) = 0;

 protected:
  ~QelIPLMCompProviderRestrictedAccess() override = default;
};

class QEL_PLATFORM_API QelPLMComponentServices {
 public:
  QelPLMComponentServices& operator=(const QelPLMComponentServices&) = default;
  QelPLMComponentServices& operator=(QelPLMComponentServices&&) = default;

  // The installed service with a new reference: 0; QEL_E_FAIL with *out null
  // when none is installed; QEL_E_INVALIDARG for a null out.
  static long GetMetaDataService(QelIPLMCompMetaDataService** out);
  // Installs service (taking a reference of its own) in place of the one
  // installed before, which is released; null uninstalls.
  static void InstallMetaDataService(QelIPLMCompMetaDataService* service);
};

#endif
