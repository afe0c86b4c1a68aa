#include "QelFatalError.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "QelBatchTrace.h"

namespace {

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void QelFatalErrorSimple(const char* text) {
  const char* message = text ? text : "";
  // Plain write(2): nothing buffered is lost by the abort below.
  WriteAll(STDERR_FILENO, message, std::strlen(message));
  WriteAll(STDERR_FILENO, "\n", 1);
  TRACE_ERROR("%s", message);
  std::abort();
}
