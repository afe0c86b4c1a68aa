/*
 * Checks the conversion between bytes and hexadecimal text in both directions. Output buffers in
 * the table and small-buffer tests are filled with '#' first, so a byte written too far shows up
 * in the comparison. A TraceCapture set up before the call collects the log and warning lines,
 * which are compared whole and in order. The last test joins both directions by feeding the text
 * written for all 256 byte values back to the reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QelStatus.h"
#include "TessalString.h"
#include "TestUtil.h"

using tis_test::TraceCapture;

namespace {
using Strings = std::vector<std::string>;
}

TEST(MarshallDbBinaryTest, WritesTwoUpperCaseDigitsPerByteWithoutTerminator) {
  TraceCapture trace;
  const unsigned char bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
  char out[16];
  std::memset(out, '#', sizeof out);
  // The returned pointer is the position after the last digit: 4 bytes give 8 characters, hence
  // out + 8. Callers have to use it to find the end, since no terminator is written.
  char* end = TessalString::MarshallDbBinary(out, bytes, 4);
  EXPECT_EQ(out + 8, end);
  EXPECT_EQ("007FA5FF########", std::string(out, sizeof out));
  // The trace shows the characters written, never the bytes after them.
  EXPECT_EQ(Strings{"LOG TessalString:MarshallDbBinary -><007FA5FF>"}, trace.Lines());
}

TEST(MarshallDbBinaryTest, NoCountWritesNothing) {
  // Zero and negative counts behave alike: the output pointer comes back unmoved and the trace
  // shows empty text. -32768 is the lowest value of a 16-bit short and has no positive counterpart
  // there.
  const short counts[] = {0, -1, -32768};
  for (short count : counts) {
    SCOPED_TRACE(count);
    TraceCapture trace;
    const unsigned char bytes[] = {0x12};
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(out, TessalString::MarshallDbBinary(out, bytes, count));
    EXPECT_EQ("####", std::string(out, sizeof out));
    EXPECT_EQ(Strings{"LOG TessalString:MarshallDbBinary -><>"}, trace.Lines());
  }
}

TEST(UnMarshallDbBinaryTest, ReadsDigitsOfEitherCase) {
  struct Case {
    const char* text;
    int length;
    // The first case needs the explicit length of 4, because a string built from the bare literal
    // would stop at its leading zero byte. The trace of that case also shows nothing after the
    // arrow, although four bytes are converted.
    std::string bytes;
    const char* traceLine;
  };
  const Case cases[] = {
      {"007fa5FF", 8, std::string("\x00\x7F\xA5\xFF", 4), "LOG TessalString:UnMarshallDbBinary <007fa5FF>-><>"},
      {"414243", 6, "ABC", "LOG TessalString:UnMarshallDbBinary <414243>-><ABC>"},
      {"41424344", 4, "AB", "LOG TessalString:UnMarshallDbBinary <4142>-><AB>"},  // only length characters
      {"12", 0, "", "LOG TessalString:UnMarshallDbBinary <>-><>"},
      {"12", -2, "", "LOG TessalString:UnMarshallDbBinary <>-><>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TraceCapture trace;
    unsigned char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(QEL_S_OK, TessalString::UnMarshallDbBinary(c.text, c.length, out));
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), c.bytes.size()));
    EXPECT_EQ('#', out[c.bytes.size()]);  // nothing past the bytes, no terminator
    EXPECT_EQ(Strings{c.traceLine}, trace.Lines());
  }
}

TEST(UnMarshallDbBinaryTest, ErrorsGiveFailureAfterTheirWarnings) {
  struct Case {
    const char* name;
    const char* text;
    int length;
    bool nullOutput;
    // For "41%s" the pair "41" has already become 'A' when '%' fails at index 2, so a failure does
    // not undo earlier output.
    std::string written;  // bytes converted before the error
    Strings lines;
  };
  // The parity message ends with the length, a dash and a number equal to length % 2. In C++ that
  // remainder takes the sign of the length, so 3 gives "3-1" and -3 gives "-3--1". The argument
  // checks do not stop at the first problem: the last case expects three warnings in a fixed
  // order.
  const Case cases[] = {
      {"odd length", "ABC", 3, false, "",
       {"WARNING TessalString:UnMarshallDbBinary - pb arg2 - no parity on length =3-1"}},
      {"negative odd length", "ABC", -3, false, "",
       {"WARNING TessalString:UnMarshallDbBinary - pb arg2 - no parity on length =-3--1"}},
      {"bad second digit", "0G", 2, false, "", {"WARNING TessalString:UnMarshallDbBinary - pb char[1]=<G>"}},
      {"bad first digit", "x0", 2, false, "", {"WARNING TessalString:UnMarshallDbBinary - pb char[0]=<x>"}},
      {"bad after a good pair", "41%s", 4, false, "A",
       {"WARNING TessalString:UnMarshallDbBinary - pb char[2]=<%>"}},
      {"null output", "12", 2, true, "", {"WARNING TessalString:UnMarshallDbBinary - null arg3 weight"}},
      {"null text", nullptr, 4, false, "", {"WARNING TessalString:UnMarshallDbBinary - null arg1 stringToConvert"}},
      {"null text and output", nullptr, 2, true, "",
       {"WARNING TessalString:UnMarshallDbBinary - null arg1 stringToConvert",
        "WARNING TessalString:UnMarshallDbBinary - null arg3 weight"}},
      {"everything wrong", nullptr, 3, true, "",
       {"WARNING TessalString:UnMarshallDbBinary - null arg1 stringToConvert",
        "WARNING TessalString:UnMarshallDbBinary - null arg3 weight",
        "WARNING TessalString:UnMarshallDbBinary - pb arg2 - no parity on length =3-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    unsigned char out[8];
    std::memset(out, '#', sizeof out);
    // With nullOutput set, the buffer is never handed over, so the checks below find it still full
    // of '#'.
    EXPECT_EQ(QEL_E_FAIL, TessalString::UnMarshallDbBinary(c.text, c.length, c.nullOutput ? nullptr : out));
    EXPECT_EQ(c.written, std::string(reinterpret_cast<char*>(out), c.written.size()));
    EXPECT_EQ('#', out[c.written.size()]);
    EXPECT_EQ(c.lines, trace.Lines());
  }
}

TEST(UnMarshallDbBinaryTest, GivesBackWhatMarshallWrote) {
  std::vector<unsigned char> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
  std::vector<char> text(512);
  char* end = TessalString::MarshallDbBinary(text.data(), bytes.data(), 256);
  ASSERT_EQ(text.data() + 512, end);
  // The filler 0xEE differs from every expected byte except the one at index 238, so a skipped
  // position would show in the comparison.
  std::vector<unsigned char> back(256, 0xEE);
  ASSERT_EQ(QEL_S_OK, TessalString::UnMarshallDbBinary(text.data(), 512, back.data()));
  EXPECT_EQ(bytes, back);
}
