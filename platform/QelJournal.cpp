// Journals of reports still being built: appended, locked, read back.
#include "QelJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "QelDurableFile.h"
#include "QelFileSystem_Internal.h"
#include "QelPosixInternal.h"

namespace qel_internal {

namespace {

// Records pass through one memory buffer to a file whose flock marks its writer as alive, and are
// read back line by line. JournalWriter::Open prepares a locked temporary file and Publish gives
// it its name; appended bytes then lie between _recordStart and _at until the record ends, and
// Flush writes only what stands before _recordStart, under a time stamp. Probe tells from the lock
// whether an older journal may be moved away. On the reading side, Open checks the first line,
// then Next cuts records out of _chunk while Fill tops it up.
constexpr const char* kMagic = "TESSAL-JOURNAL";
constexpr int kVersion = 1;
constexpr std::size_t kFlushSize = 1024 * 1024;
constexpr std::int64_t kFlushAge = 1000;  // milliseconds
constexpr std::size_t kReadChunk = 1024 * 1024;

// Measures the age of the last write. The coarse clock is cheap to read and steps by a few
// milliseconds, which is fine against kFlushAge; a change of the wall clock does not disturb it.
std::int64_t MonotonicMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t EpochMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// "/a/R.xml" gives "/a", "/R.xml" gives "/" and "R.xml" gives ".". The temporary file must be made
// in this folder, since neither link nor rename crosses file systems.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Decimal digits of value, into out; the number of digits.
std::size_t Digits(std::uint64_t value, char* out) {
  char reversed[24];
  std::size_t n = 0;
  // The test comes last so that 0 still yields one digit. 507 is gathered as "705" and turned
  // round below.
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

// The state of a journal file found at path: ENOENT when there is none,
// EBUSY when a running batch holds it, 0 when it is a dead batch's (fd
// receives it, locked), EPERM when something that is no file is there.
int Probe(const std::string& path, int& fd) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_NOFOLLOW makes a
  // symbolic link fail with ELOOP, reported as EPERM.
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? EPERM : errno;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fd = -1;
    return EPERM;
  }
  // A flock belongs to the open file description, so this fresh one conflicts even with a writer
  // in the same process. On success the caller owns fd, and the lock lasts until it is closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    fd = -1;
    return error;
  }
  return 0;
}

}  // namespace

std::string JournalPathOf(const std::string& reportPath) { return reportPath + ".journal"; }

bool JournalHeld(const std::string& path) {
  std::string system;
  try {
    if (!qel_fs_internal::SystemPath(path, system)) return false;
  } catch (...) {
    return false;
  }
  int fd = -1;
  const int state = Probe(system, fd);
  if (fd >= 0) ::close(fd);  // the lock goes with it
  return state == EBUSY;
}

// Destruction keeps the file, so a journal stays on disk unless Close(true) was called.
JournalWriter::~JournalWriter() { Close(false); }

// The 256 bytes: true for those that are written escaped.
struct EscapedBytes {
  bool escaped[256];
  constexpr EscapedBytes() : escaped() {
    escaped[static_cast<unsigned char>('\\')] = true;
    escaped[static_cast<unsigned char>('\n')] = true;
    escaped[static_cast<unsigned char>('\r')] = true;
    escaped[static_cast<unsigned char>('\t')] = true;
    escaped[0] = true;
  }
};
constexpr EscapedBytes kEscaped{};

// The caller must provide room for twice the text, as every byte may need a backslash. The bytes
// are read as unsigned char because a negative char would index outside the table.
char* JournalWriter::PutText(char* out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // Most texts hold nothing to escape: one look at every byte, one copy.
  unsigned char any = 0;
  for (std::size_t i = 0; i < size; ++i) any |= static_cast<unsigned char>(kEscaped.escaped[p[i]]);
  if (!any) {
    std::memcpy(out, p, size);
    return out + size;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = p[i];
    if (!kEscaped.escaped[c]) {
      *out++ = static_cast<char>(c);
      continue;
    }
    *out++ = '\\';
    *out++ = c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : '0';
  }
  return out;
}

void JournalWriter::Text(std::string_view text) {
  // Room is asked for the worst case, but _at moves only by what was written: "a", tab, "b"
  // reserves 6 bytes and uses 4.
  if (Room(2 * text.size())) _at = PutText(_at, text);
}

