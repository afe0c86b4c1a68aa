// Batch type and batch-server mode transactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelFileSystem.h"
#include "QelPLMComponentServices.h"
#include "QelStatus.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"

namespace {

using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::TraceCapture;
using tis_test::WriteFile;

// Puts the batch type back to its start value whatever the test did.
class BatchTypeTest : public ::testing::Test {
 protected:
  // The batch type is static and outlives the test object. Setting it before each test as well as
  // after makes the 0 that the tests start from independent of whatever ran earlier.
  void SetUp() override { TessalInfraServices::SetBatchType(0); }
  void TearDown() override { TessalInfraServices::SetBatchType(0); }
};

TEST_F(BatchTypeTest, StoresTheLastValue) {
  EXPECT_EQ(TessalInfraServices::GetBatchType(), 0);
  TessalInfraServices::SetBatchType(3);
  EXPECT_EQ(TessalInfraServices::GetBatchType(), 3);
  // Values are kept as given, with no range check: a negative one comes back unchanged.
  TessalInfraServices::SetBatchType(-7);
  EXPECT_EQ(TessalInfraServices::GetBatchType(), -7);
}

TEST_F(BatchTypeTest, CheckIfFilePassesTheBatchTypeAsStatusOption) {
  TempDir dir("tis-batch");
  ASSERT_TRUE(WriteFile(dir / "f.txt", "x"));
  const QelUnicodeString file((dir / "f.txt").c_str());
  int flag = 0;
  // A batch type other than 0 takes the place of the caller's option, and 0 lets the option
  // through: type 3 with option 5 gives 3, type 0 with option 5 gives 5.
  const struct {
    int batchType;
    int option;
    int expected;
  } cases[] = {
      {0, 0, 0},
      {0, 5, 5},
      {3, 0, 3},
      {3, 5, 3},
      {0, 5, 5},  // back to 0: the caller's option again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("batch type " + std::to_string(c.batchType) + " option " + std::to_string(c.option));
    TessalInfraServices::SetBatchType(c.batchType);
    EXPECT_EQ(TessalInfraServices::CheckIfFile(file, flag, 0, c.option), 0);
    // The option does not show in the status or in the flag, so it is read from the file layer,
    // which remembers the one used last.
    EXPECT_EQ(QelFileStatLastOption(), c.expected);
    EXPECT_EQ(flag, 1);
  }
}

TEST_F(BatchTypeTest, TraceLines) {
  TraceCapture trace;
  TessalInfraServices::SetBatchType(4);
  // The result is dropped on purpose, since only the trace line of the read matters here. The
  // SetBatchType call of SetUp ran before the capture began and leaves no line.
  TessalInfraServices::GetBatchType();
  const std::vector<std::string> expected = {
      "LOG TessalInfraServices:SetBatchType as [4]",
      "LOG TessalInfraServices:GetBatchType as [4]",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

// ------------------------------------------------- batch-server transactions

// What the test host's services saw.
struct HostRecord {
  long answer = 0;          // status of Start and End
  bool offerAccess = true;  // whether the metadata service has the interface
  int starts = 0;
  int ends = 0;
  std::string batch;
  std::string repository;
  // Constructors add one and destructors take one off, so a value above 0 at the end of a test
  // means a reference that was not released.
  int accessAlive = 0;
  int serviceAlive = 0;
};

class TestRestrictedAccess : public QelIPLMCompProviderRestrictedAccess {
 public:
  explicit TestRestrictedAccess(HostRecord& record) : _record(record) { ++_record.accessAlive; }
  // The call is recorded before the answer is returned, so a start that fails is counted too.
  long StartBatchSrvModeTransaction(const QelString& batchName,
                                    const QelPLMRepositoryName& repository) override {
    ++_record.starts;
    _record.batch = batchName.Str();
    _record.repository = repository.GetName();
    return _record.answer;
  }
  // Ending a transaction passes no batch name, so the recorded batch stays that of the last start.
  long EndBatchSrvModeTransaction(const QelPLMRepositoryName& repository) override {
    ++_record.ends;
    _record.repository = repository.GetName();
    return _record.answer;
  }

 protected:
  // Protected, so that the object goes away through Release and not through a direct delete.
  ~TestRestrictedAccess() override { --_record.accessAlive; }

 private:
  HostRecord& _record;
};

class TestMetaDataService : public QelIPLMCompMetaDataService {
 public:
  explicit TestMetaDataService(HostRecord& record) : _record(record) { ++_record.serviceAlive; }
  long QueryInterface(const QelIID& iid, void** out) override {
    if (out && iid == IID_QelIPLMCompProviderRestrictedAccess && _record.offerAccess) {
      // Each query makes a new object whose first reference belongs to the caller, who has to
      // release it. The pointer is held as the interface type before it goes into the void*,
      // because the caller reads it back as that type.
      QelIPLMCompProviderRestrictedAccess* access = new TestRestrictedAccess(_record);
      *out = access;
      return access ? QEL_S_OK : QEL_E_FAIL;
    }
    // With offerAccess off, the request for the restricted interface lands here too, and the tests
    // count on the base class refusing it.
    return QelIPLMCompMetaDataService::QueryInterface(iid, out);
  }

 protected:
  ~TestMetaDataService() override { --_record.serviceAlive; }

 private:
  HostRecord& _record;
};

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* service = new TestMetaDataService(_record);
    ASSERT_NE(service, nullptr);
    // Must come before the Release below: the platform takes its reference first, otherwise the
    // service would be destroyed while it is being installed.
    QelPLMComponentServices::InstallMetaDataService(service);
    service->Release();  // the platform keeps its own reference
  }
  void TearDown() override {
    // The platform's own reference has to go first, as it keeps the service alive and the count
    // below could not be 0 otherwise.
    QelPLMComponentServices::InstallMetaDataService(nullptr);
    EXPECT_EQ(_record.accessAlive, 0);   // every interface handed out was released
    EXPECT_EQ(_record.serviceAlive, 0);  // and so was the service
  }
  long Manage(int mode) {
    return TessalInfraServices::ManageBatchSrvModeTransaction("NightlyBatch", mode, "RepoA");
  }

  // Declared in the fixture so that it outlives the service and access objects, which hold
  // references to it and write to it even in their destructors.
  HostRecord _record;
  // Unset for the whole test: a value from the surrounding environment would turn the expected
  // failures into 0.
  ScopedEnv _tmp{"Brenn_Quist_TMP", nullptr};
};

TEST_F(TransactionTest, NonZeroModeStartsAndZeroEnds) {
  EXPECT_EQ(Manage(1), 0);
  EXPECT_EQ(_record.starts, 1);
  EXPECT_EQ(_record.batch, "NightlyBatch");
  EXPECT_EQ(_record.repository, "RepoA");
  EXPECT_EQ(Manage(5), 0);  // any nonzero mode starts
  EXPECT_EQ(_record.starts, 2);
  EXPECT_EQ(_record.ends, 0);
  // Cleared so that the name checked below can only come from the end call, not from the starts
  // before it.
  _record.repository.clear();
  EXPECT_EQ(Manage(0), 0);
  EXPECT_EQ(_record.ends, 1);
  EXPECT_EQ(_record.repository, "RepoA");
  EXPECT_EQ(_record.starts, 2);
}

TEST_F(TransactionTest, PlatformAnswersBecomeTheStatus) {
  // QEL_E_NOTIMPL counts as success and becomes 0. The other answers pass through unchanged,
  // positive ones included, for start and end alike.
  const struct {
    long answer;
    long expected;
  } cases[] = {
      {0, 0},
      {QEL_E_NOTIMPL, 0},
      {1, 1},
      {7, 7},
      {QEL_E_FAIL, QEL_E_FAIL},
      {QEL_E_INVALIDARG, QEL_E_INVALIDARG},
      {-1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    _record.answer = c.answer;
    EXPECT_EQ(Manage(1), c.expected);
    EXPECT_EQ(Manage(0), c.expected);
  }
}

TEST_F(TransactionTest, TestEnvironmentOverrideReportsSuccess) {
  ScopedEnv tmp("Brenn_Quist_TMP", "/tmp/quist");
  _record.answer = QEL_E_FAIL;
  EXPECT_EQ(Manage(1), 0);
  // The override changes only the status: the start still reaches the platform, and its failure is
  // then reported as 0. Without the interface the result is 0 as well.
  EXPECT_EQ(_record.starts, 1);
  _record.offerAccess = false;
  EXPECT_EQ(Manage(1), 0);
  // Hides the value set above until the end of the test. The two objects are destroyed in reverse
  // order, so each puts back what it found.
  ScopedEnv empty("Brenn_Quist_TMP", "");
  EXPECT_EQ(Manage(1), QEL_E_FAIL);  // an empty value is no override
}

TEST_F(TransactionTest, WithoutRestrictedAccessFails) {
  _record.offerAccess = false;
  EXPECT_EQ(Manage(1), QEL_E_FAIL);
  EXPECT_EQ(_record.starts, 0);
}

TEST_F(TransactionTest, TraceLines) {
  TraceCapture trace;
  EXPECT_EQ(Manage(1), 0);
  _record.answer = QEL_E_FAIL;
  EXPECT_EQ(Manage(0), QEL_E_FAIL);
  _record.offerAccess = false;
  EXPECT_EQ(Manage(2), QEL_E_FAIL);
  // A failing call ends with an ERROR line in place of LEAVE. The third call never gets the
  // interface, so it has no line for a start and is one line shorter than the others.
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:ManageBatchSrvModeTransaction with for Batch <NightlyBatch> with Mode <1>",
      "LOG TessalInfraServices:ManageBatchSrvModeTransaction: RestrictedAccessSrv ptr available",
      "LOG TessalInfraServices:ManageBatchSrvModeTransaction: StartBatchSrvModeTransaction",
      "LEAVE TessalInfraServices:ManageBatchSrvModeTransaction",
      "ENTER TessalInfraServices:ManageBatchSrvModeTransaction with for Batch <NightlyBatch> with Mode <0>",
      "LOG TessalInfraServices:ManageBatchSrvModeTransaction: RestrictedAccessSrv ptr available",
      "LOG TessalInfraServices:ManageBatchSrvModeTransaction: EndBatchSrvModeTransaction",
      "ERROR TessalInfraServices:ManageBatchSrvModeTransaction",
      "ENTER TessalInfraServices:ManageBatchSrvModeTransaction with for Batch <NightlyBatch> with Mode <2>",
      "LOG TessalInfraServices:ManageBatchSrvModeTransaction: RestrictedAccessSrv ptr FAILED",
      "ERROR TessalInfraServices:ManageBatchSrvModeTransaction",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

TEST(TransactionWithoutHostTest, NoMetaDataServiceFails) {
  // There is no fixture here, so the test removes any service itself.
  QelPLMComponentServices::InstallMetaDataService(nullptr);
  {
    // The inner block ends this setting before the override is set below. The same call then gives
    // 0, although there is no service to ask.
    ScopedEnv tmp("Brenn_Quist_TMP", nullptr);
    EXPECT_EQ(TessalInfraServices::ManageBatchSrvModeTransaction("B", 1, "R"), QEL_E_FAIL);
  }
  ScopedEnv tmp("Brenn_Quist_TMP", "/tmp/quist");
  EXPECT_EQ(TessalInfraServices::ManageBatchSrvModeTransaction("B", 1, "R"), 0);
}

}  // namespace
