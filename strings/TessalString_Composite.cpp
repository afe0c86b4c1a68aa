// Pieces at a separator, composite strings, and lines of HTML-tagged texts.
#include "QelBatchTrace.h"
#include "QelStatus.h"
#include "TessalString.h"

namespace {

const QelUnicodeString kColon(":");
const QelUnicodeString kSepMark("SEP:");       // starts the separator part
const QelUnicodeString kSepPattern(":SEP:");   // the same, with the closing colon of the list
constexpr int kSepPatternLength = 5;
const QelUnicodeString kLineTag("<br>");

// The separator text of composite, or false when it holds none.
bool FindSeparator(const QelUnicodeString& composite, QelUnicodeString& separator) {
  // The appended colon guarantees an end to the separator text.
  const QelUnicodeString text = composite + ":";
  const int q = text.SearchSubString(kSepPattern, 0, 1);
  if (q < 0) return false;
  const int begin = q + kSepPatternLength;
  const int end = text.SearchSubString(kColon, begin, 1);
  separator = text.SubString(begin, end - begin);
  return true;
}

}  // namespace

long TessalString::SplitaString(const QelUnicodeString& textIn, const QelUnicodeString& separatorIn,
                                QelListValQelUnicodeString& pieces) {
  // Copies: the caller may pass an entry of pieces itself.
  const QelUnicodeString text(textIn);
  const QelUnicodeString separator(separatorIn);
  pieces.RemoveAll(1);
  if (text.IsEmpty()) {
    TRACE_LOG("TessalString:SplitaString empty String");
    return QEL_E_FAIL;
  }
  TRACE_ENTER("TessalString:SplitaString with Separator <%s>", separator.ConvertToChar());
  TRACE_LOG("TessalString:SplitaString <%s>", text.ConvertToChar());
  const int separatorLength = separator.GetLengthInChar();
  int start = 0;
  // An empty separator is never found, so the loop always moves forward.
  int p = text.SearchSubString(separator, 0, 1);
  while (p >= 0) {
    pieces.Append(text.SubString(start, p - start));
    TRACE_LOG("TessalString:SplitaString STRING [%d]=<%s>", pieces.Size(), pieces[pieces.Size()].ConvertToChar());
    start = p + separatorLength;
    p = text.SearchSubString(separator, start, 1);
  }
  if (pieces.Size() == 0) pieces.Append(text);
  TRACE_LEAVE("TessalString:SplitaString in %d Strings and Separator <%s>", pieces.Size(),
              separator.ConvertToChar());
  return QEL_S_OK;
}

void TessalString::BuildComplexeString(const QelListValQelUnicodeString& values, const QelUnicodeString& separator,
                                       QelUnicodeString& composite) {
  // Built aside and assigned last: composite may be one of the inputs.
  QelUnicodeString built;
  const int n = values.Size();
  TRACE_ENTER("TessalString:BuildComplexeString with %d attrib and Separator <%s>", n, separator.ConvertToChar());
  if (n > 0) {
    built.Append(kColon);
    for (int i = 1; i <= n; ++i) {
      built.Append(values[i]);
      built.Append(kColon);
    }
    if (!separator.IsEmpty()) {
      built.Append(kSepMark);
      built.Append(separator);
    }
  }
  composite = built;
  TRACE_LEAVE("TessalString:BuildComplexeString <%s>", composite.ConvertToChar());
}

long TessalString::SplitComplexeString(const QelUnicodeString& compositeIn, QelListValQelUnicodeString& values,
                                       QelUnicodeString& separator) {
  // A copy: the caller may pass the separator or an entry of values itself.
  const QelUnicodeString composite(compositeIn);
  // The outputs are set last, the separator before the list: the separator
  // may be an entry of values, which emptying the list would free.
  if (composite.IsEmpty()) {
    separator = QelUnicodeString();
    values.RemoveAll(1);
    TRACE_LOG("TessalString:SplitComplexeString empty Pattern");
    return QEL_E_FAIL;
  }
  TRACE_ENTER("TessalString:SplitComplexeString Pattern <%s>", composite.ConvertToChar());
  const int mark = composite.SearchSubString(kSepMark, 0, 1);
  const QelUnicodeString head = mark < 0 ? composite : composite.SubString(0, mark);
  QelListValQelUnicodeString found;
  // The first character is the leading colon, whatever it is.
  int start = 1;
  int p = head.SearchSubString(kColon, start, 1);
  while (p >= 0) {
    found.Append(head.SubString(start, p - start));
    start = p + 1;
    p = head.SearchSubString(kColon, start, 1);
  }
  QelUnicodeString foundSeparator;
  FindSeparator(composite, foundSeparator);
  separator = foundSeparator;
  values.RemoveAll(1);
  values.Append(found);
  TRACE_LEAVE("TessalString:SplitComplexeString in %d attrib and Separator <%s>", found.Size(),
              foundSeparator.ConvertToChar());
  return QEL_S_OK;
}

void TessalString::GetComplexeStringSeparator(const QelUnicodeString& composite, QelUnicodeString& separator) {
  QelUnicodeString found;
  if (FindSeparator(composite, found)) separator = found;
  TRACE_LOG("TessalString:GetComplexeStringSeparator - separator string <%s>", separator.ConvertToChar());
}

int TessalString::CleanXMLString(QelListValQelUnicodeString& texts, QelListValQelUnicodeString& lines) {
  lines.RemoveAll(1);
  const int n = texts.Size();
  for (int i = 1; i <= n; ++i) {
    QelUnicodeString& entry = texts[i];
    // Opening forms first, so that "</P>" becomes "</br>" and then "<br>".
    entry.ReplaceAll("P>", "br>");
    entry.ReplaceAll("BR>", "br>");
    entry.ReplaceAll("DD>", "br>");
    entry.ReplaceAll("</", "<");
    entry.Append(kLineTag);
    QelListValQelUnicodeString pieces;
    SplitaString(entry, kLineTag, pieces);  // never empty: the tag was just appended
    lines.Append(pieces);
  }
  lines.RemoveDuplicates();
  return lines.Size();
}
