// QelString.h: the platform's narrow string (UTF-8 bytes).
//
// Used for catalog names and keys, node identifiers and NLS values. It
// converts explicitly to and from QelUnicodeString.
#ifndef QEL_STRING_H
#define QEL_STRING_H

#include <string>

#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

class QEL_PLATFORM_API QelString {
 public:
  QelString() = default;
  // null gives the empty string.
  QelString(const char* text) : _text(text ? text : "") {}  // NOLINT: implicit on purpose
  explicit QelString(const std::string& text) : _text(text) {}
  explicit QelString(const QelUnicodeString& text) : _text(text.Utf8()) {}

  const char* ConvertToChar() const { return _text.c_str(); }
  const char* CastToCharPtr() const { return _text.c_str(); }
  int GetLengthInByte() const { return static_cast<int>(_text.size()); }
  int IsEmpty() const { return _text.empty() ? 1 : 0; }
  const std::string& Str() const { return _text; }

  bool operator==(const QelString& other) const { return _text == other._text; }
  bool operator!=(const QelString& other) const { return _text != other._text; }
  bool operator==(const char* other) const { return _text == (other ? other : ""); }
  bool operator<(const QelString& other) const { return _text < other._text; }

  QelString& Append(const QelString& other) { _text += other._text; return *this; }
  QelString& Append(const char* other) { if (other) _text += other; return *this; }

 private:
  std::string _text;
};

inline QelUnicodeString::QelUnicodeString(const QelString& narrow)
    : QelUnicodeString(narrow.Str().data(), narrow.Str().size()) {}

#endif
