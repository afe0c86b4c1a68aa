// FaultsTestUtil.h: what the fault tests share: special files made in temp
// folders, runs with an ordinary user's rights, report parsing.
#ifndef TIS_FAULTS_TEST_UTIL_H
#define TIS_FAULTS_TEST_UTIL_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <pugixml.hpp>
#include <set>
#include <string>

#include "QelTimeProcessLog.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"
#include "TimeLogTestPeer.h"
#include "Unprivileged.h"

namespace tis_faults {

// A batch's class for the time log: it opens and closes the log.
class FaultTimeLog : public QelTimeProcessLog {
 public:
  static int Open(const std::string& path) { return Init(path.c_str()); }
  static int Close() { return End(); }
};

// Makes a full device (as /dev/full: every write fails with ENOSPC) at path,
// inside a temp folder so that nothing is written beside /dev. False when the
// process may not make device nodes (not root).
inline bool MakeFullDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

inline bool IsCharDevice(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

inline bool IsFifo(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Names of the entries of a folder, "." and ".." left out.
inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(d);
  return names;
}

using ReporterPtr = std::unique_ptr<QelXMLReporter>;

// Number of elements named element whose attribute name is value.
inline int CountNamed(const pugi::xml_document& document, const char* element, const char* name) {
  int count = 0;
  const std::string query = std::string("//") + element + "[@name='" + name + "']";
  for (const pugi::xpath_node& node : document.select_nodes(query.c_str())) {
    (void)node;
    ++count;
  }
  return count;
}

// A folder that an ordinary user may write (for the unprivileged runs).
inline std::string OpenFolder(const tis_test::TempDir& base, const std::string& name, mode_t mode) {
  const std::string path = base / name;
  ::mkdir(path.c_str(), 0755);
  ::chmod(path.c_str(), mode);
  return path;
}

// A tmpfs of the given size (a full disk once filled) mounted at a fresh
// folder, for root; unmounted at the end. Mounted() is false where the
// process may not mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) : _dir("small-disk") {
    if (!tis_test::IsRoot()) return;
    const std::string options = std::string("size=") + size;
    _mounted = ::mount("tmpfs", _dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (_mounted) ::umount2(_dir.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return _mounted; }
  const std::string& path() const { return _dir.path(); }
  // Fills what is left of the disk with the file "filler"; false when
  // nothing could be written.
  bool Fill() const {
    const int fd = ::open((_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string piece(4096, 'f');
    std::size_t written = 0;
    for (std::size_t size = piece.size(); size > 0;) {
      const ssize_t n = ::write(fd, piece.data(), size);
      if (n > 0) written += static_cast<std::size_t>(n);
      else size /= 2;  // the last bytes, in smaller pieces
    }
    ::close(fd);
    return written > 0;
  }
  // Gives the filler's space back.
  void Empty() const { ::unlink((_dir / "filler").c_str()); }

 private:
  tis_test::TempDir _dir;
  bool _mounted = false;
};

}  // namespace tis_faults

#endif
