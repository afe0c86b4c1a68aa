// TessalReportExporterInternal.h: what the exporters' sources share. Not
// installed.
#ifndef TESSAL_REPORT_EXPORTER_INTERNAL_H
#define TESSAL_REPORT_EXPORTER_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QelDurableFile.h"
#include "ReportXmlReader.h"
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

// An input file of ours, open for reading.
struct InputFile {
  int fd = -1;
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens path (a library path) through OpenRegularFile.
Outcome OpenInput(const std::string& path, InputFile& file);

// The bytes of an input file from its start, read with pread: each pass
// over the file has a source of its own on the same descriptor, so every
// pass reads the file that was opened. The descriptor stays the file's.
class InputSource : public ReportXmlReader::Source {
 public:
  explicit InputSource(const InputFile& file) : _fd(file.fd) {}
  long Read(char* buffer, std::size_t size) override;

 private:
  int _fd;
  std::uint64_t _offset = 0;
};

// Starts reader on source and reads up to the root element's start: ok
// with the reader on it (Name() the root's), or why there is none.
Outcome ReadToRoot(ReportXmlReader& reader, InputSource& source);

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

// The report open as input into the outputs asked (kJUnit and/or
// kPrometheus), each written beside xmlPath; reader stands on the root's
// start (ReadToRoot) and goes on from there.
Outcome ExportReportFile(const std::string& xmlPath, const InputFile& input, ReportXmlReader& reader, int outputs);
// The time log on which reader stands (at its root's start) into its
// trace-event file beside xmlPath.
Outcome ExportTimeLogFile(const std::string& xmlPath, ReportXmlReader& reader);

// The path beside xmlPath with the extension replaced ("a\r.xml",
// ".prom" -> "a\r.prom"; a name without extension gets it added).
std::string SiblingPath(const std::string& xmlPath, std::string_view extension);

}  // namespace tis_export

#endif
