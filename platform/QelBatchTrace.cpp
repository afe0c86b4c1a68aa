/*
 * Writes tagged trace lines to the one destination held by the global BatchTrace. Open, called
 * directly or through InitFromEnvironment, selects standard error or a file, and Close switches
 * tracing off. The calls defined by the macro test that state first; WriteLine then builds the
 * tag, the text and the line feed in one string and passes it on whole. FormatLine parses the
 * format itself and gives snprintf one conversion at a time, which lets text arguments be masked
 * and escaped before they join the line. BatchStack writes the call stack to the same descriptor,
 * one frame a line.
 */
#include "QelBatchTrace.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"
#include "QelSecretMask.h"

QelBatchTrace BatchTrace;

namespace {

// Formats one conversion (directive, a printf conversion of ours with its
// arguments already read) and appends it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void AppendConversion(std::string& out, const char* directive, int stars, int first, int second, T value) {
  // Short results need no second pass. The size test is strict because snprintf returns the length
  // without the terminator: 127 characters fit in this buffer, 128 do not.
  char buffer[128];
  int n = -1;
  // The stars count tells how many int arguments the directive expects before the value, for a
  // width or precision written as "*".
  switch (stars) {
    case 0: n = std::snprintf(buffer, sizeof buffer, directive, value); break;
    case 1: n = std::snprintf(buffer, sizeof buffer, directive, first, value); break;
    default: n = std::snprintf(buffer, sizeof buffer, directive, first, second, value); break;
  }
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  // For a result of 200 characters the string grows by 201, snprintf fills in 200 and a
  // terminator, and the last resize cuts the terminator off again.
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(n) + 1);
  switch (stars) {
    case 0: std::snprintf(&out[start], static_cast<std::size_t>(n) + 1, directive, value); break;
    case 1: std::snprintf(&out[start], static_cast<std::size_t>(n) + 1, directive, first, value); break;
    default: std::snprintf(&out[start], static_cast<std::size_t>(n) + 1, directive, first, second, value); break;
  }
  out.resize(start + static_cast<std::size_t>(n));
}
#pragma GCC diagnostic pop

// A "%s" argument: at most precision bytes (negative: all), masked and
// escaped, then padded to width.
void AppendStringArgument(std::string& out, const char* text, int precision, int width, bool left) {
  if (!text) text = "(null)";
  // With a precision the text need not be terminated within reach, so no more than that many bytes
  // are examined: "%.3s" reads at most three.
  const std::size_t length = precision >= 0 ? strnlen(text, static_cast<std::size_t>(precision)) : std::strlen(text);
  const std::size_t start = out.size();
  qel_internal::AppendTraceArgument(out, std::string_view(text, length));
  // The width is measured on what was really appended, after masking and escaping. Four bytes
  // under a width of 6 get two spaces; text that escaping made longer than the width gets none.
  const std::size_t written = out.size() - start;
  if (width > 0 && written < static_cast<std::size_t>(width)) {
    const std::size_t pad = static_cast<std::size_t>(width) - written;
    if (left) out.append(pad, ' ');
    else out.insert(start, pad, ' ');
  }
}