// Reached when the free space is too small. It may move the record in the making or replace the
// whole buffer, so a pointer taken from Begin earlier must not be used after another call that
// needs room.
bool JournalWriter::Grow(std::size_t size) {
  if (_fd < 0 || _error != 0 || !_buffer) return false;
  // Whole records go out first; the record being built moves to the front.
  if (_recordStart > _buffer.get()) {
    if (Flush() != 0) return false;
    if (static_cast<std::size_t>(_end - _at) >= size) return true;
  }
  // One record larger than the buffer: the buffer grows to hold it.
  const std::size_t used = static_cast<std::size_t>(_at - _buffer.get());
  // Doubling goes on until the unfinished record and the new bytes both fit. Only the used bytes
  // are copied, and all four buffer members must then change together.
  std::size_t capacity = _capacity * 2;
  while (capacity < used + size) capacity *= 2;
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
  if (!bigger) {
    _error = ENOMEM;
    return false;
  }
  std::memcpy(bigger.get(), _buffer.get(), used);
  _buffer = std::move(bigger);
  _capacity = capacity;
  _at = _buffer.get() + used;
  _recordStart = _buffer.get();
  _end = _buffer.get() + capacity;
  return true;
}

int JournalWriter::Flush() {
  if (_fd < 0) return _error != 0 ? _error : EBADF;
  if (_error != 0) return _error;
  char* const start = _buffer.get();
  const std::size_t whole = static_cast<std::size_t>(_recordStart - start);
  // An unfinished record alone causes no write, so no time stamp stands without records after it.
  if (whole == 0) return 0;
  char stamp[32];
  stamp[0] = '@';
  std::size_t stampSize = 1 + Digits(static_cast<std::uint64_t>(EpochMs()), stamp + 1);
  stamp[stampSize++] = '\n';
  // Stamp and records go out in one call, without copying the records behind the stamp.
  struct iovec parts[2] = {{stamp, stampSize}, {start, whole}};
  std::size_t left = stampSize + whole;
  const std::size_t total = left;
  int part = 0;
  while (left > 0) {
    const ssize_t n = ::writev(_fd, parts + part, 2 - part);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _error = n < 0 ? errno : EIO;
      // A torn record would make every later one unreadable: the file is
      // cut back to its last whole write, and the journal stops.
      (void)::ftruncate(_fd, static_cast<off_t>(_written));
      _at = _recordStart = start;
      return _error;
    }
    std::size_t done = static_cast<std::size_t>(n);
    left -= done;
    // Steps over what a short write already took. With a 15-byte stamp and 100 bytes of records, a
    // result of 40 finishes the stamp and leaves 25, so the second part starts 25 bytes further on
    // with 75 to go.
    while (part < 2 && done >= parts[part].iov_len) {
      done -= parts[part].iov_len;
      ++part;
    }
    if (part < 2) {
      parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + done;
      parts[part].iov_len -= done;
    }
  }
  // Counted only after the whole batch is out, so that _written is always the offset to which a
  // failed write is cut back.
  _written += total;
  _lastWrite = MonotonicMs();
  // The record being built, if any, moves to the front.
  const std::size_t partial = static_cast<std::size_t>(_at - _recordStart);
  // The two ranges can overlap when the partial record is longer than the whole ones before it,
  // hence memmove.
  if (partial > 0) std::memmove(start, _recordStart, partial);
  _recordStart = start;
  _at = start + partial;
  return 0;
}

bool JournalWriter::Due() const {
  return _fd >= 0 && _buffer && _at > _buffer.get() && MonotonicMs() - _lastWrite > kFlushAge;
}

void JournalWriter::Tick() {
  // Tests _recordStart, not _at, because Flush can write whole records only.
  if (_fd >= 0 && _buffer && _recordStart > _buffer.get() && MonotonicMs() - _lastWrite > kFlushAge) Flush();
}

int JournalWriter::PutAside(const std::string& path) {
  const std::string base = path + ".stale-" + std::to_string(static_cast<long long>(::time(nullptr)));
  std::string aside = base;
  for (int n = 1; n < 100; ++n) {
    struct stat info;
    // lstat also sees a dangling link as a taken name. A second journal put aside in the same
    // second gets "-1" after the base name.
    if (::lstat(aside.c_str(), &info) != 0) break;
    aside = base + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), aside.c_str()) != 0) return errno;
  _stale = aside;
  return 0;
}

