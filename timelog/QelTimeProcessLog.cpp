// The time log: one line per start and end of an operation, appended to an
// XML file that is opened and closed for every line.
//
// A line costs one open (append), one write and one close: nothing else
// reaches the kernel. The open names the log within its folder, which is
// opened once when the log starts (a moved folder keeps receiving the
// lines). The first write of a process starts the file afresh under a lock
// (flock) that it keeps for the life of the process, on a descriptor of its
// own: so a second process given the same path finds the log taken, writes
// nothing into it and says so, instead of wiping the first one's lines. The
// lock lies on a hidden lock file beside the log (".<name>.lock", left in
// place: removing a lock file races with its next user), not on the log
// itself, whose every close the kernel would then check against it (about
// 5% of a line's cost); only where no lock file can be made does the log
// carry its own lock. A line that a full disk cuts short is taken back, so
// that the log always ends with a whole line.
#include "QelTimeProcessLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelFileSystem.h"
#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"
#include "QelTime.h"
#include "TessalInfraServices.h"

int QelTimeProcessLog::_iDepth = 0;
int QelTimeProcessLog::_isActive = 0;
int QelTimeProcessLog::_isActiveTrk = 0;
int QelTimeProcessLog::_iNbInfo = 0;
int QelTimeProcessLog::_lDepth1 = 0;
int QelTimeProcessLog::_lDepth2 = 0;
int QelTimeProcessLog::_lDepth3 = 0;
int QelTimeProcessLog::_lDepth4 = 0;
int QelTimeProcessLog::_lDepth5 = 0;
int QelTimeProcessLog::_lDepth6 = 0;
int QelTimeProcessLog::_lDepth7 = 0;
int QelTimeProcessLog::_lDepth8 = 0;
QelUnicodeString QelTimeProcessLog::_LogReportFile;

namespace {

// Work that happens once a log or on a failure: kept out of the line's path,
// so that the few instructions a line runs stay together.
#define TIS_TIMELOG_COLD __attribute__((noinline, cold))

constexpr const char* kTrackingVariable = "TESSAL_TimeProcessLog";
constexpr const char* kStackTracking = "2";

constexpr int kRawText = 0;
constexpr int kStart = 1;
constexpr int kEnd = 2;

// Statuses of a write.
constexpr int kWritten = 0;
constexpr int kShortWrite = 1;
constexpr int kWriteFailed = 2;
constexpr int kOpenFailed = 3;

// Deepest level whose start time is kept and whose end gets a duration.
constexpr int kTimedDepth = 8;

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Copyright (c) TessalInfraServices contributors -->\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\TimeProcessLog.xsl\"?>\n"
    "\n"
    "<TimeLog>\n";
constexpr const char* kRootClose = "</TimeLog>";
constexpr const char* kStyleSheetResource = "\\resources\\QelXMLReporter\\TimeProcessLog";
constexpr const char* kDataFolder = "\\Data\\";
constexpr const char* kTimeFormat = "%d-%m-%Y_%H.%M.%S";

// Checks a folder of the log and creates it when it is missing; problems
// leave trace lines only.
TIS_TIMELOG_COLD void PrepareFolder(const QelUnicodeString& folder) {
  switch (TessalInfraServices::ValidDir(folder, 1, nullptr)) {
    case 0:
      return;
    case TessalInfraServices::kDirMissing:
      TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> does not exist", folder.ConvertToChar());
      if (_QelCreateDirectory(folder) < 0) {
        TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> creation KO",
                      folder.ConvertToChar());
      } else {
        TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> successfully created",
                  folder.ConvertToChar());
      }
      return;
    case TessalInfraServices::kDirNotWritable:
      TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> write access KO",
                    folder.ConvertToChar());
      return;
    default:
      TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> no Access", folder.ConvertToChar());
      return;
  }
}

// The folder of the log file. A bare file name lies in the current
// directory, and a file right under the root in the root: never an empty
// folder, whose "Data" folder would land in the root for a relative path.
QelUnicodeString LogFolder(const QelUnicodeString& path) {
  QelUnicodeString folder;
  QelUnicodeString file;
  QelSplitPath(path, folder, file);
  if (folder.IsEmpty()) {
    const QelUnicodeChar first = path[0];
    folder = first == '/' || first == '\\' ? QelUnicodeString(first, 1) : QelUnicodeString(".");
  }
  return folder;
}

