// QelPosixInternal.h: the one owner of file descriptors and the one write
// loop, shared by the platform's sources. Not installed.
#ifndef QEL_POSIX_INTERNAL_H
#define QEL_POSIX_INTERNAL_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qel_internal {

// Writes the whole buffer, retrying interrupted and partial writes. True
// when every byte was written.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes the descriptor it owns unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : _fd(fd) {}
  ~FdGuard() {
    if (_fd >= 0) ::close(_fd);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return _fd; }
  int Release() {
    const int fd = _fd;
    _fd = -1;
    return fd;
  }

 private:
  int _fd;
};

}  // namespace qel_internal

#endif