int JournalWriter::Open(const std::string& path, std::string_view kind) {
  // Ends a journal still open on this object, writing its whole records, before the state below is
  // reset.
  Close(false);
  _error = 0;
  _written = 0;
  _stale.clear();
  try {
    if (!qel_fs_internal::SystemPath(path, _path)) return EINVAL;
    const std::string folder = FolderOf(_path);
    std::string temporary;
    const int fd = CreateTemporaryIn(folder, temporary);
    if (fd < 0) return errno;
    FdGuard guard(fd);
    // Locked before its name appears, so no other batch ever finds it
    // unlocked while this one lives.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return error;
    }
    const std::string header = std::string(kMagic) + " " + std::to_string(kVersion) + " " + std::string(kind) + "\n";
    if (!WriteAll(fd, header.data(), header.size())) {
      const int error = errno != 0 ? errno : EIO;
      ::unlink(temporary.c_str());
      return error;
    }
    // After a link the file has two names and the unlink below drops the temporary one; after a
    // rename that name is already gone and the unlink finds nothing.
    int error = Publish(fd, temporary);
    ::unlink(temporary.c_str());
    if (error != 0) return error;
    // Appends only from now on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) return errno;
    _fd = guard.Release();
    _written = header.size();
    _lastWrite = MonotonicMs();
    if (!_buffer) {
      // The 64 KiB above the flush size let the record that crosses the 1 MiB mark be completed
      // without growing the buffer. A buffer from an earlier Open is reused at the size it
      // reached.
      _capacity = kFlushSize + 64 * 1024;
      _buffer.reset(new char[_capacity]);
    }
    _at = _recordStart = _buffer.get();
    _end = _buffer.get() + _capacity;
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

// Gives the locked temporary file its journal name without ever replacing a
// journal: link fails on an existing name. A dead batch's journal there is
// put aside first; a running one's makes it EBUSY.
int JournalWriter::Publish(int fd, const std::string& temporary) {
  (void)fd;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::link(temporary.c_str(), _path.c_str()) == 0) return 0;
    const int linkError = errno;
    if (linkError != EEXIST) {
      // File systems without hard links: the rename below never replaces
      // a journal that is there when it is looked at.
      int found = -1;
      const int state = Probe(_path, found);
      if (found >= 0) ::close(found);
      // The locked descriptor still refers to the same file after the rename, so the lock holds
      // under the new name too.
      if (state == ENOENT) return ::rename(temporary.c_str(), _path.c_str()) == 0 ? 0 : errno;
      if (state == 0) {
        const int error = PutAside(_path);
        if (error != 0) return error;
        continue;
      }
      return state;
    }
    int found = -1;
    const int state = Probe(_path, found);
    if (state == ENOENT) continue;  // gone meanwhile: try again
    if (state != 0) return state;
    // found stays open, and with it the dead journal's lock, until the move is done, so another
    // batch probing that file meanwhile sees it as busy.
    const int error = PutAside(_path);
    ::close(found);
    if (error != 0) return error;
  }
  return EBUSY;
}

