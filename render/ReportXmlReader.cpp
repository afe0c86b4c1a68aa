// The pull reader: a buffer window over the input, tokens read in place.
//
// Every token is read whole from the buffer. When a token runs into the end
// of the bytes held (a NUL sentinel lies there), the buffer is refilled,
// keeping the token's start, and the token is read again from its start;
// only then, once nothing can restart, are its values decoded in place.
#include "ReportXmlReader.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "QelDurableFile.h"
#include "QelPosixInternal.h"

namespace tis_render {

namespace {

// The buffer is allocated one byte larger than its capacity, so the NUL sentinel fits behind a
// completely full window.
constexpr std::size_t kInitialBuffer = 1024 * 1024;
// The least free room Fill() wants behind the kept bytes before it reads. With less, it enlarges
// the buffer. It is also an amount after which Fill() stops gathering.
constexpr std::size_t kMinimumRead = 64 * 1024;

// Byte classes of the hot loops.
enum : unsigned char {
  kNameStart = 1,   // ASCII name start character
  kNameChar = 2,    // ASCII name character
  kSpace = 4,       // XML white space
  kValueStop = 8,   // ends a run of plain attribute-value bytes
  kTextStop = 16,   // ends a run of plain character data
  kCommentStop = 32  // ends a run of plain comment, instruction or CDATA bytes
};

// The class bits of all 256 byte values, built at compile time. A byte can carry several bits: "-"
// is a name character and also a comment stop.
struct ByteClasses {
  unsigned char bits[256];
  constexpr ByteClasses() : bits() {
    for (int c = 'a'; c <= 'z'; ++c) bits[c] |= kNameStart | kNameChar;
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] |= kNameStart | kNameChar;
    for (int c = '0'; c <= '9'; ++c) bits[c] |= kNameChar;
    bits['_'] |= kNameStart | kNameChar;
    bits[':'] |= kNameStart | kNameChar;
    bits['-'] |= kNameChar;
    bits['.'] |= kNameChar;
    bits[' '] |= kSpace;
    bits['\t'] |= kSpace;
    bits['\n'] |= kSpace;
    bits['\r'] |= kSpace;
    // Control bytes, the NUL included, and bytes >= 0x80 stop all three kinds of run. So the
    // sentinel at _end halts the scanning loops without a bounds check, and ScanChar() gets to
    // judge the rest. Tab, CR and LF stop here too because they are allowed but may need decoding.
    for (int c = 0; c < 0x20; ++c) bits[c] |= kValueStop | kTextStop | kCommentStop;
    for (int c = 0x80; c < 0x100; ++c) bits[c] |= kValueStop | kTextStop | kCommentStop;
    bits['"'] |= kValueStop;
    bits['\''] |= kValueStop;
    bits['&'] |= kValueStop | kTextStop;
    bits['<'] |= kValueStop | kTextStop;
    // Comments, CDATA and instructions share one stop class, although "]", "-" and "?" matter to
    // one of them each. Their loops step over the two marks that are not theirs.
    bits[']'] |= kTextStop | kCommentStop;
    bits['-'] |= kCommentStop;
    bits['?'] |= kCommentStop;
  }
};
constexpr ByteClasses kClasses{};

// The cast matters where char is signed: a byte >= 0x80 would otherwise index before the table.
inline unsigned char ClassOf(char c) { return kClasses.bits[static_cast<unsigned char>(c)]; }

// The first byte from p on that ends a run of plain attribute-value bytes
// (a quote, "&", "<", a control byte, a byte >= 0x80), or end.
inline const char* SkipPlainValue(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\'');
  const __m128i ampersand = _mm_set1_epi8('&'), less = _mm_set1_epi8('<'), control = _mm_set1_epi8(0x20);
  // A block is loaded only while 16 bytes remain, so nothing past end is read. The scalar loop
  // below handles the tail of up to 15 bytes.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, apostrophe));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, ampersand), _mm_cmpeq_epi8(v, less)));
    // Signed: bytes >= 0x80 are below 0x20 too.
    hit = _mm_or_si128(hit, _mm_cmplt_epi8(v, control));
    const int mask = _mm_movemask_epi8(hit);
    // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first stop. A
    // mask of 0x0120 has bits 5 and 8 set and yields p + 5.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !(ClassOf(*p) & kValueStop)) ++p;
  return p;
}

// Line feeds in [p, end), eight bytes at a time.
std::uint64_t CountLineFeeds(const char* p, const char* end) {
  std::uint64_t count = 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    // memcpy because p need not be aligned for a 64-bit load.
    std::memcpy(&word, p, 8);
    const std::uint64_t t = word ^ (kOnes * '\n');  // zero bytes where line feeds were
    // Adding 0x7F to the low seven bits of a byte sets its top bit unless those bits are zero. The
    // sum is at most 0xFE, so no carry reaches the neighbouring byte and the result is exact.
    // Or-ing in t covers bytes whose own top bit is set.
    const std::uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);  // 0x80 in each such byte
    // The shift leaves a 1 in each matching byte, and the multiplication adds all eight into the
    // top byte. Three line feeds in the word give 3 there; the maximum of 8 cannot overflow it.
    count += ((zero >> 7) * kOnes) >> 56;
  }
  for (; p < end; ++p) count += *p == '\n';
  return count;
}

