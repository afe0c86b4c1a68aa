// The batch trace: one call is one line whatever its arguments hold; the
// format's own text is kept; arguments are masked and escaped; nothing is
// evaluated when the trace is off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "QelBatchTrace.h"
#include "TestUtil.h"

namespace {

// One row: the call to make and the exact text it must leave in the trace, tag and closing line
// feed included.
struct TraceCase {
  const char* what;
  std::function<void()> call;
  std::string written;
};

TEST(BatchTraceTest, ArgumentsNeverEndTheLine) {
  const std::string longText(3000, 'x');
  // A doubled backslash in an expected string is an escape that the trace shows: x, line feed, y
  // comes out as the four characters x, backslash, n, y. A line feed in the format itself is kept,
  // so that row ends with two of them.
  const TraceCase table[] = {
      {"line feed", [] { TRACE_LOG("A:B <%s>", "x\ny"); }, "LOG A:B <x\\ny>\n"},
      {"forged line", [] { TRACE_ERROR("%s", "ok\nERROR forged\r\nLEAVE x"); },
       "ERROR ok\\nERROR forged\\r\\nLEAVE x\n"},
      {"terminal escape", [] { TRACE_WARNING("W <%s>", "\x1b[2Jgone"); }, "WARNING W <\\x1b[2Jgone>\n"},
      {"C1 and separators", [] { TRACE_ENTER("E <%s>", "a\xC2\x85" "b\xE2\x80\xA8" "c"); },
       "ENTER E <a\\u0085b\\u2028c>\n"},
      {"character argument", [] { TRACE_LEAVE("L <%c><%c>", '\n', 'z'); }, "LEAVE L <\\n><z>\n"},
      {"numbers untouched", [] { TRACE_LOG("n %d %ld %4d %-3d| %x %u %%", -7, 8L, 9, 1, 255u, 3u); },
       "LOG n -7 8    9 1  | ff 3 %\n"},
      {"width and precision", [] { TRACE_LOG("s |%5s|%-4s|%.2s|%*s|", "ab", "c", "xyz", 3, "\n"); },
       "LOG s |   ab|c   |xy| \\n|\n"},
      {"null string", [] { TRACE_LOG("p <%s>", std::getenv("TIS_TEST_NEVER_SET")); }, "LOG p <(null)>\n"},
      {"format's own line feed stays", [] { TRACE_LOG("T:GetRealExtension <%s> =<%s>\n", "a\nb", ""); },
       "LOG T:GetRealExtension <a\\nb> =<>\n\n"},
      {"long argument, one line", [&longText] { TRACE_LOG("big <%s> end", (longText + "\n").c_str()); },
       "LOG big <" + longText + "\\n> end\n"},
      {"masked by value", [] { TRACE_LOG("c <%s> <%s>", "postgres://admin:pw@db", "Bearer abc.def"); },
       "LOG c <postgres://admin:******@db> <Bearer ******>\n"},
      {"format text is never masked", [] { TRACE_LOG("Type=%d pwd=%s", 2, "x"); }, "LOG Type=2 pwd=x\n"},
      {"tag of every kind", [] { BatchTraceLog("%s", "direct\ncall"); }, "LOG direct\\ncall\n"},
  };
  for (const TraceCase& c : table) {
    SCOPED_TRACE(c.what);
    // A new capture for each row, so that Text() holds the output of this one call.
    tis_test::TraceCapture trace;
    c.call();
    EXPECT_EQ(trace.Text(), c.written);
  }
}

// Calls whose arguments hold every kind of line break give one line each,
// each starting with its tag.
TEST(BatchTraceTest, EveryCallIsOneLine) {
  // Among these are U+0085, U+2028 and U+2029 in UTF-8, which some readers take as line ends. The
  // empty string checks that a call with nothing to escape still gives its line.
  const char* const hostile[] = {"\n", "\r", "\r\n", "a\n\nb", "\x0b\x0c", "\xC2\x85", "\xE2\x80\xA8\xE2\x80\xA9",
                                 "\nSTACK fake", "", "\x1b]0;title\x07"};
  tis_test::TraceCapture trace;
  int calls = 0;
  for (const char* text : hostile) {
    TRACE_ENTER("X:Enter <%s>", text);
    TRACE_LEAVE("X:Leave <%s> <%s>", text, text);
    TRACE_LOG("X:Log <%s>", text);
    TRACE_WARNING("X:Warning <%s>", text);
    TRACE_ERROR("X:Error <%s>", text);
    // Five calls for each of the ten texts, so 50 line feeds are expected.
    calls += 5;
  }
  const std::string text = trace.Text();
  std::size_t lineFeeds = 0;
  for (char c : text) lineFeeds += c == '\n';
  EXPECT_EQ(lineFeeds, static_cast<std::size_t>(calls));
  for (const std::string& line : trace.Lines()) {
    SCOPED_TRACE(line);
    // The text after the tag must be the format's own X:. A line begun by an argument, such as
    // "STACK fake", would have "fa" there and fail.
    EXPECT_EQ(line.compare(line.find(' ') + 1, 2, "X:"), 0);
    for (unsigned char c : line) EXPECT_GE(c, 0x20u) << "no control character in a line";
    EXPECT_EQ(line.find("\xC2\x85"), std::string::npos);
    EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos);
  }
}

TEST(BatchTraceTest, NothingIsEvaluatedWhenOff) {
  // Closed first, so that the next two calls run with the trace off whatever ran before.
  BatchTrace.Close();
  int evaluated = 0;
  auto argument = [&evaluated] {
    ++evaluated;
    return "x";
  };
  TRACE_LOG("off <%s>", argument());
  TRACE_ERROR("off <%s>", argument());
  EXPECT_EQ(evaluated, 0);
  // The capture turns the trace on again, and the argument is then evaluated exactly once.
  tis_test::TraceCapture trace;
  TRACE_LOG("on <%s>", argument());
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(trace.Text(), "LOG on <x>\n");
}

}  // namespace
