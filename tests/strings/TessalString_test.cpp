/*
 * Runs the list and text helpers of TessalString on tables of inputs and compares their results,
 * statuses and trace lines. Two forms of text are involved: plain text cut at a separator, and a
 * composite such as ":A:B:SEP:|" that packs values together with the separator to use for them.
 * The build tests fix the packed form and the split tests read it back, including the cases where
 * the round trip loses something. The CleanXMLString tests rest on the cutting rules of
 * SplitaString, which does its final step. Outputs are often prefilled with "stale" or "keep",
 * which tells a replaced output from an untouched one.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "QelStatus.h"
#include "TessalString.h"
#include "TestUtil.h"

using tis_test::TraceCapture;

namespace {

using Strings = std::vector<std::string>;

using tis_test::List;
using tis_test::ToStrings;

}  // namespace

// ---------------------------------------------------------------- SplitaString

TEST(SplitaStringTest, CutsBeforeEachSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    Strings pieces;
  };
  // A piece is the text in front of a separator, so "a;b;c" loses its "c". Text in which no
  // separator is found is the exception and comes back whole as a single piece, as "abc" and
  // "x<br" show.
  const Case cases[] = {
      {"a;b;c", ";", {"a", "b"}},  // text after the last separator is not returned
      {"a;b;", ";", {"a", "b"}},
      {"abc", ";", {"abc"}},
      {";", ";", {""}},
      {";;", ";", {"", ""}},
      {";a", ";", {""}},
      {"a;;b;", ";", {"a", "", "b"}},
      {"x<br>y<br>", "<br>", {"x", "y"}},
      {"x<br", "<br>", {"x<br"}},
      {"aaa", "aa", {""}},  // the whole separator is skipped: no overlapping match
      {"abc", "", {"abc"}},  // an empty separator is never found
      {"\xC3\xA9t\xC3\xA9;\xC3\xBC;", ";", {"\xC3\xA9t\xC3\xA9", "\xC3\xBC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + c.separator);
    // The old entry must be gone afterwards: pieces replace the content of the list and are not
    // added to it.
    QelListValQelUnicodeString pieces = List({"stale"});
    EXPECT_EQ(QEL_S_OK, TessalString::SplitaString(c.text, c.separator, pieces));
    EXPECT_EQ(c.pieces, ToStrings(pieces));
  }
}

TEST(SplitaStringTest, EmptyTextFailsWithAnEmptyList) {
  TraceCapture trace;
  // The list starts filled to show that it is emptied even though the call fails.
  QelListValQelUnicodeString pieces = List({"a", "b"});
  EXPECT_EQ(QEL_E_FAIL, TessalString::SplitaString("", ";", pieces));
  EXPECT_EQ(0, pieces.Size());
  EXPECT_EQ(Strings{"LOG TessalString:SplitaString empty String"}, trace.Lines());
}

TEST(SplitaStringTest, TraceShowsEveryPiece) {
  TraceCapture trace;
  QelListValQelUnicodeString pieces;
  // The "%s" in the text must reach the trace unchanged, so the text may not be used as a format
  // string. Only two pieces are traced, because "c" has no separator after it.
  ASSERT_EQ(QEL_S_OK, TessalString::SplitaString("100%s;b;c", ";", pieces));
  // The extra parentheses keep the macro from taking the commas between the braces as separators
  // of its own arguments.
  EXPECT_EQ((Strings{"ENTER TessalString:SplitaString with Separator <;>",
                     "LOG TessalString:SplitaString <100%s;b;c>",
                     "LOG TessalString:SplitaString STRING [1]=<100%s>",
                     "LOG TessalString:SplitaString STRING [2]=<b>",
                     "LEAVE TessalString:SplitaString in 2 Strings and Separator <;>"}),
            trace.Lines());
  // The single piece of a text without separator is appended after the loop,
  // so no piece line is written for it.
  trace.Clear();
  ASSERT_EQ(QEL_S_OK, TessalString::SplitaString("abc", "<br>", pieces));
  EXPECT_EQ((Strings{"ENTER TessalString:SplitaString with Separator <<br>>",
                     "LOG TessalString:SplitaString <abc>",
                     "LEAVE TessalString:SplitaString in 1 Strings and Separator <<br>>"}),
            trace.Lines());
}

TEST(SplitaStringTest, TextMayBeAnEntryOfThePiecesList) {
  QelListValQelUnicodeString list = List({"a;b;", "other"});
  // Entries are numbered from 1, so list[1] is "a;b;". The text has to be read before the list is
  // emptied, or the input would vanish with the old entries.
  ASSERT_EQ(QEL_S_OK, TessalString::SplitaString(list[1], ";", list));
  EXPECT_EQ((Strings{"a", "b"}), ToStrings(list));
}

// ------------------------------------------------------ BuildComplexeString

TEST(BuildComplexeStringTest, PacksValuesAndSeparator) {
  struct Case {
    Strings values;
    const char* separator;
    const char* composite;
  };
  // The composite is a colon, then each value followed by a colon, then "SEP:" and the separator
  // if that is not empty. The values "A", "B" and "" give ":A:B::", and ";" adds "SEP:;". An empty
  // list gives an empty composite whatever the separator is.
  const Case cases[] = {
      {{"A", "B", ""}, ";", ":A:B::SEP:;"},
      {{"A", "B"}, "|", ":A:B:SEP:|"},
      {{"A", "B"}, "", ":A:B:"},
      {{}, "|", ""},
      {{}, "", ""},
      {{""}, "", "::"},
      {{""}, "|", "::SEP:|"},
      {{"a:b"}, "x:y", ":a:b:SEP:x:y"},  // written as they are, without escaping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composite);
    QelUnicodeString composite("stale");
    TessalString::BuildComplexeString(List(c.values), c.separator, composite);
    EXPECT_STREQ(c.composite, composite.ConvertToChar());
  }
}

TEST(BuildComplexeStringTest, TraceShowsCountSeparatorAndResult) {
  TraceCapture trace;
  QelUnicodeString composite;
  TessalString::BuildComplexeString(List({"A", "B"}), "|", composite);
  // The composite still holds the result of the first call here. The empty result in the last
  // trace line shows that it is cleared when there is nothing to pack.
  TessalString::BuildComplexeString(List({}), "|", composite);
  EXPECT_EQ((Strings{"ENTER TessalString:BuildComplexeString with 2 attrib and Separator <|>",
                     "LEAVE TessalString:BuildComplexeString <:A:B:SEP:|>",
                     "ENTER TessalString:BuildComplexeString with 0 attrib and Separator <|>",
                     "LEAVE TessalString:BuildComplexeString <>"}),
            trace.Lines());
}

TEST(BuildComplexeStringTest, CompositeMayBeTheSeparatorItself) {
  QelUnicodeString text("|");
  // One object is both separator and result, so the "|" must survive until the end of the
  // composite is written, even though the result replaces it.
  TessalString::BuildComplexeString(List({"A"}), text, text);
  EXPECT_STREQ(":A:SEP:|", text.ConvertToChar());
}

// ------------------------------------------------------ SplitComplexeString

TEST(SplitComplexeStringTest, ReadsValuesAndSeparator) {
  struct Case {
    const char* composite;
    Strings values;
    const char* separator;
  };
  // Values end at the first "SEP:", with or without a colon before it, while the separator is what
  // follows the first ":SEP:", up to the next colon. In ":XSEP:Y:SEP:|" the values stop after
  // ":X", where X lacks its closing colon and is dropped, yet the separator is "|" and not "Y".
  const Case cases[] = {
      {":A:B:SEP:|", {"A", "B"}, "|"},
      {":A:B:", {"A", "B"}, ""},
      {":A:B", {"A"}, ""},  // the unterminated last value is dropped
      {"A:B:", {"", "B"}, ""},  // the first character is taken as the leading colon
      {":SEP:|", {}, "|"},
      {"SEP:|", {}, ""},  // no colon before "SEP:"
      {":A::C:", {"A", "", "C"}, ""},
      {":A:SEP:x:y", {"A"}, "x"},
      {":XSEP:Y:SEP:|", {}, "|"},  // a value holding "SEP:" ends the list
      {":A:B::SEP:;", {"A", "B", ""}, ";"},
      {":", {}, ""},
      {"::", {""}, ""},
      {":A:SEP:", {"A"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composite);
    QelListValQelUnicodeString values = List({"stale"});
    // A composite without a separator part must leave this empty, not "stale".
    // GetComplexeStringSeparator differs on this point and keeps the old content.
    QelUnicodeString separator("stale");
    EXPECT_EQ(QEL_S_OK, TessalString::SplitComplexeString(c.composite, values, separator));
    EXPECT_EQ(c.values, ToStrings(values));
    EXPECT_STREQ(c.separator, separator.ConvertToChar());
  }
}

TEST(SplitComplexeStringTest, GivesBackWhatBuildPacked) {
  struct Case {
    Strings values;
    const char* separator;
  };
  // "PES" and "S" resemble the marker without ending in "SEP", so they come back intact. The last
  // case has a value and a separator of several bytes per character.
  const Case cases[] = {
      {{"A"}, ""}, {{"A", "B"}, "|"}, {{"", ""}, ";"}, {{"x y", "PES", "S"}, ","},
      {{"\xC3\xA9", "<br>"}, "\xE2\x80\x94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separator);
    QelUnicodeString composite;
    TessalString::BuildComplexeString(List(c.values), c.separator, composite);
    QelListValQelUnicodeString values;
    QelUnicodeString separator;
    ASSERT_EQ(QEL_S_OK, TessalString::SplitComplexeString(composite, values, separator));
    EXPECT_EQ(c.values, ToStrings(values));
    EXPECT_STREQ(c.separator, separator.ConvertToChar());
  }
  // Attention: the separator of an empty list is lost, and splitting the
  // empty composite fails.
  QelUnicodeString composite;
  TessalString::BuildComplexeString(List({}), "|", composite);
  QelListValQelUnicodeString values;
  QelUnicodeString separator;
  EXPECT_EQ(QEL_E_FAIL, TessalString::SplitComplexeString(composite, values, separator));
}

// Attention: a value that ends in "SEP" is followed by the list's ":" and so
// reads as the start of the separator part; a value "SEP" even gives the next
// value as separator. The format has no escaping, so this stays: batches must
// not pack such values.
TEST(SplitComplexeStringTest, ValueEndingInSepEndsTheList) {
  struct Case {
    Strings values;
    const char* composite;
    Strings read;
    const char* separator;
  };
  // Both composites contain "SEP:" early, so only "A" is read. In the first, the X before it has
  // no closing colon and the first ":SEP:" is the real one, giving ",". In the second, the value
  // itself forms ":SEP:", so "B" is taken as the separator.
  const Case cases[] = {
      {{"A", "XSEP", "B"}, ":A:XSEP:B:SEP:,", {"A"}, ","},
      {{"A", "SEP", "B"}, ":A:SEP:B:SEP:,", {"A"}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composite);
    QelUnicodeString composite;
    TessalString::BuildComplexeString(List(c.values), ",", composite);
    EXPECT_STREQ(c.composite, composite.ConvertToChar());
    QelListValQelUnicodeString values;
    QelUnicodeString separator;
    ASSERT_EQ(QEL_S_OK, TessalString::SplitComplexeString(composite, values, separator));
    EXPECT_EQ(c.read, ToStrings(values));
    EXPECT_STREQ(c.separator, separator.ConvertToChar());
  }
}

TEST(SplitComplexeStringTest, EmptyCompositeFailsAndEmptiesTheOutputs) {
  TraceCapture trace;
  // Both outputs start filled, so a failing call that left them alone would be noticed.
  QelListValQelUnicodeString values = List({"a"});
  QelUnicodeString separator("|");
  EXPECT_EQ(QEL_E_FAIL, TessalString::SplitComplexeString("", values, separator));
  EXPECT_EQ(0, values.Size());
  EXPECT_TRUE(separator.IsEmpty());
  EXPECT_EQ(Strings{"LOG TessalString:SplitComplexeString empty Pattern"}, trace.Lines());
}

TEST(SplitComplexeStringTest, TraceShowsPatternCountAndSeparator) {
  TraceCapture trace;
  QelListValQelUnicodeString values;
  QelUnicodeString separator;
  ASSERT_EQ(QEL_S_OK, TessalString::SplitComplexeString(":A:B:SEP:|", values, separator));
  EXPECT_EQ((Strings{"ENTER TessalString:SplitComplexeString Pattern <:A:B:SEP:|>",
                     "LEAVE TessalString:SplitComplexeString in 2 attrib and Separator <|>"}),
            trace.Lines());
}

TEST(SplitComplexeStringTest, CompositeMayBeTheSeparatorOutput) {
  QelUnicodeString text(":A:B:SEP:|");
  QelListValQelUnicodeString values;
  // The composite is also the separator output. It has to be read completely before that output is
  // cleared or set, otherwise the values would be lost.
  ASSERT_EQ(QEL_S_OK, TessalString::SplitComplexeString(text, values, text));
  EXPECT_EQ((Strings{"A", "B"}), ToStrings(values));
  EXPECT_STREQ("|", text.ConvertToChar());
}

// ----------------------------------------------- GetComplexeStringSeparator

TEST(GetComplexeStringSeparatorTest, SetsTheSeparatorOnlyWhenOneIsFound) {
  struct Case {
    const char* composite;
    const char* separator;
  };
  // "keep" stands for a separator the caller had set beforehand. It stays when ":SEP:" does not
  // occur, as in "SEP:|" or the empty composite, but ":SEP:" with nothing behind it counts as
  // found and sets an empty separator.
  const Case cases[] = {
      {":A:B:", "keep"}, {":A:SEP:;", ";"}, {":A:SEP:x:y", "x"}, {":SEP:", ""},
      {"SEP:|", "keep"}, {"", "keep"},      {":XSEP:Y:SEP:|", "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composite);
    QelUnicodeString separator("keep");
    TessalString::GetComplexeStringSeparator(c.composite, separator);
    EXPECT_STREQ(c.separator, separator.ConvertToChar());
  }
}

TEST(GetComplexeStringSeparatorTest, TraceShowsTheSeparatorAtTheEnd) {
  TraceCapture trace;
  QelUnicodeString separator("keep");
  // Nothing is found in this composite, so the trace line shows the caller's own "keep". The
  // second call then replaces it with ";".
  TessalString::GetComplexeStringSeparator(":A:B:", separator);
  TessalString::GetComplexeStringSeparator(":A:SEP:;", separator);
  EXPECT_EQ((Strings{"LOG TessalString:GetComplexeStringSeparator - separator string <keep>",
                     "LOG TessalString:GetComplexeStringSeparator - separator string <;>"}),
            trace.Lines());
}

// ---------------------------------------------------------- CleanXMLString

TEST(CleanXMLStringTest, TurnsLineTagsIntoLines) {
  struct Case {
    Strings texts;
    // The input texts are rewritten in place, so the caller's list is checked as well as the
    // resulting lines.
    Strings changed;
    Strings lines;
  };
  // Each text gets a closing "<br>", without which the cut would drop its last line. A line
  // already in the result is not added again: "<BR>a</BR>" becomes "<br>a<br><br>", whose pieces
  // are "", "a" and "", and the second empty one is left out. Two equal texts likewise give their
  // lines once. The match is on "P>" and not on the whole tag, as "<TOP>" turning into "<TObr>"
  // shows.
  const Case cases[] = {
      {{"one<P>two", "three</P>"}, {"one<br>two<br>", "three<br><br>"}, {"one", "two", "three", ""}},
      {{"one<P>two", "one<P>two"}, {"one<br>two<br>", "one<br>two<br>"}, {"one", "two"}},
      {{"<BR>a</BR>"}, {"<br>a<br><br>"}, {"", "a"}},
      {{"<DD>x</DD>y"}, {"<br>x<br>y<br>"}, {"", "x", "y"}},
      {{"a<br>b"}, {"a<br>b<br>"}, {"a", "b"}},
      {{"a<p>b<dd>c"}, {"a<p>b<dd>c<br>"}, {"a<p>b<dd>c"}},  // lower-case tags are kept
      {{"<B>bold</B>"}, {"<B>bold<B><br>"}, {"<B>bold<B>"}},  // other closing tags lose their slash
      {{"<TOP>"}, {"<TObr><br>"}, {"<TObr>"}},
      {{""}, {"<br>"}, {""}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // The last case has no texts, and indexing an empty vector would be undefined, so a fixed
    // label is used for it.
    SCOPED_TRACE(c.texts.empty() ? std::string("(none)") : c.texts[0]);
    QelListValQelUnicodeString texts = List(c.texts);
    QelListValQelUnicodeString lines = List({"stale"});
    // The return value is the number of lines, not a status such as QEL_S_OK.
    EXPECT_EQ(static_cast<int>(c.lines.size()), TessalString::CleanXMLString(texts, lines));
    EXPECT_EQ(c.changed, ToStrings(texts));
    EXPECT_EQ(c.lines, ToStrings(lines));
  }
}

TEST(CleanXMLStringTest, TraceIsThatOfItsSplits) {
  TraceCapture trace;
  QelListValQelUnicodeString texts = List({"a<P>"});
  QelListValQelUnicodeString lines;
  // "a<P>" turns into "a<br>" and gains the closing "<br>", so the split yields "a" and an empty
  // line, which makes 2.
  ASSERT_EQ(2, TessalString::CleanXMLString(texts, lines));
  EXPECT_EQ((Strings{"ENTER TessalString:SplitaString with Separator <<br>>",
                     "LOG TessalString:SplitaString <a<br><br>>",
                     "LOG TessalString:SplitaString STRING [1]=<a>",
                     "LOG TessalString:SplitaString STRING [2]=<>",
                     "LEAVE TessalString:SplitaString in 2 Strings and Separator <<br>>"}),
            trace.Lines());
  EXPECT_EQ((Strings{"a", ""}), ToStrings(lines));
}
