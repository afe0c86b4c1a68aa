// QelStatus.h: the status values shared by the platform and the library.
//
// Statuses are `long` values holding the 32-bit pattern of the code, so that
// `rc == 0x80004005` reads as callers expect. A status is a failure when its
// 32-bit pattern is negative: test with QEL_FAILED, never with `< 0` on a long.
#ifndef QEL_STATUS_H
#define QEL_STATUS_H

#include <cstdint>

constexpr long QEL_S_OK = 0;                  // success
constexpr long QEL_S_FALSE = 1;               // nothing done, or a setting changed
constexpr long QEL_E_FAIL = 0x80004005L;      // general failure
constexpr long QEL_E_INVALIDARG = 0x80070057L;  // invalid or missing argument
constexpr long QEL_E_NOTIMPL = 0x80004001L;   // not implemented
constexpr long QEL_E_NOINTERFACE = 0x80004002L;  // the object does not offer the interface asked for

// True when the status is a failure code (negative in 32 bits).
constexpr bool QEL_FAILED(long status) { return static_cast<int32_t>(static_cast<uint32_t>(status)) < 0; }
constexpr bool QEL_SUCCEEDED(long status) { return !QEL_FAILED(status); }

#endif
