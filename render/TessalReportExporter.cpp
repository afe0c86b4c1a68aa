// The exporters' entry points, paths, escaping and dates.
#include "TessalReportExporter.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "QelBatchTrace.h"
#include "QelDurableFile.h"
#include "QelStatus.h"
#include "TessalReportExporterInternal.h"

namespace tis_export {

// Turns one XML file into other formats beside it, choosing the converter from the file's root
// element and not from its name. The three export calls go through Run, which opens one reader,
// has ReadToRoot move it to the root's start and hands the same reader to the converter, so the
// input is read in a single pass. Failures travel back as Outcome values until Finish turns them
// into a status code, the caller's detail and a trace line. The escaping, number, date and path
// functions in between keep nothing from one call to the next and serve the converters as well.
Outcome ReadToRoot(ReportXmlReader& reader, const std::string& path) {
  const int opened = reader.OpenFile(path);
  if (opened == ENOMEM) return Failed(TessalReportExporter::kWriteFailed, "out of memory");
  // Every open error except exhausted memory ends here, a refused permission included; only the
  // reason text tells them apart.
  if (opened != 0) return Failed(TessalReportExporter::kMissingFile, std::strerror(opened));
  for (;;) {
    switch (reader.Next()) {
      case ReportXmlReader::kStartElement:
        return Outcome();
      case ReportXmlReader::kError:
        return ReadFailed(reader);
      case ReportXmlReader::kEndOfDocument:
        return Failed(TessalReportExporter::kMalformedXml, "no root element");
      default:
        break;  // the prolog's comments and instructions
    }
  }
}

// Call it only after Next() gave kError. A read that breaks off midway gets the same detail as a
// file that cannot be opened, so kMalformedXml is kept for the content itself.
Outcome ReadFailed(const ReportXmlReader& reader) {
  switch (reader.GetFailure()) {
    case ReportXmlReader::kReadFailed:
      return Failed(TessalReportExporter::kMissingFile, reader.Message());
    case ReportXmlReader::kOutOfMemory:
      // As any other allocation that fails on the way (Run).
      return Failed(TessalReportExporter::kWriteFailed, reader.Message());
    default:
      return Failed(TessalReportExporter::kMalformedXml, reader.Message());
  }
}

// ---------------------------------------------------------------- escaping

namespace {

// Lookup tables indexed by byte value, one for each output syntax, true where the byte needs an
// escape. Each table must agree with the switch in its Put function: the default case there takes
// whatever the other cases leave. An apostrophe added to xml without a case of its own would come
// out as "&#13;".
struct ByteClass {
  bool xml[256];
  bool text[256];
  bool json[256];
  bool label[256];
  constexpr ByteClass() : xml(), text(), json(), label() {
    // Tab and line feed are marked for attributes because an XML parser turns literal ones in an
    // attribute value into spaces.
    xml['&'] = xml['<'] = xml['>'] = xml['"'] = xml['\t'] = xml['\n'] = xml['\r'] = true;
    // A literal CR would be read back as a line feed, so it is escaped in element content too.
    text['&'] = text['<'] = text['>'] = text['\r'] = true;
    // JSON strings may not hold raw control characters. Bytes from 0x80 up stay unmarked, so UTF-8
    // sequences pass through whole.
    for (int c = 0; c < 0x20; ++c) json[c] = true;
    json['"'] = json['\\'] = true;
    label['\\'] = label['"'] = label['\n'] = true;
  }
};
constexpr ByteClass kSpecial{};

// A text being made, with the writing calls of a DurableFile.
struct TextOut {
  std::string& text;
  void Write(const char* data, std::size_t size) { text.append(data, size); }
  void Write(std::string_view more) { text.append(more); }
};

// Copies the runs of ordinary bytes and hands each special one to escape.
template <typename Out, typename Table, typename Escape>
void PutEscaped(Out& out, std::string_view text, const Table& special, Escape escape) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // For "a<b" the loop writes "a", escapes "<", then writes "b" and leaves at the end. The cast
    // to unsigned char in the scan keeps bytes above 0x7F from giving a negative index.
    const char* run = p;
    while (p < end && !special[static_cast<unsigned char>(*p)]) ++p;
    if (p != run) out.Write(run, static_cast<std::size_t>(p - run));
    // The text ended with an ordinary run; going on would read the byte past the view, which need
    // not be a terminator.
    if (p == end) break;
    escape(out, static_cast<unsigned char>(*p));
    ++p;
  }
}

}  // namespace

void PutXmlEscaped(std::string& to, std::string_view text) {
  TextOut out{to};
  PutEscaped(out, text, kSpecial.xml, [](TextOut& o, unsigned char c) {
    switch (c) {
      case '&': o.Write("&amp;"); break;
      case '<': o.Write("&lt;"); break;
      case '>': o.Write("&gt;"); break;
      case '"': o.Write("&quot;"); break;
      case '\t': o.Write("&#9;"); break;
      case '\n': o.Write("&#10;"); break;
      default: o.Write("&#13;"); break;
    }
  });
}

