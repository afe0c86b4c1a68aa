// Cleaning, escaping and writing hand-made XML: one routine for each.
#include "QelXmlWriter.h"

#include <cstdint>
#include <cstring>

#include "QelDurableFile.h"
#include "QelPlatformInternal.h"

namespace qel_internal {

namespace {

// Bytes that cleaning leaves as they are: printable ASCII, tab, LF, CR.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
    plain[0x9] = plain[0xA] = plain[0xD] = true;
  }
};
constexpr PlainTable kPlain{};

// What escaping does with a byte of clean text: 0 keeps it, else the index
// of its replacement in kEscapes. Control characters other than tab, LF and
// CR never reach it (cleaning replaced them); they get a reference anyway.
enum : unsigned char { kKeep = 0, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr, kOther };
struct EscapeTable {
  unsigned char kind[256];
  constexpr EscapeTable() : kind() {
    for (int c = 0; c < 0x20; ++c) kind[c] = kOther;
    kind['&'] = kAmp;
    kind['<'] = kLt;
    kind['>'] = kGt;
    kind['"'] = kQuot;
    kind['\t'] = kTab;
    kind['\n'] = kLf;
    kind['\r'] = kCr;
  }
};
constexpr EscapeTable kEscape{};

constexpr std::string_view kEscapes[] = {"", "&amp;", "&lt;", "&gt;", "&quot;", "&#9;", "&#10;", "&#13;"};

// True when one of the eight bytes is a control character or & < > ".
inline bool NeedsEscape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
  return (below | zero(word ^ (kOnes * '&')) | zero(word ^ (kOnes * '<')) | zero(word ^ (kOnes * '>')) |
          zero(word ^ (kOnes * '"'))) != 0;
}

// Escapes clean into sink(data, size), run by run.
template <class Sink>
void Escape(std::string_view clean, Sink&& sink) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(clean.data());
  const unsigned char* const end = p + clean.size();
  while (p < end) {
    const unsigned char* run = p;
    // Eight bytes at a time while none of them needs an escape.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (NeedsEscape(word)) break;
      p += 8;
    }
    while (p < end && kEscape.kind[*p] == kKeep) ++p;
    if (p != run) sink(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char kind = kEscape.kind[*p];
    if (kind < kOther) {
      sink(kEscapes[kind].data(), kEscapes[kind].size());
    } else {
      const char reference[6] = {'&', '#', static_cast<char>('0' + *p / 10), static_cast<char>('0' + *p % 10), ';'};
      sink(reference, 5);
    }
    ++p;
  }
}

}  // namespace

bool IsPlainXmlText(const char* text, std::size_t size) noexcept {
  std::size_t i = 0;
  // Eight bytes at a time while they are all printable ASCII.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (((word | ((word - kOnes * 0x20) & ~word)) & kHigh) != 0) break;
  }
  unsigned char all = 1;
  for (; i < size; ++i) all &= kPlain.plain[static_cast<unsigned char>(text[i])];
  return all != 0;
}

void AppendCleanXml(std::string& out, const std::u32string& codes) {
  out.reserve(out.size() + codes.size());
  for (char32_t c : codes) AppendUtf8(out, IsXmlChar(c) ? c : 0xFFFD);
}

std::string_view CleanXmlText(const char* utf8, std::size_t size, std::string& holder) {
  if (size == 0) return std::string_view();
  if (IsPlainXmlText(utf8, size)) return std::string_view(utf8, size);
  holder.clear();
  AppendCleanXml(holder, DecodeUtf8(utf8, size));
  return holder;
}

void AppendEscapedXml(std::string& out, std::string_view clean) {
  out.reserve(out.size() + clean.size() + 8);
  Escape(clean, [&out](const char* data, std::size_t size) { out.append(data, size); });
}

// The helpers other folders call, on the routines above.

std::string CleanForXml(const std::u32string& codes) {
  std::string out;
  AppendCleanXml(out, codes);
  return out;
}

std::string CleanForXml(const std::string& utf8) {
  std::string holder;
  const std::string_view clean = CleanXmlText(utf8.data(), utf8.size(), holder);
  return clean.data() == holder.data() ? holder : utf8;
}

std::string EscapeXmlAttribute(const std::string& utf8) {
  std::string holder;
  const std::string_view clean = CleanXmlText(utf8.data(), utf8.size(), holder);
  std::string out;
  AppendEscapedXml(out, clean);
  return out;
}

// ------------------------------------------------------------------ writer

XmlWriter::XmlWriter(DurableFile& file) : _buffer(new char[kBlock]), _file(&file) {}

XmlWriter::XmlWriter(std::string& text) : _buffer(new char[kBlock]), _text(&text) {}

XmlWriter::~XmlWriter() = default;

bool XmlWriter::Emit(const char* data, std::size_t size) noexcept {
  if (_file) return _file->Write(data, size);
  try {
    _text->append(data, size);
    return true;
  } catch (...) {
    return false;
  }
}

void XmlWriter::Flush() noexcept {
  if (_used > 0 && !_failed && !Emit(_buffer.get(), _used)) _failed = true;
  _used = 0;
}

void XmlWriter::PutLarge(const char* data, std::size_t size) noexcept {
  Flush();
  if (size < kBlock) {
    std::memcpy(_buffer.get(), data, size);
    _used = size;
  } else if (!_failed && !Emit(data, size)) {
    _failed = true;
  }
}

void XmlWriter::Indent(unsigned depth) noexcept {
  static const char kTabs[kMaxIndentDepth + 1] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  Put(kTabs, depth < kMaxIndentDepth ? depth : kMaxIndentDepth);
}

void XmlWriter::PutEscaped(std::string_view clean) noexcept {
  Escape(clean, [this](const char* data, std::size_t size) { Put(data, size); });
}

bool XmlWriter::Finish() noexcept {
  Flush();
  return !_failed;
}

}  // namespace qel_internal
