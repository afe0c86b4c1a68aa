// TessalReportExporter.h: the files of a run in the forms that other tools
// read, written beside the streamed files.
//
// From a streamed execution report R.xml:
//   - R.junit.xml, a JUnit XML test report (CI servers and schedulers): one
//     test suite for the run, one test case per object and per notification
//     that hangs outside an object; errors are failures, fatal errors are
//     errors, warnings go to the case's system-out (the README's "JUnit
//     mapping" gives every detail);
//   - R.prom, a Prometheus text file (the node exporter's textfile
//     collector): return code, notifications by severity, objects, start and
//     end times and duration, labelled with the batch name.
// From a time log T.xml:
//   - T.trace.json, a trace-event file (speedscope, Perfetto, Chrome's
//     tracing): one complete event per operation, in microseconds, children
//     inside their parents and siblings in order, with the exact durations
//     of the log. A log that a dead batch left without its closing tag is
//     read up to its last whole entry; operations still open are shown as
//     running until that entry. Entries after the closing tag (a log ended
//     and then written to) make the file malformed.
//
//   TessalReportExporter::Detail why;
//   if (TessalReportExporter::ExportReport("out\\report.xml",
//         TessalReportExporter::kJUnit | TessalReportExporter::kPrometheus, &why) == 0) {
//     // out\report.junit.xml and out\report.prom are in place
//   }
//
// Each file is read once, whatever the outputs asked, in memory that does
// not grow with the file: the JUnit file's counts come before its cases,
// so the cases wait in a scratch file in the same folder, without a name
// or with one removed as soon as it is made (about the JUnit file's size
// on disk, for the time of the export).
// Each output is written to a temporary file in the same folder that is
// renamed at the end: a failure never leaves half a file and never removes
// an older one. Texts of the report never break an output: they are escaped for
// XML, JSON and Prometheus label values.
//
// Files are read as the library writes them and as the renderer reads
// them: well-formed XML in UTF-8, without a document type declaration
// (nothing is ever expanded or fetched); anything else is malformed.
//
// Statuses: 0; 0x80070057 for an empty path; 0x80004005 for a missing or
// unreadable file, malformed XML, a file of another kind or a failed write
// (the detail tells which). Nothing throws. Single-threaded, takes no lock.
#ifndef TESSAL_REPORT_EXPORTER_H
#define TESSAL_REPORT_EXPORTER_H

#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalReportExporter {
 public:
  // The outputs, to be or-ed together.
  enum Output {
    kJUnit = 1,        // R.junit.xml, from a report
    kPrometheus = 2,   // R.prom, from a report
    kTraceEvents = 4,  // T.trace.json, from a time log
    kAllOutputs = 7
  };

  // Why an export failed.
  enum Detail {
    kExported = 0,     // success
    kMissingArgument,  // empty path, or no output asked
    kMissingFile,      // the file does not exist, is not a regular file or cannot be read
    kMalformedXml,     // the file is not well-formed XML
    kNotAReport,       // well-formed, but its root is not an execution report's
    kNotATimeLog,      // well-formed, but its root is not a time log's
    kWriteFailed       // an output file cannot be written
  };

  TessalReportExporter& operator=(const TessalReportExporter&) = default;
  TessalReportExporter& operator=(TessalReportExporter&&) = default;

  // Writes the outputs asked among kJUnit and kPrometheus beside the report
  // at reportPath. 0, 0x80070057 or 0x80004005; detail (may be null)
  // receives the reason.
  static long ExportReport(const QelUnicodeString& reportPath, int outputs, Detail* detail = nullptr);
  // Writes the trace-event file beside the time log at timeLogPath.
  static long ExportTimeLog(const QelUnicodeString& timeLogPath, Detail* detail = nullptr);
  // Writes what applies to the file at xmlPath among outputs: the report's
  // outputs for an execution report, the trace events for a time log.
  // written (may be null) receives the outputs written. A file to which
  // none of the outputs asked applies fails with kNotAReport or kNotATimeLog.
  static long Export(const QelUnicodeString& xmlPath, int outputs, int* written = nullptr,
                     Detail* detail = nullptr);

  // The path an output of xmlPath is written to ("a\r.xml" -> "a\r.junit.xml",
  // "a\r.prom", "a\r.trace.json"); the name's extension is replaced, or the
  // suffix added when it has none.
  static QelUnicodeString OutputPathFor(const QelUnicodeString& xmlPath, Output output);
  // A short English sentence for a detail.
  static const char* DescribeDetail(Detail detail);
};

#endif
