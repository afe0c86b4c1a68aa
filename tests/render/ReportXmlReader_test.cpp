/*
 * Checks an XML pull reader by writing its token stream out as plain text and comparing that with
 * the expected text. Dump calls Next until the reader ends or fails; DumpMemory and DumpTrickle
 * wrap it for a whole string and for a source that yields a few bytes per call. Good and bad input
 * take both ways, so the place where a read stops must not change the outcome, and xmllint gives a
 * second opinion on the same bytes. Other tests cover files, failing reads, huge input and log
 * mode, which is set after the open and before the first Next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "render/ReportXmlReader.h"

using tis_render::ReportXmlReader;
using tis_test::TempDir;

namespace {

// Hands out its bytes a few at a time, so that every token meets the end
// of the reader's buffer somewhere.
class TrickleSource : public ReportXmlReader::Source {
 public:
  TrickleSource(std::string bytes, std::size_t step) : _bytes(std::move(bytes)), _step(step) {}
  long Read(char* buffer, std::size_t size) override {
    // The smallest of three limits: the room in the buffer, the step and the bytes left. With
    // "<a/>" and a step of 3 the calls return 3, 1 and then 0. That 0 repeats on every later call
    // and is how the reader learns that the input has ended.
    std::size_t n = std::min({size, _step, _bytes.size() - _at});
    std::memcpy(buffer, _bytes.data() + _at, n);
    _at += n;
    return static_cast<long>(n);
  }

 private:
  std::string _bytes;
  std::size_t _step;
  std::size_t _at = 0;
};

// Delivers a good beginning and then fails, so that a test can tell the tokens read before the
// failure from the failure itself. The first call gives the 7 bytes of "<a><b/>"; every later one
// sets errno and returns -1, and the source never recovers.
class FailingSource : public ReportXmlReader::Source {
 public:
  long Read(char* buffer, std::size_t size) override {
    if (_calls++ == 0) {
      const char head[] = "<a><b/>";
      // The size of the array counts the closing NUL, which must not reach the reader: 8 - 1 = 7
      // bytes.
      const std::size_t n = std::min(size, sizeof head - 1);
      std::memcpy(buffer, head, n);
      return static_cast<long>(n);
    }
    errno = EIO;
    return -1;
  }

 private:
  int _calls = 0;
};

// The tokens as one line each: S name a=v ... (/ when empty), E name,
// T text, C comment, P target data, then END or ERR message.
std::string Dump(ReportXmlReader& reader, std::string* message = nullptr) {
  std::string out;
  // The guard turns a reader that never finishes into a failed comparison instead of a hanging
  // test: after 100000 tokens the result ends in "LOOP". A normal run leaves from inside the
  // switch, at the end of the document or at an error.
  for (int guard = 0; guard < 100000; ++guard) {
    const ReportXmlReader::Token token = reader.Next();
    switch (token) {
      case ReportXmlReader::kStartElement:
        // The number after S or E is the depth, with the root at 1. An end tag still counts the
        // element that it closes, so a child b of the root reads "S2 b" and later "E2 b".
        out += "S" + std::to_string(reader.Depth()) + " " + std::string(reader.Name());
        for (std::size_t i = 0; i < reader.AttributeCount(); ++i) {
          out += " " + std::string(reader.AttributeAt(i).name) + "=" + std::string(reader.AttributeAt(i).value);
        }
        // An empty element still gets an end token of its own: "<a/>" dumps as "S1 a /" followed
        // by "E1 a".
        if (reader.IsEmptyElement()) out += " /";
        break;
      case ReportXmlReader::kEndElement:
        out += "E" + std::to_string(reader.Depth()) + " " + std::string(reader.Name());
        break;
      case ReportXmlReader::kText:
        out += "T " + std::string(reader.Text());
        break;
      case ReportXmlReader::kComment:
        out += "C " + std::string(reader.Text());
        break;
      case ReportXmlReader::kProcessingInstruction:
        out += "P " + std::string(reader.Name()) + " " + std::string(reader.Text());
        break;
      case ReportXmlReader::kEndOfDocument:
        // Two kinds of normal end are kept apart: "END" for a finished document and "CUT" for one
        // that log mode accepted although it stops early. Both are three characters long, like
        // "ERR", which lets the tests compare the last three characters.
        return out + (reader.Cut() ? "CUT" : "END");
      case ReportXmlReader::kError:
        // Written only on an error. After a normal end the caller's string keeps whatever it held
        // before.
        if (message) *message = reader.Message();
        return out + "ERR";
    }
    out += "\n";
  }
  return out + "LOOP";
}

std::string DumpMemory(const std::string& bytes, bool logMode = false, std::string* message = nullptr) {
  ReportXmlReader reader;
  reader.OpenMemory(bytes);
  reader.SetLogMode(logMode);
  return Dump(reader, message);
}

std::string DumpTrickle(const std::string& bytes, std::size_t step, bool logMode = false) {
  // Declared before the reader, so that it is destroyed after it: the reader is given only a
  // pointer to the source.
  TrickleSource source(bytes, step);
  ReportXmlReader reader;
  reader.OpenSource(&source);
  reader.SetLogMode(logMode);
  return Dump(reader);
}

// What xmllint says of the bytes: true when it reads them as well-formed.
bool XmllintAccepts(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir / "case.xml";
  tis_test::WriteFile(path, bytes);
  // Only exit status 0 counts as acceptance. The --huge option lifts the parser's built-in size
  // limits, and each call overwrites the same case.xml, so the directory holds one case at a time.
  return tis_test::Run("xmllint --huge --noout '" + path + "' >/dev/null 2>&1") == 0;
}

}  // namespace

// Some expectations are easy to misread. The XML declaration yields no token, while other
// processing instructions do, with a trailing blank when they carry no data ("P pi "). A line
// break written as &#10; in a value stays a line break, though a literal one becomes a space. A
// CDATA section is a text token of its own, so text before and after it makes three.
TEST(ReportXmlReaderTest, ReadsTheTokensOfWellFormedInputWhereverTheBufferEnds) {
  struct Case {
    const char* input;
    const char* tokens;
  } cases[] = {
      {"<a/>", "S1 a /\nE1 a\nEND"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a></a>\n", "S1 a\nE1 a\nEND"},
      {"\xEF\xBB\xBF<?xml version='1.0' standalone='yes'?><a/>", "S1 a /\nE1 a\nEND"},
      {"<?xml version = \"1.1\" encoding = \"utf-8\" ?><a/>", "S1 a /\nE1 a\nEND"},
      {"<?xml-stylesheet type=\"text/xsl\" href=\"Data\\r.xsl\"?>\n<!-- c -->\n<r/>\n<?pi?>\n",
       "P xml-stylesheet type=\"text/xsl\" href=\"Data\\r.xsl\"\nC  c \nS1 r /\nE1 r\nP pi \nEND"},
      {"<Execution name=\"Run &lt;1&gt; &amp; &apos;x&apos; &quot;q&quot;\" oid='7\"5'>"
       "<Set kind=\"6\" ><Metric key=\"l1&#10;l2&#9;t&#xD;r\" /></Set ></Execution>",
       "S1 Execution name=Run <1> & 'x' \"q\" oid=7\"5\nS2 Set kind=6\nS3 Metric key=l1\nl2\tt\rr /\nE3 Metric\n"
       "E2 Set\nE1 Execution\nEND"},
      // Literal white space in values reads as spaces, CR LF as one.
      {"<a v=\"1\t2\n3\r\n4\r5\"/>", "S1 a v=1 2 3 4 5 /\nE1 a\nEND"},
      // Text, CDATA, references in text and CR LF line ends.
      {"<a>x &lt; y\r\nz<![CDATA[<b>&amp;]]]]>&#x10FFFF;&#65;</a>",
       "S1 a\nT x < y\nz\nT <b>&amp;]]\nT \xF4\x8F\xBF\xBF" "A\nE1 a\nEND"},
      {"<a>]]</a>", "S1 a\nT ]]\nE1 a\nEND"},
      // UTF-8 names and values; C1 controls are XML characters.
      {"<\xC3\xA9l\xC3\xA9ment attribut\xC2\xB7=\"\xE2\x82\xAC \xC2\x85 \xF0\x9F\x98\x80\"/>",
       "S1 \xC3\xA9l\xC3\xA9ment attribut\xC2\xB7=\xE2\x82\xAC \xC2\x85 \xF0\x9F\x98\x80 /\nE1 \xC3\xA9l\xC3\xA9ment\nEND"},
      {"<p:a xmlns:p=\"u\" p:b=\"1\" c:d-e.f_g=\"2\"/>", "S1 p:a xmlns:p=u p:b=1 c:d-e.f_g=2 /\nE1 p:a\nEND"},
      {"<a><!----><!-- - --></a>", "S1 a\nC \nC  - \nE1 a\nEND"},
      {"<a>\n\t<b/>\n</a>\n\n", "S1 a\nS2 b /\nE2 b\nE1 a\nEND"},
      {"<?xmlfoo x?><?XMLbar?><a/>", "P xmlfoo x\nP XMLbar \nS1 a /\nE1 a\nEND"},
  };
  TempDir dir("xmlreader");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string message;
    EXPECT_EQ(c.tokens, DumpMemory(c.input, false, &message)) << message;
    // A step of 1 puts a break between any two bytes, also inside a multi-byte character, a CR LF
    // pair, a reference or a "]]>". The larger steps move the breaks to other places. The dump
    // must equal the one from memory each time.
    for (std::size_t step : {1, 2, 3, 5, 7}) {
      SCOPED_TRACE(step);
      EXPECT_EQ(c.tokens, DumpTrickle(c.input, step));
    }
    EXPECT_TRUE(XmllintAccepts(dir, c.input));
  }
}

TEST(ReportXmlReaderTest, WhitespaceTextIsATokenOnlyWhenAskedFor) {
  ReportXmlReader reader;
  const std::string input = "<a>\n <b> </b>x </a>";
  reader.OpenMemory(input);
  // White space between tags is dropped unless this is set; the second dump below shows the
  // default. It concerns only text that is white space throughout: "x " keeps its trailing blank
  // in both modes.
  reader.SetReportWhitespace(true);
  EXPECT_EQ("S1 a\nT \n \nS2 b\nT  \nE2 b\nT x \nE1 a\nEND", Dump(reader));
  EXPECT_EQ("S1 a\nS2 b\nE2 b\nT x \nE1 a\nEND", DumpMemory(input));
}

TEST(ReportXmlReaderTest, RefusesMalformedInputWithAClearSentence) {
  struct Case {
    const char* input;
    const char* message;
    bool xmllintAlsoRefuses;  // false where the reader is stricter than XML
  } cases[] = {
      {"", "the file is empty", true},
      {"  \n ", "no root element", true},
      {"<a>", "ends before the element <a> is closed", true},
      {"<a><b></a>", "the end tag </a> does not match the start tag <b>", true},
      {"<a></b>", "does not match", true},
      {"<a/></a>", "an end tag without its start tag", true},
      {"<a/><b/>", "a second root element", true},
      {"<a/>x", "text outside the root element", true},
      {"x<a/>", "text outside the root element", true},
      {"<a b=\"1\" b=\"2\"/>", "an attribute appears twice", true},
      {"<a b=\"1\"c=\"2\"/>", "separated by white space", true},
      {"<a b=1/>", "between quotes", true},
      {"<a b/>", "followed by \"=\"", true},
      {"<a b=\"<\"/>", "\"<\" in an attribute value", true},
      {"<a b=\"x/>", "ends inside", true},
      {"<a>&foo;</a>", "not declared", true},
      {"<a>&amp</a>", "must end with \";\"", true},
      {"<a>& b</a>", "\"&\" must start a reference", true},
      {"<a>&#0;</a>", "does not allow", true},
      {"<a>&#xD800;</a>", "does not allow", true},
      {"<a>&#xFFFE;</a>", "does not allow", true},
      {"<a>&#x110000;</a>", "does not allow", true},
      {"<a>&#99999999999;</a>", "does not allow", true},
      {"<a>&#X41;</a>", "character reference must be", true},
      {"<a>&#;</a>", "character reference must be", true},
      {"<a>]]></a>", "\"]]>\" in text", true},
      {"<a><!-- a--b --></a>", "\"--\" inside a comment", true},
      {"<a><!-- a ---></a>", "\"--\" inside a comment", true},
      {"<a>\x01</a>", "control character", true},
      {"<a b=\"\x1F\"/>", "control character", true},
      {"<a>\xC3</a>", "not UTF-8", true},
      {"<a>\xC0\xAF</a>", "not UTF-8", true},
      {"<a>\xED\xA0\x80</a>", "not UTF-8", true},
      {"<a>\xF4\x90\x80\x80</a>", "not UTF-8", true},
      {"<a>\xEF\xBF\xBE</a>", "does not allow", true},
      {"<a>\xFF</a>", "not UTF-8", true},
      {"<1a/>", "a name must start", true},
      {"<-a/>", "a name must start", true},
      {"< a/>", "a name must start", true},
      {"<a\xC2\xA0/>", "separated by white space", true},
      {"<a/ >", "\"/\" in a tag must be followed by \">\"", true},
      {"<a></ a>", "a name must start", true},
      {"<a></a b>", "an end tag must end with \">\"", true},
      {" <?xml version=\"1.0\"?><a/>", "XML declaration may only stand at the very start", true},
      {"<a/><?xml version=\"1.0\"?>", "XML declaration may only stand", true},
      {"<?XML version=\"1.0\"?><a/>", "may not be named \"xml\"", true},
      {"<a/><?XmL x?>", "may not be named \"xml\"", true},
      {"<?pi?x?><a/>", "followed by white space or \"?>\"", true},
      {"<?xml version=\"2.0\"?><a/>", "version other than 1.x", true},
      {"<?xml encoding=\"UTF-8\"?><a/>", "must begin with its version", true},
      {"<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>", "must end with \"?>\"", true},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", "standalone must be", true},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>", "must end with", true},
      {"<![CDATA[x]]><a/>", "CDATA section outside the root element", true},
      {"<a><!DOCTYPE a></a>", "document type declaration", true},
      {"<a><!ELEMENT a></a>", "\"<!\" must start a comment", true},
      {"<a><b c=\"1\"</a>", "a tag is not closed before the next \"<\"", true},
      // Stricter than XML: the library's files have neither.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "encoding other than UTF-8", false},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "document type declaration", false},
  };
  TempDir dir("xmlreader-bad");
  for (const Case& c : cases) {
    const std::string input = c.input;
    SCOPED_TRACE(input);
    std::string message;
    const std::string tokens = DumpMemory(input, false, &message);
    // Tokens may well come out before the error, so only the end of the dump is compared. Every
    // dump has at least three characters, which keeps the subtraction from going below zero.
    EXPECT_EQ("ERR", tokens.substr(tokens.size() - 3));
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    // Every refusal must also say where it happened, even the one for an empty file.
    EXPECT_NE(std::string::npos, message.find("(line ")) << message;
    // The trickled runs check only that the input is refused, not with which sentence.
    for (std::size_t step : {1, 3}) {
      const std::string trickled = DumpTrickle(input, step);
      EXPECT_EQ("ERR", trickled.substr(trickled.size() - 3)) << step;
    }
    // The flag works in both directions. Where it is true, xmllint must refuse the input too,
    // which shows that the case is really malformed. Where it is false, xmllint must accept it,
    // which shows that the refusal is a choice of this reader and not a rule of XML.
    if (c.xmllintAlsoRefuses) EXPECT_FALSE(XmllintAccepts(dir, input));
    else EXPECT_TRUE(XmllintAccepts(dir, input));
  }
}

TEST(ReportXmlReaderTest, NulInTheMiddleIsRefused) {
  std::string message;
  // The explicit length of 10 is needed: built from the bare literal, the string would end at the
  // NUL and hold only "<a>x". The x before the NUL is not reported either, as the dump goes from
  // the start tag straight to the error.
  const std::string tokens = DumpMemory(std::string("<a>x\0y</a>", 10), false, &message);
  EXPECT_EQ("S1 a\nERR", tokens);
  EXPECT_NE(std::string::npos, message.find("control character")) << message;
}

TEST(ReportXmlReaderTest, MessageNamesLineAndColumn) {
  std::string message;
  // The position is that of the tag, not of the repeated attribute in it: four blanks on the third
  // line put the "<" in column 5.
  DumpMemory("<a>\n  <b>\n    <\xC3\xA9t\xC3\xA9 x=\"1\" x=\"2\"/>\n</a>", false, &message);
  EXPECT_NE(std::string::npos, message.find("(line 3, column 5)")) << message;
  DumpMemory("<a>\n\n</b>", false, &message);
  EXPECT_NE(std::string::npos, message.find("(line 3, column 1)")) << message;
}

TEST(ReportXmlReaderTest, SameTokensFromAFileAsFromMemory) {
  const std::string sample = std::string(TIS_SOURCE_DIR) + "/tests/resources/sample-report.xml";
  const std::string bytes = tis_test::ReadFile(sample);
  // An empty sample would make the comparisons below meaningless, so the test stops here.
  ASSERT_FALSE(bytes.empty());
  ReportXmlReader reader;
  ASSERT_EQ(0, reader.OpenFile(sample));
  const std::string fromFile = Dump(reader);
  // Needed besides the comparisons: if every way of reading failed at the same token, the dumps
  // would still be equal.
  EXPECT_EQ("END", fromFile.substr(fromFile.size() - 3));
  EXPECT_EQ(fromFile, DumpMemory(bytes));
  for (std::size_t step : {1, 13, 4096}) EXPECT_EQ(fromFile, DumpTrickle(bytes, step)) << step;
}

TEST(ReportXmlReaderTest, OpenFileRefusesWhatIsNoRegularFile) {
  TempDir dir("xmlreader-open");
  ReportXmlReader reader;
  EXPECT_EQ(ENOENT, reader.OpenFile(dir / "missing.xml"));
  // OpenFile returns 0 or an errno value. A folder exists, so it needs an answer other than
  // ENOENT. The same reader is then used again, which shows that a failed open does not spoil the
  // next one.
  EXPECT_EQ(EPERM, reader.OpenFile(dir.path()));
  tis_test::WriteFile(dir / "r.xml", "<r/>");
  EXPECT_EQ(0, reader.OpenFile(dir.path() + "\\r.xml"));  // library paths take backslashes
  EXPECT_EQ("S1 r /\nE1 r\nEND", Dump(reader));
}

TEST(ReportXmlReaderTest, AFailingSourceIsAReadFailure) {
  FailingSource source;
  ReportXmlReader reader;
  reader.OpenSource(&source);
  std::string message;
  // Whatever was complete before the failure is still delivered; the error comes only when the
  // reader needs more bytes.
  EXPECT_EQ("S1 a\nS2 b /\nE2 b\nERR", Dump(reader, &message));
  // The failure kind separates input that could not be read from input that was read and found
  // malformed.
  EXPECT_EQ(ReportXmlReader::kReadFailed, reader.GetFailure());
  EXPECT_NE(std::string::npos, message.find("cannot be read")) << message;
  EXPECT_EQ(ReportXmlReader::kError, reader.Next());  // and stays there
}

TEST(ReportXmlReaderTest, ReadsHugeValuesAndDeepNesting) {
  // Beyond libxml2's default limits (10,000,000 bytes of text, 256 levels).
  std::string value(10000001, 'v');
  // The expected value is "&" followed by 10,000,000 times v. The input spells the first character
  // as "&amp;", so the value matches only if the reference is decoded and nothing after it is
  // lost.
  value[0] = '&';
  std::string input = "<a v=\"&amp;" + value.substr(1) + "\">";
  constexpr int kDepth = 3000;
  for (int i = 0; i < kDepth; ++i) input += "<n d=\"" + std::to_string(i) + "\">";
  for (int i = 0; i < kDepth; ++i) input += "</n>";
  input += "</a>";
  // At most 1 MiB per call, so the first start tag alone needs at least ten reads.
  TrickleSource source(input, 1 << 20);
  ReportXmlReader reader;
  reader.OpenSource(&source);
  ASSERT_EQ(ReportXmlReader::kStartElement, reader.Next());
  EXPECT_EQ(value, reader.Value("v"));
  int deepest = 0;
  ReportXmlReader::Token token;
  // Stops at the first token that is neither a start nor an end, so an error part of the way
  // through ends the loop as well and is caught by the check of the last token.
  while ((token = reader.Next()) == ReportXmlReader::kStartElement || token == ReportXmlReader::kEndElement) {
    // All start tags come before the first end tag, so the last depth stored is the greatest: 3000
    // nested elements inside the root give 3001.
    if (token == ReportXmlReader::kStartElement) deepest = reader.Depth();
  }
  EXPECT_EQ(ReportXmlReader::kEndOfDocument, token) << reader.Message();
  EXPECT_EQ(kDepth + 1, deepest);
}

TEST(ReportXmlReaderTest, ManyAttributesAreCheckedForDuplicates) {
  std::string input = "<a";
  for (int i = 0; i < 500; ++i) input += " a" + std::to_string(i) + "=\"\"";
  EXPECT_EQ("END", DumpMemory(input + "/>").substr(DumpMemory(input + "/>").size() - 3));
  std::string message;
  // The repeated name stands 250 places after its first use, so comparing neighbours alone would
  // not find it.
  DumpMemory(input + " a250=\"x\"/>", false, &message);
  EXPECT_NE(std::string::npos, message.find("appears twice")) << message;
}

// A log appended to line by line and cut anywhere: everything up to the
// last whole tag, never an error; without log mode every cut is an error.
TEST(ReportXmlReaderTest, LogModeReadsACutLogUpToItsLastWholeTag) {
  const std::string log =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- notice -->\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\TimeProcessLog.xsl\"?>\n\n<TimeLog>\n"
      "   <Proc Flux=\"In\"  Name=\"Load \xC3\xA9\" Time=\"22-12-2026_18.30.00\" Depth=\"1\" />\n"
      "      <Proc Flux=\"In\"  Name=\"Parse\" Time=\"22-12-2026_18.30.00\" Depth=\"2\" />\n"
      "      <Proc Flux=\"Out\" Name=\"Parse\" Time=\"22-12-2026_18.30.01\" Depth=\"2\" Duration=\"850\" />\n"
      "</TimeLog>";
  const std::string whole = DumpMemory(log, true);
  ASSERT_EQ("END", whole.substr(whole.size() - 3));
  const std::size_t rootStart = log.find("<TimeLog>");
  // "<TimeLog>" has 9 characters, so the first part ends right after the root's start tag and the
  // last one lacks only the final ">". Every cut between is tried, also the one between the two
  // bytes of the accented letter.
  for (std::size_t cut = rootStart + 9; cut < log.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string part = log.substr(0, cut);
    const std::string tokens = DumpMemory(part, true);
    ASSERT_EQ("CUT", tokens.substr(tokens.size() - 3)) << tokens;
    // The tokens are those of the whole file, up to the cut.
    EXPECT_EQ(0u, whole.find(tokens.substr(0, tokens.size() - 3)));
    const std::string strict = DumpMemory(part, false);
    EXPECT_EQ("ERR", strict.substr(strict.size() - 3));
  }
  // The last line half written: the whole lines before it count.
  const std::string half = log.substr(0, log.find("Duration=\"8"));
  ReportXmlReader reader;
  reader.OpenMemory(half);
  reader.SetLogMode(true);
  int procs = 0;
  ReportXmlReader::Token token;
  while ((token = reader.Next()) != ReportXmlReader::kEndOfDocument && token != ReportXmlReader::kError) {
    if (token == ReportXmlReader::kStartElement && reader.Name() == "Proc") ++procs;
  }
  // The third Proc tag breaks off before its Duration and is therefore not reported at all, not
  // even with the attributes that were already complete.
  EXPECT_EQ(2, procs);
  EXPECT_TRUE(reader.Cut());
  EXPECT_EQ(1, reader.Depth());  // TimeLog is still open
}

TEST(ReportXmlReaderTest, LogModeReadsLinesAppendedAfterTheRootClosed) {
  const std::string log =
      "<TimeLog>\n <Proc Flux=\"In\" Depth=\"1\" />\n</TimeLog> <Proc Flux=\"Out\" Depth=\"1\" />\n</TimeLog>";
  // The Proc after the closed root comes out at depth 1, like a root of its own, and the second
  // closing TimeLog tag yields no token. Without log mode the same bytes are refused.
  EXPECT_EQ("S1 TimeLog\nS2 Proc Flux=In Depth=1 /\nE2 Proc\nE1 TimeLog\nS1 Proc Flux=Out Depth=1 /\nE1 Proc\nEND",
            DumpMemory(log, true));
  const std::string strict = DumpMemory(log, false);
  EXPECT_EQ("ERR", strict.substr(strict.size() - 3));
  // Only the root's name may be closed again; other stray ends stay errors.
  const std::string stray = DumpMemory("<TimeLog/></Other>", true);
  EXPECT_EQ("ERR", stray.substr(stray.size() - 3));
}
