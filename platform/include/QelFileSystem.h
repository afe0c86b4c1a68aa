// QelFileSystem.h: the platform's file-system services.
//
// Paths may use "\" or "/" as separator; both are accepted everywhere and
// "\" becomes "/" before the operating system sees the path. An empty path,
// or one holding a NUL character, names nothing: the call fails. Nothing here
// throws; every failure is a status.
//
// Statuses: 0 success, a negative value on failure, unless a function says
// otherwise. Descriptors handed out by QelFOpen are small positive numbers;
// 0 is never a valid descriptor.
//
// Single-threaded, takes no lock.
#ifndef QEL_FILE_SYSTEM_H
#define QEL_FILE_SYSTEM_H

#include <cwchar>

#include "QelListValQelUnicodeString.h"
#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

// Mode bits of a file status.
constexpr unsigned int QEL_S_IFDIR = 0x4000;
constexpr unsigned int QEL_S_IFREG = 0x8000;

// Access modes of the access checks.
constexpr int QEL_ACCESS_EXIST = 0;
constexpr int QEL_ACCESS_WRITE = 2;
constexpr int QEL_ACCESS_READ = 4;

struct QelStat64 {
  unsigned int st_mode = 0;  // QEL_S_IFDIR, QEL_S_IFREG and the permission bits
  long long st_size = 0;
  long long mtime = 0;  // seconds since the epoch (st_mtime is a macro of <sys/stat.h>)
};

struct QelFileInfo {
  unsigned int mode = 0;  // as QelStat64::st_mode
  long long size = 0;
};

// ----------------------------------------------------------------- status
// File status of path. option: 0 follows symbolic links; any other value is
// the caller's (batch type) and is passed on unchanged (see
// QelFileStatLastOption); this platform reads every status the same way.
// Mode: QEL_S_IFDIR or QEL_S_IFREG (neither for other kinds) plus the
// permission bits. Returns 0, or -1 when the status cannot be read.
QEL_PLATFORM_API int QelFileStat64(const QelUnicodeString& path, QelStat64* out, int option);
// Test seam: the option given to the last QelFileStat64 call (-1 before any).
QEL_PLATFORM_API int QelFileStatLastOption();
// Access check (mode 0 existence, 2 write, 4 read, 6 both) by access(2),
// for the real user. Root passes read and write checks whatever the
// permission bits say. flag is reserved (0).
// Returns 0 when granted, -1 when denied or for another mode.
QEL_PLATFORM_API int _QelFileAccess(const QelUnicodeString& path, int mode, int flag);
// Access check of a narrow path: 0 when granted, -1 when denied.
QEL_PLATFORM_API int QelFileAccess(const char* path, int mode);
// File information of a narrow path: 0 on success, -1 otherwise.
QEL_PLATFORM_API int QelGetFileInfo(const char* path, QelFileInfo* out);

// ------------------------------------------------------------------ paths
// Splits at the last separator ("\" or "/"): dir receives what is before it
// (without the separator), file what is after. Without separator, dir is
// empty and file the whole path. dir or file may be path itself.
// Returns 0 (-1, both unchanged, only when memory runs out).
// Examples: "a\b\c.txt" -> "a\b", "c.txt"; "c.txt" -> "", "c.txt"; "/x" -> "", "x".
QEL_PLATFORM_API int QelSplitPath(const QelUnicodeString& path, QelUnicodeString& dir,
                                  QelUnicodeString& file);
// Joins dir and file with "/" (no separator added when dir is empty or already
// ends with one) into buffer of bufferSize bytes. Returns 0, or -1 when the
// result does not fit (buffer then holds the empty string) or an argument is null.
QEL_PLATFORM_API int QelMakePath(const char* dir, const char* file, char* buffer, int bufferSize);
// The same on strings; returns a new path that the caller deletes, or null.
QEL_PLATFORM_API QelUnicodeString* QelMakePath(const QelUnicodeString* dir, const QelUnicodeString* file);
// The platform's maximum path length (bytes) for the narrow QelMakePath.
constexpr int QEL_MAX_PATH = 4096;
// Kinds of a path that QelSysPathType reports.
constexpr int QEL_PATH_ABSOLUTE = 10;
constexpr int QEL_PATH_RELATIVE = 11;
// A drive letter and ":", alone or followed by a separator: "C:", "C:\x",
// also "C:\a:b".
constexpr int QEL_PATH_DRIVE = 12;
// A colon that is not a drive letter's: "host:dir", "a:b", "C:x".
constexpr int QEL_PATH_COLON = 18;
// Kind of a path: QEL_PATH_ABSOLUTE (10), QEL_PATH_RELATIVE (11),
// QEL_PATH_DRIVE (12) or QEL_PATH_COLON (18). Returns 0, or -1 for an empty
// path (type left unchanged).
QEL_PLATFORM_API int QelSysPathType(const QelUnicodeString& path, int& type);
// Splits a concatenated path (the form of PATH) at ":" into its folders,
// dropping empty parts. out is emptied first. Returns the number of folders.
QEL_PLATFORM_API int QelSysDecomposeConcatenatedPath(const QelUnicodeString& concatenated,
                                                     QelListValQelUnicodeString& out);