// Set while the header is written: the raw text that starts the file.
bool g_startingFile = false;

// The log file of this process: the descriptor that holds its lock (from
// its fresh start on, for the life of the process), or the mark that another
// process holds it.
struct LogLock {
  int fd = -1;
  bool refused = false;
  bool named = false;  // path names a file
  std::string path;    // the log's path for the operating system, made at the fresh start
  // The log's folder, opened once at the fresh start, and the log's name in
  // it: a line's open then looks up one name, not the whole path again.
  int folder = -1;
  std::string name;
};

LogLock& TheLock() {
  static LogLock lock;
  return lock;
}

// Every open of the log: no terminal taken over, never waiting on a FIFO
// with no reader, not inherited by programs the batch runs.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The log's path for the operating system; false for a path that names
// nothing (empty, holding a NUL).
bool SystemPath(const QelUnicodeString& path, std::string& out) {
  try {
    const std::string& utf8 = path.Utf8();
    if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
    out = qel_internal::ToSystemPath(utf8);
    return true;
  } catch (...) {
    return false;
  }
}

// The lock file of a log: hidden beside it, ".<name>.lock".
std::string LockPathOf(const std::string& log) {
  const std::size_t slash = log.rfind('/');
  if (slash == std::string::npos) return "." + log + ".lock";
  return log.substr(0, slash + 1) + "." + log.substr(slash + 1) + ".lock";
}

// Opens the lock file of a log, made when missing (0666 less the umask, so
// that other users of the folder can lock it too; a lock needs no write
// access): the descriptor, or -1 when it can be neither made nor opened as a
// regular file (a read-only folder without one, a link in its place).
TIS_TIMELOG_COLD int OpenLockFile(const std::string& log) {
  const std::string path = LockPathOf(log);
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);
  // There already, though no file may be made here (a read-only folder, or
  // another user's file in a sticky folder).
  if (fd < 0) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A log opened to start afresh, and the descriptor that holds its lock from
// then on (-1 for none; the log's own descriptor when the lock is on it).
struct FreshLog {
  int fd = -1;
  int lock = -1;
  bool refused = false;  // another process holds the lock
};

// Opens the log to start it afresh. The lock is taken first, on the log's
// lock file, or on the log itself where no lock file can be had: no line is
// written while another process holds it. An older regular file is then
// emptied in place (so that a read-only folder does not keep it); a symbolic
// link is removed, never followed; a device, FIFO or socket is written to as
// it is, never emptied, replaced or deleted, and takes no lock.
TIS_TIMELOG_COLD FreshLog OpenFresh(const std::string& path) {
  FreshLog out;
  int lock = -1;
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat st;
    int fd;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) break;
    if (exists && S_ISLNK(st.st_mode)) {
      // The link itself goes, as a deleted older log would; what it points to stays.
      if (::unlink(path.c_str()) != 0) break;
      continue;
    }
    const bool regular = !exists || S_ISREG(st.st_mode);
    if (regular && lock < 0) {
      lock = OpenLockFile(path);
      if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        out.refused = errno == EWOULDBLOCK;
        break;
      }
    }
    if (!exists) {
      fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made by another process meanwhile: look again
    } else {
      fd = ::open(path.c_str(), kOpenFlags | O_NOFOLLOW);
      if (fd < 0 && (errno == EACCES || errno == EPERM) && regular && ::unlink(path.c_str()) == 0) {
        continue;  // a read-only older log in a writable folder: replaced by a new file
      }
    }
    if (fd < 0) break;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      break;
    }
    if (!S_ISREG(st.st_mode)) {
      out.fd = fd;  // written to as it is, unlocked
      break;
    }
    if (lock < 0) {
      // No lock file: the lock goes on the log itself (a little dearer for
      // every line, whose close the kernel then checks against it).
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        out.refused = errno == EWOULDBLOCK;
        ::close(fd);
        break;
      }
      if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        break;
      }
      out.fd = fd;
      out.lock = fd;
      return out;
    }
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      break;
    }
    out.fd = fd;
    out.lock = lock;
    return out;
  }
  if (lock >= 0) ::close(lock);
  return out;
}

