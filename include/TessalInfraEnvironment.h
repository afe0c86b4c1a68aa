// TessalInfraEnvironment.h: questions about the batch's environment.
//
// A static service class. A batch asks whether the database context is
// active (IsDbContextEnvironmentActivated), and keeps one software level per
// process that a recorded run stores in its recording and its replay reads
// back (_RecordLevel), so that a replay works with the level of the run it
// replays.
//
// Example:
//   if (TessalInfraEnvironment::IsDbContextEnvironmentActivated() == "1") { ... }
//   int level = TessalInfraEnvironment::_RecordLevel(277, "Coex_DBCCONTEXT");
//   // recording: 277, stored in the recording; replay: the recorded level
//
// Ownership: nothing is handed out but values.
//
// Single-threaded, takes no lock. No operation throws; answers are values.
#ifndef TESSAL_INFRA_ENVIRONMENT_H
#define TESSAL_INFRA_ENVIRONMENT_H

#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalInfraEnvironment {
 public:
  TessalInfraEnvironment& operator=(const TessalInfraEnvironment&) = default;
  TessalInfraEnvironment& operator=(TessalInfraEnvironment&&) = default;

  // "0" when Brenn_Quist_OUT is set (empty counts), the record level of
  // "Coex_DBCCONTEXT" is not 277 and Quist_NewLogon is unset; else "1".
  // Only a call that reaches the record level settles it.
  static QelUnicodeString IsDbContextEnvironmentActivated();
  // The process's record level, settled by the first call: level itself,
  // also stored under name when the run is recorded; when it is replayed,
  // the level the recording holds under name (level when it holds none).
  // Later calls return the settled level and ignore their arguments.
  static int _RecordLevel(int level, const char* name);

 private:
  friend class TessalInfraEnvironmentTestPeer;

  static bool _isRecordLevelSettled;
  static int _iRecordLevel;
};

#endif
