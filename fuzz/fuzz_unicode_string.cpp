// QelUnicodeString from any UTF-8 and its operations at any position: the
// narrow form is always valid UTF-8 that reads back to the same string, and
// every result stays inside the string.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QelString.h"

namespace {

// Growth limit in characters, 65536. It is tested only after a step has finished, so one step may
// overshoot it. Without it repeated replacements could multiply the text: case 3 can put up to
// eight bytes of new text in place of each single character found.
constexpr int kMaxLength = 1 << 16;

// Cases 5 and 6 pick from these. The list mixes formats for one int with ones that have no
// conversion, have two, want another argument type, or, like "%n", write through a pointer. A
// refusal is accepted for every entry; what is checked is the state a refusal leaves behind.
const char* const kFormats[] = {"%d", "%4d", "%8d", "%x", "%-5d", "%05d", "%.3d", "%%%d", "a%db",
                                "bad", "%s", "%d%d", "%*d", "%", "%ld", "%n", "%+d", "% d", "%c"};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];

// A QelUnicodeChar may carry any number (a surrogate, a value past
// U+10FFFF); the narrow form writes U+FFFD for it, so only strings of
// scalar values read back exactly.
bool AllScalar(const QelUnicodeString& s) {
  for (char32_t c : s.Codes()) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  return true;
}