// The folders of a new log, made when missing, and its style sheet copied
// into its "Data" folder; failures leave trace lines only.
TIS_TIMELOG_COLD void PrepareLogFolders(const QelUnicodeString& logFile) {
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo Initialize the header of the file");
  if (logFile.IsEmpty()) {
    TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init No ReportDir defined");
    return;
  }
  const QelUnicodeString folder = LogFolder(logFile);
  const QelUnicodeString dataFolder = folder + kDataFolder;
  PrepareFolder(folder);
  PrepareFolder(dataFolder);
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Init RessourceXSL <%s>", kStyleSheetResource);
  TessalInfraServices::CopyResource(kStyleSheetResource, 1, dataFolder);
}

// Starts logFile afresh: the lock of an earlier log given back, the new one
// taken (or the mark that another process holds it). The open descriptor to
// write the header to, or -1.
TIS_TIMELOG_COLD int StartFile(LogLock& lock, const QelUnicodeString& logFile) {
  if (lock.fd >= 0) ::close(lock.fd);
  if (lock.folder >= 0) ::close(lock.folder);
  lock = LogLock();
  lock.named = SystemPath(logFile, lock.path);
  if (!lock.named) return -1;
  const FreshLog fresh = OpenFresh(lock.path);
  lock.fd = fresh.lock;
  lock.refused = fresh.refused;
  const std::size_t slash = lock.path.rfind('/');
  if (fresh.fd >= 0 && slash + 1 < lock.path.size()) {
    // Search rights suffice (O_PATH); where the folder cannot be held, each
    // line opens the whole path.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : lock.path.substr(0, slash);
    lock.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    lock.name = lock.path.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  if (lock.refused) {
    TRACE_WARNING(
        "QelTimeProcessLog:WriteTimeProcessInfo - <%s> is in use by another process: nothing is written to it",
        logFile.ConvertToChar());
  }
  return fresh.fd;
}

// After a write cut short at done bytes: takes those bytes back from a
// regular file, so that it ends with the whole line before them. The status.
TIS_TIMELOG_COLD int TakeBack(int fd, std::size_t done, const std::string& path) {
  if (done == 0) return kWriteFailed;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) >= done &&
      ::ftruncate(fd, st.st_size - static_cast<off_t>(done)) == 0) {
    TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - <%s> cut short: taken back to its last whole line",
                  path.c_str());
  }
  return kShortWrite;
}

// Writes the whole text with one write (more only when the kernel takes it
// in parts). A text cut short (a full disk) is taken back from a regular
// file, so that it ends with the whole line before it. A write status.
int WriteText(int fd, const char* text, std::size_t size, const std::string& path) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, text + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == size) return kWritten;
  return TakeBack(fd, done, path);
}

// The text of one line, built in place: in a buffer of its own for the
// usual line, in a string for a long one.
class LineText {
 public:
  void Append(const char* data, std::size_t size) {
    if (!_spilled && size <= sizeof _buffer - _size) {
      std::memcpy(_buffer + _size, data, size);
      _size += size;
      return;
    }
    Spill(data, size);
  }
  TIS_TIMELOG_COLD void Spill(const char* data, std::size_t size) {
    if (!_spilled) {
      _long.assign(_buffer, _size);
      _spilled = true;
    }
    _long.append(data, size);
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char c) { Append(&c, 1); }
  void Blanks(std::size_t count) {
    static const char kBlanks[] = "                                                                ";
    for (std::size_t left = count; left > 0;) {
      const std::size_t piece = left < sizeof kBlanks - 1 ? left : sizeof kBlanks - 1;
      Append(kBlanks, piece);
      left -= piece;
    }
  }
  void Decimal(int value) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    Append(digits, static_cast<std::size_t>(end.ptr - digits));
  }
  const char* Data() const { return _spilled ? _long.data() : _buffer; }
  std::size_t Size() const { return _spilled ? _long.size() : _size; }

 private:
  char _buffer[240];
  std::size_t _size = 0;
  bool _spilled = false;
  std::string _long;
};

void AppendChangedName(LineText& out, const std::string& name);

// The trace lines of a write, out of the line's path; called only when the
// trace is on.
TIS_TIMELOG_COLD void TraceMark(int kind, const QelUnicodeString& name) {
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Info[%d]=<%s>", kind, name.ConvertToChar());
}
TIS_TIMELOG_COLD void TraceLine(const LineText& line) {
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo <%.*s>", static_cast<int>(line.Size()), line.Data());
}
TIS_TIMELOG_COLD void TraceOpen(const QelUnicodeString& logFile) {
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo Open=%s", logFile.ConvertToChar());
}

