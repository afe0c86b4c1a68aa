// XML values and the expansion of environment-variable references.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QelListValQelUnicodeString.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"

namespace {

using tis_test::ScopedEnv;
using tis_test::TraceCapture;

// ------------------------------------------------------------ Encode / Decode

TEST(XmlValuesTest, EncodeValueforXML) {
  // The result is 0 when something was encoded and 1 when the value stayed as it was, including
  // the empty one. Apostrophes are not encoded. Text that already looks encoded is encoded again,
  // "&lt;" to "&amp;lt;", which is what lets decoding give it back unchanged.
  const struct {
    const char* input;
    const char* expected;
    long result;
  } cases[] = {
      {"a<b&c>d", "a&lt;b&amp;c&gt;d", 0},
      {"say \"hi\"", "say &quot;hi&quot;", 0},
      {"abc", "abc", 1},
      {"", "", 1},
      {"&lt;", "&amp;lt;", 0},
      {"'", "'", 1},
      {"<<>>", "&lt;&lt;&gt;&gt;", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString value(c.input);
    EXPECT_EQ(TessalInfraServices::EncodeValueforXML(value), c.result);
    EXPECT_STREQ(value.ConvertToChar(), c.expected);
  }
}

TEST(XmlValuesTest, DecodeValueFromXML) {
  // "&amp;lt;" must come out as "&lt;" and not as "<": one call undoes one level of encoding.
  // "&apos;" and numeric references are left alone, since EncodeValueforXML does not produce them.
  const struct {
    const char* input;
    const char* expected;
    long result;
  } cases[] = {
      {"&amp;lt;", "&lt;", 0},
      {"&lt;&gt;&amp;", "<>&", 0},
      {"&quot;", "\"", 0},
      {"&apos;", "&apos;", 1},
      {"&#60;", "&#60;", 1},
      {"plain", "plain", 1},
      {"", "", 1},
      {"a &amp;&amp; b", "a && b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString value(c.input);
    EXPECT_EQ(TessalInfraServices::DecodeValueFromXML(value), c.result);
    EXPECT_STREQ(value.ConvertToChar(), c.expected);
  }
}

TEST(XmlValuesTest, EncodeThenDecodeGivesTheValueBack) {
  // Values that already hold references depend on the order of steps. "&lt;" is encoded to
  // "&amp;lt;"; decoding finds no "&lt;" in that and turns "&amp;" back last. If "&amp;" were
  // decoded first, the new "&lt;" would then become "<" and the value would be lost.
  const char* values[] = {"a<b&c>d",   "&lt;",  "&amp;gt;", "\"&quot;\"", "x > y && y < z",
                          "&&&;;;",    "plain", "<&>",      "&gt;&lt;",   "\xC3\xA9&\xC3\xA8"};
  for (const char* original : values) {
    SCOPED_TRACE(original);
    QelUnicodeString value(original);
    TessalInfraServices::EncodeValueforXML(value);
    TessalInfraServices::DecodeValueFromXML(value);
    EXPECT_STREQ(value.ConvertToChar(), original);
  }
}

TEST(XmlValuesTest, DecodeValueFromXMLOfAList) {
  QelListValQelUnicodeString empty;
  // An empty list gives 1. A list with elements gives 0 even if no element changes, unlike the
  // call for a single value, which answers 1 for plain text.
  EXPECT_EQ(TessalInfraServices::DecodeValueFromXML(empty), 1);

  QelListValQelUnicodeString plain;
  plain.Append("a");
  plain.Append("b");
  EXPECT_EQ(TessalInfraServices::DecodeValueFromXML(plain), 0);
  // Elements are numbered from 1, so the first one appended is [1].
  EXPECT_STREQ(plain[1].ConvertToChar(), "a");

  QelListValQelUnicodeString values;
  values.Append("&lt;x&gt;");
  values.Append("none");
  values.Append("&amp;quot;");
  EXPECT_EQ(TessalInfraServices::DecodeValueFromXML(values), 0);
  EXPECT_STREQ(values[1].ConvertToChar(), "<x>");
  EXPECT_STREQ(values[2].ConvertToChar(), "none");
  EXPECT_STREQ(values[3].ConvertToChar(), "&quot;");
}

TEST(XmlValuesTest, TraceLines) {
  TraceCapture trace;
  QelUnicodeString value("a&\"<>");
  TessalInfraServices::EncodeValueforXML(value);
  // The empty value returns without any trace line, so the list below goes straight from the first
  // value's LEAVE to the decoding lines.
  QelUnicodeString empty;
  TessalInfraServices::EncodeValueforXML(empty);
  QelUnicodeString coded("&gt;&quot;&lt;&amp;");
  TessalInfraServices::DecodeValueFromXML(coded);
  QelListValQelUnicodeString list;
  list.Append("&lt;");
  TessalInfraServices::DecodeValueFromXML(list);
  // "&" is encoded first; done later, it would also hit the "&" of the references just inserted.
  // Decoding takes "&amp;" last for the same reason. Each line shows the text as it stands after
  // that step, inside brackets of the trace's own. Decoding a single value writes no ENTER or
  // LEAVE line, decoding a list does.
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:EncodeValueforXML for 1 value <a&\"<>>",
      "LOG TessalInfraServices:EncodeValueforXML & converted to &amp;<a&amp;\"<>>",
      "LOG TessalInfraServices:EncodeValueforXML > converted to &gt;<a&amp;\"<&gt;>",
      "LOG TessalInfraServices:EncodeValueforXML \" converted to &quot;<a&amp;&quot;<&gt;>",
      "LOG TessalInfraServices:EncodeValueforXML < converted to &lt;<a&amp;&quot;&lt;&gt;>",
      "LEAVE TessalInfraServices:EncodeValueforXML for 1 value <a&amp;&quot;&lt;&gt;>",
      "LOG TessalInfraServices:DecodeValueFromXML &gt; converted to '>' in <>&quot;&lt;&amp;>",
      "LOG TessalInfraServices:DecodeValueFromXML &quot; converted to '\"' in <>\"&lt;&amp;>",
      "LOG TessalInfraServices:DecodeValueFromXML &lt; converted to '<' in <>\"<&amp;>",
      "LOG TessalInfraServices:DecodeValueFromXML &amp; converted to '&' in <>\"<&>",
      "ENTER TessalInfraServices:DecodeValueFromXML for List ",
      "LOG TessalInfraServices:DecodeValueFromXML &lt; converted to '<' in <<>",
      "LEAVE TessalInfraServices:DecodeValueFromXML for List",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

// ------------------------------------------------------ variable expansion

// An environment of the test's own: HOME=/h, A=v, TMP unset.
class ConvertVariableTest : public ::testing::Test {
 protected:
  ScopedEnv _home{"HOME", "/h"};
  ScopedEnv _a{"A", "v"};
  // The null value unsets TMP, so that "${TMP}" expands to nothing whatever the caller's
  // environment holds.
  ScopedEnv _tmp{"TMP", nullptr};
};

// The result is 1 as soon as a reference was handled, even if the text ends up the same, as the
// self-reference test below shows.
struct Expansion {
  const char* input;
  const char* expected;
  int result;
};

TEST_F(ConvertVariableTest, Examples) {
  // A closing brace belongs to the nearest "${" before it. In "${A}x}" the second brace has no
  // partner and stays; in "${HOME" the reference is never closed and stays too. An empty name
  // counts as an unset variable and disappears.
  const Expansion cases[] = {
      {"${HOME}/x", "/h/x", 1},
      {"${TMP}/x", "/x", 1},
      {"no vars", "no vars", 0},
      {"${HOME}/${HOME}", "/h//h", 1},
      {"}${HOME}", "}/h", 1},
      {"x}", "x}", 0},
      {"${HOME", "${HOME", 0},
      {"${}", "", 1},
      {"${A}x}", "vx}", 1},
      {"", "", 0},
      {"}${", "}${", 0},
      {"${A}${HOME}${TMP}", "v/h", 1},
      {"a${A}b${A}c", "avbvc", 1},
      // Nested: the inner reference is expanded, the outer one is not.
      {"${X${A}}", "${Xv}", 1},
  };
  for (const Expansion& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString text(c.input);
    EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(text), c.result);
    EXPECT_STREQ(text.ConvertToChar(), c.expected);
  }
}

TEST_F(ConvertVariableTest, ValuesHoldingReferencesAreExpandedInTurn) {
  ScopedEnv base("TIS_BASE", "/base");
  // The value holds a reference itself, so "${TIS_DIR}/f" first becomes "${TIS_BASE}/dir/f" and
  // then "/base/dir/f".
  ScopedEnv dir("TIS_DIR", "${TIS_BASE}/dir");
  QelUnicodeString text("${TIS_DIR}/f");
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(text), 1);
  EXPECT_STREQ(text.ConvertToChar(), "/base/dir/f");
}

TEST_F(ConvertVariableTest, SelfReferencesStop) {
  ScopedEnv self("TIS_SELF", "${TIS_SELF}");
  ScopedEnv ping("TIS_PING", "${TIS_PONG}");
  ScopedEnv pong("TIS_PONG", "${TIS_PING}");
  ScopedEnv grow("TIS_GROW", "x${TIS_GROW}");
  ScopedEnv twice("TIS_TWICE", "${TIS_TWICE}${TIS_TWICE}");
  const auto start = std::chrono::steady_clock::now();

  QelUnicodeString direct("a${TIS_SELF}b");
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(direct), 1);
  EXPECT_STREQ(direct.ConvertToChar(), "a${TIS_SELF}b");

  QelUnicodeString mutual("${TIS_PING}");
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(mutual), 1);
  // The two variables point at each other, so the text swaps between them until the expansion
  // stops. Which one is left is not fixed by the test.
  EXPECT_TRUE(mutual == "${TIS_PING}" || mutual == "${TIS_PONG}") << mutual.ConvertToChar();

