// QelFatalError.h: the stop of a process on a programming error of the caller.
//
// QelFatalErrorSimple writes the text and a newline to stderr and an ERROR
// line with the text to the batch trace (when it is on), then aborts. It is
// meant for broken preconditions only, never for a failure that a batch
// could meet in a sound run.
#ifndef QEL_FATAL_ERROR_H
#define QEL_FATAL_ERROR_H

#include "QelPlatformExport.h"

// Never returns. A null text counts as empty.
[[noreturn]] QEL_PLATFORM_API void QelFatalErrorSimple(const char* text);

#endif
