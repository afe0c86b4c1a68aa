// TessalString.h: string utilities for batch programs.
//
// A static service class. It cuts texts into pieces at a separator, packs a
// list of values and a separator text of the caller's choice into one
// composite string and reads them back, turns texts that carry HTML line
// tags into plain lines, and carries byte values as hexadecimal text.
//
// Composite string: every value is preceded by ":" and the list is closed by
// ":"; a non-empty separator text follows as "SEP:" and the text. Values and
// separator are written as they are, without escaping:
//   ("A", "B", "") with ";"  ->  ":A:B::SEP:;"
//   ("A", "B") without       ->  ":A:B:"
//   ()  with any separator   ->  ""
// So a value holding ":" reads back as several values, a value holding
// "SEP:" ends the list there, and the separator reads back only up to its
// first ":".
//
// Example:
//   QelListValQelUnicodeString values;
//   values.Append("A"); values.Append("B");
//   QelUnicodeString composite, separator;
//   TessalString::BuildComplexeString(values, "|", composite);   // ":A:B:SEP:|"
//   TessalString::SplitComplexeString(composite, values, separator);
//   // values == ("A", "B"), separator == "|"
//
// Ownership: nothing is handed out; out lists are emptied first, out strings
// overwritten (the separator of GetComplexeStringSeparator only when one is
// found). The hexadecimal buffers stay the caller's.
//
// Single-threaded, takes no lock, keeps no state. No operation throws;
// failures are reported by statuses (QelStatus.h).
#ifndef TESSAL_STRING_H
#define TESSAL_STRING_H

#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalString {
 public:
  TessalString& operator=(const TessalString&) = default;
  TessalString& operator=(TessalString&&) = default;

  // Cuts text at every occurrence of separator into pieces: each piece is the
  // text before a separator, so text after the last separator is never
  // returned. When the separator does not occur (an empty separator never
  // does), the whole text is the single piece. 0, or 0x80004005 for an empty
  // text (pieces empty).
  //   "a;b;c" at ";"  ->  "a", "b"        "a;b;"  ->  "a", "b"
  //   "abc"   at ";"  ->  "abc"           ";"     ->  ""
  //   ";;"    at ";"  ->  "", ""          ";a"    ->  ""
  //   "x<br>y<br>" at "<br>"  ->  "x", "y"
  static long SplitaString(const QelUnicodeString& text, const QelUnicodeString& separator,
                           QelListValQelUnicodeString& pieces);

  // Packs values and separator into composite (see above). Never fails.
  //   ("A", "B") with "|"  ->  ":A:B:SEP:|"
  static void BuildComplexeString(const QelListValQelUnicodeString& values, const QelUnicodeString& separator,
                                  QelUnicodeString& composite);

  // Reads a composite string back: the first character is taken to be the
  // leading colon, text after the last ":" before "SEP:" is dropped. 0, or
  // 0x80004005 for an empty composite (values and separator empty).
  //   ":A:B:SEP:|"  ->  ("A", "B"), "|"      ":A:B"   ->  ("A"), ""
  //   "A:B:"        ->  ("", "B"), ""        ":SEP:|" ->  (), "|"
  //   "SEP:|"       ->  (), ""               ":A::C:" ->  ("A", "", "C"), ""
  static long SplitComplexeString(const QelUnicodeString& composite, QelListValQelUnicodeString& values,
                                  QelUnicodeString& separator);

  // Sets separator to the separator text of composite; leaves it as it is
  // when composite holds none. Never fails.
  //   ":A:SEP:;"  ->  ";"                   ":A:B:"  ->  unchanged
  static void GetComplexeStringSeparator(const QelUnicodeString& composite, QelUnicodeString& separator);

  // Turns each entry of texts in place into "<br>"-ended lines ("P>", "BR>"
  // and "DD>" become "br>", then "</" becomes "<", then "<br>" is appended)
  // and fills lines with the lines of all entries, duplicates removed. The
  // number of lines.
  //   ("one<P>two", "three</P>")  ->  texts ("one<br>two<br>", "three<br><br>"),
  //                                   lines ("one", "two", "three", ""), 4
  static int CleanXMLString(QelListValQelUnicodeString& texts, QelListValQelUnicodeString& lines);

  // Writes the count bytes as 2 * count upper-case hexadecimal characters
  // into output (no terminator, no size check: the caller reserves them). The
  // position after the last character written; output itself for a count of
  // 0 or less (or a null buffer, when nothing is written).
  //   (0x00, 0x7F, 0xA5, 0xFF)  ->  "007FA5FF", output + 8
  static char* MarshallDbBinary(char* output, const unsigned char* bytes, short count);

  // Reads length hexadecimal characters (either case) of stringToConvert into
  // length / 2 bytes of weight (no size check). 0, or 0x80004005 for a null
  // argument, an odd length or a character that is not a hexadecimal digit
  // (the bytes of the pairs before it are written).
  //   ("007fa5FF", 8)  ->  0x00, 0x7F, 0xA5, 0xFF, 0
  //   ("0G", 2)        ->  0x80004005
  static long UnMarshallDbBinary(const char* stringToConvert, int length, unsigned char* weight);
};

#endif
