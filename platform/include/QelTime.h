// QelTime.h: the platform's date and time, and its current-time counter.
//
// A QelTime is a moment in whole seconds since the epoch. ConvertToString
// formats it with strftime-style directives, in local time (zone selector 0)
// or in universal time (any other selector). Weekday and month names (%A, %a,
// %B, %b, %h and the names inside %c) come from tables, English by default,
// so that a test can install the names of another language; the abbreviated
// names are the first three characters of the full ones.
//
// QelGetCurrentTime reads a millisecond counter of a monotonic clock that
// wraps in 32 bits: only differences of two readings mean something, taken
// in 32-bit arithmetic (subtract as uint32_t, then read as int32_t, so that
// the wrap never overflows a signed int).
//
// Example:
//   QelTime t(86400);                    // 1970-01-02 00:00:00 UTC
//   t.ConvertToString("%A, %d %B %Y", 1);  // "Friday, 02 January 1970"
//
// Single-threaded, takes no lock. Nothing here throws.
#ifndef QEL_TIME_H
#define QEL_TIME_H

#include <cstdint>

#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

class QEL_PLATFORM_API QelTime {
 public:
  // Now (or the fixed moment a test has set).
  QelTime();
  explicit QelTime(long long epochSeconds);

  // The moment formatted with strftime-style directives; zone 0 gives local
  // time, any other value universal time. Literal text (any Unicode) is kept
  // as it is; "%%" gives "%"; a lone "%" at the end is kept. A moment that
  // the system cannot break down gives the empty string.
  QelUnicodeString ConvertToString(const QelUnicodeString& format, int zone) const;

  // Seconds since the epoch.
  long long GetEpochSeconds() const { return _epochSeconds; }

 private:
  long long _epochSeconds;
};

// Test seam: names for %A/%a and %B/%b/%h (Sunday first, January first),
// UTF-8, copied. A null table restores the English names of that table.
QEL_PLATFORM_API void QelTimeSetNamesForTest(const char* const weekdays[7], const char* const months[12]);
// Test seam: QelTime() gives this moment until cleared.
QEL_PLATFORM_API void QelTimeSetFixedNowForTest(long long epochSeconds);
QEL_PLATFORM_API void QelTimeClearFixedNowForTest();

// A reading of the current-time counter.
struct QelCurrentTime {
  int32_t milliseconds;  // monotonic milliseconds, wrapping in 32 bits
  int32_t reserved;      // 0
};

// Fills out with the counter: 0, or -1 for a null out.
QEL_PLATFORM_API int QelGetCurrentTime(QelCurrentTime* out);
// Test seam: QelGetCurrentTime gives ms until cleared.
QEL_PLATFORM_API void QelSetCurrentTimeForTest(int32_t ms);
QEL_PLATFORM_API void QelClearCurrentTimeForTest();

#endif