// End with no mark: nothing written, the older log of the path left alone.
TIS_TIMELOG_COLD int LeaveOlderLog(const QelUnicodeString& logFile) {
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo nothing logged yet: <%s> left as it is", logFile.ConvertToChar());
  TRACE_LEAVE("QelTimeProcessLog:WriteTimeProcessInfo rc=%d", kWritten);
  return kWritten;
}

// Appends the operation's name as the line holds it: every two blanks made
// one, then every "( " made "(" (one pass each, left to right, as on the
// string's characters: blanks and parentheses never occur inside the UTF-8
// form of another character), then escaped for an attribute value.
void AppendName(LineText& out, const std::string& name) {
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool pair = i + 1 < name.size() && name[i + 1] == ' ' && (c == ' ' || c == '(');
    plain = c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && !pair;
  }
  if (plain) {
    out.Append(name);  // the usual name: nothing to change
    return;
  }
  AppendChangedName(out, name);
}

TIS_TIMELOG_COLD void AppendChangedName(LineText& out, const std::string& name) {
  std::string once;
  once.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    once.push_back(name[i]);
    if (name[i] == ' ' && i + 1 < name.size() && name[i + 1] == ' ') ++i;
  }
  std::string twice;
  twice.reserve(once.size());
  for (std::size_t i = 0; i < once.size(); ++i) {
    twice.push_back(once[i]);
    if (once[i] == '(' && i + 1 < once.size() && once[i + 1] == ' ') ++i;
  }
  // Escaped after the replacements: a name never breaks the file.
  out.Append(qel_internal::EscapeXmlAttribute(twice));
}

struct TimeCache {
  long long second = -1;
  std::string text;
};

TIS_TIMELOG_COLD void MakeTimeText(TimeCache& cache, long long second) {
  try {
    cache.text = QelTime(second).ConvertToString(kTimeFormat, 0).Utf8();
    cache.second = second;
  } catch (...) {
    cache.text.clear();  // no time this once; tried again at the next line
    cache.second = -1;
  }
}

// The local time of now as the lines show it, made once a second (a change
// of the zone shows from the next second on).
const std::string& TimeText() {
  static TimeCache cache;
  const long long second = QelTime().GetEpochSeconds();
  if (second != cache.second) MakeTimeText(cache, second);
  return cache.text;
}

}  // namespace

int QelTimeProcessLog::Activate() {
  _isActive = 1;
  _isActiveTrk = 1;
  return 0;
}

int QelTimeProcessLog::Init(const QelUnicodeString& path) {
  const char* tracking = QelGetEnv(kTrackingVariable);
  if (tracking != nullptr && tracking[0] != '\0') {
    _isActiveTrk = QelUnicodeString(tracking) == kStackTracking ? 2 : 1;
  }
  if (path.IsEmpty()) {
    TRACE_WARNING("QelTimeProcessLog:Init can not initialize with null directory <%s>", path.ConvertToChar());
    return 1;
  }
  if (!_LogReportFile.IsEmpty()) {
    TRACE_WARNING("QelTimeProcessLog:Init already initialized with file <%s>", _LogReportFile.ConvertToChar());
    return 2;
  }
  _iDepth = 0;
  _lDepth1 = 0;
  _lDepth2 = 0;
  _lDepth3 = 0;
  _iNbInfo = 0;
  _LogReportFile = path;
  if (_isActiveTrk != 0) {
    TRACE_LOG("QelTimeProcessLog:Init initialize log with file <%s>", _LogReportFile.ConvertToChar());
  }
  return 0;
}

int QelTimeProcessLog::StartPoint(QelUnicodeString name) {
  ++_iDepth;
  WriteTimeProcessInfo(kStart, std::move(name));
  if (_isActiveTrk == 2) TRACE_STACK();
  return 0;
}

int QelTimeProcessLog::EndPoint(QelUnicodeString name) {
  const int status = WriteTimeProcessInfo(kEnd, std::move(name));
  --_iDepth;
  return status;
}