// The characters XML 1.0 allows. Surrogates, U+FFFE, U+FFFF and the control characters below 0x20
// other than tab, LF and CR fall outside. ScanChar() applies it to multi-byte characters,
// ScanReference() to numeric references.
inline bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The gaps are deliberate: U+00D7 and U+00F7 are signs rather than letters, and the combining
// marks U+0300 to U+036F may continue a name but not start one, so IsNameCode() adds them.
bool IsNameStartCode(char32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCode(char32_t c) {
  return IsNameStartCode(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Decodes the UTF-8 sequence at p (a byte >= 0x80) that must end by end:
// its length with the code point, 0 when it is invalid, -1 when it may be
// whole only with bytes past end.
int DecodeSequence(const char* p, const char* end, char32_t& code) {
  const unsigned char b0 = static_cast<unsigned char>(p[0]);
  int length;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (p + i >= end) return -1;
    const unsigned char b = static_cast<unsigned char>(p[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // The second byte bounds overlong forms, surrogates and code points
    // past U+10FFFF.
    if (i == 1) {
      if ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) || (b0 == 0xF0 && b < 0x90) ||
          (b0 == 0xF4 && b > 0x8F)) {
        return 0;
      }
    }
    // Each continuation byte brings six bits. For E2 82 AC, c starts as 0x2, becomes 0x82 and ends
    // as 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  code = c;
  return length;
}

// Writes one to four bytes at out and moves it past them, without a bounds check. The decoders
// rely on a reference being longer than its character: "&lt;" turns 4 bytes into 1, and
// "&#x10000;" turns 9 into 4. So the write position cannot overtake the read position in the same
// buffer.
void AppendUtf8(char*& out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads a reference already checked, from just after its "&": the code
// point, with p left after the ";".
char32_t ReadCheckedReference(const char*& p) {
  if (*p == '#') {
    ++p;
    char32_t c = 0;
    if (*p == 'x') {
      ++p;
      for (; *p != ';'; ++p) {
        const char d = *p;
        // Or-ing 0x20 folds "A" to "F" onto lower case, so "F" becomes "f" and yields 15.
        c = c * 16 + static_cast<char32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
      }
    } else {
      for (; *p != ';'; ++p) c = c * 10 + static_cast<char32_t>(*p - '0');
    }
    ++p;
    return c;
  }
  char32_t c;
  // One letter is enough to tell the accepted entities apart, except that "amp" and "apos" need
  // their second.
  switch (p[0]) {
    case 'l': c = '<'; break;
    case 'g': c = '>'; break;
    case 'q': c = '"'; break;
    default: c = p[1] == 'm' ? '&' : '\''; break;  // amp, apos
  }
  while (*p != ';') ++p;
  ++p;
  return c;
}

}  // namespace

// ----------------------------------------------------------------- sources

class ReportXmlReader::FileSource : public ReportXmlReader::Source {
 public:
  // Takes ownership of fd; the guard holds it for the lifetime of the source.
  explicit FileSource(int fd) : _fd(fd) {}
  long Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(_fd.get(), buffer, size);
      // A read interrupted by a signal is repeated. Any other negative result goes back with errno
      // still set, which Fill() picks up at once.
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

 private:
  qel_internal::FdGuard _fd;
};

namespace {

class MemorySource : public ReportXmlReader::Source {
 public:
  // Keeps a view, not a copy: the bytes must stay alive and unchanged for as long as the reader
  // reads from them.
  explicit MemorySource(std::string_view bytes) : _bytes(bytes) {}
  long Read(char* buffer, std::size_t size) override {
    // Once the view is used up n is 0, which Fill() takes as the end of input.
    const std::size_t n = std::min(size, _bytes.size());
    if (n > 0) std::memcpy(buffer, _bytes.data(), n);
    _bytes.remove_prefix(n);
    return static_cast<long>(n);
  }

 private:
  std::string_view _bytes;
};

}  // namespace

// ------------------------------------------------------------------- setup

ReportXmlReader::ReportXmlReader() = default;
ReportXmlReader::~ReportXmlReader() = default;

// Brings the parse state back to the start for a new input. The buffer is kept, grown or not, so a
// reader used for several inputs does not allocate it again. The log mode and white space settings
// and _source are left alone; the Open methods set the source themselves.
void ReportXmlReader::Reset() {
  _pos = _end = nullptr;
  _mark = nullptr;
  _eof = false;
  _readError = 0;
  _discarded = _linesDiscarded = _lastLineStart = 0;
  _state = kProlog;
  _cut = _pendingEnd = _emptyElement = false;
  _atStart = true;
  _depth = 0;
  _tokenOffset = 0;
  _name = _text = {};
  _attributes.clear();
  _rootName.clear();
  _openNames.clear();
  _openSizes.clear();
  _failure = kNone;
  _message.clear();
  // An allocation failure is not reported here. _buffer stays null, and OpenFile() or the first
  // Next() turns that into an out of memory result.
  if (!_buffer) {
    _buffer.reset(new (std::nothrow) char[kInitialBuffer + 1]);
    _capacity = _buffer ? kInitialBuffer : 0;
  }
  if (_buffer) {
    _pos = _end = _buffer.get();
    *_end = '\0';
  }
}

int ReportXmlReader::OpenFile(const std::string& path) {
  _owned.reset();
  // Cleared before anything can fail, so that after a failed open Next() finds no source instead
  // of a destroyed one.
  _source = nullptr;
  Reset();
  const int fd = qel_internal::OpenRegularFile(path);
  // An errno of 0 would read as success to the caller, so EIO stands in for it.
  if (fd < 0) return errno != 0 ? errno : EIO;
  _owned.reset(new (std::nothrow) FileSource(fd));
  // Without a FileSource no guard holds the descriptor yet, so it has to be closed here.
  if (!_owned) {
    ::close(fd);
    return ENOMEM;
  }
  if (!_buffer) return ENOMEM;
  _source = _owned.get();
  return 0;
}

// Has no result to report with: if the source cannot be allocated, _source is null and the first
// Next() fails with kOutOfMemory. The bytes are not copied, so the caller keeps them alive.
void ReportXmlReader::OpenMemory(std::string_view bytes) {
  _owned.reset();
  Reset();
  _owned.reset(new (std::nothrow) MemorySource(bytes));
  _source = _owned.get();
}

// The source stays the caller's: it is not put into _owned, and it must outlive the reading.
void ReportXmlReader::OpenSource(Source* source) {
  _owned.reset();
  Reset();
  _source = source;
}

// ------------------------------------------------------------------ buffer

bool ReportXmlReader::Fill(std::size_t keepFrom) {
  // An error that came after some good bytes was only noted in _readError. Now that those bytes
  // have not sufficed, it becomes the failure.
  if (_readError != 0 && _failure == kNone) {
    _failure = kReadFailed;
    _message = std::strerror(_readError);
  }
  if (_eof || !_source || !_buffer) return false;
  char* const base = _buffer.get();
  const std::size_t keep = static_cast<std::size_t>(_end - base) - keepFrom;
  if (keepFrom > 0) {
    // Line feeds must be counted before memmove overwrites the dropped bytes.
    _linesDiscarded += CountLineFeeds(base, base + keepFrom);
    // Searches backwards for the last line feed being dropped; the byte after it starts the
    // current line. The position is stored as an offset in the whole input, so it must be computed
    // before _discarded grows. If no line feed is dropped, the older line start still holds.
    for (const char* p = base + keepFrom; p > base; --p) {
      if (p[-1] == '\n') {
        _lastLineStart = _discarded + static_cast<std::uint64_t>(p - base);
        break;
      }
    }
    _discarded += keepFrom;
    std::memmove(base, base + keepFrom, keep);
  }
  // With the first buffer of 1,048,576 bytes and a token of 1,000,000 held, 48,576 bytes are free.
  // That is less than 65,536, so the buffer grows to 2,097,152.
  if (_capacity - keep < kMinimumRead) {
    // The token fills most of the buffer: double it.
    std::size_t grown = _capacity * 2;
    if (grown < keep + kMinimumRead) grown = keep + kMinimumRead;
    char* bigger = new (std::nothrow) char[grown + 1];
    if (!bigger) {
      // The kept bytes have already moved to the front, so the pointers must follow before
      // returning; Fail() uses them to work out the line and column.
      _mark = _pos = base;
      _end = base + keep;
      *_end = '\0';
      _failure = kOutOfMemory;
      return false;
    }
    std::memcpy(bigger, base, keep);
    _buffer.reset(bigger);
    _capacity = grown;
  }
  char* const now = _buffer.get();
  _mark = _pos = now;
  _end = now + keep;
  // A source may hand out little at a time: gather a good part of the room
  // first, so that a long token is not read again for every few bytes.
  const std::size_t room = _capacity - keep;
  std::size_t got = 0;
  while (got < room) {
    const long n = _source->Read(_end, room - got);
    if (n > 0) {
      _end += n;
      got += static_cast<std::size_t>(n);
      // Stops at 64 KiB, or earlier when half of the room is filled: with exactly 64 KiB of room,
      // 32 KiB suffice.
      if (got >= kMinimumRead || got * 2 >= room) break;
      continue;
    }
    if (n == 0) {
      _eof = true;
      break;
    }
    // What came before the failure is read first; the failure stops the
    // next refill.
    _readError = errno != 0 ? errno : EIO;
    _eof = true;
    if (got == 0) {
      _failure = kReadFailed;
      _message = std::strerror(_readError);
    }
    break;
  }
  *_end = '\0';
  return _end != now + keep;
}

// ------------------------------------------------------------------ errors

std::uint64_t ReportXmlReader::Offset() const {
  return _tokenOffset;
}

// Counts from the front of the buffer at each call, so its cost grows with the distance to _mark.
// The line is that of the current token's start, not of the place the scan has reached.
std::uint64_t ReportXmlReader::Line() const {
  std::uint64_t line = _linesDiscarded + 1;
  if (_buffer && _mark) {
    const char* base = _buffer.get();
    const char* to = std::min<const char*>(_mark, _end);
    line += static_cast<std::uint64_t>(std::count(base, to, '\n'));
  }
  return line;
}

// Records the failure and returns kError, so callers can return its result directly. The state
// stays kFailed, and later calls of Next() give kError again. A second call for the same token
// replaces the first message, which ScanReference() uses to give a better one. Views in _name,
// _text and _attributes are cleared, so a message that quotes a name must be built before the
// call.
ReportXmlReader::Token ReportXmlReader::Fail(Failure failure, const char* what, const char* at) {
  _state = kFailed;
  _failure = failure;
  _name = _text = {};
  _attributes.clear();
  const char* base = _buffer ? _buffer.get() : nullptr;
  // A missing or out of range position is taken as the end of the bytes held, which keeps the
  // loops below inside the buffer.
  if (!at || !base || at < base || at > _end) at = _end;
  std::uint64_t line = _linesDiscarded + 1;
  std::uint64_t lineStart = _lastLineStart;
  if (base) {
    for (const char* p = base; p < at; ++p) {
      if (*p == '\n') {
        ++line;
        lineStart = _discarded + static_cast<std::uint64_t>(p + 1 - base);
      }
    }
  }
  // Columns count characters; the part of a line dropped from the buffer
  // counts in bytes.
  const std::uint64_t offset = _discarded + static_cast<std::uint64_t>(base ? at - base : 0);
  std::uint64_t column = 1;
  if (base) {
    const std::uint64_t bufferStart = _discarded;
    // If the line began in bytes already dropped, counting starts at the front of the buffer with
    // the dropped length added. A line start at offset 100 and a buffer start at 140 make the
    // first held byte column 41.
    const char* from = lineStart >= bufferStart ? base + (lineStart - bufferStart) : base;
    if (lineStart < bufferStart) column += bufferStart - lineStart;
    for (const char* p = from; p < at; ++p) {
      // UTF-8 continuation bytes are skipped, so a character of several bytes advances the column
      // by one.
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++column;
    }
  }
  char where[96];
  std::snprintf(where, sizeof where, " (line %llu, column %llu)", static_cast<unsigned long long>(line),
                static_cast<unsigned long long>(column));
  (void)offset;
  // Fail() also runs from the catch block of Next(), so a failed allocation must not escape. The
  // message is lost then, but _failure and the state stay set.
  try {
    _message = what;
    _message += where;
  } catch (...) {
    _message.clear();
  }
  return kError;
}

// Decides what running out of bytes means, once Fill() has returned false. Memory and read
// failures come first, since a cut caused by them says nothing about the document. Otherwise the
// state decides: an error before the root element, an error or a tolerated cut inside it, and a
// normal end after it.
ReportXmlReader::Token ReportXmlReader::EndOfInput() {
  if (_failure == kOutOfMemory) return Fail(kOutOfMemory, "out of memory: a tag is too large to be held", _mark);
  if (_failure == kReadFailed) {
    // Copied out first because Fail() overwrites _message.
    std::string why = "the file cannot be read: " + _message;
    return Fail(kReadFailed, why.c_str(), _mark);
  }
  // _mark is the start of the token being read, so bytes after it mean that the input stops within
  // a token.
  const bool partial = _mark && _mark < _end;
  switch (_state) {
    case kProlog:
      if (partial) return Fail(kMalformed, "the file ends inside its first tag", _mark);
      // Both tests are needed: white space may still lie in the buffer or may already have been
      // dropped, and neither case is an empty file.
      return Fail(kMalformed, _discarded == 0 && _end == _buffer.get() ? "the file is empty"
                                                                        : "the file holds no root element",
                  _end);
    case kContent:
      // In log mode a missing end is accepted: the unfinished token is dropped, _cut is set and
      // the document ends. _depth tells how many elements were still open, but only for this
      // token, as a further Next() sets it to 0.
      if (_logMode) {
        _cut = true;
        _state = kFinished;
        _pos = _end;
        _name = _text = {};
        _attributes.clear();
        _depth = static_cast<int>(_openSizes.size());  // still open
        return kEndOfDocument;
      }
      if (partial) return Fail(kMalformed, "the file ends inside a tag", _mark);
      {
        std::string what = "the file ends before the element <";
        // The innermost open name is the tail of _openNames. In this state at least one element is
        // open, so back() has an entry.
        what.append(_openNames, _openNames.size() - _openSizes.back(), _openSizes.back());
        what += "> is closed";
        return Fail(kMalformed, what.c_str(), _end);
      }
    case kEpilog:
      if (partial && !_logMode) return Fail(kMalformed, "the file ends inside a tag", _mark);
      _cut = partial;
      _state = kFinished;
      _pos = _end;
      _name = _text = {};
      _attributes.clear();
      _depth = 0;
      return kEndOfDocument;
    default:
      return kEndOfDocument;
  }
}

// ------------------------------------------------------------------ pieces

// Each Scan reads from p; kNeedMore when it ran into the end of the bytes
// held, kBad after Fail, kDone with p past what it read.

ReportXmlReader::Step ReportXmlReader::ScanChar(const char*& p) {
  // p is at a byte that the fast loops stopped at: a control byte or a
  // byte >= 0x80.
  const unsigned char b = static_cast<unsigned char>(*p);
  if (b < 0x80) {
    if (b == '\t' || b == '\n' || b == '\r') {
      ++p;
      return kDone;
    }
    // A NUL is the sentinel only at _end. Anywhere before that it is data, and refused like other
    // control characters.
    if (b == 0 && p == _end) return kNeedMore;
    Fail(kMalformed, "a control character that XML does not allow", p);
    return kBad;
  }
  char32_t code = 0;
  const int length = DecodeSequence(p, _end, code);
  if (length < 0) return kNeedMore;
  if (length == 0) {
    Fail(kMalformed, "bytes that are not UTF-8", p);
    return kBad;
  }
  if (!IsXmlChar(code)) {
    Fail(kMalformed, "a character that XML does not allow", p);
    return kBad;
  }
  p += length;
  return kDone;
}

// Reads one name and moves p past it only on kDone; on the other results p is unchanged. Colons
// count as ordinary name characters, so prefixes are not split off.
ReportXmlReader::Step ReportXmlReader::ScanName(const char*& p) {
  const char* q = p;
  if (ClassOf(*q) & kNameStart) {
    ++q;
  } else if (static_cast<unsigned char>(*q) >= 0x80) {
    char32_t code = 0;
    const int length = DecodeSequence(q, _end, code);
    if (length < 0) return kNeedMore;
    if (length == 0 || !IsNameStartCode(code)) {
      Fail(kMalformed, "a name must start with a letter, \"_\" or \":\"", q);
      return kBad;
    }
    q += length;
  } else {
    if (q == _end) return kNeedMore;
    Fail(kMalformed, "a name must start with a letter, \"_\" or \":\"", q);
    return kBad;
  }
  for (;;) {
    while (ClassOf(*q) & kNameChar) ++q;
    if (static_cast<unsigned char>(*q) < 0x80) break;
    char32_t code = 0;
    const int length = DecodeSequence(q, _end, code);
    if (length < 0) return kNeedMore;
    // Bytes that cannot continue a name merely end it. The caller then looks at them and reports
    // what it expected there.
    if (length == 0 || !IsNameCode(code)) break;
    q += length;
  }
  // A name touching the end of the bytes held may be cut: "ite" could become "item" after the
  // refill.
  if (q == _end) return kNeedMore;  // the name may go on
  p = q;
  return kDone;
}

// Checks a reference without changing the buffer; the decoding follows later through
// ReadCheckedReference(). It accepts numeric references and the five predefined entities.
ReportXmlReader::Step ReportXmlReader::ScanReference(const char*& p) {
  // p is at "&".
  const char* start = p;
  const char* q = p + 1;
  if (*q == '#') {
    ++q;
    char32_t c = 0;
    bool hex = false;
    if (*q == 'x') {
      hex = true;
      ++q;
    }
    const char* digits = q;
    bool tooLarge = false;
    for (;; ++q) {
      const char d = *q;
      int v;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && ((d | 0x20) >= 'a' && (d | 0x20) <= 'f')) v = (d | 0x20) - 'a' + 10;
      else break;
      // Once past U+10FFFF the value is no longer updated, so a long run of digits cannot wrap
      // around to a valid character. The digits are still read to find the end of the reference.
      if (!tooLarge) {
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
        if (c > 0x10FFFF) tooLarge = true;
      }
    }
    // Tested before the syntax, because the sentinel is no ";" and a cut reference would be taken
    // for a wrong one.
    if (q == _end) return kNeedMore;
    if (q == digits || *q != ';') {
      Fail(kMalformed, "a character reference must be \"&#digits;\" or \"&#xhex;\"", start);
      return kBad;
    }
    if (tooLarge || !IsXmlChar(c)) {
      Fail(kMalformed, "a character reference to a character that XML does not allow", start);
      return kBad;
    }
    p = q + 1;
    return kDone;
  }
  const char* name = q;
  const Step step = ScanName(q);
  if (step == kNeedMore) return kNeedMore;
  if (step == kBad) {
    // Replaces the message that ScanName() just set, which spoke of names, and points at the "&".
    Fail(kMalformed, "\"&\" must start a reference (write \"&amp;\")", start);
    return kBad;
  }
  const std::string_view entity(name, static_cast<std::size_t>(q - name));
  if (*q != ';') {
    Fail(kMalformed, "a reference must end with \";\"", start);
    return kBad;
  }
  if (entity != "lt" && entity != "gt" && entity != "amp" && entity != "apos" && entity != "quot") {
    Fail(kMalformed, "a reference to an entity that is not declared", start);
    return kBad;
  }
  p = q + 1;
  return kDone;
}

// Collects name and attributes as views of the raw bytes in the buffer. Values that hold
// references or white space controls are merely flagged. If they were decoded here, a refill and a
// second scan would read already decoded bytes.
ReportXmlReader::Step ReportXmlReader::ScanStartTag(const char*& p) {
  const char* q = p + 1;
  Step step = ScanName(q);
  if (step != kDone) return step;
  _name = std::string_view(p + 1, static_cast<std::size_t>(q - p - 1));
  // A rescan after a refill starts over, so what the earlier attempt collected must go. The two
  // vectors are filled in step and share their index.
  _attributes.clear();
  _attributeNeedsDecoding.clear();
  for (;;) {
    const char* beforeSpace = q;
    while (ClassOf(*q) & kSpace) ++q;
    const char c = *q;
    if (c == '>') {
      _emptyElement = false;
      p = q + 1;
      return kDone;
    }
    if (c == '/') {
      if (q + 1 == _end) return kNeedMore;
      if (q[1] != '>') {
        Fail(kMalformed, "\"/\" in a tag must be followed by \">\"", q);
        return kBad;
      }
      _emptyElement = true;
      p = q + 2;
      return kDone;
    }
    if (q == _end) return kNeedMore;
    if (c == '<') {
      Fail(kMalformed, "a tag is not closed before the next \"<\"", q);
      return kBad;
    }
    // Catches attributes that touch, as in a="1"b="2": no white space was skipped since the last
    // value.
    if (q == beforeSpace) {
      Fail(kMalformed, "attributes must be separated by white space", q);
      return kBad;
    }
    const char* attributeName = q;
    step = ScanName(q);
    if (step == kBad) {
      Fail(kMalformed,
           *attributeName == '<' ? "a tag is not closed before the next \"<\""
                                 : "expected an attribute name, \">\" or \"/>\"",
           attributeName);
    }
    if (step != kDone) return step;
    const std::string_view nameView(attributeName, static_cast<std::size_t>(q - attributeName));
    while (ClassOf(*q) & kSpace) ++q;
    if (*q != '=') {
      if (q == _end) return kNeedMore;
      Fail(kMalformed, "an attribute name must be followed by \"=\"", q);
      return kBad;
    }
    ++q;
    while (ClassOf(*q) & kSpace) ++q;
    const char quote = *q;
    if (quote != '"' && quote != '\'') {
      if (q == _end) return kNeedMore;
      Fail(kMalformed, "an attribute value must stand between quotes", q);
      return kBad;
    }
    ++q;
    const char* value = q;
    bool decode = false;
    for (;;) {
      q = SkipPlainValue(q, _end);
      const char v = *q;
      // SkipPlainValue() stops at both kinds of quote. Only the one that opened the value closes
      // it; the other is data, as in a="it's".
      if (v == quote) break;
      if (v == '"' || v == '\'') {
        ++q;
      } else if (v == '&') {
        step = ScanReference(q);
        if (step != kDone) return step;
        decode = true;
      } else if (v == '<') {
        Fail(kMalformed, "\"<\" in an attribute value (write \"&lt;\")", q);
        return kBad;
      } else {
        // These must become spaces in the value, so it needs decoding even without a reference. At
        // the sentinel ScanChar() asks for more bytes.
        if (v == '\t' || v == '\n' || v == '\r') decode = true;
        step = ScanChar(q);
        if (step != kDone) return step;
      }
    }
    _attributes.push_back({nameView, std::string_view(value, static_cast<std::size_t>(q - value))});
    _attributeNeedsDecoding.push_back(decode ? 1 : 0);
    ++q;
  }
}

// Checks the form of the tag only. Whether the name matches the open element is decided in
// Markup(), once the token is complete.
ReportXmlReader::Step ReportXmlReader::ScanEndTag(const char*& p) {
  const char* q = p + 2;
  const Step step = ScanName(q);
  if (step != kDone) return step;
  _name = std::string_view(p + 2, static_cast<std::size_t>(q - p - 2));
  while (ClassOf(*q) & kSpace) ++q;
  if (*q != '>') {
    if (q == _end) return kNeedMore;
    Fail(kMalformed, "an end tag must end with \">\"", q);
    return kBad;
  }
  p = q + 1;
  return kDone;
}

// _text becomes what stands between the marks, as it is in the file, since references have no
// meaning in a comment.
ReportXmlReader::Step ReportXmlReader::ScanComment(const char*& p) {
  // p is at "<!--".
  const char* q = p + 4;
  for (;;) {
    while (!(ClassOf(*q) & kCommentStop) || *q == '?' || *q == ']') ++q;
    if (*q == '-') {
      if (q[1] == '-') {
        // Two dashes may be the end mark or an error, so the third byte must be there before
        // deciding.
        if (q + 2 >= _end) return kNeedMore;
        if (q[2] != '>') {
          Fail(kMalformed, "\"--\" inside a comment", q);
          return kBad;
        }
        _text = std::string_view(p + 4, static_cast<std::size_t>(q - p - 4));
        p = q + 3;
        return kDone;
      }
      if (q + 1 == _end) return kNeedMore;
      ++q;
      continue;
    }
    const Step step = ScanChar(q);
    if (step != kDone) return step;
  }
}

ReportXmlReader::Step ReportXmlReader::ScanCData(const char*& p) {
  // p is at "<![CDATA[".
  const char* q = p + 9;
  for (;;) {
    while (!(ClassOf(*q) & kCommentStop) || *q == '?' || *q == '-') ++q;
    if (*q == ']') {
      // Needs two bytes past the "]". Moving on by one byte after a mismatch keeps overlapping
      // brackets right: "a]]]>" fails at the first "]", matches at the second and gives the text
      // "a]".
      if (q + 2 >= _end) return kNeedMore;
      if (q[1] == ']' && q[2] == '>') {
        _text = std::string_view(p + 9, static_cast<std::size_t>(q - p - 9));
        p = q + 3;
        return kDone;
      }
      ++q;
      continue;
    }
    const Step step = ScanChar(q);
    if (step != kDone) return step;
  }
}

ReportXmlReader::Step ReportXmlReader::ScanProcessingInstruction(const char*& p) {
  // p is at "<?".
  const char* q = p + 2;
  Step step = ScanName(q);
  if (step != kDone) return step;
  const std::string_view target(p + 2, static_cast<std::size_t>(q - p - 2));
  // The name is reserved in any mix of cases; or-ing 0x20 folds the letters. Longer targets such
  // as "xml-stylesheet" pass.
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
    Fail(kMalformed,
         target == "xml" ? "an XML declaration may only stand at the very start of the file"
                         : "a processing instruction may not be named \"xml\"",
         p);
    return kBad;
  }
  _name = target;
  const char* data = q;
  if (q[0] == '?') {
    if (q + 1 >= _end) return kNeedMore;
    if (q[1] == '>') {
      _text = {};
      p = q + 2;
      return kDone;
    }
  }
  // A "?" that did not lead to "?>" ends up here too and is refused.
  if (!(ClassOf(*q) & kSpace)) {
    if (q == _end) return kNeedMore;
    Fail(kMalformed, "a processing instruction's target must be followed by white space or \"?>\"", q);
    return kBad;
  }
  while (ClassOf(*q) & kSpace) ++q;
  data = q;
  for (;;) {
    while (!(ClassOf(*q) & kCommentStop) || *q == '-' || *q == ']') ++q;
    if (*q == '?') {
      if (q + 1 >= _end) return kNeedMore;
      if (q[1] == '>') {
        _text = std::string_view(data, static_cast<std::size_t>(q - data));
        p = q + 2;
        return kDone;
      }
      ++q;
      continue;
    }
    step = ScanChar(q);
    if (step != kDone) return step;
  }
}

// Parts are accepted in the fixed order version, encoding, standalone, the last two optional. As
// with other tokens, p moves only on kDone, and a refill starts the declaration over.
ReportXmlReader::Step ReportXmlReader::ScanXmlDeclaration(const char*& p) {
  // p is at "<?xml" followed by white space.
  const char* q = p + 5;
  auto spaces = [&q]() {
    const char* from = q;
    while (ClassOf(*q) & kSpace) ++q;
    return q != from;
  };
  // Reads name = "value" at q; 0 read, 1 absent, -1 failed (Fail called),
  // -2 more bytes needed.
  std::string_view value;
  // Leaves q in place when the name differs, so the next name can be tried at the same position.
  // On 0 the result is in value, which the following call overwrites.
  auto pseudo = [&](const char* name) -> int {
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < length; ++i) {
      if (q + i >= _end) return -2;
      if (q[i] != name[i]) return 1;
    }
    q += length;
    spaces();
    if (*q != '=') {
      if (q == _end) return -2;
      Fail(kMalformed, "a pseudo-attribute of the XML declaration must be followed by \"=\"", q);
      return -1;
    }
    ++q;
    spaces();
    const char quote = *q;
    if (quote != '"' && quote != '\'') {
      if (q == _end) return -2;
      Fail(kMalformed, "a value of the XML declaration must stand between quotes", q);
      return -1;
    }
    const char* start = ++q;
    while (*q != quote && (ClassOf(*q) & (kNameChar | kNameStart))) ++q;
    if (q == _end) return -2;
    if (*q != quote) {
      Fail(kMalformed, "a value of the XML declaration holds a character it may not", q);
      return -1;
    }
    value = std::string_view(start, static_cast<std::size_t>(q - start));
    ++q;
    return 0;
  };
  spaces();
  int r = pseudo("version");
  if (r == -2) return kNeedMore;
  if (r == -1) return kBad;
  if (r == 1) {
    Fail(kMalformed, "the XML declaration must begin with its version", q);
    return kBad;
  }
  // Accepts "1.0" or "1.1". The length test refuses "1." and comes before the two bytes are read.
  bool versionOk = value.size() >= 3 && value[0] == '1' && value[1] == '.';
  for (std::size_t i = 2; versionOk && i < value.size(); ++i) versionOk = value[i] >= '0' && value[i] <= '9';
  if (!versionOk) {
    Fail(kMalformed, "the XML declaration names a version other than 1.x", q);
    return kBad;
  }
  bool spaced = spaces();
  if (spaced) {
    r = pseudo("encoding");
    if (r == -2) return kNeedMore;
    if (r == -1) return kBad;
    if (r == 0) {
      // Compared in upper case, so "utf-8" passes. The copy leaves the buffer unchanged for a
      // possible rescan.
      std::string upper(value);
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (upper != "UTF-8") {
        Fail(kMalformed, "the file declares an encoding other than UTF-8", q);
        return kBad;
      }
      // Each further part needs white space before it. If encoding was absent, spaced is still
      // true from the version, and standalone is tried right away.
      spaced = spaces();
    }
  }
  if (spaced) {
    r = pseudo("standalone");
    if (r == -2) return kNeedMore;
    if (r == -1) return kBad;
    if (r == 0) {
      if (value != "yes" && value != "no") {
        Fail(kMalformed, "standalone must be \"yes\" or \"no\"", q);
        return kBad;
      }
      spaces();
    }
  }
  if (q + 1 >= _end) return kNeedMore;
  if (q[0] != '?' || q[1] != '>') {
    Fail(kMalformed, "the XML declaration must end with \"?>\"", q);
    return kBad;
  }
  p = q + 2;
  return kDone;
}

