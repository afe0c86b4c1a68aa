// QelFileSystem.cpp: status, access, paths and directories on POSIX.
// The stream table, copies and unique files are in QelFileSystem_Files.cpp.
#include "QelFileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "QelEnv.h"
#include "QelFileSystem_Internal.h"
#include "QelPlatformInternal.h"

struct QelDirectory {
  DIR* dir = nullptr;
};

namespace {

int g_lastStatOption = -1;

bool IsSeparator(char32_t c) { return c == U'/' || c == U'\\'; }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

unsigned int ModeBits(mode_t mode) {
  unsigned int bits = static_cast<unsigned int>(mode & 07777);
  if (S_ISDIR(mode)) bits |= QEL_S_IFDIR;
  else if (S_ISREG(mode)) bits |= QEL_S_IFREG;
  return bits;
}

int Access(const std::string& systemPath, int mode) {
  int how;
  switch (mode) {
    case QEL_ACCESS_EXIST: how = F_OK; break;
    case QEL_ACCESS_WRITE: how = W_OK; break;
    case QEL_ACCESS_READ: how = R_OK; break;
    case QEL_ACCESS_READ | QEL_ACCESS_WRITE: how = R_OK | W_OK; break;
    default: return -1;
  }
  return ::access(systemPath.c_str(), how) == 0 ? 0 : -1;
}

bool IsDirectory(const char* systemPath) {
  struct stat st;
  return ::stat(systemPath, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace qel_fs_internal {

bool SystemPath(const std::string& utf8, std::string& out) {
  // A NUL would silently cut the path short: such a path names nothing.
  if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
  out = qel_internal::ToSystemPath(utf8);
  return true;
}

bool SystemPath(const char* narrow, std::string& out) {
  if (!narrow || !*narrow) return false;
  out = qel_internal::ToSystemPath(narrow);
  return true;
}

}  // namespace qel_fs_internal

using qel_fs_internal::SystemPath;

// ----------------------------------------------------------------- status

int QelFileStat64(const QelUnicodeString& path, QelStat64* out, int option) {
  g_lastStatOption = option;
  if (!out) return -1;
  try {
    std::string systemPath;
    if (!SystemPath(path.Utf8(), systemPath)) return -1;
    // Every option reads the status of what the path leads to; a non-zero
    // option is the caller's batch type and changes nothing here.
    struct stat st;
    if (::stat(systemPath.c_str(), &st) != 0) return -1;
    out->st_mode = ModeBits(st.st_mode);
    out->st_size = static_cast<long long>(st.st_size);
    out->mtime = static_cast<long long>(st.st_mtim.tv_sec);
    return 0;
  } catch (...) {
    return -1;
  }
}

int QelFileStatLastOption() { return g_lastStatOption; }

int _QelFileAccess(const QelUnicodeString& path, int mode, int /*flag*/) {
  try {
    std::string systemPath;
    if (!SystemPath(path.Utf8(), systemPath)) return -1;
    return Access(systemPath, mode);
  } catch (...) {
    return -1;
  }
}

int QelFileAccess(const char* path, int mode) {
  try {
    std::string systemPath;
    if (!SystemPath(path, systemPath)) return -1;
    return Access(systemPath, mode);
  } catch (...) {
    return -1;
  }
}

int QelGetFileInfo(const char* path, QelFileInfo* out) {
  if (!out) return -1;
  try {
    std::string systemPath;
    if (!SystemPath(path, systemPath)) return -1;
    struct stat st;
    if (::stat(systemPath.c_str(), &st) != 0) return -1;
    out->mode = ModeBits(st.st_mode);
    out->size = static_cast<long long>(st.st_size);
    return 0;
  } catch (...) {
    return -1;
  }
}

// ------------------------------------------------------------------ paths

int QelSplitPath(const QelUnicodeString& path, QelUnicodeString& dir, QelUnicodeString& file) {
  try {
    // Built aside first: dir or file may be the path itself.
    const std::u32string& codes = path.Codes();
    const std::size_t cut = codes.find_last_of(U"/\\");
    QelUnicodeString head;
    QelUnicodeString tail;
    if (cut == std::u32string::npos) {
      tail = path;
    } else {
      head = QelUnicodeString(codes.substr(0, cut));
      tail = QelUnicodeString(codes.substr(cut + 1));
    }
    dir = std::move(head);
    file = std::move(tail);
    return 0;
  } catch (...) {
    return -1;
  }
}

int QelMakePath(const char* dir, const char* file, char* buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0) return -1;
  buffer[0] = '\0';
  if (!dir || !file) return -1;
  const std::size_t dirLength = std::strlen(dir);
  const std::size_t fileLength = std::strlen(file);
  const bool separator = dirLength > 0 && !IsSeparator(dir[dirLength - 1]);
  const std::size_t total = dirLength + (separator ? 1 : 0) + fileLength;
  if (total >= static_cast<std::size_t>(bufferSize)) return -1;
  std::memcpy(buffer, dir, dirLength);
  std::size_t at = dirLength;
  if (separator) buffer[at++] = '/';
  std::memcpy(buffer + at, file, fileLength);
  buffer[total] = '\0';
  return 0;
}

QelUnicodeString* QelMakePath(const QelUnicodeString* dir, const QelUnicodeString* file) {
  if (!dir || !file) return nullptr;
  try {
    std::u32string joined;
    joined.reserve(dir->Codes().size() + 1 + file->Codes().size());
    joined = dir->Codes();
    if (!joined.empty() && !IsSeparator(joined.back())) joined.push_back(U'/');
    joined += file->Codes();
    return std::make_unique<QelUnicodeString>(joined).release();  // the caller deletes it
  } catch (...) {
    return nullptr;
  }
}

int QelSysPathType(const QelUnicodeString& path, int& type) {
  const std::u32string& codes = path.Codes();
  if (codes.empty()) return -1;
  const char32_t first = codes[0];
  const bool letter = (first >= U'A' && first <= U'Z') || (first >= U'a' && first <= U'z');
  if (letter && codes.size() >= 2 && codes[1] == U':' && (codes.size() == 2 || IsSeparator(codes[2]))) {
    type = QEL_PATH_DRIVE;  // the first colon is the drive letter's, whatever follows
  } else if (codes.find(U':') != std::u32string::npos) {
    type = QEL_PATH_COLON;
  } else if (IsSeparator(first)) {
    type = QEL_PATH_ABSOLUTE;
  } else {
    type = QEL_PATH_RELATIVE;
  }
  return 0;
}

int QelSysDecomposeConcatenatedPath(const QelUnicodeString& concatenated,
                                    QelListValQelUnicodeString& out) {
  try {
    const std::u32string codes = concatenated.Codes();  // a copy: it may be an entry of out
    out.RemoveAll();
    std::size_t start = 0;
    while (start <= codes.size()) {
      std::size_t end = codes.find(U':', start);
      if (end == std::u32string::npos) end = codes.size();
      if (end > start) out.Append(QelUnicodeString(codes.substr(start, end - start)));
      start = end + 1;
    }
  } catch (...) {
    // The folders found so far stay; the count below tells how many.
  }
  return out.Size();
}

// ------------------------------------------------------------ directories

int _QelCreateDirectory(const QelUnicodeString& dir) {
  try {
    std::string systemPath;
    if (!SystemPath(dir.Utf8(), systemPath)) return -1;
    // Parents first, each prefix cut in place before a separator. A failing
    // parent is not an error yet: it may exist already or be unreadable but
    // passable; the last mkdir and the final check decide.
    for (std::size_t i = 1; i < systemPath.size(); ++i) {
      if (systemPath[i] != '/' || systemPath[i - 1] == '/') continue;
      systemPath[i] = '\0';
      ::mkdir(systemPath.c_str(), 0777);
      systemPath[i] = '/';
    }
    if (::mkdir(systemPath.c_str(), 0777) == 0) return 0;
    return IsDirectory(systemPath.c_str()) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int QelOpenDirectory(const char* path, QelDirectory** out) {
  if (!out) return -1;
  *out = nullptr;
  try {
    std::string systemPath;
    if (!SystemPath(path, systemPath)) return -1;
    auto handle = std::make_unique<QelDirectory>();
    handle->dir = ::opendir(systemPath.c_str());
    if (!handle->dir) return -1;
    *out = handle.release();  // freed by QelCloseDirectory
    return 0;
  } catch (...) {
    return -1;
  }
}

int QelReadDirectory(QelDirectory* dir, char* name, int bufferSize, int* endFlag) {
  if (endFlag) *endFlag = 0;
  if (!dir || !dir->dir || !name || bufferSize <= 0 || !endFlag) return -1;
  name[0] = '\0';
  errno = 0;
  const struct dirent* entry = ::readdir(dir->dir);
  if (!entry) {
    if (errno != 0) return -1;
    *endFlag = 1;
    return 1;
  }
  const std::size_t length = std::strlen(entry->d_name);
  // Never cut a name short: the shorter name would be another file's.
  if (length >= static_cast<std::size_t>(bufferSize)) return -1;
  std::memcpy(name, entry->d_name, length + 1);
  return 0;
}

int QelCloseDirectory(QelDirectory* dir) {
  const std::unique_ptr<QelDirectory> owned(dir);
  if (owned && owned->dir) ::closedir(owned->dir);
  return 0;
}

int QelGetTempDirectory(QelUnicodeString& out) {
  const char* tmp = QelGetEnv("TMPDIR");
  try {
    out = (tmp && *tmp) ? tmp : "/tmp";
    return 0;
  } catch (...) {
    return -1;
  }
}

// ------------------------------------------------------------------ files

namespace {

// Only what a batch writes is deleted: a regular file, or a symbolic link
// itself. A log or report path may name a device (a batch pointed at
// /dev/null): as root, unlinking it would break the whole machine.
int UnlinkFile(const std::string& systemPath) {
  struct stat st;
  if (::lstat(systemPath.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return -1;
  return ::unlink(systemPath.c_str()) == 0 ? 0 : -1;
}

}  // namespace

int QelDeleteFile(const char* path) {
  try {
    std::string systemPath;
    if (!SystemPath(path, systemPath)) return -1;
    return UnlinkFile(systemPath);
  } catch (...) {
    return -1;
  }
}

int _QelDeleteFile(const QelUnicodeString& path) {
  try {
    std::string systemPath;
    if (!SystemPath(path.Utf8(), systemPath)) return -1;
    return UnlinkFile(systemPath);
  } catch (...) {
    return -1;
  }
}
