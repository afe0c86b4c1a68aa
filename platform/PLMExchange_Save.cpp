// Writing the tree: the prolog, the document, the file replaced in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"

namespace {

// The bytes that matter to the rewriting of values.
struct WatchedBytes {
  bool bits[256];
  constexpr WatchedBytes() : bits() { bits['"'] = bits['>'] = bits['&'] = true; }
};
constexpr WatchedBytes kWatched{};

// Output goes out in large blocks. When the document asks for it, attribute
// values get the report's forms on the way: ">" becomes "&gt;" (pugixml
// leaves it raw) and the tab reference "&#09;" becomes "&#9;". The document
// holds only elements and attributes, and a value never holds a raw quote, so
// the quotes alone tell where values are; an "&" of the text itself is
// written "&amp;", so "&#09;" is never anything else.
class ReportWriter : public pugi::xml_writer {
 public:
  explicit ReportWriter(bool rewriteValues) : _rewrite(rewriteValues) {}
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  virtual ~ReportWriter() = default;

  void write(const void* data, std::size_t size) override {
    if (_failed) return;
    try {
      if (_rewrite) {
        Filter(static_cast<const char*>(data), size);
      } else {
        _out.append(static_cast<const char*>(data), size);
        if (_out.size() >= kBlock) Flush();
      }
    } catch (...) {
      _failed = true;
    }
  }
  // Text that is written as it is (the prolog).
  void WriteRaw(const std::string& text) {
    if (_failed) return;
    try {
      _out += text;
    } catch (...) {
      _failed = true;
    }
  }
  // Passes on what is still held. False when anything failed.
  bool Finish() {
    if (_failed) return false;
    try {
      _out += _carry;
      _carry.clear();
    } catch (...) {
      _failed = true;
      return false;
    }
    Flush();
    return !_failed;
  }

 protected:
  // Takes a block of output: false on failure.
  virtual bool Emit(const char* data, std::size_t size) = 0;

 private:
  static constexpr char kPugiTab[] = "&#09;";
  static constexpr std::size_t kPugiTabSize = sizeof kPugiTab - 1;
  static constexpr std::size_t kBlock = 64 * 1024;

  void Filter(const char* p, std::size_t size) {
    if (!_carry.empty()) {
      // A tab reference cut by the end of the previous block.
      while (size > 0 && _carry.size() < kPugiTabSize && *p == kPugiTab[_carry.size()]) {
        _carry.push_back(*p);
        ++p;
        --size;
      }
      if (_carry.size() == kPugiTabSize) {
        _out += "&#9;";
        _carry.clear();
      } else if (size > 0) {
        _out += _carry;
        _carry.clear();
      } else {
        return;
      }
    }
    const char* const end = p + size;
    const char* run = p;  // start of the bytes copied as they are
    while (p < end) {
      const char c = *p;
      if (!kWatched.bits[static_cast<unsigned char>(c)]) {
        ++p;
        continue;
      }
      if (c == '"' || !_inValue) {
        if (c == '"') _inValue = !_inValue;
        ++p;
        continue;
      }
      _out.append(run, static_cast<std::size_t>(p - run));
      if (c == '>') {
        _out += "&gt;";
        run = ++p;
        continue;
      }
      const std::size_t left = std::min(static_cast<std::size_t>(end - p), kPugiTabSize);
      if (std::memcmp(p, kPugiTab, left) != 0) {
        _out.push_back('&');
        run = ++p;
      } else if (left == kPugiTabSize) {
        _out += "&#9;";
        run = p += kPugiTabSize;
      } else {
        _carry.assign(p, left);
        run = p = end;
      }
    }
    _out.append(run, static_cast<std::size_t>(end - run));
    if (_out.size() >= kBlock) Flush();
  }

  void Flush() {
    if (!_out.empty() && !Emit(_out.data(), _out.size())) _failed = true;
    _out.clear();
  }

  std::string _out;
  std::string _carry;
  bool _rewrite;
  bool _inValue = false;
  bool _failed = false;
};

class DescriptorWriter : public ReportWriter {
 public:
  DescriptorWriter(int fd, bool rewriteValues) : ReportWriter(rewriteValues), _fd(fd) {}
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
    }
    return true;
  }

 private:
  int _fd;
  int _error = 0;
};

class StringWriter : public ReportWriter {
 public:
  StringWriter(std::string& text, bool rewriteValues) : ReportWriter(rewriteValues), _text(text) {}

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

// True when everything reached the writer's sink.
bool WriteDocument(const pugi::xml_document& document, const std::string& prolog, ReportWriter& writer) {
  writer.WriteRaw(prolog);
  document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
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
    const std::string prolog = Prolog(styleSheet);

    TemporaryFile temporary;
    if (!temporary.Create(folder)) {
      const int error = errno;
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> cannot create a file in <%s>: %s",
                  path.ConvertToChar(), folder.c_str(), std::strerror(error));
      return -1;
    }
    DescriptorWriter writer(temporary.Descriptor(), _impl->rewriteValues);
    int error = 0;
    if (!WriteDocument(_impl->document, prolog, writer)) error = writer.Error() != 0 ? writer.Error() : ENOMEM;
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
    StringWriter writer(text, _impl->rewriteValues);
    if (!WriteDocument(_impl->document, Prolog(styleSheet), writer)) return QelUnicodeString();
    return QelUnicodeString(text.data(), text.size());
  } catch (...) {
    return QelUnicodeString();
  }
}
