// QelTimeProcessLog.h: the time log of a batch's nested operations.
//
// A static service class. A batch marks each operation with StartPoint and
// EndPoint around it; every mark appends one line to an XML file that the
// style sheet "TimeProcessLog.xsl", copied into the "Data" folder beside the
// file, turns into a readable time log. Nesting is tracked as a depth; the
// operations at depths 1 to 8 get their duration in milliseconds.
//
// The log is written only when tracking is on: Activate, or Init with the
// environment variable TESSAL_TimeProcessLog set ("2" also writes the call
// stack into the batch trace at every start). The log file is set up and
// closed by a class derived from this one (Init, End).
//
// Example:
//   class MyTimeLog : public QelTimeProcessLog {
//    public:
//     static void Open(const QelUnicodeString& path) {
//       Activate();   // without it, only TESSAL_TimeProcessLog turns the log on
//       Init(path);
//     }
//     static long Close() { return End(); }
//   };
//   MyTimeLog::Open(outputDir + "\\TimeLog.xml");
//   QelTimeProcessLog::StartPoint("Load");
//   ...
//   QelTimeProcessLog::EndPoint("Load");
//   MyTimeLog::Close();
// gives, after the header:
//   <TimeLog>
//      <Proc Flux="In"  Name="Load" Time="05-03-2024_14.02.33" Depth="1" />
//      <Proc Flux="Out" Name="Load" Time="05-03-2024_14.02.34" Depth="1" Duration="812" />
//   </TimeLog>
//
// The first line written starts the file afresh (an older file of the same
// path is emptied, even where its folder is read-only) and writes the
// header; each line then opens the file, appends it with one write and
// closes it, so the log survives a crash of the batch. A line that a full
// disk cuts short is taken back: the log always ends with a whole line.
// End before any mark writes nothing and leaves an older log as it is.
// Names are escaped for XML. A symbolic link in the log's place is removed,
// never followed; a device, FIFO or socket there is written to as it is,
// never emptied or replaced.
//
// One log, one process: the first write takes a lock (flock on the hidden
// file ".<name>.lock" beside the log, or on the log itself where no such
// file can be made) and keeps it until the process ends. A second process
// given the same path while the first lives writes nothing into it: its
// writes fail with 3 and the trace says "... is in use by another process".
// The lock goes with the process, so the next batch starts the log afresh.
//
// Process-wide state: the depth, the start times, the file path, the number
// of writes and the tracking level.
//
// Single-threaded; the one lock it takes is the log's, against other
// processes. No operation throws; failures are reported by statuses and
// never stop the batch.
#ifndef QEL_TIME_PROCESS_LOG_H
#define QEL_TIME_PROCESS_LOG_H

#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API QelTimeProcessLog {
 public:
  QelTimeProcessLog& operator=(const QelTimeProcessLog&) = default;
  QelTimeProcessLog& operator=(QelTimeProcessLog&&) = default;

  // Turns tracking on (level 1). Always 0.
  static int Activate();
  // Raises the depth and logs the start of the operation. Always 0.
  static int StartPoint(QelUnicodeString name);
  // Logs the end of the operation, then lowers the depth. The status of the
  // write: 0 written (or tracking off), 1 short write, 2 write failed,
  // 3 file could not be opened.
  static int EndPoint(QelUnicodeString name);

 protected:
  // Reads TESSAL_TimeProcessLog and sets the log file. 0 initialised,
  // 1 empty path, 2 already initialised (nothing changed).
  static int Init(const QelUnicodeString& path);
  // Closes the root element. The status of the write (as EndPoint), or 1
  // when it succeeded with operations still open; 0 and nothing written
  // when no mark was logged yet.
  static int End();
  // The log file's path, empty before Init.
  static QelUnicodeString GetLogFilePath();

 private:
  friend class QelTimeProcessLogTestPeer;

  // Writes raw text (kind 0), a start line (1) or an end line (2).
  // 0 written, 1 short write, 2 write failed, 3 open failed.
  static int WriteTimeProcessInfo(int kind, QelUnicodeString text);

  static int _iDepth;
  static int _isActive;
  static int _isActiveTrk;
  static int _iNbInfo;
  static int _lDepth1;
  static int _lDepth2;
  static int _lDepth3;
  static int _lDepth4;
  static int _lDepth5;
  static int _lDepth6;
  static int _lDepth7;
  static int _lDepth8;
  static QelUnicodeString _LogReportFile;
};

#endif
