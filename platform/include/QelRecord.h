// QelRecord.h: record and replay of a run's software levels.
//
// A run is recorded ("capture") or replayed ("replay") when the environment
// variable QelRecordMode has one of these values at the first call of
// GetMain; otherwise there is no record object. The recording is the file
// named by QelRecordFile (read at that first call too): UTF-8 text, one
// "name=level" line per stored level, in order of first storing.
//
// Capture keeps the levels of an existing recording and writes the whole
// file anew on each SetSoftwareRecordLevel, through a temporary file renamed
// over it, so a failure never leaves half a file. Replay reads the file once,
// at the first GetMain; malformed lines are skipped.
//
// Example (capture, QelRecordFile=/tmp/run.rec):
//   QelRecord::GetMain()->SetSoftwareRecordLevel("Coex_DBCCONTEXT", 277);
//   // /tmp/run.rec holds "Coex_DBCCONTEXT=277\n"
//
// The record object belongs to the platform; callers never delete it.
// Single-threaded, takes no lock. Failures are reported by results.
#ifndef QEL_RECORD_H
#define QEL_RECORD_H

#include <string>
#include <utility>
#include <vector>

#include "QelPlatformExport.h"

class QEL_PLATFORM_API QelRecord {
 public:
  QelRecord(const QelRecord&) = delete;
  QelRecord& operator=(const QelRecord&) = delete;

  // The run's record object, or null when the run is neither recorded nor
  // replayed. Decided at the first call (until ResetForTest).
  static QelRecord* GetMain();

  // 1 when the run is recorded, else 0.
  int IsCapture() const { return _capture ? 1 : 0; }
  // 1 when the run is replayed, else 0.
  int IsReplay() const { return _capture ? 0 : 1; }

  // Capture: stores level under name and rewrites the recording: 0, or -1
  // when not capturing, the name is null, empty or holds "=", a newline or
  // a carriage return, or the file cannot be written (nothing stored then).
  int SetSoftwareRecordLevel(const char* name, int level);
  // The level stored under name: 0 when found, else -1 with level unchanged.
  int GetSoftwareRecordLevel(const char* name, int& level) const;

  // Test seam: forgets the record object, so the next GetMain reads the
  // environment again.
  static void ResetForTest();

  // Made only by GetMain (the key is private).
  class Key {
    friend class QelRecord;
    Key() {}  // user-provided: no aggregate initialisation from outside
  };
  QelRecord(Key, bool capture, std::string file);
  ~QelRecord();

 private:
  void Load();
  bool Save() const;

  bool _capture;
  std::string _file;
  std::vector<std::pair<std::string, int>> _levels;  // in order of first storing
};

#endif