// ------------------------------------------------------------------ decode

void ReportXmlReader::DecodeAttributes() {
  for (std::size_t i = 0; i < _attributes.size(); ++i) {
    if (!_attributeNeedsDecoding[i]) continue;
    std::string_view& value = _attributes[i].value;
    // The view is const, but its bytes lie in the reader's own writable buffer.
    char* const begin = const_cast<char*>(value.data());
    const char* r = begin;
    const char* const end = begin + value.size();
    char* w = begin;
    while (r < end) {
      const char c = *r;
      if (c == '&') {
        ++r;
        // The character goes straight to the output, so "&#10;" stays a line feed while a literal
        // one becomes a space.
        AppendUtf8(w, ReadCheckedReference(r));
      } else if (c == '\r') {
        *w++ = ' ';
        // CR LF counts as one line end and gives one space.
        r += (r + 1 < end && r[1] == '\n') ? 2 : 1;
      } else if (c == '\n' || c == '\t') {
        *w++ = ' ';
        ++r;
      } else {
        *w++ = c;
        ++r;
      }
    }
    value = std::string_view(begin, static_cast<std::size_t>(w - begin));
  }
}

// Decodes in place like DecodeAttributes(), but line ends become a line feed and tabs stay. A CR
// written as "&#13;" is kept. The result lies at begin and is no longer than the input, so bytes
// from end on are untouched.
std::string_view ReportXmlReader::DecodeText(char* begin, char* end) {
  const char* r = begin;
  char* w = begin;
  while (r < end) {
    const char c = *r;
    if (c == '&') {
      ++r;
      AppendUtf8(w, ReadCheckedReference(r));
    } else if (c == '\r') {
      *w++ = '\n';
      r += (r + 1 < end && r[1] == '\n') ? 2 : 1;
    } else {
      *w++ = c;
      ++r;
    }
  }
  return std::string_view(begin, static_cast<std::size_t>(w - begin));
}