int QelTimeProcessLog::End() {
  if (_isActiveTrk != 0) TRACE_ENTER("QelTimeProcessLog:End with final Depth=%d", _iDepth);
  int status = WriteTimeProcessInfo(kRawText, kRootClose);
  // The root is closed with operations still open.
  if (_iDepth != 0 && status == kWritten) status = 1;
  if (_isActiveTrk != 0) TRACE_LEAVE("QelTimeProcessLog:End with final rc=%d", status);
  return status;
}

QelUnicodeString QelTimeProcessLog::GetLogFilePath() { return _LogReportFile; }

int QelTimeProcessLog::WriteTimeProcessInfo(int kind, QelUnicodeString text) {
  if (_isActiveTrk == 0) return kWritten;
  if (kind == kRawText) TRACE_ENTER("QelTimeProcessLog:WriteTimeProcessInfo <%d-%d>", _iNbInfo, 0);

  int status = kWritten;
  // Nothing was logged yet (End with no mark): an older log of the path is
  // left as it is rather than replaced by a lone closing tag.
  if (_iNbInfo == 0 && kind == kRawText && !g_startingFile) return LeaveOlderLog(_LogReportFile);
  if (_iNbInfo == 0 && kind != kRawText) {
    PrepareLogFolders(_LogReportFile);
    // The first write: it starts a new file.
    g_startingFile = true;
    status = WriteTimeProcessInfo(kRawText, kHeader);
    g_startingFile = false;
  }

  LineText line;
  const char* data = nullptr;  // what is written
  std::size_t size = 0;
  if (kind == kStart || kind == kEnd) {
    if (BatchTrace.IsActive()) TraceMark(kind, text);
    const int depth = _iDepth;
    if (depth > 0) line.Blanks(static_cast<std::size_t>(depth) * 3);
    line.Append(kind == kStart ? std::string_view("<Proc Flux=\"In\"  Name=\"")
                               : std::string_view("<Proc Flux=\"Out\" Name=\""));
    AppendName(line, text.Utf8());
    line.Append("\" Time=\"");
    line.Append(TimeText());
    line.Append("\" Depth=\"");
    line.Decimal(depth);
    line.Append('"');
    if (depth <= kTimedDepth) {
      QelCurrentTime now{0, 0};
      QelGetCurrentTime(&now);
      int* const startTime = [depth]() -> int* {
        switch (depth) {
          case 1: return &_lDepth1;
          case 2: return &_lDepth2;
          case 3: return &_lDepth3;
          case 4: return &_lDepth4;
          case 5: return &_lDepth5;
          case 6: return &_lDepth6;
          case 7: return &_lDepth7;
          case 8: return &_lDepth8;
          default: return nullptr;  // no start time below depth 1
        }
      }();
      if (kind == kStart) {
        if (startTime) *startTime = now.milliseconds;
      } else {
        // The counter wraps in 32 bits: the difference is taken in 32 bits
        // too. An end without a start (depth 0 or less) lasts 0.
        const int duration =
            startTime ? static_cast<int>(static_cast<uint32_t>(now.milliseconds) - static_cast<uint32_t>(*startTime))
                      : 0;
        line.Append(" Duration=\"");
        line.Decimal(duration);
        line.Append('"');
      }
    }
    line.Append(" />");
    if (BatchTrace.IsActive()) TraceLine(line);
    line.Append('\n');
    data = line.Data();
    size = line.Size();
  } else {
    data = text.Utf8().data();
    size = text.Utf8().size();
  }

  LogLock& lock = TheLock();
  int fd = -1;
  if (_iNbInfo == 0) {
    fd = StartFile(lock, _LogReportFile);
  } else if (lock.folder >= 0) {
    fd = ::openat(lock.folder, lock.name.c_str(), kOpenFlags | O_CREAT, 0666);
  } else if (lock.named && !lock.refused) {
    fd = ::open(lock.path.c_str(), kOpenFlags | O_CREAT, 0666);
  }
  if (BatchTrace.IsActive()) TraceOpen(_LogReportFile);
  if (fd < 0) {
    status = kOpenFailed;
  } else {
    const int written = WriteText(fd, data, size, lock.path);
    if (written != kWritten) status = written;
    // The lock stays for the life of the process, on its own descriptor.
    if (fd != lock.fd && ::close(fd) != 0 && errno != EINTR && status == kWritten) status = kWriteFailed;
  }
  ++_iNbInfo;

  if (kind == kRawText) TRACE_LEAVE("QelTimeProcessLog:WriteTimeProcessInfo rc=%d", status);
  return status;
}
