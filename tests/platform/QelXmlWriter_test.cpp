// The one cleaner, escaper and writer of hand-made XML: every character at
// every position (the fast paths go eight bytes at a time), indentation
// bounded, output passed on whole.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "QelDurableFile.h"
#include "QelPlatformInternal.h"
#include "QelXmlWriter.h"
#include "TestUtil.h"

using tis_test::ReadFile;
using tis_test::TempDir;
using tis_test::XmlWellFormed;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Piece {
  const char* label;
  std::string raw;      // as given
  std::string clean;    // after cleaning
  std::string escaped;  // after cleaning and escaping
};

// Characters that cleaning or escaping changes, and some they leave.
const std::vector<Piece>& Pieces() {
  static const std::vector<Piece> pieces = {
      {"ampersand", "&", "&", "&amp;"},
      {"less", "<", "<", "&lt;"},
      {"greater", ">", ">", "&gt;"},
      {"quote", "\"", "\"", "&quot;"},
      {"apostrophe", "'", "'", "'"},
      {"tab", "\t", "\t", "&#9;"},
      {"line feed", "\n", "\n", "&#10;"},
      {"carriage return", "\r", "\r", "&#13;"},
      {"control 0x01", "\x01", kFffd, kFffd},
      {"control 0x1F", "\x1F", kFffd, kFffd},
      {"nul", std::string(1, '\0'), kFffd, kFffd},
      {"e acute", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"euro", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"clef", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
      {"U+FFFE", "\xEF\xBF\xBE", kFffd, kFffd},
      {"lone continuation", "\x80", kFffd, kFffd},
      {"cut sequence", "\xE2\x82", kFffd, kFffd},
      {"overlong slash", "\xC0\xAF", kFffd, kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd, kFffd},
      {"DEL", "\x7F", "\x7F", "\x7F"},
  };
  return pieces;
}

}  // namespace

// Each piece at each position of a run of plain text, across the eight-byte
// words -> the plain text kept, the piece cleaned and escaped alone.
TEST(XmlTextTest, EveryCharacterAtEveryPositionIsCleanedAndEscaped) {
  for (const Piece& piece : Pieces()) {
    for (std::size_t before = 0; before <= 17; ++before) {
      SCOPED_TRACE(std::string(piece.label) + " after " + std::to_string(before));
      const std::string head(before, 'a');
      const std::string tail(19 - before, 'z');
      const std::string raw = head + piece.raw + tail;
      std::string holder;
      const std::string_view clean = qel_internal::CleanXmlText(raw.data(), raw.size(), holder);
      EXPECT_EQ(head + piece.clean + tail, std::string(clean));
      const bool ascii = static_cast<unsigned char>(piece.raw[0]) < 0x80;
      EXPECT_EQ(ascii && piece.clean == piece.raw, qel_internal::IsPlainXmlText(raw.data(), raw.size()));
      EXPECT_EQ(head + piece.clean + tail, qel_internal::CleanForXml(raw));
      EXPECT_EQ(head + piece.escaped + tail, qel_internal::EscapeXmlAttribute(raw));
      std::string out;
      std::string writerOut;
      {
        qel_internal::XmlWriter writer(writerOut);
        writer.PutEscaped(clean);
        ASSERT_TRUE(writer.Finish());
      }
      qel_internal::AppendEscapedXml(out, clean);
      EXPECT_EQ(out, writerOut);
      EXPECT_EQ(head + piece.escaped + tail, out);
    }
  }
}

// Whatever went in, the escaped text reads back, inside an attribute, as
// its clean form.
TEST(XmlTextTest, EscapedAttributeParsesBackToTheCleanText) {
  std::string all;
  for (const Piece& piece : Pieces()) all += piece.raw + "x";
  const std::string document = "<e a=\"" + qel_internal::EscapeXmlAttribute(all) + "\"/>";
  pugi::xml_document parsed;
  ASSERT_TRUE(parsed.load_string(document.c_str()));
  EXPECT_EQ(qel_internal::CleanForXml(all), parsed.child("e").attribute("a").value());
}

// Attention: indentation stops at 32 tabs, so nesting cannot make a file
// grow with the square of its depth.
TEST(XmlWriterTest, IndentationStopsAtThirtyTwoTabs) {
  for (const unsigned depth : {0u, 1u, 5u, 31u, 32u, 33u, 100u, 1000000u}) {
    SCOPED_TRACE(depth);
    std::string out;
    qel_internal::XmlWriter writer(out);
    writer.Indent(depth);
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(std::string(depth < 32 ? depth : 32, '\t'), out);
  }
}

// Pieces smaller and larger than the writer's block, into a string and into
// a durable file -> the same bytes, in order.
TEST(XmlWriterTest, LargeAndSmallPiecesArriveWholeAndInOrder) {
  std::string expected;
  std::string text;
  TempDir dir("xmlwriter");
  qel_internal::DurableFile file;
  ASSERT_EQ(0, file.Open(dir / "out.xml"));
  {
    qel_internal::XmlWriter toText(text);
    qel_internal::XmlWriter toFile(file);
    for (const std::size_t size : {1u, 1000u, 1024u * 1024u - 3u, 5u, 3u * 1024u * 1024u, 7u}) {
      const std::string piece(size, static_cast<char>('a' + size % 26));
      expected += piece;
      toText.Put(piece);
      toFile.Put(piece);
    }
    EXPECT_TRUE(toText.Finish());
    EXPECT_TRUE(toFile.Finish());
  }
  ASSERT_EQ(0, file.Commit());
  EXPECT_EQ(expected, text);
  EXPECT_EQ(expected, ReadFile(dir / "out.xml"));
}
