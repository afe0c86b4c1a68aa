// QelBatchTrace.h: the batch trace, the one diagnostic channel of a run.
//
// A global object, BatchTrace, says whether the trace is on. Its destination
// is a file path (lines are appended) or "stderr"; at the first use, the
// environment variable QelBatchTrace gives it when set, else the trace is off.
// Open and Close change it at any time.
//
// Each line is one write(2): a tag (ENTER, LEAVE, LOG, WARNING, ERROR, STACK),
// one space, the formatted text, a newline. Example:
//   WARNING QelErrorManager:GetErrorInfo <X> not found in 2 errors
//
// Formats are always literals of ours; text from outside is only an argument.
// So one call is always one line: the format's own characters are written as
// they are (a line feed that a format ends with stays), while the text of
// every string or character argument (%s, %c) is first masked by value
// (the token after "Bearer "/"Basic ", a URL's password, the value of a
// secret name=value pair, as "******") and its control characters are then
// written as visible escapes: \n, \r, \t, \xHH (other C0 controls, DEL),
// \u00HH (C1 controls), \u2028, \u2029. A backslash stays as it is.
// Call through the TRACE_* macros: with the trace off they cost a load and a
// branch, and no argument is evaluated (not even a ConvertToChar()); the
// masking and escaping happen only when a line is written.
//
// Single-threaded, takes no lock. Nothing here throws.
#ifndef QEL_BATCH_TRACE_H
#define QEL_BATCH_TRACE_H

#include "QelPlatformExport.h"

class QEL_PLATFORM_API QelBatchTrace {
 public:
  // True when lines are written. The first call reads QelBatchTrace.
  bool IsActive() {
    if (__builtin_expect(_state == kUnknown, 0)) InitFromEnvironment();
    return _state == kOn;
  }
  // Starts writing to destination ("stderr" or a file path, backslashes
  // allowed). Returns 0, or -1 when the file cannot be opened (trace off).
  int Open(const char* destination);
  // Stops writing and closes the file (stderr is never closed).
  void Close();
  // The file descriptor lines go to, or -1 when off.
  int Descriptor() const { return _fd; }

 private:
  enum State { kUnknown = 0, kOff = 1, kOn = 2 };
  void InitFromEnvironment();

  int _state = kUnknown;
  int _fd = -1;
  bool _ownsFd = false;
};

QEL_PLATFORM_API extern QelBatchTrace BatchTrace;

#define QEL_TRACE_PRINTF __attribute__((format(printf, 1, 2)))

QEL_PLATFORM_API void BatchTraceEnter(const char* format, ...) QEL_TRACE_PRINTF;
QEL_PLATFORM_API void BatchTraceLeave(const char* format, ...) QEL_TRACE_PRINTF;
QEL_PLATFORM_API void BatchTraceLog(const char* format, ...) QEL_TRACE_PRINTF;
QEL_PLATFORM_API void BatchTraceWarning(const char* format, ...) QEL_TRACE_PRINTF;
QEL_PLATFORM_API void BatchTraceError(const char* format, ...) QEL_TRACE_PRINTF;
// Writes the current call stack as STACK lines.
QEL_PLATFORM_API void BatchStack();

#define QEL_TRACE_CALL(fn, ...) \
  do { if (BatchTrace.IsActive()) fn(__VA_ARGS__); } while (0)
#define TRACE_ENTER(...) QEL_TRACE_CALL(BatchTraceEnter, __VA_ARGS__)
#define TRACE_LEAVE(...) QEL_TRACE_CALL(BatchTraceLeave, __VA_ARGS__)
#define TRACE_LOG(...) QEL_TRACE_CALL(BatchTraceLog, __VA_ARGS__)
#define TRACE_WARNING(...) QEL_TRACE_CALL(BatchTraceWarning, __VA_ARGS__)
#define TRACE_ERROR(...) QEL_TRACE_CALL(BatchTraceError, __VA_ARGS__)
#define TRACE_STACK() do { if (BatchTrace.IsActive()) BatchStack(); } while (0)

#endif
