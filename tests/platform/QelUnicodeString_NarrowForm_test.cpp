// The narrow (UTF-8) form that a string keeps beside its code points must
// always be the encoding of those code points, whichever operation made it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QelPlatformInternal.h"
#include "QelUnicodeString.h"

namespace {

// What the narrow form must be: the code points encoded afresh.
std::string Expected(const QelUnicodeString& s) { return qel_internal::EncodeUtf8(s.Codes()); }

// The expected code points are written by hand, independent of the decoder. The string is made by
// a function, so it is built inside the loop, under the trace that names its case.
struct Case {
  const char* name;
  std::function<QelUnicodeString()> make;
  std::u32string codes;
};

}  // namespace

// Each way of making a string -> its narrow form is the encoding of its characters.
TEST(QelUnicodeStringNarrowFormTest, NarrowFormIsTheEncodingOfTheCharacters) {
  // The literal "\xFF" "b\xC3" is split because b is a hexadecimal digit and would otherwise be
  // read as part of the escape. In the overlong and surrogate row, C0 AF gives one U+FFFD and ED
  // A0 80 the other.
  const std::vector<Case> cases = {
      {"valid input", [] { return QelUnicodeString("h\xC3\xA9llo \xF0\x9F\x98\x80"); }, U"h\u00E9llo \U0001F600"},
      {"invalid input",
       [] { return QelUnicodeString("a\xFF" "b\xC3"); }, U"a\uFFFDb\uFFFD"},
      {"overlong and surrogate",
       [] { return QelUnicodeString("\xC0\xAF\xED\xA0\x80"); }, U"\uFFFD\uFFFD"},
      {"bytes with a NUL", [] { return QelUnicodeString("a\0b", 3); }, std::u32string(U"a\0b", 3)},
      {"null", [] { return QelUnicodeString(static_cast<const char*>(nullptr)); }, U""},
      {"copy of valid",
       [] {
         const QelUnicodeString source("caf\xC3\xA9");
         return QelUnicodeString(source);
       },
       U"caf\u00E9"},
      {"copy of invalid",
       [] {
         // The copy must not carry the raw byte FE along: its narrow form is x and the three bytes
         // of U+FFFD, four bytes in all.
         const QelUnicodeString source("x\xFE");
         return QelUnicodeString(source);
       },
       U"x\uFFFD"},
      {"copy assigned over a longer text",
       [] {
         QelUnicodeString target("a much longer text than the source");
         // Reading the narrow form first gives the assignment something old to replace; a leftover
         // of the longer text would show in the byte length.
         target.ConvertToChar();
         const QelUnicodeString source("short");
         target = source;
         return target;
       },
       U"short"},
      {"assigned its own narrow form",
       [] {
         QelUnicodeString s("\xC3\xA9t\xC3\xA9");
         // The argument is the string's own narrow form, so it must be read completely before the
         // assignment overwrites or frees it.
         s = s.ConvertToChar();
         return s;
       },
       U"\u00E9t\u00E9"},
      {"appended to itself",
       [] {
         QelUnicodeString s("ab\xC3\xA9");
         // Source and target are one object: the length to copy has to be fixed before the text
         // grows, and growing must not invalidate what is still being read. Three characters
         // become six.
         s.Append(s);
         return s;
       },
       U"ab\u00E9ab\u00E9"},
      {"appended its own narrow form",
       [] {
         QelUnicodeString s("xy");
         s.Append(s.ConvertToChar());
         return s;
       },
       U"xyxy"},
      {"valid text appended invalid text",
       [] {
         QelUnicodeString s("ok");
         s.ConvertToChar();
         // The invalid byte may not be added as it is to the narrow form already read: "ok" grows
         // from 2 bytes to 5, not to 3.
         s.Append("\xFF");
         return s;
       },
       U"ok\uFFFD"},
      // A code point UTF-8 cannot hold becomes U+FFFD in both forms.
      {"characters appended, some not encodable",
       [] {
         QelUnicodeString s("a");
         s.Append(QelUnicodeChar(U'\u00E9'));
         // D800 is a surrogate and 110000 is one past the last code point. With a, the accented e
         // and z, the narrow form is 1 + 2 + 3 + 3 + 1 = 10 bytes long.
         s.Append(QelUnicodeChar(static_cast<char32_t>(0xD800)));
         s.Append(QelUnicodeChar(static_cast<char32_t>(0x110000)));
         s.Append('z');
         return s;
       },
       std::u32string(U"a\u00E9\uFFFD\uFFFDz")},
      {"concatenation", [] { return QelUnicodeString("\xC3\xA9") + "-" + QelUnicodeString("b"); }, U"\u00E9-b"},
      {"replaced after its narrow form was read",
       [] {
         QelUnicodeString s("a;b;c");
         s.ConvertToChar();
         // The number of characters stays 5 while the bytes go from 5 to 7, so an unchanged
         // character count does not mean that the narrow form is still right.
         s.ReplaceAll(";", "\xC3\xA9");
         return s;
       },
       U"a\u00E9b\u00E9c"},
      {"stripped after its narrow form was read",
       [] {
         QelUnicodeString s("\"q\"");
         s.ConvertToChar();
         // Mode 3 takes the quotes off both ends here, leaving one character of three.
         s.Strip(3, '"');
         return s;
       },
       U"q"},
      {"sub-string", [] { return QelUnicodeString("\xC3\xA9tude").SubString(1, 3); }, U"tud"},
      {"number",
       [] {
         QelUnicodeString s("old");
         s.ConvertToChar();
         // The number replaces the old text instead of following it, and the width 4 puts two
         // spaces before 42.
         s.BuildFromNum(42, "%4d");
         return s;
       },
       U"  42"},
      {"moved",
       [] {
         QelUnicodeString source("m\xC3\xB6ve");
         source.ConvertToChar();
         QelUnicodeString target(std::move(source));
         return target;
       },
       U"m\u00F6ve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QelUnicodeString s = c.make();
    // Needed beside the two checks below, which compare the string only with itself: a wrongly
    // decoded text with a matching narrow form would pass them.
    EXPECT_EQ(c.codes, s.Codes());
    EXPECT_EQ(Expected(s), s.Utf8());
    // The explicit byte length makes the comparison cover all three bytes of "a\0b"; a plain C
    // string would end at the NUL.
    EXPECT_EQ(Expected(s), std::string(s.ConvertToChar(), static_cast<std::size_t>(s.GetLengthInByte())));
  }
}

// A copy made before the source changes keeps the source's old text.
TEST(QelUnicodeStringNarrowFormTest, CopiesDoNotFollowLaterChangesOfTheSource) {
  QelUnicodeString source("first");
  const QelUnicodeString copy(source);
  QelUnicodeString assigned;
  assigned = source;
  // Appending and replacing are both tried, since either one could write into text shared with a
  // copy.
  source.Append(" and more");
  source.ReplaceAll("first", "second");
  EXPECT_STREQ("second and more", source.ConvertToChar());
  EXPECT_STREQ("first", copy.ConvertToChar());
  EXPECT_STREQ("first", assigned.ConvertToChar());
}

// DecodeUtf8Into reports whether the bytes were valid UTF-8 as they are.
TEST(QelUnicodeStringNarrowFormTest, DecodeUtf8IntoTellsValidInputFromRepairedInput) {
  // The second value is the expected return value. The row with U+FFFD as input shows why it is
  // needed: a U+FFFD in the output does not prove that the input was repaired.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},  // U+FFFD itself is valid
      {"\xFF", false},
      {"\xC3", false},
      {"\xC0\x80", false},      // overlong NUL
      {"\xED\xA0\x80", false},  // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The old content must be gone afterwards, even for empty input, so the decoder has to replace
    // the output and not append to it.
    std::u32string out = U"stale";
    EXPECT_EQ(c.second, qel_internal::DecodeUtf8Into(c.first.data(), c.first.size(), out));
    EXPECT_EQ(qel_internal::DecodeUtf8(c.first.data(), c.first.size()), out);
    if (c.second) {
      // Only valid input survives the round trip; FF, for one, would come back as EF BF BD.
      EXPECT_EQ(c.first, qel_internal::EncodeUtf8(out));
    }
  }
}
