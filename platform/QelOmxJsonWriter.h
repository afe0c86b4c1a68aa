// QelOmxJsonWriter.h: JSON text written as it is made. Not installed.
//
// JsonTextWriter takes a value as a sequence of events (start and end of
// objects and arrays, member names, strings) and writes its text exactly as
// PrettyPrint writes the same value built whole (RapidJSON's pretty writer,
// indent of 2 spaces), without holding the value: a report of a million
// documents is written from its own records, one event at a time.
//
//   qel_internal::JsonTextWriter writer;          // text kept in memory
//   writer.StartObject();
//   writer.Key("documents", 9);
//   writer.StartArray();
//   writer.EndArray();
//   writer.EndObject();
//   if (writer.Finish() == QEL_S_OK) use(writer.Text());  // {\n  "documents": []\n}
//
// With an output, the text is handed over in pieces of about 256 KiB as it
// grows, and the rest at Finish; nothing is kept.
//
// Texts given to Key and String must be valid UTF-8 (the UTF-8 form of a
// QelUnicodeString is); quotes, backslashes and control characters are
// escaped. The events must form one value (the caller's structure).
//
// No operation throws. The first failure (memory, or an output that refuses
// a piece) is kept: later events are ignored and Finish gives QEL_E_FAIL.
// Single-threaded use of one object.
#ifndef QEL_OMX_JSON_WRITER_H
#define QEL_OMX_JSON_WRITER_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "QelOmxJson.h"
#include "QelPlatformExport.h"

namespace qel_internal {

class QEL_PLATFORM_API JsonTextWriter {
 public:
  // Keeps the text in memory (Text, after Finish).
  JsonTextWriter() noexcept;
  // Hands the text to output as it is written.
  explicit JsonTextWriter(QelOmxJsonOutput& output) noexcept;
  ~JsonTextWriter();
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void StartObject() noexcept;
  void EndObject() noexcept;
  void StartArray() noexcept;
  void EndArray() noexcept;
  // A member name of the open object.
  void Key(const char* utf8, std::size_t size) noexcept;
  void Key(std::string_view utf8) noexcept { Key(utf8.data(), utf8.size()); }
  // A string value.
  void String(const char* utf8, std::size_t size) noexcept;
  void String(std::string_view utf8) noexcept { String(utf8.data(), utf8.size()); }
  // A member of the open object whose value is a string: Key, then String.
  void Member(std::string_view key, std::string_view utf8) noexcept;

  // True once something failed.
  bool Failed() const noexcept;
  // Hands the rest of the text over: QEL_S_OK, or QEL_E_FAIL when anything
  // failed on the way.
  long Finish() noexcept;
  // The whole text when kept in memory (empty with an output or on failure).
  std::string_view Text() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;  // null: memory ran out at construction
};

}  // namespace qel_internal

#endif