void PutXmlText(std::string& to, std::string_view text) {
  TextOut out{to};
  PutEscaped(out, text, kSpecial.text, [](TextOut& o, unsigned char c) {
    switch (c) {
      case '&': o.Write("&amp;"); break;
      case '<': o.Write("&lt;"); break;
      case '>': o.Write("&gt;"); break;
      default: o.Write("&#13;"); break;
    }
  });
}

void PutJsonEscaped(qel_internal::DurableFile& out, std::string_view text) {
  PutEscaped(out, text, kSpecial.json, [](qel_internal::DurableFile& o, unsigned char c) {
    switch (c) {
      case '"': o.Write("\\\""); break;
      case '\\': o.Write("\\\\"); break;
      case '\n': o.Write("\\n"); break;
      case '\t': o.Write("\\t"); break;
      case '\r': o.Write("\\r"); break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        // The array has no terminator, so its size of 6 is passed along.
        o.Write(escaped, sizeof escaped);
        break;
      }
    }
  });
}

void PutLabelEscaped(qel_internal::DurableFile& out, std::string_view text) {
  PutEscaped(out, text, kSpecial.label, [](qel_internal::DurableFile& o, unsigned char c) {
    switch (c) {
      case '\\': o.Write("\\\\"); break;
      case '"': o.Write("\\\""); break;
      default: o.Write("\\n"); break;
    }
  });
}

void PutDecimal(qel_internal::DurableFile& out, long long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the result fits.
  // to_chars adds no terminator; the length comes from the pointer it returns.
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  out.Write(digits, static_cast<std::size_t>(written.ptr - digits));
}

void PutDecimal(std::string& out, long long value) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// ------------------------------------------------------------------ dates

namespace {

// Reads count digits at text[at]; false when one is not a digit.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  // There is no bounds check here: callers make sure of the text's length first. On false, value
  // may hold the digits read so far.
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool LocalSeconds(int year, int month, int day, int hour, int minute, int second, long long& seconds) {
  // No lower bound is needed for the time fields, since Digits cannot give a negative number.
  // Second 60 is let in for leap seconds, and mktime carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // the zone's rule for that date
  const time_t made = ::mktime(&tm);
  // mktime returns -1 for a failure but also for the last second before the epoch. A -1 is
  // therefore taken as a time only when the local date given is 31 December 1969.
  if (made == static_cast<time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return false;
  seconds = static_cast<long long>(made);
  return true;
}

}  // namespace

// A "T" between date and time is accepted as well as a space. The length must be exactly 19, so a
// trailing zone such as "Z" makes it false; seconds is left alone whenever the result is false.
bool ParseReportDate(std::string_view text, long long& seconds) {
  int year, month, day, hour, minute, second;
  // The length test has to come first: it makes the fixed indexes below valid.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':') {
    return false;
  }
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
    return false;
  }
  return LocalSeconds(year, month, day, hour, minute, second, seconds);
}

bool ParseTimeLogDate(std::string_view text, long long& seconds) {
  int year, month, day, hour, minute, second;
  if (text.size() != 19 || text[2] != '-' || text[5] != '-' || text[10] != '_' || text[13] != '.' ||
      text[16] != '.') {
    return false;
  }
  // The day comes first in this form: "04-03-2024_16.20.00" is 4 March 2024, 16:20:00.
  if (!Digits(text, 0, 2, day) || !Digits(text, 3, 2, month) || !Digits(text, 6, 4, year) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
    return false;
  }
  return LocalSeconds(year, month, day, hour, minute, second, seconds);
}

// ------------------------------------------------------------------ paths

std::string SiblingPath(const std::string& xmlPath, std::string_view extension) {
  // Both kinds of slash end a folder name, since library paths may use either.
  const std::size_t separator = xmlPath.find_last_of("/\\");
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = xmlPath.rfind('.');
  std::string path = xmlPath;
  // The dot must lie inside the file name and not begin it. In "a.b/report" the dot is at 1 and
  // the name starts at 4, so ".prom" gives "a.b/report.prom"; ".xml" keeps its whole name and
  // becomes ".xml.prom".
  if (dot != std::string::npos && dot > nameStart) path.erase(dot);
  path.append(extension);
  return path;
}

}  // namespace tis_export

