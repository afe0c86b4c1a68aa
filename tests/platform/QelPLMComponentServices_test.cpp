#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelPLMComponentServices.h"
#include "QelStatus.h"

namespace {

// A host's batch-server services, as a host would write them: the metadata
// service hands out its restricted-access interface, which records the calls.
int g_liveObjects = 0;

class HostRestrictedAccess : public QelIPLMCompProviderRestrictedAccess {
 public:
  explicit HostRestrictedAccess(std::vector<std::string>* calls) : _calls(calls) { ++g_liveObjects; }
  long StartBatchSrvModeTransaction(const QelString& batchName, const QelPLMRepositoryName& repository) override {
    _calls->push_back(std::string("start ") + batchName.ConvertToChar() + " " + repository.GetName());
    return QEL_S_OK;
  }
  long EndBatchSrvModeTransaction(const QelPLMRepositoryName& repository) override {
    _calls->push_back(std::string("end ") + repository.GetName());
    return QEL_S_FALSE;
  }

 private:
  ~HostRestrictedAccess() override { --g_liveObjects; }
  std::vector<std::string>* _calls;
};

class HostMetaDataService : public QelIPLMCompMetaDataService {
 public:
  explicit HostMetaDataService(bool restricted) : _restricted(restricted) { ++g_liveObjects; }
  long QueryInterface(const QelIID& iid, void** out) override {
    if (out && iid == IID_QelIPLMCompProviderRestrictedAccess && _restricted) {
      QelIPLMCompProviderRestrictedAccess* access = new HostRestrictedAccess(&calls);
      *out = access;
      return access ? QEL_S_OK : QEL_E_FAIL;
    }
    return QelBaseUnknown::QueryInterface(iid, out);
  }
  std::vector<std::string> calls;

 private:
  ~HostMetaDataService() override { --g_liveObjects; }
  bool _restricted;
};

class QelPLMComponentServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { g_liveObjects = 0; }
  void TearDown() override { QelPLMComponentServices::InstallMetaDataService(nullptr); }
};

}  // namespace

TEST_F(QelPLMComponentServicesTest, NoServiceIsInstalledByDefault) {
  QelIPLMCompMetaDataService* service = reinterpret_cast<QelIPLMCompMetaDataService*>(0x1);
  const long status = QelPLMComponentServices::GetMetaDataService(&service);
  EXPECT_TRUE(QEL_FAILED(status));
  EXPECT_EQ(QEL_E_FAIL, status);
  EXPECT_EQ(nullptr, service);
  EXPECT_EQ(QEL_E_INVALIDARG, QelPLMComponentServices::GetMetaDataService(nullptr));
}

TEST_F(QelPLMComponentServicesTest, InstalledServiceIsHandedOutWithANewReference) {
  HostMetaDataService* host = new HostMetaDataService(true);
  ASSERT_NE(nullptr, host);
  QelPLMComponentServices::InstallMetaDataService(host);
  EXPECT_EQ(2u, host->RefCount());
  host->Release();  // the platform keeps its own

  QelIPLMCompMetaDataService* service = nullptr;
  ASSERT_EQ(QEL_S_OK, QelPLMComponentServices::GetMetaDataService(&service));
  ASSERT_EQ(host, service);
  EXPECT_EQ(2u, service->RefCount());

  QelIPLMCompProviderRestrictedAccess* access = nullptr;
  service->QueryInterface(IID_QelIPLMCompProviderRestrictedAccess, reinterpret_cast<void**>(&access));
  ASSERT_NE(nullptr, access);
  EXPECT_EQ(QEL_S_OK, access->StartBatchSrvModeTransaction("Nightly", QelPLMRepositoryName("Vault")));
  EXPECT_EQ(QEL_S_FALSE, access->EndBatchSrvModeTransaction(QelPLMRepositoryName("Vault")));
  EXPECT_EQ((std::vector<std::string>{"start Nightly Vault", "end Vault"}), host->calls);
  EXPECT_EQ(0u, access->Release());
  EXPECT_EQ(1u, service->Release());

  QelPLMComponentServices::InstallMetaDataService(nullptr);  // releases the platform's reference
  EXPECT_EQ(0, g_liveObjects);
  service = host;
  EXPECT_EQ(QEL_E_FAIL, QelPLMComponentServices::GetMetaDataService(&service));
  EXPECT_EQ(nullptr, service);
}

TEST_F(QelPLMComponentServicesTest, InstallingAgainReplacesAndReleasesTheOldService) {
  HostMetaDataService* first = new HostMetaDataService(true);
  HostMetaDataService* second = new HostMetaDataService(false);
  QelPLMComponentServices::InstallMetaDataService(first);
  QelPLMComponentServices::InstallMetaDataService(first);  // the same one again: still alive
  EXPECT_EQ(2u, first->RefCount());
  QelPLMComponentServices::InstallMetaDataService(second);
  EXPECT_EQ(1u, first->RefCount());
  EXPECT_EQ(0u, first->Release());

  QelIPLMCompMetaDataService* service = nullptr;
  ASSERT_EQ(QEL_S_OK, QelPLMComponentServices::GetMetaDataService(&service));
  EXPECT_EQ(second, service);
  QelIPLMCompProviderRestrictedAccess* access = reinterpret_cast<QelIPLMCompProviderRestrictedAccess*>(0x1);
  service->QueryInterface(IID_QelIPLMCompProviderRestrictedAccess, reinterpret_cast<void**>(&access));
  EXPECT_EQ(nullptr, access);  // this host has no restricted access
  service->Release();
  second->Release();
  EXPECT_EQ(1, g_liveObjects);
  QelPLMComponentServices::InstallMetaDataService(nullptr);
  EXPECT_EQ(0, g_liveObjects);
}

TEST(QelPLMRepositoryNameTest, KeepsTheNarrowName) {
  EXPECT_STREQ("Vault", QelPLMRepositoryName("Vault").GetName());
  EXPECT_STREQ("", QelPLMRepositoryName(nullptr).GetName());
}
