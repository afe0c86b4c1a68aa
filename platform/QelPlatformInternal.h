// QelPlatformInternal.h: helpers shared inside the platform library (and by
// the library and tests that include the platform folder). Not installed.
#ifndef QEL_PLATFORM_INTERNAL_H
#define QEL_PLATFORM_INTERNAL_H

#include <string>

#include "QelPlatformExport.h"

namespace qel_internal {

// UTF-8 lives in QelUtf8.cpp, on utfcpp.
// True when the bytes are valid UTF-8 (shortest forms, no surrogates, at
// most U+10FFFF): exactly the texts that decode without any U+FFFD.
QEL_PLATFORM_API bool IsValidUtf8(const char* data, std::size_t size) noexcept;
// Decodes UTF-8; every invalid sequence becomes U+FFFD (one for a byte that
// starts no sequence, one for a sequence cut short with the continuation
// bytes read, one for a whole overlong, surrogate or too large sequence).
// The one decoder.
QEL_PLATFORM_API std::u32string DecodeUtf8(const char* data, std::size_t size);
// The same into out (replaced); true when no sequence was invalid, so that
// the bytes are the UTF-8 form of the result as they are. data not null.
QEL_PLATFORM_API bool DecodeUtf8Into(const char* data, std::size_t size, std::u32string& out);
// Encodes code points as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
QEL_PLATFORM_API void AppendUtf8(std::string& out, char32_t code);
QEL_PLATFORM_API std::string EncodeUtf8(const std::u32string& codes);

// True for the characters that XML 1.0 can hold.
inline bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}
// UTF-8 text with every character that XML 1.0 cannot hold replaced by U+FFFD.
QEL_PLATFORM_API std::string CleanForXml(const std::u32string& codes);
QEL_PLATFORM_API std::string CleanForXml(const std::string& utf8);
// Escapes & < > " and writes newline, CR and tab as character references,
// after CleanForXml: safe inside an attribute value or text of hand-written XML.
QEL_PLATFORM_API std::string EscapeXmlAttribute(const std::string& utf8);

// A path for the operating system: backslashes become slashes.
QEL_PLATFORM_API std::string ToSystemPath(const std::string& path);

}  // namespace qel_internal

#endif
