// Writing the tree: the prolog, the document, the file replaced in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"

namespace {

// Bytes of a value that are not written as they are: the terminator, every
// control character, the markup characters and the quote.
struct EscapedBytes {
  bool bits[256];
  constexpr EscapedBytes() : bits() {
    for (int c = 0; c < 0x20; ++c) bits[c] = true;
    bits['&'] = bits['<'] = bits['>'] = bits['"'] = true;
  }
};
constexpr EscapedBytes kEscaped{};

// Output goes out in large blocks. The document is written here, not by
// pugixml's save, in the form pugixml gives it (tab indentation, " />" for
// an element without children) but with the report's forms in values:
// ">" is written "&gt;" (pugixml leaves it raw) and a tab "&#9;" (pugixml
// writes "&#09;").
class ReportWriter {
 public:
  ReportWriter() : _buffer(std::make_unique<char[]>(kBlock)) {}  // may throw
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  virtual ~ReportWriter() = default;

  void Put(const char* data, std::size_t size) {
    if (size <= kBlock - _used) {
      std::memcpy(_buffer.get() + _used, data, size);
      _used += size;
      return;
    }
    Flush();
    if (size < kBlock) {
      std::memcpy(_buffer.get(), data, size);
      _used = size;
    } else if (!_failed && !Emit(data, size)) {
      _failed = true;
    }
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  void Indent(unsigned depth) {
    static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    constexpr unsigned kTabCount = sizeof kTabs - 1;
    for (; depth > kTabCount; depth -= kTabCount) Put(kTabs, kTabCount);
    Put(kTabs, depth);
  }
  // An attribute value with its escapes.
  void PutValue(const char* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    for (;;) {
      const unsigned char* run = p;
      while (!kEscaped.bits[*p]) ++p;
      if (p != run) Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      switch (*p) {
        case 0:
          return;
        case '&':
          Put("&amp;", 5);
          break;
        case '<':
          Put("&lt;", 4);
          break;
        case '>':
          Put("&gt;", 4);
          break;
        case '"':
          Put("&quot;", 6);
          break;
        case '\t':
          Put("&#9;", 4);
          break;
        default: {
          // LF and CR; other control characters never enter the tree.
          const char reference[5] = {'&', '#', static_cast<char>('0' + *p / 10), static_cast<char>('0' + *p % 10),
                                     ';'};
          Put(reference, sizeof reference);
          break;
        }
      }
      ++p;
    }
  }
  // Passes on what is still held. False when anything failed.
  bool Finish() {
    Flush();
    return !_failed;
  }

 protected:
  // Takes a block of output: false on failure.
  virtual bool Emit(const char* data, std::size_t size) = 0;

 private:
  static constexpr std::size_t kBlock = 1024 * 1024;

  void Flush() {
    if (_used > 0 && !_failed && !Emit(_buffer.get(), _used)) _failed = true;
    _used = 0;
  }

  std::unique_ptr<char[]> _buffer;
  std::size_t _used = 0;
  bool _failed = false;
};

class DescriptorWriter : public ReportWriter {
 public:
  explicit DescriptorWriter(int fd) : _fd(fd) {}
  int Error() const { return _error; }

 protected:
  bool Emit(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(_fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        _error = errno;
        return false;
      }
      if (n == 0) {
        _error = EIO;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      _unsynced += static_cast<std::size_t>(n);
    }
    if (_unsynced >= kSyncChunk) {
      // Starts writing back what is written so far while the rest is being
      // made, so the final fsync has little left to wait for. Only a hint:
      // its failures are fsync's to report.
      ::sync_file_range(_fd, static_cast<off_t>(_synced), static_cast<off_t>(_unsynced), SYNC_FILE_RANGE_WRITE);
      _synced += _unsynced;
      _unsynced = 0;
    }
    return true;
  }

 private:
  static constexpr std::size_t kSyncChunk = 8 * 1024 * 1024;
  int _fd;
  int _error = 0;
  std::size_t _synced = 0;
  std::size_t _unsynced = 0;
};

class StringWriter : public ReportWriter {
 public:
  explicit StringWriter(std::string& text) : _text(text) {}

