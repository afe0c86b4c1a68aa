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
#include "QelDurableFile.h"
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

class DurableWriter : public ReportWriter {
 public:
  explicit DurableWriter(qel_internal::DurableFile& file) : _file(file) {}

 protected:
  bool Emit(const char* data, std::size_t size) override { return _file.Write(data, size); }

 private:
  qel_internal::DurableFile& _file;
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
    const std::string prolog = Prolog(styleSheet);
    // A device, FIFO or folder in the report's place is refused, never
    // replaced (a report sent to /dev/null as root would replace the device).
    qel_internal::DurableFile file;
    int error = file.Open(path.Utf8());
    if (error != 0) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> cannot be written: %s", path.ConvertToChar(),
                  std::strerror(error));
      return -1;
    }
    DurableWriter writer(file);
    if (!WriteDocument(this, prolog, writer) && file.Error() == 0) error = ENOMEM;
    if (error == 0) error = file.Commit();
    if (error != 0) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> write failed: %s", path.ConvertToChar(),
                  std::strerror(error));
      return -1;
    }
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
