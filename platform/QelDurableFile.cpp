// Files written whole: temporary file beside the target, fsync, rename,
// fsync of the folder; and the read path that refuses what is no file.
#include "QelDurableFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <chrono>
#include <unordered_map>

#include "QelFileSystem_Internal.h"
#include "QelPosixInternal.h"

namespace qel_internal {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// Past this much unsynced output, write-back of it is started while the
// rest is made, so the final fsync has little left to wait for.
constexpr std::size_t kSyncChunk = 8 * 1024 * 1024;
constexpr const char* kPrefix = ".tis-";
constexpr const char* kLegacyPrefix = ".PLMExchange-";
constexpr const char* kSuffix = ".tmp";

// The host's name as it goes into temporary names: letters, digits, "-"
// and "." only (others become "_"), at most 64 characters, never empty.
const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    std::string out;
    if (::gethostname(name, sizeof name - 1) == 0) {
      for (const char* p = name; *p && out.size() < 64; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        out.push_back(plain ? c : '_');
      }
    }
    if (out.empty()) out = "host";
    return out;
  }();
  return tag;
}

// Reads the decimal digits from begin to end: true with value when they are
// all digits (no sign, at most 10 of them).
bool ParseDigits(const char* begin, const char* end, long& value) {
  if (begin == end || end - begin > 10) return false;
  long v = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  value = v;
  return true;
}

// The process id that a temporary name of ours (this host's, or the older
// form without a host) carries, or 0 when the name is none of ours.
long PidOfTemporary(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t suffix = std::strlen(kSuffix);
  if (length <= suffix || std::strcmp(name + length - suffix, kSuffix) != 0) return 0;
  const char* end = name + length - suffix;  // "<pid>-<n>" ends here
  const char* rest = nullptr;
  if (std::strncmp(name, kPrefix, std::strlen(kPrefix)) == 0) {
    const std::string& host = HostTag();
    const char* afterPrefix = name + std::strlen(kPrefix);
    if (std::strncmp(afterPrefix, host.c_str(), host.size()) != 0 || afterPrefix[host.size()] != '-') return 0;
    rest = afterPrefix + host.size() + 1;
  } else if (std::strncmp(name, kLegacyPrefix, std::strlen(kLegacyPrefix)) == 0) {
    rest = name + std::strlen(kLegacyPrefix);
  } else {
    return 0;
  }
  const char* dash = static_cast<const char*>(std::memchr(rest, '-', static_cast<std::size_t>(end - rest)));
  if (!dash) return 0;
  long pid = 0;
  long counter = 0;
  if (!ParseDigits(rest, dash, pid) || !ParseDigits(dash + 1, end, counter)) return 0;
  return pid > 0 ? pid : 0;
}