namespace {

using tis_export::Outcome;

constexpr const char* kReportRoot = "Execution";
constexpr const char* kTimeLogRoot = "TimeLog";
constexpr int kReportOutputs = TessalReportExporter::kJUnit | TessalReportExporter::kPrometheus;

// Apart from a missing argument, all failures share QEL_E_FAIL, so a caller can tell them apart
// only through detail, which may be null.
long Finish(const Outcome& outcome, const std::string& shown, TessalReportExporter::Detail* detail) {
  if (detail) *detail = outcome.detail;
  switch (outcome.detail) {
    case TessalReportExporter::kExported:
      TRACE_LEAVE("TessalReportExporter:Export <%s>", shown.c_str());
      return QEL_S_OK;
    case TessalReportExporter::kMissingArgument:
      TRACE_ERROR("TessalReportExporter:Export <%s> %s", shown.c_str(),
                  TessalReportExporter::DescribeDetail(outcome.detail));
      return QEL_E_INVALIDARG;
    default:
      TRACE_ERROR("TessalReportExporter:Export <%s> %s - %s", shown.c_str(),
                  TessalReportExporter::DescribeDetail(outcome.detail), outcome.why.c_str());
      return QEL_E_FAIL;
  }
}

// Opens the file and checks its root; the outputs that apply are done.
long Run(const QelUnicodeString& xmlPath, int outputs, int* written, TessalReportExporter::Detail* detail) {
  // Cleared before anything can fail, so a failed call leaves 0 here.
  if (written) *written = 0;
  try {
    const std::string shown = xmlPath.Utf8();
    if (xmlPath.IsEmpty()) return Finish(tis_export::Failed(TessalReportExporter::kMissingArgument, ""), shown, detail);
    // Unknown bits are ignored as long as at least one known output is asked.
    if ((outputs & TessalReportExporter::kAllOutputs) == 0) {
      return Finish(tis_export::Failed(TessalReportExporter::kMissingArgument, "no output"), shown, detail);
    }
    TRACE_ENTER("TessalReportExporter:Export <%s> outputs %d", shown.c_str(), outputs);

    // One reader: the root tells what the file is, and the export goes on
    // from it.
    tis_export::ReportXmlReader reader;
    Outcome outcome = tis_export::ReadToRoot(reader, shown);
    if (!outcome.ok()) return Finish(outcome, shown, detail);
    const std::string root(reader.Name());

    // Outputs that do not suit the root are dropped without an error: kJUnit with kTraceEvents on
    // an Execution file makes the JUnit file alone, and written says so.
    if (root == kReportRoot && (outputs & kReportOutputs) != 0) {
      outcome = tis_export::ExportReportFile(shown, reader, outputs & kReportOutputs);
      // This is set only when every report output succeeded. The Prometheus file is committed
      // before the JUnit file is made, so it can be in place although written is still 0.
      if (outcome.ok() && written) *written = outputs & kReportOutputs;
    } else if (root == kTimeLogRoot && (outputs & TessalReportExporter::kTraceEvents) != 0) {
      outcome = tis_export::ExportTimeLogFile(shown, reader);
      if (outcome.ok() && written) *written = TessalReportExporter::kTraceEvents;
    } else if ((outputs & kReportOutputs) != 0) {
      // Any report output in the request decides the detail: an unknown root with all outputs
      // asked gives kNotAReport, while an Execution file asked for trace events alone gives
      // kNotATimeLog.
      outcome = tis_export::Failed(TessalReportExporter::kNotAReport, "root element <" + root + ">");
    } else {
      outcome = tis_export::Failed(TessalReportExporter::kNotATimeLog, "root element <" + root + ">");
    }
    return Finish(outcome, shown, detail);
  } catch (...) {
    // No exception leaves the library's calls through here; each kind is reported as exhausted
    // memory. The path's text belongs to the try block, hence the empty name.
    return Finish(tis_export::Failed(TessalReportExporter::kWriteFailed, "out of memory"), "", detail);
  }
}

}  // namespace

// The mask drops kTraceEvents. If nothing else was asked, Run gets 0 and answers kMissingArgument
// before it opens the file.
long TessalReportExporter::ExportReport(const QelUnicodeString& reportPath, int outputs, Detail* detail) {
  // A time log given here is no report, whatever outputs are asked.
  return Run(reportPath, outputs & kReportOutputs ? outputs & kReportOutputs : 0, nullptr, detail);
}

long TessalReportExporter::ExportTimeLog(const QelUnicodeString& timeLogPath, Detail* detail) {
  return Run(timeLogPath, kTraceEvents, nullptr, detail);
}

// Outputs of both kinds may be asked when the caller does not know what the file is; written then
// tells which ones were made.
long TessalReportExporter::Export(const QelUnicodeString& xmlPath, int outputs, int* written, Detail* detail) {
  return Run(xmlPath, outputs, written, detail);
}

QelUnicodeString TessalReportExporter::OutputPathFor(const QelUnicodeString& xmlPath, Output output) {
  try {
    // The first two extensions must stay the same as those ExportReportFile passes to SiblingPath,
    // or callers would look for the wrong file.
    const char* extension = output == kJUnit ? ".junit.xml" : output == kPrometheus ? ".prom" : ".trace.json";
    return QelUnicodeString(tis_export::SiblingPath(xmlPath.Utf8(), extension).c_str());
  } catch (...) {
    // An empty path tells the caller that building the name failed.
    return QelUnicodeString();
  }
}

const char* TessalReportExporter::DescribeDetail(Detail detail) {
  switch (detail) {
    case kExported: return "exported";
    case kMissingArgument: return "no file or no output given";
    case kMissingFile: return "the file does not exist, is not a regular file or cannot be read";
    case kMalformedXml: return "the file is not well-formed XML";
    case kNotAReport: return "the file is not an execution report (its root element is not Execution)";
    case kNotATimeLog: return "the file is not a time log (its root element is not TimeLog)";
    case kWriteFailed: return "an output file cannot be written";
  }
  // Reached only by a value outside the enumeration. With no default in the switch, compilers can
  // warn when a new detail has no text.
  return "unknown failure";
}