  QelUnicodeString growing("${TIS_GROW}");
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(growing), 1);
  // Expansion stops after 1000 replacements. Each adds one "x", and the reference that is left,
  // "${TIS_GROW}", has 11 characters.
  EXPECT_EQ(growing.GetLengthInChar(), 1000 + 11);  // one "x" per replacement

  QelUnicodeString doubling("${TIS_TWICE}");
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(doubling), 1);
  // The reference has 12 characters and turns into two of itself. If all copies double at each
  // step, the length goes 12, 24, 48 and so on to 786,432, the last one under the limit of
  // 1,048,576. The bounds leave room for a stop anywhere in the upper three quarters.
  EXPECT_LE(doubling.GetLengthInChar(), 1024 * 1024);
  EXPECT_GT(doubling.GetLengthInChar(), 1024 * 1024 / 4);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(ConvertVariableTest, LongTextsAreNotTraced) {
  // With 501 characters the name and the text are too long to be written out, so the expected
  // lines carry only the fixed words. The short texts in the next test are shown in full.
  const std::string longName(501, 'N');
  const std::string longText(501, 't');
  TraceCapture trace;
  QelUnicodeString plain(longText.c_str());
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(plain), 0);
  QelUnicodeString unset(("${" + longName + "}").c_str());
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(unset), 1);
  EXPECT_TRUE(unset.IsEmpty());
  const std::vector<std::string> expected = {
      "LOG TessalInfraServices:ConvertVariablefromString - string not changed ",
      "WARNING TessalInfraServices:ConvertVariablefromString - No var found to replace string",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

TEST_F(ConvertVariableTest, TraceLines) {
  ScopedEnv self("TIS_SELF", "${TIS_SELF}");
  TraceCapture trace;
  QelUnicodeString text("${HOME}${TMP}");
  TessalInfraServices::ConvertVariablefromString(text);
  QelUnicodeString plain("plain");
  TessalInfraServices::ConvertVariablefromString(plain);
  QelUnicodeString loop("${TIS_SELF}");
  TessalInfraServices::ConvertVariablefromString(loop);
  // The warning for "${TMP}" comes before the line for "${HOME}", although it stands second in the
  // text: the last reference is handled first. A variable that expands to itself stops the
  // expansion at once, and that step is not counted, hence "after 0 replacements".
  const std::vector<std::string> expected = {
      "WARNING TessalInfraServices:ConvertVariablefromString - No var found for <${TMP}>",
      "LOG TessalInfraServices:ConvertVariablefromString - Replace <${HOME}> with </h>",
      "LOG TessalInfraServices:ConvertVariablefromString - string <plain> not changed",
      "LOG TessalInfraServices:ConvertVariablefromString - Replace <${TIS_SELF}> with <${TIS_SELF}>",
      "WARNING TessalInfraServices:ConvertVariablefromString - expansion stopped after 0 replacements",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

TEST_F(ConvertVariableTest, ManyReferencesStayFast) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += "${A}/";
  // None of these braces has a "${" to pair with. Code that searched back through the text for
  // each of the 200,000 would take far too long, which the time limit at the end would show.
  input += std::string(200000, '}');
  const auto start = std::chrono::steady_clock::now();
  QelUnicodeString text(input.c_str());
  EXPECT_EQ(TessalInfraServices::ConvertVariablefromString(text), 1);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "v/";
  // Braces without a partner have to come out unchanged.
  expected += std::string(200000, '}');
  EXPECT_EQ(std::string(text.ConvertToChar()), expected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