// The text of a format and its arguments. The format's own characters are
// copied as they are (a line feed it ends with included); what an argument
// brings in is masked by value and its control characters escaped, so an
// argument can never end the line or forge one.
void FormatLine(std::string& out, const char* format, va_list args) {
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      const std::size_t run = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
      out.append(p, run);
      p += run;
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      p += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const char* const start = p++;
    bool left = false;
    while (*p && std::strchr("-+ #0'", *p)) left = left || *p++ == '-';
    int stars = 0;
    int starValues[2] = {0, 0};
    int width = 0;
    if (*p == '*') {
      starValues[stars++] = va_arg(args, int);
      width = starValues[0];
      // As in printf, a negative width argument means left alignment, so -8 becomes width 8 on the
      // left. INT_MIN has no positive counterpart and is capped at INT_MAX. The value in
      // starValues keeps its sign, since snprintf applies the same rule itself.
      if (width < 0) {
        left = true;
        width = width == INT_MIN ? INT_MAX : -width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      // A dot without digits counts as precision 0, while no dot at all leaves -1, which means no
      // limit.
      precision = 0;
      if (*p == '*') {
        // The precision takes the next free slot: the second in "%*.*f", but the first in "%.*f",
        // where it is then passed as the only leading int. Width, precision and value must be read
        // in this order, as the caller passed them.
        starValues[stars] = va_arg(args, int);
        precision = starValues[stars++];
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    char length[3] = {0, 0, 0};
    if (*p == 'h' || *p == 'l') {
      length[0] = *p++;
      // Only a doubled letter fills the second place, so "ll" and "hh" can be told from "l" and
      // "h".
      if (*p == length[0]) length[1] = *p++;
    } else if (*p && std::strchr("jztLq", *p)) {
      length[0] = *p++;
    }
    const char conversion = *p;
    if (!conversion) {
      out.append(start);  // an unfinished conversion stays as written
      return;
    }
    ++p;
    const std::size_t directiveLength = static_cast<std::size_t>(p - start);
    char directive[32];
    if (directiveLength >= sizeof directive) {
      out.append(start, directiveLength);
      continue;
    }
    std::memcpy(directive, start, directiveLength);
    directive[directiveLength] = '\0';
    const bool isLong = length[0] == 'l' && !length[1];
    const bool isLongLong = (length[0] == 'l' && length[1]) || length[0] == 'q';
    const int a = starValues[0];
    const int b = starValues[1];
    switch (conversion) {
      case 'd':
      case 'i':
        // The type given to va_arg has to be the one the argument has after promotion. Values for
        // "h" and "hh" arrive as int and so need no branch of their own; the directive still
        // carries the length, and snprintf narrows the value.
        if (isLongLong) AppendConversion(out, directive, stars, a, b, va_arg(args, long long));
        else if (isLong) AppendConversion(out, directive, stars, a, b, va_arg(args, long));
        else if (length[0] == 'j') AppendConversion(out, directive, stars, a, b, va_arg(args, intmax_t));
        else if (length[0] == 'z') AppendConversion(out, directive, stars, a, b, va_arg(args, ssize_t));
        else if (length[0] == 't') AppendConversion(out, directive, stars, a, b, va_arg(args, ptrdiff_t));
        else AppendConversion(out, directive, stars, a, b, va_arg(args, int));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (isLongLong) AppendConversion(out, directive, stars, a, b, va_arg(args, unsigned long long));
        else if (isLong) AppendConversion(out, directive, stars, a, b, va_arg(args, unsigned long));
        else if (length[0] == 'j') AppendConversion(out, directive, stars, a, b, va_arg(args, uintmax_t));
        else if (length[0] == 'z') AppendConversion(out, directive, stars, a, b, va_arg(args, size_t));
        else if (length[0] == 't') AppendConversion(out, directive, stars, a, b, va_arg(args, ptrdiff_t));
        else AppendConversion(out, directive, stars, a, b, va_arg(args, unsigned int));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length[0] == 'L') AppendConversion(out, directive, stars, a, b, va_arg(args, long double));
        else AppendConversion(out, directive, stars, a, b, va_arg(args, double));
        break;
      case 'p':
        AppendConversion(out, directive, stars, a, b, va_arg(args, void*));
        break;
      case 'c': {
        // The character is formatted aside and then escaped, since a line feed passed to "%c"
        // would otherwise split the line.
        std::string piece;
        if (isLong) AppendConversion(piece, directive, stars, a, b, va_arg(args, wint_t));
        else AppendConversion(piece, directive, stars, a, b, va_arg(args, int));
        qel_internal::AppendTraceArgument(out, piece);
        break;
      }
      case 's':
        if (isLong) {
          // Here snprintf converts the wide text and applies width and precision before masking.
          // If a character cannot be converted it returns a negative number and nothing is added.
          std::string piece;
          AppendConversion(piece, directive, stars, a, b, va_arg(args, const wchar_t*));
          qel_internal::AppendTraceArgument(out, piece);
        } else {
          AppendStringArgument(out, va_arg(args, const char*), precision, width, left);
        }
        break;
      // The pointer is still taken from the list, so that the conversions after it read their own
      // arguments.
      case 'n':
        (void)va_arg(args, void*);  // nothing is ever stored through a trace call
        break;
      default:
        out.append(directive, directiveLength);  // not a conversion: shown as written
        break;
    }
  }
}

void WriteLine(const char* tag, const char* format, va_list args) {
  const int fd = BatchTrace.Descriptor();
  if (fd < 0 || !format) return;
  try {
    std::string line;
    line.reserve(256);
    line.append(tag).push_back(' ');
    FormatLine(line, format, args);
    line.push_back('\n');
    qel_internal::WriteAll(fd, line.data(), line.size());
  } catch (...) {
    // Out of memory: the line is lost, the batch goes on.
  }
}

}  // namespace

void QelBatchTrace::InitFromEnvironment() {
  // If the variable is unset or empty, Open is not called, and this assignment alone settles the
  // state as off.
  _state = kOff;
  const char* destination = std::getenv("QelBatchTrace");
  if (destination && *destination) Open(destination);
}

int QelBatchTrace::Open(const char* destination) {
  // The former destination is given up first, so a failed Open leaves tracing off and does not go
  // on writing to the old file.
  Close();
  if (!destination || !*destination) return -1;
  if (std::strcmp(destination, "stderr") == 0) {
    _fd = STDERR_FILENO;
    // Standard error belongs to the process, so Close must forget the descriptor without closing
    // it.
    _ownsFd = false;
    _state = kOn;
    return 0;
  }
  const std::string path = qel_internal::ToSystemPath(destination);
  // Appending keeps what the file already holds and puts each write at its end; close-on-exec
  // keeps the descriptor out of programs started by exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  _fd = fd;
  _ownsFd = true;
  _state = kOn;
  return 0;
}

void QelBatchTrace::Close() {
  if (_ownsFd && _fd >= 0) ::close(_fd);
  // Resetting the descriptor makes a second Close do nothing, where closing the same number again
  // could hit a file opened since.
  _fd = -1;
  _ownsFd = false;
  _state = kOff;
}

// The state is tested before the argument list is touched, so a call while tracing is off formats
// nothing.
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
  // The names come in a single allocated block, so one free releases them all. If that allocation
  // fails the pointer is null, and each frame is still written, as "?".
  char** symbols = ::backtrace_symbols(frames, count);
  for (int i = 1; i < count; ++i) {  // frame 0 is this function
    std::string line = "STACK ";
    line += symbols ? symbols[i] : "?";
    line.push_back('\n');
    qel_internal::WriteAll(BatchTrace.Descriptor(), line.data(), line.size());
  }
  std::free(symbols);
}
