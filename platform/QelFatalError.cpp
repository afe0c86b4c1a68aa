#include "QelFatalError.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "QelBatchTrace.h"
#include "QelPosixInternal.h"

void QelFatalErrorSimple(const char* text) {
  const char* message = text ? text : "";
  // Plain write(2): nothing buffered is lost by the abort below.
  qel_internal::WriteAll(STDERR_FILENO, message, std::strlen(message));
  qel_internal::WriteAll(STDERR_FILENO, "\n", 1);
  TRACE_ERROR("%s", message);
  std::abort();
}