int JournalWriter::Rename(const std::string& path) {
  if (_fd < 0) return EBADF;
  try {
    std::string target;
    if (!qel_fs_internal::SystemPath(path, target)) return EINVAL;
    // Without this test Probe would meet this writer's own lock and answer EBUSY.
    if (target == _path) return 0;
    int found = -1;
    const int state = Probe(target, found);
    if (state == 0) {
      const int error = PutAside(target);
      ::close(found);
      if (error != 0) return error;
    } else if (state != ENOENT) {
      return state;
    }
    // Gathered records need no flush first: _fd follows the file, and later writes land in it
    // under its new name.
    if (::rename(_path.c_str(), target.c_str()) != 0) return errno;
    _path = target;
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

void JournalWriter::Close(bool remove) {
  // Makes a second Close harmless, as when the destructor runs after Close(true).
  if (_fd < 0) return;
  if (remove) {
    // Removed while still locked: no other batch can take it for a dead one.
    ::unlink(_path.c_str());
  } else {
    // A record without its EndRecord or Commit is not written; resetting _at below drops it. A
    // failed write is not returned here but stays in Error().
    Flush();
  }
  ::close(_fd);
  _fd = -1;
  if (_buffer) _at = _recordStart = _buffer.get();
}

// ------------------------------------------------------------------ reading

JournalReader::~JournalReader() {
  if (_fd >= 0) ::close(_fd);
}

int JournalReader::Open(const std::string& path, std::string_view kind, std::string& message) {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
  _chunk.clear();
  _begin = 0;
  _line = 0;
  _lastTime = 0;
  _error = 0;
  _eof = false;
  _cutShort = false;
  _fd = OpenRegularFile(path);
  if (_fd < 0) {
    const int error = errno;
    message = error == ENOENT ? "the journal does not exist" : "the journal cannot be read";
    return error;
  }
  // The first line: the format's name, its version and what it journals.
  std::size_t end = std::string::npos;
  // Reads until the first line is whole, but gives up once 256 bytes hold no line feed, so a large
  // foreign file is not loaded in search of one.
  while ((end = _chunk.find('\n')) == std::string::npos && !_eof && _chunk.size() < 256) {
    if (!Fill()) break;
  }
  const std::string expected = std::string(kMagic) + " ";
  if (end == std::string::npos || _chunk.compare(0, expected.size(), expected) != 0) {
    message = "the file is not a journal of this library";
    return EPROTO;
  }
  const std::string line = _chunk.substr(expected.size(), end - expected.size());
  _begin = end + 1;
  _line = 1;
  // For "TESSAL-JOURNAL 1 xml-report" line is "1 xml-report", parted into version "1" and kind
  // "xml-report". With no space the whole of it is the version and the kind is empty.
  const std::size_t space = line.find(' ');
  const std::string version = line.substr(0, space);
  const std::string what = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (version != std::to_string(kVersion)) {
    // The version and kind come from the file and may be long, so the messages quote only their
    // beginnings.
    message = "the journal is of version " + version.substr(0, 16) + ", this library reads version " +
              std::to_string(kVersion);
    return EPROTO;
  }
  if (what != kind) {
    message = "the journal is of a " + what.substr(0, 32) + ", not of a " + std::string(kind);
    return EPROTO;
  }
  return 0;
}

// True only when bytes were added; at the end of the file, false with _error still 0. It drops
// consumed bytes and may reallocate _chunk, so views into it die here: a record's body is good
// only until the following Next.
bool JournalReader::Fill() {
  if (_eof || _fd < 0) return false;
  try {
    if (_begin > 0) {
      _chunk.erase(0, _begin);
      _begin = 0;
    }
    const std::size_t old = _chunk.size();
    _chunk.resize(old + kReadChunk);
    for (;;) {
      const ssize_t n = ::read(_fd, &_chunk[old], kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        _error = errno;
        _chunk.resize(old);
        return false;
      }
      _chunk.resize(old + static_cast<std::size_t>(n));
      if (n == 0) _eof = true;
      return n > 0;
    }
  } catch (...) {
    _error = ENOMEM;
    return false;
  }
}

bool JournalReader::Next(JournalRecord& record) {
  for (;;) {
    std::size_t end = _chunk.find('\n', _begin);
    while (end == std::string::npos) {
      // Kept relative to _begin, since Fill moves _begin to 0. With 100 bytes held and _begin at
      // 90, the search resumes at offset 10 rather than rescanning the partial line.
      const std::size_t scanned = _chunk.size() - _begin;
      if (!Fill()) {
        if (_error == 0 && _chunk.size() > _begin) _cutShort = true;
        return false;
      }
      end = _chunk.find('\n', _begin + scanned);
    }
    const std::string_view line(_chunk.data() + _begin, end - _begin);
    _begin = end + 1;
    ++_line;
    if (!line.empty() && line[0] == '@') {
      std::int64_t value = 0;
      // Only "@" followed by nothing but digits is a time record; "@" alone or "@x" goes to the
      // caller as an ordinary record.
      bool digits = line.size() > 1;
      for (std::size_t i = 1; i < line.size() && digits; ++i) {
        digits = line[i] >= '0' && line[i] <= '9';
        value = value * 10 + (line[i] - '0');
      }
      if (digits) {
        _lastTime = value;
        continue;
      }
    }
    // An empty line is still a record, with tag NUL and an empty body, so that false keeps meaning
    // the end or an error.
    record.tag = line.empty() ? '\0' : line[0];
    record.body = line.empty() ? line : line.substr(1);
    return true;
  }
}

// Fields must be split at their tabs before this call, because decoding brings back tabs that
// belong to the text. On false, out holds what was decoded up to the bad escape.
bool JournalReader::Unescape(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the last byte has nothing to escape.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace qel_internal
