// QelFileSystem_Files.cpp: the stream table behind QelFOpen descriptors,
// file copies and exclusively created unique files.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "QelDurableFile.h"
#include "QelFileSystem.h"
#include "QelFileSystem_Internal.h"
#include "QelPosixInternal.h"

using qel_fs_internal::SystemPath;

namespace {

// Descriptor d is streams[d - 1]; a closed slot holds null and waits in
// freeSlots for the next open, so the table never grows past the number of
// streams open at once.
struct StreamTable {
  std::vector<FILE*> streams;
  std::vector<std::size_t> freeSlots;
};

StreamTable& Streams() {
  static StreamTable table;
  return table;
}

FILE* Lookup(unsigned int fd) {
  const StreamTable& table = Streams();
  if (fd == 0 || fd > table.streams.size()) return nullptr;
  return table.streams[fd - 1];
}

// The fopen mode with "e" (close on exec) added. Only the standard letters
// are taken: glibc would read more out of a mode string (",ccs=").
bool StreamMode(const char* mode, std::string& out) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
  out.assign(1, mode[0]);
  int length = 1;
  for (const char* p = mode + 1; *p; ++p, ++length) {
    if (length > 4) return false;
    if (*p == 't') continue;  // text mode means nothing here
    if (*p != '+' && *p != 'b' && *p != 'x') return false;
    out.push_back(*p);
  }
  out.push_back('e');
  return true;
}


// A copy is a durable write of the target: the older target stays whole
// until the new one is complete, and a link in its place is replaced, never
// followed. A target that exists but may not be written (a read-only file)
// is refused, as opening it for writing would be.
int CopyFile(const std::string& source, const std::string& target) {
  struct stat existing;
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::access(target.c_str(), W_OK) != 0) {
    return -1;
  }
  return qel_internal::CopyFileDurably(source, target) == 0 ? 0 : -1;
}

constexpr std::size_t kUniqueLength = 8;
constexpr int kUniqueAttempts = 100;

qel_fs_internal::UniqueNameSource g_uniqueNameSource = nullptr;

void FillUnique(char* out) {
  if (g_uniqueNameSource) {
    g_uniqueNameSource(out, kUniqueLength);
    return;
  }
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
  unsigned char bytes[kUniqueLength];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No kernel randomness yet: the exclusive creation still makes the name
    // unique; this only spreads the guesses.
    static std::uint64_t counter = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t x = static_cast<std::uint64_t>(::getpid()) << 32;
    x ^= static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20);
    x += ++counter * 0x9E3779B97F4A7C15ULL;
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  for (std::size_t i = 0; i < kUniqueLength; ++i) out[i] = kAlphabet[bytes[i] % kAlphabetSize];
}

}  // namespace

void qel_fs_internal::SetUniqueNameSource(UniqueNameSource source) { g_uniqueNameSource = source; }

int QelFOpen(const QelUnicodeString& path, const char* mode, unsigned int* fd) {
  if (!fd) return -1;
  *fd = 0;
  try {
    std::string systemPath;
    std::string streamMode;
    if (!SystemPath(path.Utf8(), systemPath) || !StreamMode(mode, streamMode)) return -1;
    StreamTable& table = Streams();
    // Room first, so that an opened stream always finds its slot and a
    // later close never needs memory.
    if (table.freeSlots.empty()) table.streams.reserve(table.streams.size() + 1);
    table.freeSlots.reserve(table.streams.size() + 1);
    FILE* stream = std::fopen(systemPath.c_str(), streamMode.c_str());
    if (!stream) return -1;
    std::size_t slot;
    if (!table.freeSlots.empty()) {
      slot = table.freeSlots.back();
      table.freeSlots.pop_back();
      table.streams[slot] = stream;
    } else {
      slot = table.streams.size();
      table.streams.push_back(stream);
    }
    *fd = static_cast<unsigned int>(slot + 1);
    return 0;
  } catch (...) {
    return -1;
  }
}

int QelFOpen(const wchar_t* path, const char* mode, unsigned int* fd) {
  if (fd) *fd = 0;
  if (!path) return -1;
  try {
    return QelFOpen(QelUnicodeString(path), mode, fd);
  } catch (...) {
    return -1;
  }
}

int QelFWrite(unsigned int fd, const void* data, unsigned int count, unsigned int* written) {
  if (written) *written = 0;
  FILE* stream = Lookup(fd);
  if (!stream || (!data && count > 0)) return -1;
  if (count == 0) return 0;
  const std::size_t n = std::fwrite(data, 1, count, stream);
  if (written) *written = static_cast<unsigned int>(n);
  return n == count ? 0 : -1;
}

int QelFFlush(unsigned int fd) {
  FILE* stream = Lookup(fd);
  if (!stream) return -1;
  return std::fflush(stream) == 0 ? 0 : -1;
}

int QelFClose(unsigned int fd) {
  FILE* stream = Lookup(fd);
  if (!stream) return -1;
  StreamTable& table = Streams();
  table.streams[fd - 1] = nullptr;
  table.freeSlots.push_back(fd - 1);  // capacity reserved at open: cannot throw
  // A write that failed earlier lost bytes of this file even if the final
  // flush succeeds: the file is not what the caller wrote.
  const bool failedBefore = std::ferror(stream) != 0;
  const int rc = std::fclose(stream);
  return rc == 0 && !failedBefore ? 0 : -1;
}

int QelFCopy(const QelUnicodeString& source, const QelUnicodeString& target, int /*flag*/) {
  try {
    std::string from;
    std::string to;
    if (!SystemPath(source.Utf8(), from) || !SystemPath(target.Utf8(), to)) return -1;
    return CopyFile(from, to);
  } catch (...) {
    return -1;
  }
}

int QelFCopy(const wchar_t* source, const wchar_t* target, int flag) {
  if (!source || !target) return -1;
  try {
    return QelFCopy(QelUnicodeString(source), QelUnicodeString(target), flag);
  } catch (...) {
    return -1;
  }
}

int QelCreateUniqueFile(const QelUnicodeString& dir, const char* prefix, QelUnicodeString& path) {
  try {
    std::string name;
    if (!SystemPath(dir.Utf8(), name)) return -1;
    const std::string head = prefix ? prefix : "";
    // The prefix names a file, never a folder elsewhere.
    if (head.find_first_of("/\\") != std::string::npos) return -1;
    if (name.back() != '/') name.push_back('/');
    name += head;
    const std::size_t at = name.size();
    name.append(kUniqueLength, 'X');
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
      FillUnique(&name[at]);
      // O_EXCL with O_CREAT never opens an existing file and never follows
      // a link planted at the name, dangling or not.
      const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST || errno == EINTR) continue;
        return -1;
      }
      if (::close(fd) != 0) {
        ::unlink(name.c_str());
        return -1;
      }
      try {
        QelUnicodeString made(name.data(), name.size());
        path = std::move(made);
      } catch (...) {
        ::unlink(name.c_str());
        return -1;
      }
      return 0;
    }
  } catch (...) {
  }
  return -1;
}
