// The one UTF-8 decoder and validator: what each kind of invalid sequence
// becomes, and that validation says the same as decoding.
#include <gtest/gtest.h>

#include <string>

#include "QelPlatformInternal.h"
#include "QelUnicodeString.h"

namespace {

struct Case {
  const char* label;
  std::string bytes;
  std::u32string codes;
};

}  // namespace

// One U+FFFD for a byte that starts no sequence, for a sequence cut short
// (with the continuation bytes read), and for a whole sequence that is
// overlong, a surrogate or past U+10FFFF; valid text as it is.
TEST(Utf8Test, EachInvalidSequenceBecomesOneReplacementCharacter) {
  const char32_t r = 0xFFFD;
  const Case cases[] = {
      {"empty", "", U""},
      {"ascii", "plain text 123", U"plain text 123"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", U"\u00E9\u20AC\U0001D11E"},
      {"largest", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"lone continuation", "a\x80z", {U'a', r, U'z'}},
      {"two continuations", "a\x80\xBFz", {U'a', r, r, U'z'}},
      {"lead F8", "a\xF8z", {U'a', r, U'z'}},
      {"lead FF", "\xFF", {r}},
      {"cut by ascii", "\xE2\x82z", {r, U'z'}},
      {"cut at the end", "a\xF0\x9D\x84", {U'a', r}},
      {"cut by a lead", "\xE2\xC3\xA9", {r, U'\u00E9'}},
      {"overlong two bytes", "\xC0\xAF", {r}},
      {"overlong three bytes", "\xE0\x80\xAF", {r}},
      {"overlong four bytes", "\xF0\x80\x80\xAF", {r}},
      {"surrogate", "\xED\xA0\x80z", {r, U'z'}},
      {"past the last", "\xF4\x90\x80\x80", {r}},
      {"lead F5", "\xF5\x80\x80\x80", {r}},
      {"overlong then continuation", "\xC0\xAF\x80", {r, r}},
      {"valid after invalid", "\xFF\xC3\xA9\xFF", {r, U'\u00E9', r}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::u32string out = U"stale";
    const bool valid = qel_internal::DecodeUtf8Into(c.bytes.data(), c.bytes.size(), out);
    EXPECT_EQ(c.codes, out);
    const bool replaced = c.codes.find(r) != std::u32string::npos;
    EXPECT_EQ(!replaced, valid);
    EXPECT_EQ(!replaced, qel_internal::IsValidUtf8(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(c.codes, qel_internal::DecodeUtf8(c.bytes.data(), c.bytes.size()));
    // A string keeps the decoded text; its narrow form is its encoding.
    const QelUnicodeString text(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(qel_internal::EncodeUtf8(c.codes), std::string(text.ConvertToChar()));
  }
}

// Long texts: ASCII runs are skipped eight bytes at a time, whatever their
// alignment around the other characters.
TEST(Utf8Test, AsciiRunsOfEveryLengthAroundOtherCharacters) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (const char* middle : {"\xC3\xA9", "\x80", "\xE2\x82"}) {
      SCOPED_TRACE(std::to_string(before) + " " + middle);
      const std::string bytes = std::string(before, 'a') + middle + std::string(before + 3, 'b');
      std::u32string expected(before, U'a');
      const bool valid = std::string(middle) == "\xC3\xA9";
      expected += valid ? U'\u00E9' : char32_t(0xFFFD);
      expected += std::u32string(before + 3, U'b');
      std::u32string out;
      EXPECT_EQ(valid, qel_internal::DecodeUtf8Into(bytes.data(), bytes.size(), out));
      EXPECT_EQ(expected, out);
      EXPECT_EQ(valid, qel_internal::IsValidUtf8(bytes.data(), bytes.size()));
    }
  }
}
