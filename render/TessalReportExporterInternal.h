// TessalReportExporterInternal.h: what the exporters' sources share. Not
// installed.
#ifndef TESSAL_REPORT_EXPORTER_INTERNAL_H
#define TESSAL_REPORT_EXPORTER_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>

#include "QelDurableFile.h"
#include "TessalReportExporter.h"
#include "TessalReportExporter_XmlReader.h"

namespace tis_export {

// The outcome of one conversion: the detail and, for the trace, why.
struct Outcome {
  TessalReportExporter::Detail detail = TessalReportExporter::kExported;
  std::string why;
  bool ok() const { return detail == TessalReportExporter::kExported; }
};

inline Outcome Failed(TessalReportExporter::Detail detail, std::string why) {
  Outcome outcome;
  outcome.detail = detail;
  outcome.why = std::move(why);
  return outcome;
}

// An input file of ours, open for reading, with its size.
struct InputFile {
  int fd = -1;
  std::uint64_t size = 0;
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens path (a library path) through OpenRegularFile.
Outcome OpenInput(const std::string& path, InputFile& file);

// The text of a reader's error, for the trace: "line N: message".
std::string DescribeReadError(const XmlEventReader& reader);

// ---------------------------------------------------------------- escaping
// Every writer appends to a DurableFile through these; a failed write is
// remembered by the file and shows at Commit.

// Text for an XML attribute value or element content: & < > " and the
// three white-space controls become references. The input is UTF-8 from a
// parsed XML file, so it holds only characters XML can hold.
void PutXmlEscaped(qel_internal::DurableFile& out, std::string_view text);
// Element content: & < > and CR escaped; tabs and line feeds stay as they are.
void PutXmlText(qel_internal::DurableFile& out, std::string_view text);
// A JSON string's content (without the quotes).
void PutJsonEscaped(qel_internal::DurableFile& out, std::string_view text);
// A label value of the Prometheus text format: \ " and newline escaped.
void PutLabelEscaped(qel_internal::DurableFile& out, std::string_view text);
void PutDecimal(qel_internal::DurableFile& out, long long value);

// ------------------------------------------------------------------ dates

// Seconds since the epoch of a local date and time written
// "YYYY-MM-DD HH:MM:SS" (the report's metric dates); false when the text
// has another form.
bool ParseReportDate(std::string_view text, long long& seconds);
// The same for the time log's "DD-MM-YYYY_HH.MM.SS".
bool ParseTimeLogDate(std::string_view text, long long& seconds);

// ------------------------------------------------------------- converters

// The report at fd (already open) into the outputs asked (kJUnit and/or
// kPrometheus), each written beside xmlPath.
Outcome ExportReportFile(const std::string& xmlPath, const InputFile& input, int outputs);
// The time log at fd into its trace-event file beside xmlPath.
Outcome ExportTimeLogFile(const std::string& xmlPath, const InputFile& input);

// The root element's name, read from the start of the file ("" with an
// outcome that says why when there is none).
Outcome RootElement(const std::string& xmlPath, const InputFile& input, std::string& root);

// The path beside xmlPath with the extension replaced ("a\r.xml",
// ".prom" -> "a\r.prom"; a name without extension gets it added).
std::string SiblingPath(const std::string& xmlPath, std::string_view extension);

}  // namespace tis_export

#endif
