// UTF-8 in one place: validation and decoding on utfcpp, with the library's
// rule for what an invalid sequence becomes, and encoding.
#include <utf8.h>

#include <cstdint>
#include <cstring>

#include "QelPlatformInternal.h"

namespace qel_internal {

namespace {

// Bytes from data + i on that are ASCII, eight at a time.
std::size_t AsciiRun(const unsigned char* data, std::size_t i, std::size_t size) {
  std::size_t j = i;
  while (j + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + j, 8);
    if (word & 0x8080808080808080ULL) break;
    j += 8;
  }
  while (j < size && data[j] < 0x80) ++j;
  return j - i;
}

// Bytes from data + i on that are not ASCII: a sequence never holds an ASCII
// byte, so utfcpp sees whole runs of them.
std::size_t WideRun(const unsigned char* data, std::size_t i, std::size_t size) {
  std::size_t j = i;
  while (j < size && data[j] >= 0x80) ++j;
  return j - i;
}

// The bytes that one U+FFFD stands for at data + i, where utfcpp found an
// invalid sequence: a byte that starts no sequence stands alone; a sequence
// cut short, by the end or by a byte that does not continue it, stands for
// its lead and the continuation bytes read; a whole sequence that decodes to
// an overlong form, a surrogate or a value past U+10FFFF stands for all its
// bytes.
std::size_t InvalidLength(const unsigned char* data, std::size_t i, std::size_t size) {
  const unsigned char b = data[i];
  std::size_t length;
  if ((b & 0xE0) == 0xC0) length = 2;
  else if ((b & 0xF0) == 0xE0) length = 3;
  else if ((b & 0xF8) == 0xF0) length = 4;
  else return 1;
  std::size_t k = 1;
  while (k < length && i + k < size && (data[i + k] & 0xC0) == 0x80) ++k;
  return k;
}

}  // namespace

bool IsValidUtf8(const char* data, std::size_t size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < size) {
    i += AsciiRun(p, i, size);
    if (i >= size) break;
    const std::size_t run = WideRun(p, i, size);
    if (utf8::find_invalid(p + i, p + i + run) != p + i + run) return false;
    i += run;
  }
  return true;
}

bool DecodeUtf8Into(const char* data, std::size_t size, std::u32string& out) {
  out.clear();
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  bool valid = true;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t ascii = AsciiRun(p, i, size);
    for (std::size_t k = 0; k < ascii; ++k) out.push_back(p[i + k]);
    i += ascii;
    if (i >= size) break;
    const unsigned char* it = p + i;
    const unsigned char* const end = it + WideRun(p, i, size);
    while (it != end) {
      const unsigned char* bad = utf8::find_invalid(it, end);
      while (it != bad) out.push_back(static_cast<char32_t>(utf8::unchecked::next(it)));
      if (bad == end) break;
      out.push_back(0xFFFD);
      valid = false;
      it += InvalidLength(p, static_cast<std::size_t>(bad - p), size);
    }
    i = static_cast<std::size_t>(end - p);
  }
  return valid;
}

std::u32string DecodeUtf8(const char* data, std::size_t size) {
  std::u32string out;
  if (data) DecodeUtf8Into(data, size, out);
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char bytes[4];
  char* const end = utf8::unchecked::append(static_cast<std::uint32_t>(c), bytes);
  out.append(bytes, static_cast<std::size_t>(end - bytes));
}

std::string EncodeUtf8(const std::u32string& codes) {
  std::string out;
  out.reserve(codes.size());
  for (char32_t c : codes) AppendUtf8(out, c);
  return out;
}

}  // namespace qel_internal
