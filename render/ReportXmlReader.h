// ReportXmlReader.h: a pull reader for the XML files the library writes
// (execution reports, time logs), read in one pass. Not installed.
//
// The reader hands out one token at a time, in document order, and keeps
// only the current token and the names of the open elements in memory, so a
// file of any size is read in a few megabytes (a single tag larger than the
// buffer makes the buffer grow to hold it):
//
//   tis_render::ReportXmlReader reader;
//   if (reader.OpenFile("out\\report.xml") != 0) { /* errno */ }
//   for (;;) {
//     const auto token = reader.Next();
//     if (token == tis_render::ReportXmlReader::kStartElement && reader.Name() == "Object") {
//       std::string_view oid = reader.Value("oid");      // "" when absent
//     } else if (token == tis_render::ReportXmlReader::kEndOfDocument) {
//       break;                                           // whole and well-formed
//     } else if (token == tis_render::ReportXmlReader::kError) {
//       std::puts(reader.Message().c_str());             // what, line and column
//       break;
//     }
//   }
//
// Views (Name, Text, attribute names and values) stay valid until the next
// call of Next. Values and text come decoded: references replaced, line ends
// normalised, and in attribute values tab, line feed and carriage return
// read as spaces (a character reference such as "&#10;" stays a line feed),
// as XML 1.0 says.
//
// Well-formedness is checked as XML 1.0 (fifth edition) defines it: one root
// element, balanced and matching tags, attribute syntax, no attribute twice
// in one element, the five predefined entities and character references to
// XML characters only, valid UTF-8 holding XML characters only, names of the
// XML name characters, comments without "--", processing instructions not
// named "xml" except the declaration at the very start, no "]]>" in text.
// The reader is stricter than XML in a few places that the library's files
// never meet: the encoding must be UTF-8 (declared or not; a UTF-8 byte
// order mark is skipped), and a document type declaration is refused, so
// that no entity is ever expanded and nothing is ever fetched. Any file
// the reader accepts is well-formed XML.
//
// Log mode (SetLogMode) reads files that are appended to line by line and
// may have been cut by the death of their writer: input that ends inside a
// tag or with elements still open ends the document (Cut() tells, the
// partial tag is dropped), and after the root element has closed, further
// elements may follow (reported at depth 1) and an end tag naming the root
// with nothing open is skipped.
//
// Errors: Next returns kError and stays there; Failure() tells the kind
// (malformed input, a failed read, memory exhausted) and Message() gives one
// English sentence with the line and column. Nothing throws.
// Single-threaded, takes no lock.
#ifndef TIS_REPORT_XML_READER_H
#define TIS_REPORT_XML_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TessalInfraServicesExport.h"

namespace tis_render {

class TIS_API ReportXmlReader {
 public:
  // What Next found.
  enum Token {
    kStartElement,           // Name(), attributes, IsEmptyElement(), Depth() of the element
    kEndElement,             // Name(), Depth() of the element closed (also after an empty element)
    kText,                   // Text(): character data or a CDATA section; whitespace-only text
                             // only with SetReportWhitespace(true)
    kComment,                // Text(): the comment's content
    kProcessingInstruction,  // Name(): target, Text(): data (the XML declaration is not one)
    kEndOfDocument,          // the root element closed and nothing but comments, processing
                             // instructions and white space followed; in log mode also the
                             // end of a cut input (Cut(), Depth() then counts the elements
                             // left open)
    kError                   // Failure(), Message(); every later call returns kError again
  };

  // Why reading stopped.
  enum Failure {
    kNone = 0,
    kMalformed,    // the input is not well-formed XML (or outside what the reader takes)
    kReadFailed,   // the source failed (Message() names the errno)
    kOutOfMemory   // a buffer could not grow
  };

  struct Attribute {
    std::string_view name;
    std::string_view value;
  };

  // A source of bytes. Read fills up to size bytes: the count (> 0), 0 at
  // the end of the input, or -1 with errno set.
  class Source {
   public:
    virtual ~Source() = default;
    virtual long Read(char* buffer, std::size_t size) = 0;
  };

  ReportXmlReader();
  ~ReportXmlReader();
  ReportXmlReader(const ReportXmlReader&) = delete;
  ReportXmlReader& operator=(const ReportXmlReader&) = delete;

