// TimeLogTestPeer.h: reads and resets the time log's process-wide state, so
// that tests of one process do not depend on their order.
#ifndef TIS_TIME_LOG_TEST_PEER_H
#define TIS_TIME_LOG_TEST_PEER_H

#include <vector>

#include "QelTimeProcessLog.h"

// Puts the time log's statics back to their initial values and reads them.
class QelTimeProcessLogTestPeer {
 public:
  static void Reset() {
    QelTimeProcessLog::_iDepth = 0;
    QelTimeProcessLog::_isActive = 0;
    QelTimeProcessLog::_isActiveTrk = 0;
    QelTimeProcessLog::_iNbInfo = 0;
    for (int* slot : Slots()) *slot = 0;
    QelTimeProcessLog::_LogReportFile = "";
  }
  static int Depth() { return QelTimeProcessLog::_iDepth; }
  static int Tracking() { return QelTimeProcessLog::_isActiveTrk; }
  static int Active() { return QelTimeProcessLog::_isActive; }
  static int Writes() { return QelTimeProcessLog::_iNbInfo; }
  // The start time kept for depth 1 to 8.
  static int StartTime(int depth) { return *Slots()[depth - 1]; }
  static void SetStartTime(int depth, int value) { *Slots()[depth - 1] = value; }

 private:
  static std::vector<int*> Slots() {
    return {&QelTimeProcessLog::_lDepth1, &QelTimeProcessLog::_lDepth2, &QelTimeProcessLog::_lDepth3,
            &QelTimeProcessLog::_lDepth4, &QelTimeProcessLog::_lDepth5, &QelTimeProcessLog::_lDepth6,
            &QelTimeProcessLog::_lDepth7, &QelTimeProcessLog::_lDepth8};
  }
};

#endif
