// XML values and the expansion of environment-variable references.
#include <string>
#include <vector>

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "TessalInfraServices.h"
#include "TessalInfraServicesInternal.h"

using namespace tis_infra;

namespace {

// Names and strings longer than this are not written into the trace.
constexpr std::size_t kTraceTextMax = 500;

// Bounds of the expansion: values that refer to themselves, directly or
// through other variables, would expand for ever.
constexpr int kMaxReplacements = 1000;
constexpr std::size_t kMaxExpandedLength = 1024 * 1024;

// Applies the four decoding steps to one value; true when one of them ran.
bool DecodeOne(QelUnicodeString& value) {
  bool replaced = false;
  if (value.SearchSubString("&gt;", 0, 1) >= 0) {
    value.ReplaceAll("&gt;", ">");
    TRACE_LOG("TessalInfraServices:DecodeValueFromXML &gt; converted to '>' in <%s>", value.ConvertToChar());
    replaced = true;
  }
  if (value.SearchSubString("&quot;", 0, 1) >= 0) {
    value.ReplaceAll("&quot;", "\"");
    TRACE_LOG("TessalInfraServices:DecodeValueFromXML &quot; converted to '\"' in <%s>", value.ConvertToChar());
    replaced = true;
  }
  if (value.SearchSubString("&lt;", 0, 1) >= 0) {
    value.ReplaceAll("&lt;", "<");
    TRACE_LOG("TessalInfraServices:DecodeValueFromXML &lt; converted to '<' in <%s>", value.ConvertToChar());
    replaced = true;
  }
  // Last, so that "&amp;lt;" gives "&lt;" and not "<".
  if (value.SearchSubString("&amp;", 0, 1) >= 0) {
    value.ReplaceAll("&amp;", "&");
    TRACE_LOG("TessalInfraServices:DecodeValueFromXML &amp; converted to '&' in <%s>", value.ConvertToChar());
    replaced = true;
  }
  return replaced;
}

// Replaces every occurrence of reference in text by value, left to right,
// unless the result would pass maxLength (then text is left as it is and
// false returned). A reference holds one "${" and one "}", at its ends, so
// occurrences never overlap and the search stays linear.
bool ReplaceBounded(std::u32string& text, const std::u32string& reference, const std::u32string& value,
                    std::size_t maxLength) {
  std::vector<std::size_t> at;
  for (std::size_t found = text.find(reference); found != std::u32string::npos;
       found = text.find(reference, found + reference.size())) {
    at.push_back(found);
  }
  const std::size_t length = text.size() - at.size() * reference.size() + at.size() * value.size();
  if (length > maxLength && length > text.size()) return false;
  std::u32string out;
  out.reserve(length);
  std::size_t last = 0;
  for (std::size_t position : at) {
    out.append(text, last, position - last);
    out += value;
    last = position + reference.size();
  }
  out.append(text, last, std::u32string::npos);
  text.swap(out);
  return true;
}

}  // namespace

long TessalInfraServices::EncodeValueforXML(QelUnicodeString& ioValue) {
  if (ioValue.IsEmpty()) return kNothingDone;
  TRACE_ENTER("TessalInfraServices:EncodeValueforXML for 1 value <%s>", ioValue.ConvertToChar());
  bool replaced = false;
  // "&" first, so that the references put in below are not escaped again.
  if (ioValue.SearchSubString("&", 0, 1) >= 0) {
    ioValue.ReplaceAll("&", "&amp;");
    TRACE_LOG("TessalInfraServices:EncodeValueforXML & converted to &amp;<%s>", ioValue.ConvertToChar());
    replaced = true;
  }
  if (ioValue.SearchSubString(">", 0, 1) >= 0) {
    ioValue.ReplaceAll(">", "&gt;");
    TRACE_LOG("TessalInfraServices:EncodeValueforXML > converted to &gt;<%s>", ioValue.ConvertToChar());
    replaced = true;
  }
  if (ioValue.SearchSubString("\"", 0, 1) >= 0) {
    ioValue.ReplaceAll("\"", "&quot;");
    TRACE_LOG("TessalInfraServices:EncodeValueforXML \" converted to &quot;<%s>", ioValue.ConvertToChar());
    replaced = true;
  }
  if (ioValue.SearchSubString("<", 0, 1) >= 0) {
    ioValue.ReplaceAll("<", "&lt;");
    TRACE_LOG("TessalInfraServices:EncodeValueforXML < converted to &lt;<%s>", ioValue.ConvertToChar());
    replaced = true;
  }
  TRACE_LEAVE("TessalInfraServices:EncodeValueforXML for 1 value <%s>", ioValue.ConvertToChar());
  return replaced ? kOk : kNothingDone;
}