// True when all names differ, compared as written, prefixes included.
bool ReportXmlReader::CheckDuplicates() {
  const std::size_t n = _attributes.size();
  if (n < 2) return true;
  // Up to 12 attributes take at most 66 comparisons and no allocation. Above that, sorting puts
  // equal names side by side and avoids quadratic work on a huge tag.
  if (n <= 12) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (_attributes[i].name == _attributes[j].name) return false;
      }
    }
    return true;
  }
  std::vector<std::string_view> names;
  names.reserve(n);
  for (const auto& a : _attributes) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// found tells an absent attribute from an empty one, as both give an empty view. The view points
// into the buffer, so copy the value if it is needed after the next call of Next().
std::string_view ReportXmlReader::Value(std::string_view name, bool* found) const {
  for (const auto& a : _attributes) {
    if (a.name == name) {
      if (found) *found = true;
      return a.value;
    }
  }
  if (found) *found = false;
  return {};
}

// ------------------------------------------------------------------ tokens

ReportXmlReader::Token ReportXmlReader::Next() {
  try {
    if (_state == kFailed) return kError;
    if (_state == kFinished) {
      _name = _text = {};
      _attributes.clear();
      _depth = 0;
      return kEndOfDocument;
    }
    if (!_buffer || !_source) return Fail(kOutOfMemory, "out of memory: no buffer to read into", nullptr);
    // An empty element yields two tokens from one tag. It was not pushed onto the open names, so
    // nothing is popped here, and _depth keeps the value of the start token.
    if (_pendingEnd) {
      // The end of an element written "<a/>": its name is still in place.
      _pendingEnd = false;
      _emptyElement = false;
      _attributes.clear();
      // The root itself was written as an empty element, so the document is past its root now.
      if (_openSizes.empty() && _state == kContent) _state = kEpilog;
      return kEndElement;
    }
    _name = _text = {};
    _emptyElement = false;
    _attributes.clear();
    if (_atStart) {
      // A false result may come with Fail() already called, or with the bytes merely run out;
      // EndOfInput() handles the second case.
      if (!ReadStart()) return _state == kFailed ? kError : EndOfInput();
    }
    for (;;) {
      // Everything before _mark may be dropped by a refill; the token from here on is kept.
      _mark = _pos;
      _tokenOffset = _discarded + static_cast<std::uint64_t>(_pos - _buffer.get());
      if (_pos == _end) {
        if (!Fill(static_cast<std::size_t>(_pos - _buffer.get()))) return EndOfInput();
        continue;
      }
      if (*_pos == '<') {
        Token token = kError;
        if (Markup(token)) return token;
        continue;
      }
      // Character data.
      const char* p = _pos;
      while (ClassOf(*p) & kSpace) ++p;
      if (_state != kContent) {
        if (*p == '<' || p == _end) {
          // If the run reached _end, the next turn of the loop refills.
          _pos = const_cast<char*>(p);  // white space outside the root is no token
          continue;
        }
        return Fail(kMalformed, "text outside the root element", p);
      }
      // A shortcut for indentation between tags. A run that stops at _end does not qualify, since
      // text may follow after the refill.
      if (!_reportWhitespace && *p == '<') {
        _pos = const_cast<char*>(p);
        continue;
      }
      bool onlySpace = true;
      bool decode = false;
      p = _pos;
      const Step step = ScanText(p, onlySpace, decode);
      if (step == kBad) return kError;
      if (step == kNeedMore) {
        // Text is held whole, so a long one makes the buffer grow. After the refill _pos is its
        // start again, and the scan begins anew.
        if (!Fill(static_cast<std::size_t>(_mark - _buffer.get()))) return EndOfInput();
        continue;
      }
      char* begin = _pos;
      char* end = const_cast<char*>(p);
      // Moved to the "<" before decoding, which only writes below this point, so the next token is
      // intact.
      _pos = end;
      if (onlySpace && !_reportWhitespace) continue;
      _text = decode ? DecodeText(begin, end) : std::string_view(begin, static_cast<std::size_t>(end - begin));
      _depth = static_cast<int>(_openSizes.size());
      return kText;
    }
  } catch (...) {
    // Only allocations throw here.
    return Fail(kOutOfMemory, "out of memory while reading", _mark);
  }
}

