// TessalReportExporter_XmlReader.h: the one place the exporters read XML.
// Not installed.
//
// A pull reader of element events, one pass, in memory that does not grow
// with the file: start and end of each element (an empty element gives both),
// its depth (the root is 0) and its attributes, decoded to UTF-8. Text,
// comments and processing instructions are passed over. Everything behind
// this interface can move to another reader without touching the exporters.
//
//   tis_export::XmlSource source{fd, size, ""};
//   tis_export::XmlEventReader reader;
//   if (!reader.Start(source, "report.xml")) ...;
//   for (;;) {
//     const auto event = reader.Next();
//     if (event == tis_export::XmlEventReader::kStart && reader.Name() == "Object") ...
//     if (event == tis_export::XmlEventReader::kDone) break;
//     if (event == tis_export::XmlEventReader::kError) { reader.ErrorText(); reader.ErrorLine(); break; }
//   }
//
// Now on libxml2's xmlTextReader, with XML_PARSE_HUGE (values of more than
// ten million characters, deep nesting) and XML_PARSE_NONET. A document type
// declaration is refused before anything it declares is used: none of our
// files has one, and entity expansion is what the huge mode stops guarding.
// Nothing throws. Single-threaded, takes no lock.
#ifndef TESSAL_REPORT_EXPORTER_XML_READER_H
#define TESSAL_REPORT_EXPORTER_XML_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tis_export {

// What the reader reads: the first limit bytes of an open descriptor (read
// with pread from offset 0, so the descriptor can be read again), then the
// suffix. The descriptor stays the caller's.
struct XmlSource {
  int fd = -1;
  std::uint64_t limit = 0;
  std::string suffix;
};

class XmlEventReader {
 public:
  enum Event { kStart, kEnd, kDone, kError };

  XmlEventReader();
  ~XmlEventReader();
  XmlEventReader(const XmlEventReader&) = delete;
  XmlEventReader& operator=(const XmlEventReader&) = delete;

  // Starts a new pass over source; name is the file's name for messages.
  // False when the reader cannot be made (out of memory); ErrorText says so.
  bool Start(const XmlSource& source, const std::string& name);
  // The next event. After kDone or kError it keeps answering the same.
  Event Next();

  // The element of the last kStart or kEnd.
  const std::string& Name() const { return _name; }
  // Its depth: 0 for the root element.
  int Depth() const { return _depth; }
  // Attributes of the last kStart, in document order; valid until Next.
  std::size_t AttributeCount() const { return _count; }
  const std::string& AttributeName(std::size_t i) const { return _attributes[i].name; }
  const std::string& AttributeValue(std::size_t i) const { return _attributes[i].value; }
  // The value of the attribute of that name, or null.
  const std::string* Attribute(std::string_view name) const;

  // After kError: what went wrong and on which line (0 when unknown).
  const std::string& ErrorText() const { return _errorText; }
  int ErrorLine() const { return _errorLine; }

  // Used by the reader's callbacks.
  struct Input;
  void RecordError(const char* message, int line);

 private:
  struct Slot {
    std::string name;
    std::string value;
  };
  struct Reader;
  Event Fail(const std::string& text, int line);

  std::unique_ptr<Reader> _reader;
  std::unique_ptr<Input> _input;
  std::string _name;
  std::vector<Slot> _attributes;  // reused: only the first _count are current
  std::size_t _count = 0;
  int _depth = 0;
  bool _pendingEnd = false;  // an empty element: its end comes next
  bool _finished = false;
  Event _last = kDone;
  std::string _errorText;
  int _errorLine = 0;
};

}  // namespace tis_export

#endif