long TessalInfraServices::DecodeValueFromXML(QelUnicodeString& ioValue) {
  return DecodeOne(ioValue) ? kOk : kNothingDone;
}

long TessalInfraServices::DecodeValueFromXML(QelListValQelUnicodeString& ioValues) {
  TRACE_ENTER("TessalInfraServices:DecodeValueFromXML for List ");
  for (int i = 1; i <= ioValues.Size(); ++i) DecodeOne(ioValues[i]);
  TRACE_LEAVE("TessalInfraServices:DecodeValueFromXML for List");
  return ioValues.Size() == 0 ? kNothingDone : kOk;
}

int TessalInfraServices::ConvertVariablefromString(QelUnicodeString& ioString) {
  static const std::u32string kOpen = U"${";
  constexpr char32_t kClose = U'}';
  constexpr std::size_t npos = std::u32string::npos;

  std::u32string text = ioString.Codes();

  // The last "${" that lies wholly before position end, or npos.
  const auto openBefore = [&text](std::size_t end) {
    return end < 2 ? npos : text.rfind(kOpen, end - 2);
  };
  // The last "}" of the text without its last excluded characters, or npos.
  const auto closeWithin = [&text](std::size_t excluded) {
    return excluded >= text.size() ? npos : text.rfind(kClose, text.size() - excluded - 1);
  };

  std::size_t close = closeWithin(0);
  std::size_t open = close == npos ? npos : openBefore(close);
  if (close == npos || open == npos) {
    if (ioString.GetLengthInChar() <= static_cast<int>(kTraceTextMax)) {
      TRACE_LOG("TessalInfraServices:ConvertVariablefromString - string <%s> not changed",
                ioString.ConvertToChar());
    } else {
      TRACE_LOG("TessalInfraServices:ConvertVariablefromString - string not changed ");
    }
    return 0;
  }

  // Characters at the end of the text that are out of consideration: they
  // follow a "}" that closes nothing.
  std::size_t excluded = 0;
  int replacements = 0;
  bool stopped = false;
  while (close != npos && open != npos) {
    const std::size_t inner = close == 0 ? npos : text.rfind(kClose, close - 1);
    if (inner != npos && inner > open) {
      // The "${" at open is closed by the inner "}"; the one at close closes
      // nothing. The last "${" before inner is still the one at open.
      excluded = text.size() - inner - 1;
      close = inner;
      continue;
    }

    const std::u32string reference = text.substr(open, close - open + 1);
    const QelUnicodeString name(text.substr(open + 2, close - open - 2));
    const bool traceName = name.GetLengthInChar() <= static_cast<int>(kTraceTextMax);
    const char* found = QelGetEnv(name.ConvertToChar());
    const QelUnicodeString value(found);
    if (found) {
      if (traceName) {
        TRACE_LOG("TessalInfraServices:ConvertVariablefromString - Replace <%s> with <%s>",
                  QelUnicodeString(reference).ConvertToChar(), value.ConvertToChar());
      } else {
        TRACE_LOG("TessalInfraServices:ConvertVariablefromString - string changed");
      }
    } else if (traceName) {
      TRACE_WARNING("TessalInfraServices:ConvertVariablefromString - No var found for <%s>",
                    QelUnicodeString(reference).ConvertToChar());
    } else {
      TRACE_WARNING("TessalInfraServices:ConvertVariablefromString - No var found to replace string");
    }

    // A value that is the reference itself would leave the text as it is for
    // ever; so would a cycle of variables, which the bounds cut short.
    if (value.Codes() == reference || replacements == kMaxReplacements ||
        !ReplaceBounded(text, reference, value.Codes(), kMaxExpandedLength)) {
      stopped = true;
      break;
    }
    ++replacements;

    close = closeWithin(excluded);
    open = close == npos ? npos : openBefore(close);
  }

  if (stopped) {
    TRACE_WARNING("TessalInfraServices:ConvertVariablefromString - expansion stopped after %d replacements",
                  replacements);
  }
  ioString = QelUnicodeString(text);
  return 1;
}