bool ReportXmlReader::ReadStart() {
  // A byte order mark, then perhaps the XML declaration.
  auto want = [this](std::ptrdiff_t bytes) {
    // A source that hits its end early ends the loop as well, so fewer bytes than asked for may be
    // there. The callers compare the length again.
    while (_end - _pos < bytes && !_eof) {
      if (!Fill(static_cast<std::size_t>(_pos - _buffer.get()))) break;
    }
    return _failure == kNone;
  };
  if (!want(3)) return false;
  _atStart = false;
  if (_end - _pos >= 3 && static_cast<unsigned char>(_pos[0]) == 0xEF &&
      static_cast<unsigned char>(_pos[1]) == 0xBB && static_cast<unsigned char>(_pos[2]) == 0xBF) {
    _pos += 3;
  }
  if (!want(6)) return false;
  // The white space after "<?xml" tells the declaration from an instruction such as
  // "<?xml-stylesheet". Without a declaration nothing is consumed, and Next() goes on from here.
  if (_end - _pos < 6 || std::memcmp(_pos, "<?xml", 5) != 0 || !(ClassOf(_pos[5]) & kSpace)) return true;
  for (;;) {
    _mark = _pos;
    _tokenOffset = _discarded + static_cast<std::uint64_t>(_pos - _buffer.get());
    const char* p = _pos;
    const Step step = ScanXmlDeclaration(p);
    if (step == kDone) {
      _pos = const_cast<char*>(p);
      return true;
    }
    if (step == kBad) return false;
    if (!Fill(static_cast<std::size_t>(_mark - _buffer.get()))) {
      // A read or memory failure set by Fill() is left for EndOfInput() to report.
      if (_failure == kNone) Fail(kMalformed, "the file ends inside the XML declaration", _mark);
      return false;
    }
  }
}

