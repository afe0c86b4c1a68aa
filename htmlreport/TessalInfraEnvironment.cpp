// The database-context question and the record level of a run.
#include "TessalInfraEnvironment.h"

#include "QelEnv.h"
#include "QelRecord.h"

bool TessalInfraEnvironment::_isRecordLevelSettled = false;
int TessalInfraEnvironment::_iRecordLevel = 0;

namespace {

constexpr int kDbContextLevel = 277;
constexpr const char* kDbContextRecordName = "Coex_DBCCONTEXT";

}  // namespace

int TessalInfraEnvironment::_RecordLevel(int level, const char* name) {
  if (_isRecordLevelSettled) return _iRecordLevel;
  _isRecordLevelSettled = true;
  _iRecordLevel = level;

  QelRecord* record = QelRecord::GetMain();
  if (!record) return _iRecordLevel;
  if (record->IsCapture()) {
    record->SetSoftwareRecordLevel(name, level);
  } else if (record->IsReplay()) {
    // A recording that holds no level of that name leaves the given one.
    record->GetSoftwareRecordLevel(name, _iRecordLevel);
  }
  return _iRecordLevel;
}

QelUnicodeString TessalInfraEnvironment::IsDbContextEnvironmentActivated() {
  // Each condition is asked only when the ones before hold: the record level
  // is settled only in the test environment.
  if (QelGetEnv("Brenn_Quist_OUT") != nullptr &&
      _RecordLevel(kDbContextLevel, kDbContextRecordName) != kDbContextLevel &&
      QelGetEnv("Quist_NewLogon") == nullptr) {
    return "0";
  }
  return "1";
}
