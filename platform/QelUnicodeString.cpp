/*
 * Text is held as code points (_codes), as UTF-8 (_narrow) or as both, with a validity flag for
 * each form. Input is cleaned on the way in: invalid bytes and surrogates become U+FFFD, so either
 * form can be rebuilt from the other. Const readers fill in the form they lack and keep it, while
 * a change may leave the other form stale. At least one flag must stay true, or the text is lost.
 */
#include "QelUnicodeString.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "QelPlatformInternal.h"
#include "QelString.h"

namespace qel_internal {

// Works byte by byte on UTF-8: a backslash is ASCII and does not occur inside a multi-byte
// sequence, so no character is split. The length stays the same.
std::string ToSystemPath(const std::string& path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace qel_internal

namespace {

// Checks that format holds exactly one int conversion (flags, width and
// precision allowed) and nothing that would read another argument.
bool IsSingleIntFormat(const char* format, bool forScan) {
  if (!format) return false;
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (forScan && *p == '*') return false;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // The end test must come first: strchr also finds the terminating zero, so a format ending in
    // a bare % would pass and the loop would run past its end. A star or a length modifier such as
    // the l of "%ld" fails here too.
    if (!*p || !std::strchr(forScan ? "di" : "dixXouc", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

namespace {

// A code point the narrow form can hold as it is: others become U+FFFD, in
// both forms, so that the two always say the same.
char32_t CleanCode(char32_t c) { return (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : c; }

}  // namespace

void QelUnicodeString::DecodeNarrow() const {
  // Needs a valid _narrow. DecodeUtf8Into clears _codes first, so stale code points left by Append
  // do no harm.
  qel_internal::DecodeUtf8Into(_narrow.data(), _narrow.size(), _codes);
  _codesValid = true;
}

// Valid UTF-8 is kept as the narrow form and decoded only when needed.
void QelUnicodeString::SetNarrow(const char* utf8, std::size_t size) {
  if (qel_internal::IsValidUtf8(utf8, size)) {
    _narrow.assign(utf8, size);
    _narrowValid = true;
    _codes.clear();
    _codesValid = size == 0;
  } else {
    // The raw bytes are not kept: "a" and the byte FF become U+0061 U+FFFD, which Utf8 later
    // writes as four bytes, not two.
    qel_internal::DecodeUtf8Into(utf8, size, _codes);
    _codesValid = true;
    _narrow.clear();
    _narrowValid = false;
  }
}

QelUnicodeString::QelUnicodeString(const char* utf8) : QelUnicodeString(utf8, utf8 ? std::strlen(utf8) : 0) {}

QelUnicodeString::QelUnicodeString(const char* utf8, std::size_t byteCount) {
  if (utf8 && byteCount > 0) SetNarrow(utf8, byteCount);
}

QelUnicodeString::QelUnicodeString(QelUnicodeChar c, int n) {
  if (n > 0) {
    _codes.assign(static_cast<std::size_t>(n), CleanCode(c.GetCode()));
    _narrowValid = false;
  }
}

QelUnicodeString::QelUnicodeString(const std::u32string& codes) : _codes(codes), _narrowValid(false) {
  // Code points are taken one by one: a surrogate pair is not joined but becomes two U+FFFD.
  for (char32_t& c : _codes) c = CleanCode(c);
}

QelUnicodeString::QelUnicodeString(const wchar_t* wide) {
  if (wide) {
    for (const wchar_t* p = wide; *p; ++p) _codes.push_back(CleanCode(static_cast<char32_t>(*p)));
  }
  _narrowValid = _codes.empty();
}

// A copy takes one form: the narrow one when it is known.
QelUnicodeString::QelUnicodeString(const QelUnicodeString& other)
    : _codesValid(!other._narrowValid), _narrowValid(other._narrowValid) {
  if (_narrowValid) _narrow = other._narrow;
  else _codes = other._codes;
}

QelUnicodeString::QelUnicodeString(QelUnicodeString&& other) noexcept
    : _codes(std::move(other._codes)), _narrow(std::move(other._narrow)),
      _codesValid(other._codesValid), _narrowValid(other._narrowValid) {
  // A moved-from standard string has unspecified content. Clearing both forms and setting both
  // flags leaves other a proper empty string.
  other._codes.clear();
  other._narrow.clear();
  other._codesValid = true;
  other._narrowValid = true;
}

QelUnicodeString::~QelUnicodeString() = default;

QelUnicodeString& QelUnicodeString::operator=(const QelUnicodeString& other) {
  if (this != &other) {
    if (other._narrowValid) {
      _narrow = other._narrow;
      _narrowValid = true;
      // The old code points must not outlive the new narrow form; the cleared _codes are right
      // only for empty text.
      _codesValid = _narrow.empty();
      _codes.clear();
    } else {
      _codes = other._codes;
      _codesValid = true;
      _narrowValid = false;
    }
  }
  return *this;
}

QelUnicodeString& QelUnicodeString::operator=(QelUnicodeString&& other) noexcept {
  if (this != &other) {
    _codes = std::move(other._codes);
    _narrow = std::move(other._narrow);
    _codesValid = other._codesValid;
    _narrowValid = other._narrowValid;
    other._codes.clear();
    other._narrow.clear();
    other._codesValid = true;
    other._narrowValid = true;
  }
  return *this;
}

QelUnicodeString& QelUnicodeString::operator=(const char* utf8) {
  // Built aside first: utf8 may be this string's own narrow form.
  QelUnicodeString decoded(utf8);
  *this = std::move(decoded);
  return *this;
}

// The narrow form of a concatenation is the concatenation of the narrow
// forms, so a string that is only built up is never decoded.
QelUnicodeString& QelUnicodeString::Append(const QelUnicodeString& text) {
  if (&text == this) {
    const QelUnicodeString copy(text);
    return Append(copy);
  }
  if (_narrowValid) {
    _narrow += text.Utf8();
    // Both forms grow together only if both sides already have code points. Otherwise the old
    // _codes stay behind, marked stale until the next decode.
    if (_codesValid && text._codesValid) _codes += text._codes;
    else _codesValid = false;
  } else {
    _codes += text.CodePoints();
  }
  return *this;
}

QelUnicodeString& QelUnicodeString::Append(const char* utf8) {
  if (utf8 && *utf8) Append(QelUnicodeString(utf8));
  return *this;
}

QelUnicodeString& QelUnicodeString::Append(QelUnicodeChar c) {
  const char32_t code = CleanCode(c.GetCode());
  if (_narrowValid) {
    qel_internal::AppendUtf8(_narrow, code);
    if (_codesValid) _codes.push_back(code);
  } else {
    _codes.push_back(code);
  }
  return *this;
}

bool QelUnicodeString::operator==(const QelUnicodeString& other) const {
  // Valid UTF-8 and code points match one to one: compare whichever forms are known.
  if (_narrowValid && other._narrowValid) return _narrow == other._narrow;
  if (_codesValid && other._codesValid) return _codes == other._codes;
  // Reached when the two sides share no known form; Utf8 encodes the one that has only code points
  // and keeps the result.
  return Utf8() == other.Utf8();
}

bool QelUnicodeString::operator<(const QelUnicodeString& other) const {
  // UTF-8 byte order is code-point order.
  if (_narrowValid && other._narrowValid) return _narrow < other._narrow;
  return CodePoints() < other.CodePoints();
}

bool QelUnicodeString::operator==(const char* utf8) const {
  if (!utf8) return IsEmpty() != 0;
  const std::size_t size = std::strlen(utf8);
  if (qel_internal::IsValidUtf8(utf8, size)) return Utf8().size() == size && std::memcmp(Utf8().data(), utf8, size) == 0;
  // Invalid bytes are compared as they would be stored, so a string built from the byte FF equals
  // that same byte.
  return CodePoints() == qel_internal::DecodeUtf8(utf8, size);
}

int QelUnicodeString::GetLengthInByte() const { return static_cast<int>(Utf8().size()); }

// Returns a code point index, or -1 when sub is empty or not found. Mode 2 takes the last match
// after leaving pos characters off the end; other modes take the first match from pos on. In
// "abcabc", mode 2 finds "bc" at 4 for pos 0, and at 1 for pos 1.
int QelUnicodeString::SearchSubString(const QelUnicodeString& sub, int pos, int mode) const {
  const std::u32string& codes = CodePoints();
  const std::u32string& wanted = sub.CodePoints();
  const std::size_t n = codes.size();
  const std::size_t m = wanted.size();
  if (m == 0 || m > n) return -1;
  if (pos < 0) pos = 0;
  if (static_cast<std::size_t>(pos) >= n) return -1;
  if (mode == 2) {
    const std::size_t considered = n - static_cast<std::size_t>(pos);
    // Keeps the unsigned considered - m below from wrapping round to a huge value.
    if (m > considered) return -1;
    const std::size_t found = codes.rfind(wanted, considered - m);
    return found == std::u32string::npos ? -1 : static_cast<int>(found);
  }
  const std::size_t found = codes.find(wanted, static_cast<std::size_t>(pos));
  return found == std::u32string::npos ? -1 : static_cast<int>(found);
}

// A negative length takes the rest. A negative start moves to 0 without shortening length, so
// SubString(-2, 3) of "abcdef" is "abc".
QelUnicodeString QelUnicodeString::SubString(int start, int length) const {
  const std::u32string& codes = CodePoints();
  const int n = static_cast<int>(codes.size());
  if (start < 0) start = 0;
  if (start >= n || length == 0) return QelUnicodeString();
  const std::size_t count = length < 0 ? std::u32string::npos : static_cast<std::size_t>(length);
  return QelUnicodeString(codes.substr(static_cast<std::size_t>(start), count));
}

// Returns 0, or -1 with the text unchanged when start lies outside 0 to n. A start of n appends,
// and a length of 0 or less only inserts. Replacing 2 characters from 1 in "abcd" by "X" gives
// "aXd".
int QelUnicodeString::ReplaceSubString(int start, int length, const QelUnicodeString& text) {
  const int n = GetLengthInChar();
  if (start < 0 || start > n) return -1;
  if (length < 0) length = 0;
  // Compared with n - start, since start + length could overflow an int.
  if (length > n - start) length = n - start;
  const std::u32string inserted = text.CodePoints();  // copy: text may alias *this
  MutableCodes().replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), inserted);
  return 0;
}

namespace {

// Replaces every occurrence of from by to in text, left to right, in one
// pass; returns the number of replacements.
template <class String>
int ReplaceEvery(String& text, const String& from, const String& to) {
  // An empty from would match at every position without moving on.
  if (from.empty() || from.size() > text.size()) return 0;
  std::size_t found = text.find(from);
  if (found == String::npos) return 0;
  String out;
  out.reserve(text.size());
  std::size_t last = 0;
  int count = 0;
  while (found != String::npos) {
    out.append(text, last, found - last);
    out += to;
    // The search goes on behind the match in the old text, so inserted text is not searched again:
    // "aa" by "b" in "aaa" gives "ba" and a count of 1.
    last = found + from.size();
    ++count;
    found = text.find(from, last);
  }
  out.append(text, last, String::npos);
  text.swap(out);
  return count;
}

}  // namespace

int QelUnicodeString::ReplaceAll(const QelUnicodeString& oldText, const QelUnicodeString& newText) {
  if (oldText.IsEmpty()) return 0;
  if (_narrowValid) {
    // In valid UTF-8 a match of valid UTF-8 always starts on a character, so
    // the bytes can be replaced as they are, without decoding.
    const std::string from = oldText.Utf8();  // copies: either may alias *this
    const std::string to = newText.Utf8();
    const int count = ReplaceEvery(_narrow, from, to);
    if (count) {
      _codesValid = false;
      _codes.clear();
    }
    return count;
  }
  const std::u32string from = oldText.CodePoints();
  const std::u32string to = newText.CodePoints();
  if (from.size() > _codes.size() || _codes.find(from) == std::u32string::npos) return 0;
  return ReplaceEvery(MutableCodes(), from, to);
}

// Mode 1 strips the front, 2 the back, 3 both, and 4 removes c everywhere; other modes remove
// nothing. Returns the number removed: for '-' in "--a-", mode 3 ends with begin 2 and end 3,
// keeps "a" and returns 3.
int QelUnicodeString::Strip(int mode, QelUnicodeChar c) {
  const char32_t code = c.GetCode();
  const std::u32string& codes = CodePoints();
  const std::size_t before = codes.size();
  std::size_t begin = 0;
  std::size_t end = before;
  std::size_t removed = 0;
  if (mode == 4) {
    for (char32_t x : codes) removed += x == code ? 1 : 0;
    if (removed == 0) return 0;
    std::u32string out;
    out.reserve(before - removed);
    for (char32_t x : codes) {
      if (x != code) out.push_back(x);
    }
    MutableCodes().swap(out);
    return static_cast<int>(removed);
  }
  if (mode == 1 || mode == 3) {
    while (begin < end && codes[begin] == code) ++begin;
  }
  if (mode == 2 || mode == 3) {
    while (end > begin && codes[end - 1] == code) --end;
  }
  removed = before - (end - begin);
  if (removed == 0) return 0;
  // Copied out before the swap, because codes refers to this string's own storage.
  std::u32string kept = codes.substr(begin, end - begin);
  MutableCodes().swap(kept);
  return static_cast<int>(removed);
}

// Returns 1 when a number was read, else 0 with *out unchanged. The format is checked first
// because sscanf stores through whatever arguments it asks for.
int QelUnicodeString::ConvertToNum(int* out, const char* format) const {
  if (!out || !IsSingleIntFormat(format, true)) return 0;
  int value = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int read = std::sscanf(Utf8().c_str(), format, &value);
#pragma GCC diagnostic pop
  if (read != 1) return 0;
  *out = value;
  return 1;
}

// Returns 0, or -1 with the text emptied when the format is refused.
int QelUnicodeString::BuildFromNum(int value, const char* format) {
  if (!IsSingleIntFormat(format, false)) {
    *this = QelUnicodeString();
    return -1;
  }
  char buffer[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // snprintf returns the length of the full text even when it cuts it: "%100d" gives 100, so the
  // second try uses 101 bytes, one for the terminating zero.
  int written = std::snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
  if (written < 0) written = 0;
  if (static_cast<std::size_t>(written) >= sizeof buffer) {
    // Wide widths: format again into a buffer of the right size.
    std::string big(static_cast<std::size_t>(written) + 1, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(&big[0], big.size(), format, value);
#pragma GCC diagnostic pop
    big.resize(static_cast<std::size_t>(written));
    *this = big.c_str();
    return 0;
  }
  *this = QelUnicodeString(buffer, static_cast<std::size_t>(written));
  return 0;
}

QelUnicodeChar QelUnicodeString::operator[](int pos) const {
  const std::u32string& codes = CodePoints();
  if (pos < 0 || static_cast<std::size_t>(pos) >= codes.size()) return QelUnicodeChar();
  return QelUnicodeChar(codes[static_cast<std::size_t>(pos)]);
}

// When the narrow form is not valid, _codes must be, as it is what gets encoded. The reference is
// to the string's own member, so its content follows later changes.
const std::string& QelUnicodeString::Utf8() const {
  if (!_narrowValid) {
    _narrow = qel_internal::EncodeUtf8(_codes);
    _narrowValid = true;
  }
  return _narrow;
}

const char* QelUnicodeString::ConvertToChar() const { return Utf8().c_str(); }

// The buffer needs room for the length in characters plus one; the returned count leaves out the
// terminator.
int QelUnicodeString::ConvertToWChar(wchar_t* buffer) const {
  if (!buffer) return 0;
  const std::u32string& codes = CodePoints();
  std::size_t i = 0;
  for (; i < codes.size(); ++i) buffer[i] = static_cast<wchar_t>(codes[i]);
  buffer[i] = L'\0';
  return static_cast<int>(i);
}

// The buffer needs GetLengthInByte() bytes. No terminating zero is written, so the caller must
// take the length from byteCount, which is output only.
void QelUnicodeString::ConvertToUTF8(char* buffer, int& byteCount) const {
  byteCount = 0;
  if (!buffer) return;
  const std::string& utf8 = Utf8();
  std::memcpy(buffer, utf8.data(), utf8.size());
  byteCount = static_cast<int>(utf8.size());
}

QelUnicodeString operator+(const QelUnicodeString& a, const QelUnicodeString& b) {
  QelUnicodeString r(a);
  r.Append(b);
  return r;
}

QelUnicodeString operator+(const QelUnicodeString& a, const char* b) {
  QelUnicodeString r(a);
  r.Append(b);
  return r;
}

QelUnicodeString operator+(const char* a, const QelUnicodeString& b) {
  // A null a gives empty text, so the result is just b.
  QelUnicodeString r(a);
  r.Append(b);
  return r;
}