// Run on the starting text, after each step and on several derived strings. Utf8() serves as the
// reference that the other conversions are compared with.
void CheckInvariants(const QelUnicodeString& s) {
  const std::string& narrow = s.Utf8();
  FUZZ_CHECK(tis_fuzz::IsValidUtf8(narrow));
  if (AllScalar(s)) FUZZ_CHECK(QelUnicodeString(narrow.data(), narrow.size()) == s);
  FUZZ_CHECK(s.GetLengthInByte() == static_cast<int>(narrow.size()));
  // UTF-8 spends at least one byte on a character, so the two lengths are equal only for pure
  // ASCII.
  FUZZ_CHECK(s.GetLengthInByte() >= s.GetLengthInChar());
  FUZZ_CHECK((s.IsEmpty() != 0) == (s.GetLengthInChar() == 0));

  // Four bytes is the longest UTF-8 form of one character, and U+FFFD takes three. The extra byte
  // keeps the buffer non-empty when the string is empty.
  std::vector<char> utf8(4 * static_cast<std::size_t>(s.GetLengthInChar()) + 1);
  // No length is negative, so a conversion that fails to set the count is caught below.
  int written = -1;
  s.ConvertToUTF8(utf8.data(), written);
  FUZZ_CHECK(written == s.GetLengthInByte());
  FUZZ_CHECK(std::string(utf8.data(), static_cast<std::size_t>(written)) == narrow);

  // One wide character per code plus the terminator. This count relies on a wchar_t of 32 bits,
  // where no surrogate pairs are needed.
  std::vector<wchar_t> wide(static_cast<std::size_t>(s.GetLengthInChar()) + 1);
  FUZZ_CHECK(s.ConvertToWChar(wide.data()) == s.GetLengthInChar());
  FUZZ_CHECK(wide[static_cast<std::size_t>(s.GetLengthInChar())] == L'\0');

  const QelString roundTrip(s);
  if (AllScalar(s)) FUZZ_CHECK(QelUnicodeString(roundTrip) == s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  QelUnicodeString s = tis_fuzz::Text(provider.ConsumeRandomLengthString(1024));
  CheckInvariants(s);

  // A step may begin with few bytes left; the provider then hands out short strings and the lowest
  // value of a range, so the step still completes.
  for (int step = 0; step < 24 && provider.remaining_bytes() > 0; ++step) {
    // Length before the step; the checks in the cases that change s measure against it.
    const int n = s.GetLengthInChar();
    switch (provider.ConsumeIntegralInRange<int>(0, 14)) {
      case 0: {
        const QelUnicodeString sub = tis_fuzz::Text(provider.ConsumeRandomLengthString(8));
        const int pos = provider.ConsumeIntegral<int>();
        const int mode = provider.ConsumeIntegralInRange<int>(0, 3);
        const int found = s.SearchSubString(sub, pos, mode);
        const int m = sub.GetLengthInChar();
        if (found != -1) {
          // A hit must lie wholly inside s, and an empty search text must not be reported as
          // found.
          FUZZ_CHECK(found >= 0 && found + m <= n && m > 0);
          FUZZ_CHECK(s.SubString(found, m) == sub);
          // Mode 2 measures pos from the end of the string: with n = 10, pos = 3 and m = 2 the hit
          // must end by 7, so it starts at 5 or earlier. In the other modes a hit may not start
          // before pos.
          if (mode == 2) FUZZ_CHECK(pos < 0 || found + m <= n - pos);
          else FUZZ_CHECK(found >= pos);
        } else if (m > 0 && mode != 2 && pos <= 0 && AllScalar(s) && AllScalar(sub)) {
          // With pos at or below zero nothing is skipped, so a byte search must agree that there
          // is no match. Non-scalar codes are excluded because different ones share the narrow
          // form U+FFFD and could match there alone.
          FUZZ_CHECK(s.Utf8().find(sub.Utf8()) == std::string::npos);
        }
        break;
      }
      case 1: {
        const int start = provider.ConsumeIntegral<int>();
        const int length = provider.ConsumeIntegral<int>();
        const QelUnicodeString part = s.SubString(start, length);
        FUZZ_CHECK(part.GetLengthInChar() <= n);
        if (length >= 0) FUZZ_CHECK(part.GetLengthInChar() <= length);
        // Searching from the place the part was cut from must hit at once, at that very place; a
        // negative start counts as 0.
        if (!part.IsEmpty()) FUZZ_CHECK(s.SearchSubString(part, start < 0 ? 0 : start, 1) == (start < 0 ? 0 : start));
        CheckInvariants(part);
        break;
      }
      case 2: {
        const int start = provider.ConsumeIntegral<int>();
        const int length = provider.ConsumeIntegral<int>();
        const QelUnicodeString text = tis_fuzz::Text(provider.ConsumeRandomLengthString(16));
        const int rc = s.ReplaceSubString(start, length, text);
        // start == n is valid and adds at the end; n + 1 or a negative start is refused. The
        // length plays no part in the result code.
        FUZZ_CHECK(rc == ((start < 0 || start > n) ? -1 : 0));
        if (rc == 0) FUZZ_CHECK(s.SubString(start, text.GetLengthInChar()) == text || text.IsEmpty());
        break;
      }
      case 3: {
        const QelUnicodeString from = tis_fuzz::Text(provider.ConsumeRandomLengthString(4));
        const QelUnicodeString to = tis_fuzz::Text(provider.ConsumeRandomLengthString(8));
        const int count = s.ReplaceAll(from, to);
        FUZZ_CHECK(count >= 0);
        // For example, n = 10 with 3 replacements of 2 characters by 5 must give 10 + 3 * 3 = 19.
        FUZZ_CHECK(s.GetLengthInChar() ==
                   n + count * (to.GetLengthInChar() - from.GetLengthInChar()));
        break;
      }
      case 4: {
        const int mode = provider.ConsumeIntegralInRange<int>(0, 5);
        // The range ends at U+0080, the first character that needs two bytes in UTF-8.
        const QelUnicodeChar c(static_cast<char32_t>(provider.ConsumeIntegralInRange<uint32_t>(0, 0x80)));
        const int removed = s.Strip(mode, c);
        FUZZ_CHECK(removed >= 0 && s.GetLengthInChar() == n - removed);
        if (mode == 4) FUZZ_CHECK(s.Codes().find(c.GetCode()) == std::u32string::npos);
        if ((mode == 1 || mode == 3) && !s.IsEmpty()) FUZZ_CHECK(s[0] != c);
        if ((mode == 2 || mode == 3) && !s.IsEmpty()) FUZZ_CHECK(s[s.GetLengthInChar() - 1] != c);
        break;
      }
      case 5: {
        // A marker value: a conversion that reports failure must leave it untouched.
        int value = 12345;
        const char* format = kFormats[provider.ConsumeIntegralInRange<int>(0, kFormatCount - 1)];
        const int rc = s.ConvertToNum(&value, format);
        if (!rc) FUZZ_CHECK(value == 12345);
        FUZZ_CHECK(s.ConvertToNum(nullptr, "%d") == 0);
        break;
      }
      case 6: {
        const int value = provider.ConsumeIntegral<int>();
        const char* format = kFormats[provider.ConsumeIntegralInRange<int>(0, kFormatCount - 1)];
        const int rc = s.BuildFromNum(value, format);
        FUZZ_CHECK(rc == 0 || (rc == -1 && s.IsEmpty()));
        // Only plain "%d" is read back; the output of "%x", for one, need not be a decimal number.
        if (rc == 0 && std::string(format) == "%d") {
          int back = 0;
          FUZZ_CHECK(s.ConvertToNum(&back, "%d") && back == value);
        }
        break;
      }
      case 7: {
        const int pos = provider.ConsumeIntegral<int>();
        const QelUnicodeChar c = s[pos];
        if (pos < 0 || pos >= n) FUZZ_CHECK(c.GetCode() == 0);
        else FUZZ_CHECK(c.GetCode() == s.Codes()[static_cast<std::size_t>(pos)]);
        break;
      }
      case 8: {
        const std::string more = provider.ConsumeRandomLengthString(32);
        const QelUnicodeString added = tis_fuzz::Text(more);
        const QelUnicodeString joined = s + added;
        FUZZ_CHECK(joined.GetLengthInChar() == n + added.GetLengthInChar());
        // c_str() ends at the first zero byte, so s may grow by less than joined did; hence only
        // joined has its length checked.
        s.Append(more.c_str());
        break;
      }
      case 9: {
        // Any wide characters, surrogates and values past U+10FFFF included.
        std::vector<wchar_t> wide;
        const int count = provider.ConsumeIntegralInRange<int>(0, 8);
        for (int i = 0; i < count; ++i) {
          const wchar_t w = static_cast<wchar_t>(provider.ConsumeIntegral<uint32_t>());
          // A zero would end the wide string early and make the length check below fail.
          if (w != 0) wide.push_back(w);
        }
        wide.push_back(L'\0');
        const QelUnicodeString fromWide(wide.data());
        FUZZ_CHECK(fromWide.GetLengthInChar() == static_cast<int>(wide.size()) - 1);
        CheckInvariants(fromWide);
        s.Append(fromWide);
        break;
      }
      case 10: {
        const QelUnicodeChar c(static_cast<char32_t>(provider.ConsumeIntegral<uint32_t>()));
        const int count = provider.ConsumeIntegralInRange<int>(-4, 16);
        const QelUnicodeString repeated(c, count);
        FUZZ_CHECK(repeated.GetLengthInChar() == (count > 0 ? count : 0));
        CheckInvariants(repeated);
        break;
      }
      case 11: {
        const QelUnicodeString copy(s);
        FUZZ_CHECK(copy == s && copy.Compare(s) && !(copy != s));
        // The comparison with the narrow C string is skipped where it may rightly differ:
        // non-scalar codes turn into U+FFFD, and a zero character cuts the C string short.
        FUZZ_CHECK(!AllScalar(s) || copy == s.ConvertToChar() || s.Codes().find(U'\0') != std::u32string::npos);
        QelUnicodeString moved(std::move(s));
        // s has been moved from, so it gets its text back before anything reads it.
        s = moved;
        FUZZ_CHECK(s == copy);
        break;
      }
      case 12: {
        const QelUnicodeString before(s);
        QelUnicodeString& alias = s;
        s = alias;  // self-assignment keeps the text
        FUZZ_CHECK(s == before);
        // Both arguments are s itself, so the search text and the replacement live in the very
        // string being changed.
        s.ReplaceAll(alias, alias);
        FUZZ_CHECK(s == before);
        break;
      }
      case 13: {
        const std::string bytes = provider.ConsumeRandomLengthString(16);
        // These bytes do not pass through Text(), so invalid UTF-8 reaches the assignment
        // directly.
        s = bytes.c_str();
        break;
      }
      default: {
        s.Append(QelUnicodeChar(static_cast<char32_t>(provider.ConsumeIntegral<uint32_t>())));
        break;
      }
    }
    CheckInvariants(s);
    if (s.GetLengthInChar() > kMaxLength) break;
  }
  return 0;
}
