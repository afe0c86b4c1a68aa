// TessalReportExporterInternal.h: what the exporters' sources share. Not
// installed.
#ifndef TESSAL_REPORT_EXPORTER_INTERNAL_H
#define TESSAL_REPORT_EXPORTER_INTERNAL_H

#include <optional>
#include <string>
#include <string_view>

#include "QelDurableFile.h"
#include "ReportXmlReader.h"
#include "TessalInfraServicesExport.h"
#include "TessalReportExporter.h"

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

using tis_render::ReportXmlReader;

// Opens the file at path (a library path, through OpenRegularFile) into
// reader and reads up to the root element's start: ok with the reader on
// it (Name() the root's), or why there is none (kMissingFile when the file
// cannot be opened).
Outcome ReadToRoot(ReportXmlReader& reader, const std::string& path);

// The outcome of a reader that returned kError: malformed input, a read
// that failed, or memory exhausted; why holds the reader's message.
Outcome ReadFailed(const ReportXmlReader& reader);

// The value of the current start element's attribute, or nullopt when it
// has none.
inline std::optional<std::string_view> AttributeOf(const ReportXmlReader& reader, std::string_view name) {
  bool found = false;
  const std::string_view value = reader.Value(name, &found);
  if (!found) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------- escaping
// The trace and Prometheus writers append to a DurableFile through these (a
// failed write is remembered by the file and shows at Commit); the JUnit
// writer makes its pieces as texts first.

// Text for an XML attribute value or element content: & < > " and the
// three white-space controls become references. The input is UTF-8 from a
// parsed XML file, so it holds only characters XML can hold.
void PutXmlEscaped(std::string& out, std::string_view text);
// Element content: & < > and CR escaped; tabs and line feeds stay as they are.
void PutXmlText(std::string& out, std::string_view text);
// A JSON string's content (without the quotes).
void PutJsonEscaped(qel_internal::DurableFile& out, std::string_view text);
// A label value of the Prometheus text format: \ " and newline escaped.
void PutLabelEscaped(qel_internal::DurableFile& out, std::string_view text);
void PutDecimal(qel_internal::DurableFile& out, long long value);
void PutDecimal(std::string& out, long long value);

// ------------------------------------------------------------------ dates

// Seconds since the epoch of a local date and time written
// "YYYY-MM-DD HH:MM:SS" (the report's metric dates); false when the text
// has another form.
bool ParseReportDate(std::string_view text, long long& seconds);
// The same for the time log's "DD-MM-YYYY_HH.MM.SS".
bool ParseTimeLogDate(std::string_view text, long long& seconds);

// ------------------------------------------------------------- converters

// The report on which reader stands (at its root's start: ReadToRoot)
// into the outputs asked (kJUnit and/or kPrometheus), each written beside
// xmlPath, in one pass.
Outcome ExportReportFile(const std::string& xmlPath, ReportXmlReader& reader, int outputs);
// For tests: the JUnit file's scratch file made as on a file system without
// unnamed files (a name, removed at once), or again as usual.
TIS_API void SetNamedCaseSpillForTest(bool named);

// The time log on which reader stands (at its root's start) into its
// trace-event file beside xmlPath.
Outcome ExportTimeLogFile(const std::string& xmlPath, ReportXmlReader& reader);

// The path beside xmlPath with the extension replaced ("a\r.xml",
// ".prom" -> "a\r.prom"; a name without extension gets it added).
std::string SiblingPath(const std::string& xmlPath, std::string_view extension);

}  // namespace tis_export

#endif
