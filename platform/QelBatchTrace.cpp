#include "QelBatchTrace.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"

QelBatchTrace BatchTrace;

namespace {

void WriteLine(const char* tag, const char* format, va_list args) {
  const int fd = BatchTrace.Descriptor();
  if (fd < 0 || !format) return;
  char stack[1024];
  const std::size_t tagLength = std::strlen(tag);
  std::memcpy(stack, tag, tagLength);
  stack[tagLength] = ' ';
  va_list copy;
  va_copy(copy, args);
  char* const body = stack + tagLength + 1;
  const std::size_t room = sizeof stack - tagLength - 2;  // keeps one byte for '\n'
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::vsnprintf(body, room + 1, format, args);
#pragma GCC diagnostic pop
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<std::size_t>(n) <= room) {
    body[n] = '\n';
    qel_internal::WriteAll(fd, stack, tagLength + 1 + static_cast<std::size_t>(n) + 1);
    va_end(copy);
    return;
  }
  // Long line: format into a buffer of the exact size, still one write.
  std::string line;
  line.reserve(tagLength + 2 + static_cast<std::size_t>(n));
  line.append(tag, tagLength);
  line.push_back(' ');
  const std::size_t start = line.size();
  line.resize(start + static_cast<std::size_t>(n) + 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(&line[start], static_cast<std::size_t>(n) + 1, format, copy);
#pragma GCC diagnostic pop
  va_end(copy);
  line[start + static_cast<std::size_t>(n)] = '\n';
  qel_internal::WriteAll(fd, line.data(), line.size());
}

}  // namespace

void QelBatchTrace::InitFromEnvironment() {
  _state = kOff;
  const char* destination = std::getenv("QelBatchTrace");
  if (destination && *destination) Open(destination);
}

int QelBatchTrace::Open(const char* destination) {
  Close();
  if (!destination || !*destination) return -1;
  if (std::strcmp(destination, "stderr") == 0) {
    _fd = STDERR_FILENO;
    _ownsFd = false;
    _state = kOn;
    return 0;
  }
  const std::string path = qel_internal::ToSystemPath(destination);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  _fd = fd;
  _ownsFd = true;
  _state = kOn;
  return 0;
}

void QelBatchTrace::Close() {
  if (_ownsFd && _fd >= 0) ::close(_fd);
  _fd = -1;
  _ownsFd = false;
  _state = kOff;
}

#define QEL_DEFINE_TRACE_CALL(name, tag)  \
  void name(const char* format, ...) {    \
    if (!BatchTrace.IsActive()) return;   \
    va_list args;                         \
    va_start(args, format);               \
    WriteLine(tag, format, args);         \
    va_end(args);                         \
  }

QEL_DEFINE_TRACE_CALL(BatchTraceEnter, "ENTER")
QEL_DEFINE_TRACE_CALL(BatchTraceLeave, "LEAVE")
QEL_DEFINE_TRACE_CALL(BatchTraceLog, "LOG")
QEL_DEFINE_TRACE_CALL(BatchTraceWarning, "WARNING")
QEL_DEFINE_TRACE_CALL(BatchTraceError, "ERROR")

void BatchStack() {
  if (!BatchTrace.IsActive()) return;
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  for (int i = 1; i < count; ++i) {  // frame 0 is this function
    std::string line = "STACK ";
    line += symbols ? symbols[i] : "?";
    line.push_back('\n');
    qel_internal::WriteAll(BatchTrace.Descriptor(), line.data(), line.size());
  }
  std::free(symbols);
}