// ------------------------------------------------------------ directories
// Creates the directory and its missing parents. Returns 0 (also when it
// already exists as a directory), or -1.
QEL_PLATFORM_API int _QelCreateDirectory(const QelUnicodeString& dir);
struct QelDirectory;
// Opens a directory for reading. Returns 0 and *out, or -1 (*out null).
QEL_PLATFORM_API int QelOpenDirectory(const char* path, QelDirectory** out);
// Next entry's name into name (bufferSize bytes). Returns 0 with *endFlag 0
// for an entry; nonzero when nothing more can be read: 1 with *endFlag 1 at
// the end of the directory, -1 with *endFlag 0 on a read error. A name that
// does not fit is never cut short: -1 with *endFlag 0, and the next call
// reads on after that entry.
QEL_PLATFORM_API int QelReadDirectory(QelDirectory* dir, char* name, int bufferSize, int* endFlag);
// Closes and frees the handle (null accepted). Returns 0.
QEL_PLATFORM_API int QelCloseDirectory(QelDirectory* dir);
// The temporary directory: TMPDIR when set and not empty, else "/tmp". Returns 0.
QEL_PLATFORM_API int QelGetTempDirectory(QelUnicodeString& out);
// Creates a new empty file with a unique name, exclusively (never through an
// existing file or link), mode 0600, in dir; path receives its path
// (dir with "/" separators, "/", prefix and 8 random letters or digits).
// A prefix holding a separator is refused. Returns 0, or -1.
QEL_PLATFORM_API int QelCreateUniqueFile(const QelUnicodeString& dir, const char* prefix,
                                         QelUnicodeString& path);

// ------------------------------------------------------------------ files
// Opens path with an fopen mode: "r", "w" or "a", then any of "+", "b",
// "x" ("t" is accepted and means nothing). The stream is closed on exec.
// Freed descriptors are reused. Returns 0 and a descriptor, or -1 (*fd set to 0).
QEL_PLATFORM_API int QelFOpen(const wchar_t* path, const char* mode, unsigned int* fd);
QEL_PLATFORM_API int QelFOpen(const QelUnicodeString& path, const char* mode, unsigned int* fd);
// Writes count bytes (buffered: a full disk may show only at the flush or
// close); written receives the number written (may be null).
// Returns 0 when all were written, -1 otherwise or for an unknown descriptor.
QEL_PLATFORM_API int QelFWrite(unsigned int fd, const void* data, unsigned int count,
                               unsigned int* written);
// Flushes the buffered bytes to the operating system: 0 or -1.
QEL_PLATFORM_API int QelFFlush(unsigned int fd);
// Closes the descriptor: 0, or -1 when the close (or the last flush) failed,
// when an earlier write on it failed, or when the descriptor is unknown. The
// descriptor is freed in every case but the last.
QEL_PLATFORM_API int QelFClose(unsigned int fd);
// Copies source, a regular file, onto target: the copy is written beside the
// target and renamed over it once whole, so an older target stays as it was
// on any failure; a symbolic link in the target's place is replaced, never
// followed. flag is accepted for compatibility. Returns 0, or -1: a target
// that is the source itself, that is no regular file, or that is a file
// that may not be written is refused untouched.
QEL_PLATFORM_API int QelFCopy(const QelUnicodeString& source, const QelUnicodeString& target, int flag);
QEL_PLATFORM_API int QelFCopy(const wchar_t* source, const wchar_t* target, int flag);
// Deletes a regular file, or a symbolic link itself: 0, or -1 (also for a
// directory, a device, a FIFO or a socket, which stay).
QEL_PLATFORM_API int QelDeleteFile(const char* path);
QEL_PLATFORM_API int _QelDeleteFile(const QelUnicodeString& path);

#endif
