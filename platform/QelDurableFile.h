// QelDurableFile.h: the one way the library writes a file whole, and the one
// way it opens a file of its own for reading. Not installed.
//
// A DurableFile replaces its target in one step:
//
//   qel_internal::DurableFile file;
//   if (file.Open("out\\report.xml") == 0) {
//     file.Write(text.data(), text.size());
//     int error = file.Commit();  // 0: the new file is in place, on disk
//   }
//
// Open makes a temporary file exclusively (O_CREAT | O_EXCL | O_NOFOLLOW,
// mode 0666 less the umask) in the target's own folder, named
// ".tis-<host>-<pid>-<n>.tmp". Write appends through one buffered write loop
// (EINTR retried, a write of 0 bytes is an error). Commit flushes, fsyncs the
// file, renames it over the target and fsyncs the folder. Until Commit
// succeeds the target keeps its older content; a DurableFile destroyed
// without a successful Commit removes its temporary file.
//
// The target is never followed: a symbolic link in its place is replaced by
// the new file (what it pointed to is left alone), and a target that exists
// and is no regular file or link (a device, FIFO, socket or folder) is
// refused before anything is written.
//
// The first Open into a folder in a process, and then at most once a minute,
// also removes the temporary files that writers of this host left there when
// they died (their process no longer runs), the older ".PLMExchange-" names
// included.
//
// Errors are errno values: 0 on success. Nothing throws. Single-threaded use
// of one object; separate objects may be used from separate threads.
#ifndef QEL_DURABLE_FILE_H
#define QEL_DURABLE_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "QelPlatformExport.h"

namespace qel_internal {

class QEL_PLATFORM_API DurableFile {
 public:
  DurableFile();
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Starts a new content for target (a library path: backslashes allowed).
  // 0, or: EINVAL for a path that names no file (empty, ending in a
  // separator, holding a NUL), EISDIR when a folder is in its place, EPERM
  // when another file that is not regular is, ENOMEM, or the errno of
  // creating the temporary file (ENOENT: no such folder, EACCES, EROFS...).
  // A second Open discards what the first one wrote.
  int Open(const std::string& target);
  // Appends size bytes. False once anything failed; the first error stays.
  bool Write(const char* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Puts the content in the target's place: 0, or the first error met
  // (the target is then untouched and the temporary file removed).
  int Commit();
  // Drops what was written; the target is untouched.
  void Discard();

  // The first error met so far, 0 when none.
  int Error() const { return _error; }
  // The target's path for the operating system (slashes).
  const std::string& Target() const { return _target; }
  // Bytes written so far.
  std::size_t Size() const { return _written + _used; }

 private:
  bool Flush();
  bool Emit(const char* data, std::size_t size);

  std::string _target;
  std::string _temporary;
  std::string _folder;
  std::unique_ptr<char[]> _buffer;
  std::size_t _used = 0;
  std::size_t _written = 0;  // reached the kernel
  std::size_t _synced = 0;   // handed to write-back
  int _fd = -1;
  int _error = 0;
};

// Creates a temporary file of ours in folder (a system path), named as
// DurableFile names its own, so that it is swept the same way when its
// writer dies: the descriptor (O_RDWR, close on exec) with path set, or -1
// with errno set.
QEL_PLATFORM_API int CreateTemporaryIn(const std::string& folder, std::string& path);

// Writes data as the whole new content of target, as DurableFile does:
// 0 or an errno value.
QEL_PLATFORM_API int WriteFileDurably(const std::string& target, std::string_view data);

// Copies source (a regular file, read through OpenRegularFile) over target
// as DurableFile writes it: 0, or an errno value; EEXIST when both name the
// same file. The target is untouched on any failure.
QEL_PLATFORM_API int CopyFileDurably(const std::string& source, const std::string& target);

// Opens a file of ours for reading (a library path): never blocks on a FIFO
// and refuses anything but a regular file. The descriptor (blocking, close
// on exec), or -1 with errno set (EINVAL for a path naming nothing, EPERM for
// a FIFO, device, socket or folder, or the errno of open).
QEL_PLATFORM_API int OpenRegularFile(const std::string& path);

// Reads a regular file of ours whole into out (replaced): 0, or an errno
// value as OpenRegularFile gives it, EFBIG when it holds more than limit
// bytes, ENOMEM. out is empty on failure.
QEL_PLATFORM_API int ReadRegularFile(const std::string& path, std::string& out, std::size_t limit);

}  // namespace qel_internal

#endif
