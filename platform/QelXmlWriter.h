// QelXmlWriter.h: the one writer and the one escaper for the XML that the
// library writes by hand (the report tree, the time-log lines, the
// style-sheet instruction). Not installed.
//
// Texts go through two steps, always the same:
//   clean:  every character that XML 1.0 cannot hold, and every invalid
//           UTF-8 sequence, becomes U+FFFD (CleanXmlText);
//   escape: & < > " become entities, tab, LF and CR character references
//           (&#9; &#10; &#13;), so that a value never breaks its element and
//           line ends inside values survive parsing (AppendEscapedXml).
//
//   std::string out;
//   qel_internal::XmlWriter writer(out);
//   writer.Indent(1);
//   writer.Put("<Proc Name=\"");
//   writer.PutEscaped("a<b");  // clean text: a&lt;b
//   writer.Put("\" />\n");
//   bool ok = writer.Finish();
//
// Nothing throws out of the writer's members but the constructor (out of
// memory). Single-threaded, takes no lock.
#ifndef QEL_XML_WRITER_H
#define QEL_XML_WRITER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "QelPlatformExport.h"

namespace qel_internal {

class DurableFile;

// Texts made only of printable ASCII, tab, LF and CR: XML 1.0 holds them as
// they are, so cleaning leaves them unchanged.
QEL_PLATFORM_API bool IsPlainXmlText(const char* text, std::size_t size) noexcept;

// The clean form of UTF-8 bytes: a view of the bytes themselves when they are
// plain, else of holder, which receives the cleaned copy. May throw
// (out of memory).
QEL_PLATFORM_API std::string_view CleanXmlText(const char* utf8, std::size_t size, std::string& holder);
// Appends the clean UTF-8 form of code points.
QEL_PLATFORM_API void AppendCleanXml(std::string& out, const std::u32string& codes);

// Appends clean text escaped for an attribute value or element text.
QEL_PLATFORM_API void AppendEscapedXml(std::string& out, std::string_view clean);

// A buffered writer into a DurableFile or a string. The first failure of
// the sink stops the output; Finish tells.
class QEL_PLATFORM_API XmlWriter {
 public:
  // Deeper elements are indented as this deep: nesting never makes a file
  // grow with the square of its depth.
  static constexpr unsigned kMaxIndentDepth = 32;

  explicit XmlWriter(DurableFile& file);    // may throw std::bad_alloc
  explicit XmlWriter(std::string& text);    // may throw std::bad_alloc
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;
  ~XmlWriter();

  void Put(const char* data, std::size_t size) noexcept {
    if (size <= kBlock - _used) {
      __builtin_memcpy(_buffer.get() + _used, data, size);
      _used += size;
      return;
    }
    PutLarge(data, size);
  }
  void Put(std::string_view text) noexcept { Put(text.data(), text.size()); }
  // depth tabs, at most kMaxIndentDepth.
  void Indent(unsigned depth) noexcept;
  // Clean text with its escapes.
  void PutEscaped(std::string_view clean) noexcept;
  // Passes on what is still held: true when everything reached the sink.
  bool Finish() noexcept;

 private:
  static constexpr std::size_t kBlock = 1024 * 1024;

  void PutLarge(const char* data, std::size_t size) noexcept;
  void Flush() noexcept;
  bool Emit(const char* data, std::size_t size) noexcept;

  std::unique_ptr<char[]> _buffer;
  std::size_t _used = 0;
  DurableFile* _file = nullptr;
  std::string* _text = nullptr;
  bool _failed = false;
};

}  // namespace qel_internal

#endif