// Reads up to the next "<" and reports whether the run is pure white space and whether it needs
// decoding. Both results count only on kDone.
ReportXmlReader::Step ReportXmlReader::ScanText(const char*& p, bool& onlySpace, bool& decode) {
  const char* q = p;
  const char* firstNonSpace = nullptr;
  for (;;) {
    while (!(ClassOf(*q) & kTextStop)) {
      if (!firstNonSpace && !(ClassOf(*q) & kSpace)) firstNonSpace = q;
      ++q;
    }
    const char c = *q;
    if (c == '<') break;
    // A reference counts as content even when it stands for a space, so "&#32;" is not taken for
    // indentation. The sentinel does not count.
    if (!firstNonSpace && c != '\t' && c != '\n' && c != '\r' && !(c == 0 && q == _end)) firstNonSpace = q;
    if (c == '&') {
      const Step step = ScanReference(q);
      if (step != kDone) return step;
      decode = true;
    } else if (c == ']') {
      // The check for "]]>" needs two bytes of lookahead. A single "]" or "]]" is ordinary text.
      if (q + 2 >= _end) return kNeedMore;
      if (q[1] == ']' && q[2] == '>') {
        Fail(kMalformed, "\"]]>\" in text (write \"]]&gt;\")", q);
        return kBad;
      }
      ++q;
    } else {
      if (c == '\r') decode = true;
      const Step step = ScanChar(q);
      if (step != kDone) return step;
    }
  }
  onlySpace = firstNonSpace == nullptr;
  p = q;
  return kDone;
}

