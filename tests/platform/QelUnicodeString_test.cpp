/*
 * Checks counting, searching, replacing, number conversion and stripping of strings, then the list
 * of strings, with small inputs and exact results. Lengths and positions count characters, not
 * bytes, unless the byte length is asked for. Positions in a string start at 0, those in a list at
 * 1.
 */
#include <gtest/gtest.h>

#include "QelListValQelUnicodeString.h"
#include "QelString.h"
#include "QelUnicodeString.h"

TEST(QelUnicodeStringTest, ConstructsFromUtf8AndCountsCharacters) {
  QelUnicodeString s("h\xC3\xA9llo");
  EXPECT_EQ(5, s.GetLengthInChar());
  EXPECT_EQ(6, s.GetLengthInByte());
  EXPECT_STREQ("h\xC3\xA9llo", s.ConvertToChar());
  EXPECT_TRUE(QelUnicodeString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(QelUnicodeStringTest, InvalidUtf8BecomesReplacementCharacter) {
  QelUnicodeString s("a\xFF" "b\xC3");
  ASSERT_EQ(4, s.GetLengthInChar());
  EXPECT_EQ(U'\xFFFD', s[1].GetCode());
  EXPECT_EQ(U'\xFFFD', s[3].GetCode());
}

TEST(QelUnicodeStringTest, SearchForwardAndBackward) {
  QelUnicodeString s("a.b.c");
  // The last argument is the direction, 1 forward and 2 backward. The result counts from the front
  // either way, so the backward search below gives 3.
  EXPECT_EQ(1, s.SearchSubString(".", 0, 1));
  EXPECT_EQ(3, s.SearchSubString(".", 2, 1));
  EXPECT_EQ(3, s.SearchSubString(".", 0, 2));
  EXPECT_EQ(1, s.SearchSubString(".", 2, 2));  // the last 2 characters left out
  EXPECT_EQ(-1, s.SearchSubString("", 0, 1));
  EXPECT_EQ(-1, s.SearchSubString(".", 99, 1));
}

TEST(QelUnicodeStringTest, ReplaceAllDoesNotRescanInsertedText) {
  QelUnicodeString s("aaa");
  EXPECT_EQ(3, s.ReplaceAll("a", "aa"));
  EXPECT_TRUE(s == "aaaaaa");
  QelUnicodeString t("x</P>");
  // The second call builds on the first: "x</P>" becomes "x</br>" and then "x<br>".
  t.ReplaceAll("P>", "br>");
  t.ReplaceAll("</", "<");
  EXPECT_TRUE(t == "x<br>");
}

TEST(QelUnicodeStringTest, NumbersAndFormats) {
  QelUnicodeString s;
  s.BuildFromNum(8, "%4d");
  EXPECT_TRUE(s == "   8");
  int v = 0;
  EXPECT_NE(0, QelUnicodeString("42").ConvertToNum(&v, "%d"));
  EXPECT_EQ(42, v);
  v = 7;
  // A failed conversion returns 0 and leaves the 7 in place.
  EXPECT_EQ(0, QelUnicodeString("x").ConvertToNum(&v, "%d"));
  EXPECT_EQ(7, v);
  EXPECT_EQ(-1, s.BuildFromNum(1, "%s"));  // never reads a pointer argument
  EXPECT_TRUE(s.IsEmpty());
}

TEST(QelUnicodeStringTest, StripModes) {
  QelUnicodeString s("007");
  // Mode 1 strips leading characters; mode 4 below strips both ends and keeps the space inside.
  s.Strip(1, '0');
  EXPECT_TRUE(s == "7");
  QelUnicodeString q("\"a b\"");
  q.Strip(4, '"');
  EXPECT_TRUE(q == "a b");
}

TEST(QelListTest, OneBasedWithSafeOutOfRange) {
  QelListValQelUnicodeString l;
  l.Append("a");
  l.Append("b");
  l.Append("a");
  EXPECT_EQ(2, l.Locate("b"));
  // The search starts at position 2 and includes it, so the "a" at 1 is passed over.
  EXPECT_EQ(3, l.Locate("a", 2));
  EXPECT_TRUE(l[0].IsEmpty());
  EXPECT_TRUE(l[4].IsEmpty());
  // The first of equal entries stays, so a, b, a becomes a, b in the old order.
  l.RemoveDuplicates();
  ASSERT_EQ(2, l.Size());
  EXPECT_TRUE(l[1] == "a");
  EXPECT_TRUE(l[2] == "b");
}
