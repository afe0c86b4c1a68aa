// The secret rule: names folded and matched against the word list, values
// scanned once for credentials, trace arguments masked and escaped.
#include "QelSecretMask.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QelEnv.h"

namespace qel_internal {

namespace {

// ------------------------------------------------------------------ words

// Matched anywhere in the folded name, separators ignored.
constexpr std::string_view kContainedWords[] = {
    "password", "passwd",   "passwort",   "passphrase", "passcode",  "pwd",        "secret",
    "token",    "apikey",   "accesskey",  "authkey",    "privatekey", "privkey",   "sshkey",
    "credential", "authorization", "cookie", "sessionid", "dbpass",  "pincode",    "motdepasse",
    "kennwort", "wachtwoord", "contrasena", "senha",
};

// Matched only as a whole word.
constexpr std::string_view kWholeWords[] = {"pass", "pin", "pw", "passe", "mdp"};
constexpr std::size_t kLongestWholeWord = 5;

// ---------------------------------------------------------------- folding

// What one folded character is to the name rule.
enum Kind : unsigned char {
  kLower,      // a-z
  kUpper,      // A-Z (stored in lower case)
  kDigit,      // 0-9
  kPunct,      // other ASCII punctuation: splits words, kept in the squashed form
  kSeparator,  // space, dot, dash, underscore and their Unicode forms
  kOtherChar,  // a character that folds to nothing of ours: part of a word, matches nothing
};

struct Folded {
  char c;
  Kind kind;
};

// Up to three folded characters of one code point; n == 0 drops it.
struct Fold {
  char c[3];
  unsigned char n;
  bool separator;
};

constexpr Fold Drop() { return Fold{{0, 0, 0}, 0, false}; }
constexpr Fold Sep() { return Fold{{' ', 0, 0}, 1, true}; }
constexpr Fold One(char a) { return Fold{{a, 0, 0}, 1, false}; }
constexpr Fold Two(char a, char b) { return Fold{{a, b, 0}, 2, false}; }
constexpr Fold Three(char a, char b, char c) { return Fold{{a, b, c}, 3, false}; }
constexpr Fold Other() { return Fold{{'\x01', 0, 0}, 1, false}; }

// Latin-1 letters U+00C0..U+00FF; '*' marks the ones spelled with two letters.
constexpr char kLatin1[] = "AAAAAA*CEEEEIIIIDNOOOOO\x01OUUUUY\x01*aaaaaa*ceeeeiiiidnooooo\x01ouuuuy\x01y";
static_assert(sizeof kLatin1 - 1 == 64, "one entry per code point U+00C0..U+00FF");

// Latin Extended-A U+0100..U+017F; '*' marks the ones spelled with two letters.
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo**RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof kLatinExtendedA - 1 == 128, "one entry per code point U+0100..U+017F");

struct Pair {
  char32_t code;
  char letter;
};

// Look-alikes of Latin letters in other scripts, and the letterlike symbols
// and small capitals that stand for Latin letters. Sorted by code point.
constexpr Pair kLookAlikes[] = {
    {0x0131, 'i'}, {0x017F, 's'}, {0x0237, 'j'}, {0x0251, 'a'}, {0x0261, 'g'}, {0x0262, 'G'}, {0x026A, 'I'},
    {0x0274, 'N'}, {0x0280, 'R'}, {0x028F, 'Y'}, {0x0299, 'B'}, {0x029C, 'H'}, {0x029F, 'L'},
    // Greek
    {0x037F, 'J'}, {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'},
    {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'},
    {0x03A7, 'X'}, {0x03B1, 'a'}, {0x03B9, 'i'}, {0x03BA, 'k'}, {0x03BD, 'v'}, {0x03BF, 'o'}, {0x03C1, 'p'},
    {0x03C5, 'u'}, {0x03C7, 'x'}, {0x03F2, 'c'}, {0x03F3, 'j'}, {0x03F9, 'C'},
    // Cyrillic
    {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'},
    {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0423, 'Y'},
    {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'},
    {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0457, 'i'}, {0x0458, 'j'}, {0x0474, 'V'}, {0x0475, 'v'},
    {0x04AE, 'Y'}, {0x04AF, 'y'}, {0x04BB, 'h'}, {0x04C0, 'I'}, {0x04CF, 'l'}, {0x0501, 'd'}, {0x051A, 'Q'},
    {0x051B, 'q'}, {0x051C, 'W'}, {0x051D, 'w'},
    // Latin small capitals
    {0x1D00, 'A'}, {0x1D04, 'C'}, {0x1D05, 'D'}, {0x1D07, 'E'}, {0x1D0A, 'J'}, {0x1D0B, 'K'}, {0x1D0D, 'M'},
    {0x1D0F, 'O'}, {0x1D18, 'P'}, {0x1D1B, 'T'}, {0x1D1C, 'U'}, {0x1D20, 'V'}, {0x1D21, 'W'}, {0x1D22, 'Z'},
    // Letterlike symbols
    {0x2102, 'C'}, {0x210A, 'g'}, {0x210B, 'H'}, {0x210C, 'H'}, {0x210D, 'H'}, {0x210E, 'h'}, {0x2110, 'I'},
    {0x2111, 'I'}, {0x2112, 'L'}, {0x2113, 'l'}, {0x2115, 'N'}, {0x2119, 'P'}, {0x211A, 'Q'}, {0x211B, 'R'},
    {0x211C, 'R'}, {0x211D, 'R'}, {0x2124, 'Z'}, {0x2128, 'Z'}, {0x212A, 'K'}, {0x212B, 'A'}, {0x212C, 'B'},
    {0x212D, 'C'}, {0x212F, 'e'}, {0x2130, 'E'}, {0x2131, 'F'}, {0x2133, 'M'}, {0x2134, 'o'}, {0x2139, 'i'},
    {0xA731, 's'},
};

constexpr bool SortedByCode() {
  for (std::size_t i = 1; i < sizeof kLookAlikes / sizeof kLookAlikes[0]; ++i) {
    if (kLookAlikes[i - 1].code >= kLookAlikes[i].code) return false;
  }
  return true;
}
static_assert(SortedByCode(), "kLookAlikes is searched by bisection");

bool InRange(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

// Characters read as nothing: invisible format characters and combining marks.
bool IsDropped(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         c == 0x3164 || c == 0xFEFF || c == 0xFFA0 || InRange(c, 0x0300, 0x036F) || InRange(c, 0x180B, 0x180F) ||
         InRange(c, 0x1AB0, 0x1AFF) || InRange(c, 0x1DC0, 0x1DFF) || InRange(c, 0x200B, 0x200F) ||
         InRange(c, 0x202A, 0x202E) || InRange(c, 0x2060, 0x206F) || InRange(c, 0x20D0, 0x20FF) ||
         InRange(c, 0xFE00, 0xFE0F) || InRange(c, 0xFE20, 0xFE2F) || InRange(c, 0x1BCA0, 0x1BCA3) ||
         InRange(c, 0x1D173, 0x1D17A) || InRange(c, 0xE0000, 0xE0FFF);
}

// Unicode spaces, dashes, dots and low lines.
bool IsUnicodeSeparator(char32_t c) {
  return c == 0x00A0 || c == 0x00B7 || c == 0x1680 || c == 0x2017 || c == 0x2024 || c == 0x2027 || c == 0x202F ||
         c == 0x205F || c == 0x2212 || c == 0x3000 || c == 0x3002 || c == 0x30FB || c == 0xFE58 || c == 0xFE63 ||
         c == 0xFF61 || InRange(c, 0x2000, 0x200A) || InRange(c, 0x2010, 0x2015) || InRange(c, 0x2028, 0x2029) ||
         InRange(c, 0xFE4D, 0xFE4F);
}

Fold FoldAscii(char32_t c) {
  const char a = static_cast<char>(c);
  if (a == ' ' || a == '.' || a == '-' || a == '_' || c < 0x20 || c == 0x7F) return Sep();
  return One(a);
}

Fold FoldCode(char32_t c) {
  if (c < 0x80) return FoldAscii(c);
  if (InRange(c, 0xFF01, 0xFF5E)) return FoldAscii(c - 0xFEE0);
  if (IsDropped(c)) return Drop();
  if (IsUnicodeSeparator(c)) return Sep();
  if (InRange(c, 0x00C0, 0x00FF)) {
    switch (c) {
      case 0x00C6: return Two('A', 'E');
      case 0x00DF: return Two('s', 's');
      case 0x00E6: return Two('a', 'e');
      default: return One(kLatin1[c - 0x00C0]);
    }
  }
  if (InRange(c, 0x0100, 0x017F)) {
    switch (c) {
      case 0x0132: return Two('I', 'J');
      case 0x0133: return Two('i', 'j');
      case 0x0152: return Two('O', 'E');
      case 0x0153: return Two('o', 'e');
      default: return One(kLatinExtendedA[c - 0x0100]);
    }
  }
  switch (c) {
    case 0x00AA: return One('a');
    case 0x00BA: return One('o');
    case 0x00B2: return One('2');
    case 0x00B3: return One('3');
    case 0x00B9: return One('1');
    case 0x1E9E: return Two('S', 'S');
    case 0xFB00: return Two('f', 'f');
    case 0xFB01: return Two('f', 'i');
    case 0xFB02: return Two('f', 'l');
    case 0xFB03: return Three('f', 'f', 'i');
    case 0xFB04: return Three('f', 'f', 'l');
    case 0xFB05:
    case 0xFB06: return Two('s', 't');
    default: break;
  }
  // Mathematical letters: 13 styles of A-Z a-z (their gaps are letterlike
  // symbols, in kLookAlikes), then digits in 5 styles.
  if (InRange(c, 0x1D400, 0x1D6A3)) {
    const unsigned index = static_cast<unsigned>(c - 0x1D400) % 52;
    return One(static_cast<char>(index < 26 ? 'A' + index : 'a' + (index - 26)));
  }
  if (InRange(c, 0x1D7CE, 0x1D7FF)) return One(static_cast<char>('0' + (c - 0x1D7CE) % 10));
  if (InRange(c, 0x24B6, 0x24CF)) return One(static_cast<char>('A' + (c - 0x24B6)));
  if (InRange(c, 0x24D0, 0x24E9)) return One(static_cast<char>('a' + (c - 0x24D0)));
  if (InRange(c, 0x249C, 0x24B5)) return One(static_cast<char>('a' + (c - 0x249C)));
  const Pair* end = kLookAlikes + sizeof kLookAlikes / sizeof kLookAlikes[0];
  const Pair* found =
      std::lower_bound(kLookAlikes, end, c, [](const Pair& pair, char32_t code) { return pair.code < code; });
  if (found != end && found->code == c) return One(found->letter);
  return Other();
}

// Reads one code point of UTF-8 at p (p < end); invalid bytes read as U+FFFD,
// one byte at a time.
char32_t NextCode(const unsigned char*& p, const unsigned char* end) {
  const unsigned char b = *p++;
  if (b < 0x80) return b;
  int length;
  char32_t code;
  char32_t minimum;
  if ((b & 0xE0) == 0xC0) {
    length = 1, code = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 2, code = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 3, code = b & 0x07, minimum = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (end - p < length) return 0xFFFD;
  for (int k = 0; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (p[k] & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  p += length;
  return code;
}

// A short buffer on the stack that grows on the heap for long names.
template <class T, std::size_t N>
class SmallBuffer {
 public:
  void push_back(const T& value) {
    if (__builtin_expect(_size < N, 1)) {
      _inline[_size++] = value;
      return;
    }
    Spill(value);
  }
  const T* data() const { return _size <= N ? _inline : _heap.data(); }
  std::size_t size() const { return _size; }
  const T& operator[](std::size_t i) const { return data()[i]; }

 private:
  __attribute__((noinline)) void Spill(const T& value) {
    if (_size == N) _heap.assign(_inline, _inline + N);
    _heap.push_back(value);
    ++_size;
  }

  T _inline[N];
  std::vector<T> _heap;
  std::size_t _size = 0;
};

// The folded characters of a name, and its squashed form (lower case,
// separators left out) for the contained words.
struct FoldedName {
  SmallBuffer<Folded, 96> chars;
  SmallBuffer<char, 96> squashed;
};

Kind KindOf(char c) {
  if (c >= 'a' && c <= 'z') return kLower;
  if (c >= 'A' && c <= 'Z') return kUpper;
  if (c >= '0' && c <= '9') return kDigit;
  if (c == '\x01') return kOtherChar;
  return kPunct;
}

void FoldName(std::string_view utf8, FoldedName& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    if (*p < 0x80) {
      // ASCII, the usual name: no table to look at.
      const char c = static_cast<char>(*p++);
      if (c == ' ' || c == '.' || c == '-' || c == '_' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        out.chars.push_back(Folded{' ', kSeparator});
        continue;
      }
      const Kind kind = KindOf(c);
      const char lower = kind == kUpper ? static_cast<char>(c - 'A' + 'a') : c;
      out.chars.push_back(Folded{lower, kind});
      out.squashed.push_back(lower);
      continue;
    }
    const Fold fold = FoldCode(NextCode(p, end));
    if (fold.separator) {
      out.chars.push_back(Folded{' ', kSeparator});
      continue;
    }
    for (unsigned char k = 0; k < fold.n; ++k) {
      const Kind kind = KindOf(fold.c[k]);
      const char lower = kind == kUpper ? static_cast<char>(fold.c[k] - 'A' + 'a') : fold.c[k];
      out.chars.push_back(Folded{lower, kind});
      out.squashed.push_back(lower);
    }
  }
}

std::string_view Squashed(const FoldedName& name) {
  return std::string_view(name.squashed.data(), name.squashed.size());
}

bool InWord(Kind kind) { return kind == kLower || kind == kUpper || kind == kDigit || kind == kOtherChar; }

// True when a word starts at i (the character before it is in a word too).
bool WordBreakBefore(const FoldedName& name, std::size_t i) {
  const Kind before = name.chars[i - 1].kind;
  const Kind here = name.chars[i].kind;
  if (before == kLower && here == kUpper) return true;
  // "SSHPass": the last capital of a run starts the next word.
  return before == kUpper && here == kUpper && i + 1 < name.chars.size() && name.chars[i + 1].kind == kLower;
}

// The listed words by their first letter, so that a position of the name
// is compared with the few words that can start there.
struct WordsByLetter {
  unsigned char first[26];
  unsigned char count[26];
  std::string_view words[sizeof kContainedWords / sizeof kContainedWords[0]];
};

constexpr WordsByLetter MakeWordsByLetter() {
  WordsByLetter table{};
  std::size_t next = 0;
  for (int letter = 0; letter < 26; ++letter) {
    table.first[letter] = static_cast<unsigned char>(next);
    for (std::string_view word : kContainedWords) {
      if (word[0] == 'a' + letter) table.words[next++] = word;
    }
    table.count[letter] = static_cast<unsigned char>(next - table.first[letter]);
  }
  return table;
}

constexpr WordsByLetter kWordsByLetter = MakeWordsByLetter();

bool HoldsContainedWord(std::string_view squashed) {
  for (std::size_t i = 0; i < squashed.size(); ++i) {
    const char c = squashed[i];
    if (c < 'a' || c > 'z') continue;
    const int letter = c - 'a';
    const std::string_view rest = squashed.substr(i);
    for (int k = 0; k < kWordsByLetter.count[letter]; ++k) {
      const std::string_view word = kWordsByLetter.words[kWordsByLetter.first[letter] + k];
      if (rest.size() >= word.size() && rest.compare(0, word.size(), word) == 0) return true;
    }
  }
  return false;
}

bool IsWholeWord(std::string_view word) {
  for (std::string_view whole : kWholeWords) {
    if (word == whole) return true;
  }
  return false;
}

bool HoldsWholeWord(const FoldedName& name) {
  char word[kLongestWholeWord];
  std::size_t length = 0;
  bool tooLong = false;
  bool open = false;
  const std::size_t n = name.chars.size();
  for (std::size_t i = 0; i <= n; ++i) {
    const bool inWord = i < n && InWord(name.chars[i].kind);
    const bool breaks = !inWord || (open && WordBreakBefore(name, i));
    if (open && breaks) {
      if (!tooLong && IsWholeWord(std::string_view(word, length))) return true;
      open = false;
    }
    if (!inWord) continue;
    if (!open) {
      open = true;
      length = 0;
      tooLong = false;
    }
    if (length < kLongestWholeWord) {
      word[length++] = name.chars[i].c;
    } else {
      tooLong = true;
    }
  }
  return false;
}

// The site's words, folded, kept while the variable keeps its value. Never
// freed: the trace may still mask during the destruction of statics.
struct SiteWords {
  std::string raw;
  std::vector<std::string> words;
  bool read = false;
};

// Changes whenever the site's words do (read by the verdict cache).
unsigned g_siteGeneration = 0;

const std::vector<std::string>& CurrentSiteWords() {
  static SiteWords* const site = new SiteWords;
  const char* value = QelGetEnv(kSiteSecretNamesVariable);
  if (!value) value = "";
  if (site->read && site->raw == value) return site->words;
  ++g_siteGeneration;
  site->raw = value;
  site->read = true;
  site->words.clear();
  std::string_view rest(site->raw);
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    FoldedName folded;
    FoldName(entry, folded);
    if (folded.squashed.size() > 0) site->words.emplace_back(Squashed(folded));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return site->words;
}

// ------------------------------------------------------------------ values

struct Range {
  std::size_t begin;
  std::size_t end;
};

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsSpaceOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }
bool IsAsciiAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsTokenChar(unsigned char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

// Ends the authority of a URL.
bool EndsAuthority(unsigned char c) {
  return IsSpaceOrControl(c) || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         c == '\\';
}

// Ends an unquoted value of a name=value pair.
bool EndsPairValue(unsigned char c) {
  return IsSpaceOrControl(c) || c == ';' || c == '&' || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Characters of a name before "=": letters, digits, _ - . and any non-ASCII byte.
bool IsPairNameByte(unsigned char c) { return IsAsciiAlnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; }

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view lowerWord) {
  if (text.size() - at < lowerWord.size()) return false;
  for (std::size_t k = 0; k < lowerWord.size(); ++k) {
    char c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[k]) return false;
  }
  return true;
}

// A token that reads as an encoded credential rather than a word.
bool LooksLikeCredential(std::string_view token) {
  if (token.size() < 8) return false;
  bool lowerSeen = false;
  for (char c : token) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=') return true;
    if (c >= 'A' && c <= 'Z' && lowerSeen) return true;
    if (c >= 'a' && c <= 'z') lowerSeen = true;
  }
  return false;
}

// "Bearer"/"Basic" at i followed by blanks and a token: the token's range,
// or an empty range. A token holds no blank, so a later scheme inside it can
// only sit at its very end: tokens are read once each.
Range SchemeToken(std::string_view text, std::size_t i, bool atStart) {
  const bool bearer = StartsWithNoCase(text, i, "bearer");
  const bool basic = !bearer && StartsWithNoCase(text, i, "basic");
  if (!bearer && !basic) return Range{0, 0};
  std::size_t k = i + (bearer ? 6 : 5);
  if (k >= text.size() || !IsBlank(static_cast<unsigned char>(text[k]))) return Range{0, 0};
  while (k < text.size() && IsBlank(static_cast<unsigned char>(text[k]))) ++k;
  const std::size_t begin = k;
  while (k < text.size() && IsTokenChar(static_cast<unsigned char>(text[k]))) ++k;
  if (k == begin) return Range{0, 0};
  if (basic && !atStart && !LooksLikeCredential(text.substr(begin, k - begin))) return Range{0, 0};
  return Range{begin, k};
}

// The password of the URL whose "://" is at i, or an empty range.
Range UrlPassword(std::string_view text, std::size_t i) {
  const std::size_t start = i + 3;
  std::size_t firstColon = std::string_view::npos;
  std::size_t lastAt = std::string_view::npos;
  std::size_t k = start;
  for (; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (EndsAuthority(c)) break;
    if (c == ':' && firstColon == std::string_view::npos) firstColon = k;
    if (c == '@') lastAt = k;
  }
  if (lastAt == std::string_view::npos || firstColon == std::string_view::npos || firstColon > lastAt) {
    return Range{0, 0};
  }
  return Range{firstColon + 1, lastAt};
}

// Where the values of name=value pairs end, kept between the "=" of one
// text: the "=" come in increasing order, so a value that starts inside the
// last one scanned ends where it ended, and the next quote at or after a
// position is searched for once per quote.
struct PairEnds {
  std::size_t unquotedFrom = std::string_view::npos;
  std::size_t unquotedEnd = 0;
  std::size_t quoteFrom[2] = {std::string_view::npos, std::string_view::npos};
  std::size_t quoteAt[2] = {0, 0};
};

// The value of the name=value pair whose "=" is at i when its name is
// secret, or an empty range.
Range PairValue(std::string_view text, std::size_t i, PairEnds& ends) {
  std::size_t nameEnd = i;
  while (nameEnd > 0 && IsBlank(static_cast<unsigned char>(text[nameEnd - 1]))) --nameEnd;
  std::size_t nameBegin = nameEnd;
  while (nameBegin > 0 && IsPairNameByte(static_cast<unsigned char>(text[nameBegin - 1]))) --nameBegin;
  if (nameBegin == nameEnd || !IsSecretName(text.substr(nameBegin, nameEnd - nameBegin))) return Range{0, 0};
  std::size_t k = i + 1;
  while (k < text.size() && IsBlank(static_cast<unsigned char>(text[k]))) ++k;
  if (k < text.size() && (text[k] == '"' || text[k] == '\'')) {
    const int q = text[k] == '"' ? 0 : 1;
    const std::size_t begin = k + 1;
    if (ends.quoteFrom[q] == std::string_view::npos || ends.quoteAt[q] < begin) {
      const std::size_t close = text.find(text[k], begin);
      ends.quoteFrom[q] = begin;
      ends.quoteAt[q] = close == std::string_view::npos ? text.size() : close;
    }
    return Range{begin, ends.quoteAt[q]};
  }
  const std::size_t begin = k;
  if (ends.unquotedFrom == std::string_view::npos || begin < ends.unquotedFrom || begin > ends.unquotedEnd) {
    while (k < text.size() && !EndsPairValue(static_cast<unsigned char>(text[k]))) ++k;
    ends.unquotedFrom = begin;
    ends.unquotedEnd = k;
  }
  return Range{begin, ends.unquotedEnd};
}

template <std::size_t N>
void AddRange(SmallBuffer<Range, N>& ranges, Range range) {
  if (range.end > range.begin) ranges.push_back(range);
}

}  // namespace

// ------------------------------------------------------------------- rule

namespace {

bool JudgeName(std::string_view utf8Name, const std::vector<std::string>& siteWords) {
  FoldedName name;
  FoldName(utf8Name, name);
  const std::string_view squashed = Squashed(name);
  if (HoldsContainedWord(squashed)) return true;
  if (HoldsWholeWord(name)) return true;
  for (const std::string& word : siteWords) {
    if (squashed.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Names come back again and again (a batch's info names, option names):
// the verdicts of recent short names are kept, by the site's words of the
// time. Never freed, as the site's words.
struct Verdict {
  char name[40];
  unsigned char size = 0xFF;  // 0xFF: empty
  bool secret = false;
  unsigned generation = 0;
};
constexpr std::size_t kVerdicts = 128;

}  // namespace

namespace {

bool IsSecretNameWith(std::string_view utf8Name, const std::vector<std::string>& siteWords) {
  if (utf8Name.size() >= sizeof(Verdict::name)) return JudgeName(utf8Name, siteWords);
  static Verdict* const verdicts = new Verdict[kVerdicts];
  std::uint32_t hash = 2166136261u;
  for (const char c : utf8Name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  Verdict& slot = verdicts[hash % kVerdicts];
  if (slot.size == utf8Name.size() && slot.generation == g_siteGeneration &&
      std::memcmp(slot.name, utf8Name.data(), utf8Name.size()) == 0) {
    return slot.secret;
  }
  const bool secret = JudgeName(utf8Name, siteWords);
  std::memcpy(slot.name, utf8Name.data(), utf8Name.size());
  slot.size = static_cast<unsigned char>(utf8Name.size());
  slot.generation = g_siteGeneration;
  slot.secret = secret;
  return secret;
}

}  // namespace

bool IsSecretName(std::string_view utf8Name) { return IsSecretNameWith(utf8Name, CurrentSiteWords()); }

namespace {

// The bytes where a secret may start: ":" (of "://"), "b"/"B" (of Bearer,
// Basic), "=" (of a name=value pair).
struct TriggerBytes {
  bool trigger[256];
  constexpr TriggerBytes() : trigger() {
    trigger[static_cast<unsigned char>(':')] = true;
    trigger[static_cast<unsigned char>('b')] = true;
    trigger[static_cast<unsigned char>('B')] = true;
    trigger[static_cast<unsigned char>('=')] = true;
  }
};
constexpr TriggerBytes kTriggers{};

// The position of the first trigger byte from from on, or size: eight bytes
// at a time (a byte equal to one of the four gives a high bit), then one by
// one.
std::size_t NextTrigger(const unsigned char* bytes, std::size_t from, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = from;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t hits = zeroByte(word ^ (kOnes * ':')) | zeroByte(word ^ (kOnes * '=')) |
                               zeroByte(word ^ (kOnes * 'b')) | zeroByte(word ^ (kOnes * 'B'));
    if (hits) break;
  }
  while (i < size && !kTriggers.trigger[bytes[i]]) ++i;
  return i;
}

}  // namespace

bool MaskSecretsInText(std::string_view text, std::string& out) {
  // Most texts hold no trigger at all, and most bytes are none.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t first = NextTrigger(bytes, 0, text.size());
  if (first == text.size()) return false;

  SmallBuffer<Range, 8> ranges;
  std::size_t firstNonBlank = 0;
  while (firstNonBlank < text.size() && IsSpaceOrControl(static_cast<unsigned char>(text[firstNonBlank]))) {
    ++firstNonBlank;
  }
  // Every trigger is looked at, also inside a part already masked, so that
  // no text around a credential can hide it; each scan reads its own part
  // of the text, so the whole stays linear.
  PairEnds pairEnds;
  for (std::size_t i = first; i < text.size(); i = NextTrigger(bytes, i + 1, text.size())) {
    const char c = text[i];
    if (c == ':' && text.compare(i, 3, "://") == 0) {
      AddRange(ranges, UrlPassword(text, i));
    } else if (c == 'b' || c == 'B') {
      // "Bearer" or "Basic": the next letter tells, most "b"s go no further.
      const char next = i + 1 < text.size() ? static_cast<char>(text[i + 1] | 0x20) : '\0';
      if (next == 'e' || next == 'a') AddRange(ranges, SchemeToken(text, i, i == firstNonBlank));
    } else if (c == '=') {
      AddRange(ranges, PairValue(text, i, pairEnds));
    }
  }
  if (ranges.size() == 0) return false;

  std::vector<Range> sorted(ranges.data(), ranges.data() + ranges.size());
  std::sort(sorted.begin(), sorted.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::string masked;
  masked.reserve(text.size() + 8);
  std::size_t copied = 0;
  for (std::size_t r = 0; r < sorted.size();) {
    const std::size_t begin = std::max(sorted[r].begin, copied);
    std::size_t end = sorted[r].end;
    // Overlapping or touching ranges give one mask.
    for (++r; r < sorted.size() && sorted[r].begin <= end; ++r) end = std::max(end, sorted[r].end);
    if (end <= begin) continue;
    masked.append(text.data() + copied, begin - copied);
    masked.append(kSecretMask);
    copied = end;
  }
  masked.append(text.data() + copied, text.size() - copied);
  out.swap(masked);
  return true;
}

const QelUnicodeString& MaskText(const QelUnicodeString& text, QelUnicodeString& masked) {
  std::string out;
  if (!MaskSecretsInText(text.Utf8(), out)) return text;
  masked = QelUnicodeString(out.data(), out.size());
  return masked;
}

const QelUnicodeString& MaskValue(const QelUnicodeString& name, const QelUnicodeString& value,
                                  QelUnicodeString& masked) {
  if (IsSecretName(name)) {
    masked = kSecretMask;
    return masked;
  }
  return MaskText(value, masked);
}

bool MaskTextInPlace(QelUnicodeString& text) {
  std::string out;
  if (!MaskSecretsInText(text.Utf8(), out)) return false;
  text = QelUnicodeString(out.data(), out.size());
  return true;
}

bool MaskValueInPlace(const QelUnicodeString& name, QelUnicodeString& value) {
  if (IsSecretName(name)) {
    if (value == kSecretMask) return false;
    value = kSecretMask;
    return true;
  }
  return MaskTextInPlace(value);
}

void MaskValuesInPlace(const QelListValQelUnicodeString& names, QelListValQelUnicodeString& values) {
  // The site's words once for the whole list.
  const std::vector<std::string>& siteWords = CurrentSiteWords();
  for (int i = 1; i <= values.Size(); ++i) {
    QelUnicodeString& value = values[i];
    if (i <= names.Size() && IsSecretNameWith(names[i].Utf8(), siteWords)) {
      if (value != kSecretMask) value = kSecretMask;
      continue;
    }
    MaskTextInPlace(value);
  }
}

// ------------------------------------------------------------------ trace

namespace {

const char kHex[] = "0123456789abcdef";

// Appends text with every control character written as a visible escape.
void AppendEscaped(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    std::size_t length = 1;
    char escape[8];
    std::size_t escapeLength = 0;
    if (b < 0x20 || b == 0x7F) {
      escape[0] = '\\';
      if (b == '\n') {
        escape[1] = 'n', escapeLength = 2;
      } else if (b == '\r') {
        escape[1] = 'r', escapeLength = 2;
      } else if (b == '\t') {
        escape[1] = 't', escapeLength = 2;
      } else {
        escape[1] = 'x', escape[2] = kHex[b >> 4], escape[3] = kHex[b & 0xF], escapeLength = 4;
      }
    } else if (b == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) {
      // C1 controls (U+0080..U+009F) as UTF-8.
      std::memcpy(escape, "\\u00", 4);
      escape[4] = kHex[p[i + 1] >> 4], escape[5] = kHex[p[i + 1] & 0xF], escapeLength = 6, length = 2;
    } else if (b == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      std::memcpy(escape, p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      escapeLength = 6, length = 3;
    } else {
      continue;
    }
    out.append(text.data() + copied, i - copied);
    out.append(escape, escapeLength);
    i += length - 1;
    copied = i + 1;
  }
  out.append(text.data() + copied, n - copied);
}

}  // namespace

void AppendTraceArgument(std::string& out, std::string_view utf8) {
  std::string masked;
  if (MaskSecretsInText(utf8, masked)) {
    AppendEscaped(out, masked);
  } else {
    AppendEscaped(out, utf8);
  }
}

}  // namespace qel_internal
