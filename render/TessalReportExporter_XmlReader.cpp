// The exporters' XML reader on libxml2's xmlTextReader.
#include "TessalReportExporter_XmlReader.h"

#include <libxml/xmlreader.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tis_export {

namespace {

constexpr int kParseOptions = XML_PARSE_HUGE | XML_PARSE_NONET;

}  // namespace

// The state of one pass, handed to libxml2 as the callback context. It sits on the heap so its
// address stays fixed while the reader uses it. Offset counts the file bytes delivered, suffixUsed
// the suffix bytes.
struct XmlEventReader::Input {
  int fd = -1;
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  std::string suffix;
  std::size_t suffixUsed = 0;
  int readError = 0;
};

struct XmlEventReader::Reader {
  xmlTextReaderPtr reader = nullptr;
  ~Reader() {
    if (reader) xmlFreeTextReader(reader);
  }
};

namespace {

// Serves the file part first, then the suffix, and never mixes them in one call: a short count is
// fine for libxml2, and only 0 means the end of input. With a 10-byte suffix and a length of 4,
// the last calls return 4, 4, 2 and 0.
int ReadInput(void* context, char* buffer, int length) {
  auto* input = static_cast<XmlEventReader::Input*>(context);
  if (length <= 0) return 0;
  std::size_t wanted = static_cast<std::size_t>(length);
  if (input->offset < input->limit) {
    const std::uint64_t left = input->limit - input->offset;
    if (left < wanted) wanted = static_cast<std::size_t>(left);
    for (;;) {
      const ssize_t n = ::pread(input->fd, buffer, wanted, static_cast<off_t>(input->offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // libxml2 only sees the -1, so errno is kept here for Next to turn into a message.
        input->readError = errno;
        return -1;
      }
      if (n == 0) {
        // With a limit of 100 and a file of 60 bytes, the limit drops to 60, and later calls go
        // straight to the suffix.
        input->limit = input->offset;  // the file got shorter: what is left is the suffix
        break;
      }
      input->offset += static_cast<std::uint64_t>(n);
      return static_cast<int>(n);
    }
  }
  const std::size_t left = input->suffix.size() - input->suffixUsed;
  const std::size_t n = left < static_cast<std::size_t>(length) ? left : static_cast<std::size_t>(length);
  std::memcpy(buffer, input->suffix.data() + input->suffixUsed, n);
  input->suffixUsed += n;
  return static_cast<int>(n);
}

// Must not touch its context: _input is declared after _reader, so on destruction it is gone
// before the reader is freed and calls this.
int CloseInput(void*) { return 0; }  // the descriptor stays the caller's

}  // namespace

XmlEventReader::XmlEventReader() = default;
XmlEventReader::~XmlEventReader() = default;

void XmlEventReader::RecordError(const char* message, int line) {
  if (!_errorText.empty()) return;  // the first error tells the cause
  try {
    _errorText = message ? message : "unknown error";
    while (!_errorText.empty() && (_errorText.back() == '\n' || _errorText.back() == ' ')) _errorText.pop_back();
  } catch (...) {
  }
  _errorLine = line;
}

bool XmlEventReader::Start(const XmlSource& source, const std::string& name) {
  // The old reader goes first, since it still points to the Input replaced below.
  _reader.reset();
  _name.clear();
  _count = 0;
  _depth = 0;
  _pendingEnd = false;
  _finished = false;
  _last = kDone;
  _errorText.clear();
  _errorLine = 0;
  try {
    _input = std::make_unique<Input>();
    _input->fd = source.fd;
    _input->limit = source.limit;
    // The suffix is copied, but the descriptor is only borrowed and must stay open until the pass
    // ends.
    _input->suffix = source.suffix;
    auto reader = std::make_unique<Reader>();
    reader->reader = xmlReaderForIO(ReadInput, CloseInput, _input.get(), name.c_str(), nullptr, kParseOptions);
    if (!reader->reader) {
      Fail("out of memory", 0);
      return false;
    }
    // The auto parameter lets the lambda convert whether the callback type takes a const or a
    // non-const error pointer. Warnings are dropped, so they can't take the place of the first
    // error.
    xmlStructuredErrorFunc handler = [](void* user, auto error) {
      if (!error || error->level < XML_ERR_ERROR) return;
      static_cast<XmlEventReader*>(user)->RecordError(error->message, error->line);
    };
    xmlTextReaderSetStructuredErrorHandler(reader->reader, handler, this);
    _reader = std::move(reader);
    return true;
  } catch (...) {
    Fail("out of memory", 0);
    return false;
  }
}

// Ends the pass: frees the reader and makes later Next calls repeat kError. An error text recorded
// earlier stays, along with its line.
XmlEventReader::Event XmlEventReader::Fail(const std::string& text, int line) {
  RecordError(text.c_str(), line);
  _finished = true;
  _last = kError;
  _reader.reset();
  return kError;
}

// The pointer leads into a reused slot, so the next start element may overwrite the value.
const std::string* XmlEventReader::Attribute(std::string_view name) const {
  for (std::size_t i = 0; i < _count; ++i) {
    if (_attributes[i].name == name) return &_attributes[i].value;
  }
  return nullptr;
}

XmlEventReader::Event XmlEventReader::Next() {
  if (_finished) return _last;
  if (_pendingEnd) {
    _pendingEnd = false;
    // Name and depth stay those of the start; only the attributes go.
    _count = 0;
    return _last = kEnd;
  }
  if (!_reader) return Fail("no input", 0);
  xmlTextReaderPtr reader = _reader->reader;
  try {
    for (;;) {
      const int status = xmlTextReaderRead(reader);
      if (status == 0) {
        _finished = true;
        _reader.reset();
        return _last = kDone;
      }
      if (status < 0) {
        const int line = xmlTextReaderGetParserLineNumber(reader);
        if (_input && _input->readError != 0) return Fail(std::strerror(_input->readError), line);
        return Fail(_errorText.empty() ? "not well-formed" : _errorText, _errorLine ? _errorLine : line);
      }
      const int type = xmlTextReaderNodeType(reader);
      if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
        return Fail("a document type declaration is not accepted", xmlTextReaderGetParserLineNumber(reader));
      }
      if (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT) continue;

      const xmlChar* name = xmlTextReaderConstName(reader);
      _name.assign(name ? reinterpret_cast<const char*>(name) : "");
      // Read before moving to the attributes, because libxml2 counts an attribute one level deeper
      // than its element.
      _depth = xmlTextReaderDepth(reader);
      _count = 0;
      if (type == XML_READER_TYPE_END_ELEMENT) return _last = kEnd;

      // Values are copied: libxml2 may build a value in a buffer it reuses.
      if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
        do {
          // Slots only grow in number: after an element with 5 attributes, one with 2 reuses the
          // first two and leaves _count at 2.
          if (_attributes.size() <= _count) _attributes.emplace_back();
          Slot& slot = _attributes[_count++];
          const xmlChar* attributeName = xmlTextReaderConstName(reader);
          const xmlChar* value = xmlTextReaderConstValue(reader);
          slot.name.assign(attributeName ? reinterpret_cast<const char*>(attributeName) : "");
          slot.value.assign(value ? reinterpret_cast<const char*>(value) : "");
        } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
        // Without this step back, the empty-element test below would be asked of an attribute and
        // answer 0, and the end event would be lost.
        xmlTextReaderMoveToElement(reader);
      }
      // libxml2 reports no end for <a/>, though it does for <a></a>; the flag makes the next call
      // supply it.
      _pendingEnd = xmlTextReaderIsEmptyElement(reader) == 1;
      return _last = kStart;
    }
  } catch (...) {
    return Fail("out of memory", 0);
  }
}

}  // namespace tis_export