// Removes the temporary files of dead writers of this host in folder: at
// the first write into it in a process, then at most once a minute, so a
// batch that writes a folder all day still cleans up after one that died
// there. Failures are ignored: it is housekeeping.
void SweepOnce(const std::string& folder) {
  static std::mutex lock;
  static auto* swept = new (std::nothrow) std::unordered_map<std::string, std::chrono::steady_clock::time_point>();
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!swept) return;
    try {
      const auto found = swept->find(folder);
      if (found != swept->end()) {
        if (now - found->second < std::chrono::minutes(1)) return;
        found->second = now;
      } else {
        if (swept->size() > 4096) swept->clear();
        swept->emplace(folder, now);
      }
    } catch (...) {
      return;
    }
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    const long pid = PidOfTemporary(entry->d_name);
    if (pid == 0 || pid == self) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    struct stat info;
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Splits a system path into its folder ("." for a bare name, "/" at the
// root) and checks that it names a file.
bool FolderOf(const std::string& target, std::string& folder) {
  const std::size_t slash = target.rfind('/');
  if (target.empty() || slash + 1 == target.size()) return false;
  if (slash == std::string::npos) folder = ".";
  else if (slash == 0) folder = "/";
  else folder = target.substr(0, slash);
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse fsync on a folder (EINVAL): the rename is done
  // and the file whole either way, so that is no failure of the write.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

DurableFile::DurableFile() = default;

DurableFile::~DurableFile() { Discard(); }

void DurableFile::Discard() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
  if (!_temporary.empty()) ::unlink(_temporary.c_str());
  _temporary.clear();
  _used = 0;
  _written = 0;
  _synced = 0;
}

int DurableFile::Open(const std::string& target) {
  Discard();
  _error = 0;
  try {
    if (!qel_fs_internal::SystemPath(target, _target) || !FolderOf(_target, _folder)) {
      _error = EINVAL;
      return _error;
    }
    struct stat existing;
    if (::lstat(_target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
      _error = S_ISDIR(existing.st_mode) ? EISDIR : EPERM;
      return _error;
    }
    if (!_buffer) _buffer.reset(new char[kBufferSize]);
    SweepOnce(_folder);
    const int fd = CreateTemporaryIn(_folder, _temporary);
    if (fd >= 0) {
      _fd = fd;
      return 0;
    }
    _error = errno;
    _temporary.clear();
    return _error;
  } catch (...) {
    _error = ENOMEM;
  }
  return _error;
}

int CreateTemporaryIn(const std::string& folder, std::string& path) {
  try {
    static std::atomic<unsigned> counter{0};
    const std::string stem = (folder == "/" ? std::string() : folder) + "/" + kPrefix + HostTag() + "-" +
                             std::to_string(static_cast<long>(::getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + kSuffix;
      const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        path = std::move(candidate);
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
  } catch (...) {
    errno = ENOMEM;
  }
  return -1;
}

bool DurableFile::Emit(const char* data, std::size_t size) {
  if (!WriteAll(_fd, data, size)) {
    _error = errno != 0 ? errno : EIO;
    return false;
  }
  _written += size;
  if (_written - _synced >= kSyncChunk) {
    // Only a hint: its failures are fsync's to report.
    ::sync_file_range(_fd, static_cast<off_t>(_synced), static_cast<off_t>(_written - _synced),
                      SYNC_FILE_RANGE_WRITE);
    _synced = _written;
  }
  return true;
}

bool DurableFile::Flush() {
  if (_used == 0) return true;
  const std::size_t used = _used;
  _used = 0;
  return Emit(_buffer.get(), used);
}

bool DurableFile::Write(const char* data, std::size_t size) {
  if (_error != 0) return false;
  if (_fd < 0) {
    _error = EBADF;
    return false;
  }
  if (size == 0) return true;
  if (!data) {
    _error = EINVAL;
    return false;
  }
  if (size <= kBufferSize - _used) {
    std::memcpy(_buffer.get() + _used, data, size);
    _used += size;
    return true;
  }
  if (!Flush()) return false;
  if (size < kBufferSize) {
    std::memcpy(_buffer.get(), data, size);
    _used = size;
    return true;
  }
  return Emit(data, size);
}

int DurableFile::Commit() {
  if (_error == 0 && _fd < 0) _error = EBADF;
  if (_error == 0) Flush();
  if (_error == 0 && ::fsync(_fd) != 0) _error = errno;
  if (_fd >= 0) {
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(_fd) != 0 && errno != EINTR && _error == 0) _error = errno;
    _fd = -1;
  }
  if (_error == 0) {
    // The target may have become something else while the content was made.
    struct stat existing;
    if (::lstat(_target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
      _error = S_ISDIR(existing.st_mode) ? EISDIR : EPERM;
    } else if (::rename(_temporary.c_str(), _target.c_str()) != 0) {
      _error = errno;
    }
  }
  if (_error != 0) {
    Discard();
    return _error;
  }
  _temporary.clear();
  SyncFolder(_folder);
  return 0;
}

int WriteFileDurably(const std::string& target, std::string_view data) {
  DurableFile file;
  int error = file.Open(target);
  if (error != 0) return error;
  file.Write(data);
  return file.Commit();
}

int OpenRegularFile(const std::string& path) {
  std::string system;
  try {
    if (!qel_fs_internal::SystemPath(path, system)) {
      errno = EINVAL;
      return -1;
    }
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(system.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) error = errno;
  else if (!S_ISREG(info.st_mode)) error = EPERM;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int ReadRegularFile(const std::string& path, std::string& out, std::size_t limit) {
  out.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return errno != 0 ? errno : EIO;
  FdGuard guard(fd);
  try {
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      if (static_cast<unsigned long long>(info.st_size) > limit) return EFBIG;
      out.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        out.clear();
        return error;
      }
      if (n == 0) return 0;
      if (out.size() + static_cast<std::size_t>(n) > limit) {
        out.clear();
        return EFBIG;
      }
      out.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (...) {
    out.clear();
    return ENOMEM;
  }
}

int CopyFileDurably(const std::string& source, const std::string& target) {
  const int in = OpenRegularFile(source);
  if (in < 0) return errno != 0 ? errno : EIO;
  FdGuard guard(in);
  std::string targetSystem;
  try {
    if (!qel_fs_internal::SystemPath(target, targetSystem)) return EINVAL;
  } catch (...) {
    return ENOMEM;
  }
  struct stat from;
  struct stat to;
  if (::fstat(in, &from) == 0 && ::stat(targetSystem.c_str(), &to) == 0 && from.st_dev == to.st_dev &&
      from.st_ino == to.st_ino) {
    return EEXIST;
  }
  DurableFile file;
  int error = file.Open(target);
  if (error != 0) return error;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;  // the temporary file goes with file
    }
    if (n == 0) break;
    if (!file.Write(chunk, static_cast<std::size_t>(n))) return file.Error();
  }
  return file.Commit();
}

}  // namespace qel_internal