  // Starts reading a file of ours (a library path: backslashes allowed),
  // opened with qel_internal::OpenRegularFile: 0, or its errno (EPERM for
  // anything but a regular file, ENOMEM).
  int OpenFile(const std::string& path);
  // Starts reading bytes held by the caller (not copied; they must outlive
  // the reading).
  void OpenMemory(std::string_view bytes);
  // Starts reading from a source of the caller's (not owned).
  void OpenSource(Source* source);

  // Whitespace-only text between tags is skipped unless asked for.
  void SetReportWhitespace(bool report) { _reportWhitespace = report; }
  // Reads a log appended to line by line (see above). May be switched on at
  // any time, for instance once the root element tells what the file is.
  void SetLogMode(bool on) { _logMode = on; }

  // The next token.
  Token Next();

  // The current token's name (element or target), "" for others.
  std::string_view Name() const { return _name; }
  // The current text, comment or instruction data.
  std::string_view Text() const { return _text; }
  // Depth of the current element: 1 for the root; for other tokens the
  // depth of the element they are in (0 outside the root).
  int Depth() const { return _depth; }
  // True for the start of an element written "<a/>"; its end follows.
  bool IsEmptyElement() const { return _emptyElement; }

  // Attributes of the current start element, in document order.
  std::size_t AttributeCount() const { return _attributes.size(); }
  const Attribute& AttributeAt(std::size_t index) const { return _attributes[index]; }
  // The value of the named attribute, or "" when the element has none
  // (found, when given, tells the two apart).
  std::string_view Value(std::string_view name, bool* found = nullptr) const;

  // Log mode: true when the input ended before the document did.
  bool Cut() const { return _cut; }
  // Byte offset of the current token's start from the beginning of the input.
  std::uint64_t Offset() const;
  // Line (from 1) of the current token's start.
  std::uint64_t Line() const;

  Failure GetFailure() const { return _failure; }
  // The reason, with line and column, once Next returned kError.
  const std::string& Message() const { return _message; }

 private:
  enum State { kProlog, kContent, kEpilog, kFinished, kFailed };
  enum Step { kDone, kNeedMore, kBad };
  class FileSource;

  void Reset();
  // Keeps the bytes from keepFrom on (moved to the front), reads more:
  // false when nothing more came (end of input, failure).
  bool Fill(std::size_t keepFrom);
  Token Fail(Failure failure, const char* what, const char* at);
  Token EndOfInput();

  Step ScanXmlDeclaration(const char*& p);
  Step ScanStartTag(const char*& p);
  Step ScanEndTag(const char*& p);
  Step ScanComment(const char*& p);
  Step ScanProcessingInstruction(const char*& p);
  Step ScanCData(const char*& p);
  Step ScanText(const char*& p, bool& onlySpace, bool& needsDecoding);
  Step ScanReference(const char*& p);
  Step ScanName(const char*& p);
  Step ScanChar(const char*& p);

  void DecodeAttributes();
  std::string_view DecodeText(char* begin, char* end);
  bool CheckDuplicates();
  void PushName(std::string_view name);

  // Reads the markup at _pos ("<..."): true with the token to hand out,
  // false when it needs none (a skipped end tag).
  bool Markup(Token& result);
  // The byte order mark and the XML declaration: false after a failure.
  bool ReadStart();

  std::unique_ptr<Source> _owned;
  Source* _source = nullptr;
  std::unique_ptr<char[]> _buffer;
  std::size_t _capacity = 0;
  char* _pos = nullptr;    // next byte to read
  char* _end = nullptr;    // end of the bytes held (a NUL sentinel lies here)
  const char* _mark = nullptr;  // start of the token being read
  bool _eof = false;
  int _readError = 0;  // errno of a failed read, told once its bytes are read

  std::uint64_t _discarded = 0;      // bytes dropped from the buffer's front
  std::uint64_t _linesDiscarded = 0;  // line feeds among them
  std::uint64_t _lastLineStart = 0;  // offset after the last line feed dropped

  State _state = kProlog;
  bool _reportWhitespace = false;
  bool _logMode = false;
  bool _cut = false;
  bool _pendingEnd = false;
  bool _emptyElement = false;
  bool _atStart = true;
  int _depth = 0;
  std::uint64_t _tokenOffset = 0;
  std::string_view _name;
  std::string_view _text;
  std::vector<Attribute> _attributes;
  std::vector<unsigned char> _attributeNeedsDecoding;
  std::string _rootName;
  std::string _openNames;                 // names of the open elements, one after the other
  std::vector<std::uint32_t> _openSizes;  // their lengths
  Failure _failure = kNone;
  std::string _message;
};

}  // namespace tis_render

#endif
