// QelUnicodeString.h: the platform's Unicode string and character.
//
// A QelUnicodeString holds Unicode code points: one character is one code
// point, so positions (counted from 0) never split a character. Its narrow
// form is UTF-8; invalid UTF-8 given to it becomes U+FFFD. No operation
// throws or crashes: positions and lengths out of range give the empty or
// unchanged result that the operation implies.
//
// Single-threaded: a string takes no lock.
//
// Example:
//   QelUnicodeString s("a;b");
//   s.SearchSubString(";", 0, 1);   // 1
//   s.ReplaceAll(";", "<br>");      // s == "a<br>b"
#ifndef QEL_UNICODE_STRING_H
#define QEL_UNICODE_STRING_H

#include <cstddef>
#include <string>

#include "QelPlatformExport.h"

class QelString;

// One code point.
class QEL_PLATFORM_API QelUnicodeChar {
 public:
  QelUnicodeChar() = default;
  // A narrow char is taken as its byte value (ASCII for the texts that matter).
  QelUnicodeChar(char c) : _code(static_cast<unsigned char>(c)) {}  // NOLINT: implicit on purpose
  explicit QelUnicodeChar(char32_t code) : _code(code) {}

  bool operator==(const QelUnicodeChar& other) const { return _code == other._code; }
  bool operator!=(const QelUnicodeChar& other) const { return _code != other._code; }
  bool operator==(char c) const { return _code == static_cast<unsigned char>(c); }
  bool operator!=(char c) const { return !(*this == c); }

  // 1 for the decimal digits "0" to "9", else 0.
  int IsDigit() const { return _code >= U'0' && _code <= U'9' ? 1 : 0; }
  char32_t GetCode() const { return _code; }

 private:
  char32_t _code = 0;
};

class QEL_PLATFORM_API QelUnicodeString {
 public:
  QelUnicodeString() = default;
  // UTF-8 text; null gives the empty string.
  QelUnicodeString(const char* utf8);  // NOLINT: implicit on purpose
  QelUnicodeString(const char* utf8, std::size_t byteCount);
  // The character repeated n times (none when n <= 0).
  QelUnicodeString(QelUnicodeChar c, int n);
  explicit QelUnicodeString(const QelString& narrow);
  explicit QelUnicodeString(const std::u32string& codes);
  explicit QelUnicodeString(const wchar_t* wide);
  QelUnicodeString(const QelUnicodeString& other);
  QelUnicodeString(QelUnicodeString&& other) noexcept;
  ~QelUnicodeString();

  QelUnicodeString& operator=(const QelUnicodeString& other);
  QelUnicodeString& operator=(QelUnicodeString&& other) noexcept;
  QelUnicodeString& operator=(const char* utf8);

  // 1 when the string has no character, else 0.
  int IsEmpty() const { return (_narrowValid ? _narrow.empty() : _codes.empty()) ? 1 : 0; }

  QelUnicodeString& Append(const QelUnicodeString& text);
  QelUnicodeString& Append(const char* utf8);
  QelUnicodeString& Append(QelUnicodeChar c);
  QelUnicodeString& operator+=(const QelUnicodeString& text) { return Append(text); }
  QelUnicodeString& operator+=(const char* utf8) { return Append(utf8); }

  // Exact, case-sensitive comparisons.
  bool operator==(const QelUnicodeString& other) const;
  bool operator!=(const QelUnicodeString& other) const { return !(*this == other); }
  bool operator==(const char* utf8) const;
  bool operator!=(const char* utf8) const { return !(*this == utf8); }
  // Code-point order; for ordered containers.
  bool operator<(const QelUnicodeString& other) const;

  // Nonzero when both strings are equal (exact, case-sensitive), else 0.
  int Compare(const QelUnicodeString& other) const { return *this == other ? 1 : 0; }

  // Number of characters.
  int GetLengthInChar() const { return static_cast<int>(CodePoints().size()); }
  // Number of bytes of the narrow (UTF-8) form, without terminator.
  int GetLengthInByte() const;