 protected:
  bool Emit(const char* data, std::size_t size) override {
    try {
      _text.append(data, size);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  std::string& _text;
};

// The declaration and the style-sheet instruction. The style-sheet path is
// escaped as an attribute value is: with ">" written as "&gt;", no text can
// end the instruction early.
std::string Prolog(const QelUnicodeString& styleSheet) {
  std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!styleSheet.IsEmpty()) {
    prolog += "<?xml-stylesheet type=\"text/xsl\" href=\"";
    prolog += qel_internal::EscapeXmlAttribute(styleSheet.Utf8());
    prolog += "\"?>\n";
  }
  return prolog;
}

// The first node from n on, along its siblings, that has an element.
const PLMExchangeNode* Attached(const PLMExchangeNode* n) {
  while (n && n->IsDetached()) n = n->GetNextSibling();
  return n;
}

// The start tag without its end. A node's pugixml attributes are its set
// attributes in PLMExchangeXmlAttribute order, so only values are read.
void PutStartTag(ReportWriter& writer, const PLMExchangeNode* node) {
  const std::string_view element = plm_exchange_internal::kElementNames[PLMExchangeNodeImpl::KindOf(node)];
  writer.Put("<", 1);
  writer.Put(element.data(), element.size());
  pugi::xml_attribute value = PLMExchangeNodeImpl::Xml(node).first_attribute();
  for (unsigned bits = PLMExchangeNodeImpl::AttributeBits(node); bits && value; bits &= bits - 1) {
    const std::string_view name = plm_exchange_internal::kAttributeNames[__builtin_ctz(bits)];
    writer.Put(" ", 1);
    writer.Put(name.data(), name.size());
    writer.Put("=\"", 2);
    writer.PutValue(value.value());
    writer.Put("\"", 1);
    value = value.next_attribute();
  }
}

// True when everything reached the writer's sink. The tree's elements are
// its nodes that have one, in the same order; walked without recursion.
bool WriteDocument(const PLMExchangeNode* root, const std::string& prolog, ReportWriter& writer) {
  writer.Put(prolog);
  unsigned depth = 0;
  const PLMExchangeNode* node = root;
  while (node) {
    writer.Indent(depth);
    PutStartTag(writer, node);
    if (const PLMExchangeNode* child = Attached(node->GetFirstChild())) {
      writer.Put(">\n", 2);
      node = child;
      ++depth;
      continue;
    }
    writer.Put(" />\n", 4);
    for (;;) {
      if (node == root) {
        node = nullptr;
        break;
      }
      if (const PLMExchangeNode* next = Attached(node->GetNextSibling())) {
        node = next;
        break;
      }
      node = node->GetParent();
      --depth;
      const std::string_view element = plm_exchange_internal::kElementNames[PLMExchangeNodeImpl::KindOf(node)];
      writer.Indent(depth);
      writer.Put("</", 2);
      writer.Put(element.data(), element.size());
      writer.Put(">\n", 2);
    }
  }
  return writer.Finish();
}

// The temporary file beside the target: removed unless it was renamed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (_fd >= 0) ::close(_fd);
    if (!_path.empty() && !_kept) ::unlink(_path.c_str());
  }

  // Creates a new file in folder, never reusing an existing name. Returns
  // false with errno set. May throw (path text).
  bool Create(const std::string& folder) {
    // Atomic only so that two trees saved from two threads never share a
    // number; O_EXCL below is what guarantees a fresh file.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "/.PLMExchange-%ld-%u.tmp", static_cast<long>(::getpid()),
                    counter.fetch_add(1, std::memory_order_relaxed));
      std::string path = folder + name;
      // 0666 and the umask, as any new file of the user.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        _fd = fd;
        _path = std::move(path);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  int Descriptor() const { return _fd; }
  const std::string& Path() const { return _path; }

  // Flushes to disk and closes: 0 or the errno of the failure.
  int Close() {
    int error = 0;
    if (::fsync(_fd) != 0) error = errno;
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(_fd) != 0 && errno != EINTR && error == 0) error = errno;
    _fd = -1;
    return error;
  }
  void Keep() { _kept = true; }

 private:
  int _fd = -1;
  std::string _path;
  bool _kept = false;
};

}  // namespace

int PLMExchangeExecution::SaveStreamAsFile(const QelUnicodeString& path, int format,
                                           const QelUnicodeString& styleSheet, int flag) {
  (void)format;
  (void)flag;
  try {
    if (!_impl || !_xml) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> no document", path.ConvertToChar());
      return -1;
    }
    const std::string target = qel_internal::ToSystemPath(path.Utf8());
    const std::size_t slash = target.rfind('/');
    if (target.empty() || slash + 1 == target.size()) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> names no file", path.ConvertToChar());
      return -1;
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : target.substr(0, slash);
    // The rename would put the report in the place of whatever the path
    // names: never a device, FIFO or socket (a report sent to /dev/null, as
    // root, would replace the device with a file).
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> is not a regular file", path.ConvertToChar());
      return -1;
    }
    const std::string prolog = Prolog(styleSheet);

    TemporaryFile temporary;
    if (!temporary.Create(folder)) {
      const int error = errno;
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> cannot create a file in <%s>: %s",
                  path.ConvertToChar(), folder.c_str(), std::strerror(error));
      return -1;
    }
    DescriptorWriter writer(temporary.Descriptor());
    int error = 0;
    if (!WriteDocument(this, prolog, writer)) error = writer.Error() != 0 ? writer.Error() : ENOMEM;
    const int closeError = temporary.Close();
    if (error == 0) error = closeError;
    if (error == 0 && ::rename(temporary.Path().c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> write failed: %s", path.ConvertToChar(),
                  std::strerror(error));
      return -1;
    }
    temporary.Keep();
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile out of memory");
    return -1;
  }
}

QelUnicodeString PLMExchangeExecution::SaveToString(const QelUnicodeString& styleSheet) const {
  if (!_impl || !_xml) return QelUnicodeString();
  try {
    std::string text;
    StringWriter writer(text);
    if (!WriteDocument(this, Prolog(styleSheet), writer)) return QelUnicodeString();
    return QelUnicodeString(text.data(), text.size());
  } catch (...) {
    return QelUnicodeString();
  }
}