// Keeps the open names end to end in one string, with their lengths beside it: "report" and "item"
// give "reportitem" and {6, 4}. They are copied because the buffer moves before the end tags
// arrive.
void ReportXmlReader::PushName(std::string_view name) {
  _openNames.append(name.data(), name.size());
  _openSizes.push_back(static_cast<std::uint32_t>(name.size()));
}

// Reads the token at the "<" in _pos. True means that result is what Next() returns, errors
// included; false means that the markup was skipped and Next() should go on.
bool ReportXmlReader::Markup(Token& result) {
  result = kError;
  for (;;) {
    // Taken anew in each turn, since a refill moves the token.
    const char* p = _pos;
    Step step;
    Token token;
    const char next = p[1];
    if (p + 1 == _end) {
      step = kNeedMore;
      token = kError;
    } else if (next == '/') {
      step = ScanEndTag(p);
      token = kEndElement;
    } else if (next == '?') {
      step = ScanProcessingInstruction(p);
      token = kProcessingInstruction;
    } else if (next == '!') {
      token = kText;
      if (_end - p >= 4 && p[2] == '-' && p[3] == '-') {
        token = kComment;
        step = ScanComment(p);
      } else if (_end - p < 9 && !_eof) {
        step = kNeedMore;
      } else if (_end - p >= 9 && std::memcmp(p + 2, "[CDATA[", 7) == 0) {
        if (_state != kContent) {
          Fail(kMalformed, "a CDATA section outside the root element", p);
          return true;
        }
        step = ScanCData(p);
      } else if (_end - p >= 9 && std::memcmp(p + 2, "DOCTYPE", 7) == 0) {
        Fail(kMalformed, "a document type declaration (the reader takes files without one)", p);
        return true;
      } else {
        Fail(kMalformed, "\"<!\" must start a comment or a CDATA section", p);
        return true;
      }
    } else {
      step = ScanStartTag(p);
      token = kStartElement;
    }
    // result is still kError from the top.
    if (step == kBad) return true;
    if (step == kNeedMore) {
      if (!Fill(static_cast<std::size_t>(_mark - _buffer.get()))) {
        result = EndOfInput();
        return true;
      }
      continue;
    }
    // The token is complete and no refill can follow, so from here on its bytes may be decoded in
    // place.
    _pos = const_cast<char*>(p);
    switch (token) {
      case kStartElement: {
        if (_state == kEpilog) {
          if (!_logMode) {
            Fail(kMalformed, "a second root element", _mark);
            return true;
          }
        } else if (_state == kProlog) {
          _state = kContent;
          // Copied, because in log mode it is compared with end tags that come much later.
          _rootName.assign(_name.data(), _name.size());
        }
        if (!CheckDuplicates()) {
          Fail(kMalformed, "an attribute appears twice in one element", _mark);
          return true;
        }
        DecodeAttributes();
        if (_state == kEpilog) {
          // A log that goes on after its root closed: the element stands
          // at the top, as the root did.
          _state = kContent;
        }
        // The root has depth 1. The matching end token carries the same number, as it is taken
        // before the pop.
        _depth = static_cast<int>(_openSizes.size()) + 1;
        if (_emptyElement) {
          _pendingEnd = true;
        } else {
          PushName(_name);
        }
        result = kStartElement;
        return true;
      }
      case kEndElement: {
        if (_openSizes.empty()) {
          // In log mode a repeated end tag of the root, as in "</log></log>", is passed over
          // without a token.
          if (_logMode && _state == kEpilog && _name == _rootName) return false;  // closed twice
          Fail(kMalformed, "an end tag without its start tag", _mark);
          return true;
        }
        const std::size_t size = _openSizes.back();
        // A view into _openNames, so it must be compared and quoted before the resize below cuts
        // it off.
        const std::string_view open(_openNames.data() + _openNames.size() - size, size);
        if (open != _name) {
          std::string what = "the end tag </";
          what.append(_name.data(), _name.size());
          what += "> does not match the start tag <";
          what.append(open.data(), open.size());
          what += ">";
          Fail(kMalformed, what.c_str(), _mark);
          return true;
        }
        _depth = static_cast<int>(_openSizes.size());
        _openSizes.pop_back();
        _openNames.resize(_openNames.size() - size);
        if (_openSizes.empty()) _state = kEpilog;
        result = kEndElement;
        return true;
      }
      default:  // CDATA text, comment, instruction
        // These tokens open nothing; their depth is that of the element around them, 0 outside the
        // root.
        _depth = static_cast<int>(_openSizes.size());
        result = token;
        return true;
    }
  }
}

}  // namespace tis_render