  // Start position of an occurrence of sub, or -1. Mode 1: the first occurrence
  // starting at or after pos. Mode 2: the last occurrence that lies wholly in
  // the string without its last pos characters. An empty sub is never found.
  int SearchSubString(const QelUnicodeString& sub, int pos = 0, int mode = 1) const;

  // The characters from start, at most length of them (negative: to the end).
  QelUnicodeString SubString(int start, int length) const;
  // Replaces length characters from start by text; out-of-range parts are clipped.
  // Returns 0, or -1 when start is outside the string (nothing changed).
  int ReplaceSubString(int start, int length, const QelUnicodeString& text);
  // Replaces every occurrence of oldText, left to right, without rescanning
  // inserted text. Returns the number of replacements (0 for an empty oldText).
  int ReplaceAll(const QelUnicodeString& oldText, const QelUnicodeString& newText);

  // Removes occurrences of c. Mode 1: leading ones; 2: trailing ones; 3: both;
  // 4: every occurrence (used to remove the double quotes around a value).
  // Returns the number of characters removed.
  int Strip(int mode, QelUnicodeChar c);

  // Reads a number with a scanf-style format holding one int conversion
  // (e.g. "%d"). Returns nonzero when a number was read; *out is unchanged
  // otherwise. A null out or a format that is not one int conversion gives 0.
  int ConvertToNum(int* out, const char* format = "%d") const;
  // Replaces the string by value formatted with a printf-style format holding
  // one int conversion (e.g. "%d", "%4d", "%8d"). Another format gives the
  // empty string and -1; success gives 0.
  int BuildFromNum(int value, const char* format = "%d");
  int ConvertNumToString(int value, const char* format = "%d") { return BuildFromNum(value, format); }

  // The character at pos; QelUnicodeChar() (code 0) out of range.
  QelUnicodeChar operator[](int pos) const;

  // The narrow (UTF-8) form, owned by the string, valid until it changes.
  const char* ConvertToChar() const;
  const char* CastToCharPtr() const { return ConvertToChar(); }
  // Copies the code points into a buffer of at least GetLengthInChar() + 1
  // wide characters, terminated by 0. Returns the number of characters copied.
  int ConvertToWChar(wchar_t* buffer) const;
  // Writes the UTF-8 bytes (no terminator) into a buffer of at least
  // 4 * GetLengthInChar() bytes; byteCount receives the number written.
  void ConvertToUTF8(char* buffer, int& byteCount) const;

  // Direct access for the platform's own services.
  const std::u32string& Codes() const { return CodePoints(); }
  const std::string& Utf8() const;

 private:
  // The code points, decoded from the narrow form on first need.
  const std::u32string& CodePoints() const {
    if (!_codesValid) DecodeNarrow();
    return _codes;
  }
  // The code points for a change: the narrow form is then stale.
  std::u32string& MutableCodes() {
    if (!_codesValid) DecodeNarrow();
    _narrowValid = false;
    return _codes;
  }
  void DecodeNarrow() const;
  void SetNarrow(const char* utf8, std::size_t size);

  // At least one of the two forms is valid at any time. Text that arrives as
  // valid UTF-8 is kept as it is and decoded only when a character position
  // is needed, so strings that only travel from one service to another are
  // never converted.
  mutable std::u32string _codes;
  mutable std::string _narrow;
  mutable bool _codesValid = true;
  mutable bool _narrowValid = true;
};

QEL_PLATFORM_API QelUnicodeString operator+(const QelUnicodeString& a, const QelUnicodeString& b);
QEL_PLATFORM_API QelUnicodeString operator+(const QelUnicodeString& a, const char* b);
QEL_PLATFORM_API QelUnicodeString operator+(const char* a, const QelUnicodeString& b);
inline bool operator==(const char* a, const QelUnicodeString& b) { return b == a; }
inline bool operator!=(const char* a, const QelUnicodeString& b) { return !(b == a); }

// Hash for unordered containers keyed by string.
struct QelUnicodeStringHash {
  std::size_t operator()(const QelUnicodeString& s) const noexcept {
    return std::hash<std::string>()(s.Utf8());
  }
};

#endif
