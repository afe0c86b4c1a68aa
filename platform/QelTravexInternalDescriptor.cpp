#include "QelTravexInternalDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "QelPlatformInternal.h"
#include "QelStatus.h"
#include "QelPosixInternal.h"

namespace {

constexpr std::size_t kSniffBytes = 64;

class FileDescriptor final : public QelIFileDescriptor {
 public:
  explicit FileDescriptor(QelUnicodeString extension) : _extension(std::move(extension)) {}
  long GetExtension(QelUnicodeString& ext) override {
    ext = _extension;
    return QEL_S_OK;
  }

 private:
  ~FileDescriptor() override = default;
  QelUnicodeString _extension;
};


bool StartsWith(const std::string& head, const char* magic, std::size_t size) {
  return head.size() >= size && std::memcmp(head.data(), magic, size) == 0;
}

// The extension of the content's signature, or null when none is known.
const char* ExtensionOfContent(const std::string& head) {
  if (StartsWith(head, "%PDF-", 5)) return "pdf";
  if (StartsWith(head, "\x89PNG\r\n\x1A\n", 8)) return "png";
  if (StartsWith(head, "GIF87a", 6) || StartsWith(head, "GIF89a", 6)) return "gif";
  if (StartsWith(head, "\xFF\xD8\xFF", 3)) return "jpg";
  if (StartsWith(head, "PK\x03\x04", 4)) return "zip";
  if (StartsWith(head, "{\\rtf", 5)) return "rtf";
  std::size_t i = StartsWith(head, "\xEF\xBB\xBF", 3) ? 3 : 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  if (head.size() >= i + 6 && head.compare(i, 5, "<?xml") == 0) {
    // "<?xml" must be followed by blank space, not by a longer name.
    const char next = head[i + 5];
    if (next == ' ' || next == '\t' || next == '\r' || next == '\n') return "xml";
  }
  return nullptr;
}

// The text after the last dot of the name part, "" when there is none.
QelUnicodeString ExtensionOfName(const std::u32string& path) {
  std::size_t nameStart = 0;
  for (std::size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == U'/' || path[i - 1] == U'\\') {
      nameStart = i;
      break;
    }
  }
  const std::size_t dot = path.rfind(U'.');
  if (dot == std::u32string::npos || dot < nameStart) return QelUnicodeString();
  return QelUnicodeString(path.substr(dot + 1));
}

}  // namespace

long QelTravexInternalDescriptor::CreateFileDescriptor(const QelUnicodeString& path, QelIFileDescriptor** out) {
  if (!out) return QEL_E_INVALIDARG;
  *out = nullptr;
  if (path.IsEmpty()) return QEL_E_FAIL;
  const std::string systemPath = qel_internal::ToSystemPath(path.Utf8());
  // Non-blocking, so that a FIFO at the path cannot hold the batch; it is
  // rejected below as not regular.
  qel_internal::FdGuard fd(::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return QEL_E_FAIL;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return QEL_E_FAIL;
  std::string head(kSniffBytes, '\0');
  std::size_t got = 0;
  while (got < kSniffBytes) {
    const ssize_t n = ::read(fd.get(), &head[got], kSniffBytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return QEL_E_FAIL;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  const char* byContent = ExtensionOfContent(head);
  FileDescriptor* descriptor =
      new FileDescriptor(byContent ? QelUnicodeString(byContent) : ExtensionOfName(path.Codes()));
  if (!descriptor) return QEL_E_FAIL;  // the class operator new gives null when memory is short
  *out = descriptor;
  return QEL_S_OK;
}
