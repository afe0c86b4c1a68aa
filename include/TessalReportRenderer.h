// TessalReportRenderer.h: turns a streamed XML report or time log into a
// standalone HTML page that any browser opens from its folder.
//
//   QelUnicodeString html;
//   if (TessalReportRenderer::RenderFile("out\\report.xml", html) == 0) {
//     // html == "out\\report.html", beside the XML, so "Data\..." links work
//   }
//
// The file is read once, as a stream, in memory that does not grow with it
// (a report of a million objects renders in a few tens of megabytes). The
// page "R.html" is written beside "R.xml" (the extension ".html" replaces
// the file's own, or is added when it has none); long lists (objects,
// notifications, the time log's timeline) go into data files in the folder
// "R_data" beside it, which the page loads as it needs them: keep the page
// and its folder together. Every file goes through a temporary file in its
// own folder that is renamed at the end: a failure never leaves a
// half-written page, and never removes or spoils an older one with its
// data; data files of an older rendering go once the new page is in place.
//
// The page shows the report's summary first (return code, counts, dates),
// then its notifications grouped by identifier and severity, metrics,
// options, environment variables, providers and objects, with one search
// box over notifications and objects; for a time log, the operations with
// their totals and the timeline as a tree. A time log cut by the death of
// its batch (no closing tag, a last line half written) is read up to its
// last whole line and its open operations are shown as unfinished. A report
// cut short is malformed.
//
// A report whose journal is there (R.xml.journal, left by a batch that died
// or still runs) and that is missing or older than its journal is first
// rebuilt from the journal and written (QelXMLReporter::RecoverReport); its
// page then says, in its summary, that the batch stopped before its end and
// when the journal's last record was written.
//
// The page needs no network, no server and no style sheet: the
// xml-stylesheet instruction of the file is not read (the style sheets stay
// beside the XML for a browser that opens it directly). Nothing named in
// the file leads the renderer to read or write anywhere else, and the page
// refers only to itself, its data folder and images of "Data".
//
// Statuses: 0; 0x80070057 for a missing argument; 0x80004005 for every
// failure (the detail form tells which). Nothing throws. Single-threaded,
// takes no lock of its own; two renderings of one file at once are made one
// after the other (a lock on the file while it is read).
#ifndef TESSAL_REPORT_RENDERER_H
#define TESSAL_REPORT_RENDERER_H

#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalReportRenderer {
 public:
  // Why a rendering failed.
  enum Detail {
    kRendered = 0,       // success
    kMissingArgument,    // empty path
    kMissingFile,        // the file does not exist, is not a regular file or cannot be read
    kMalformedXml,       // the file is not well-formed XML (or a report cut short)
    kNoStyleSheet,       // no longer returned: the page needs no style sheet
    kMissingStyleSheet,  // no longer returned
    kInvalidStyleSheet,  // no longer returned
    kTransformFailed,    // the file is well-formed but neither an execution report nor a time log
    kWriteFailed,        // the page or a data file cannot be written
    kOutOfMemory,        // memory ran out while rendering
    kSameAsInput,        // the page would replace the file it is made from (a report named ".html")
    kJournalUnreadable   // the report's journal cannot be read (another version or program, damaged)
  };

  TessalReportRenderer& operator=(const TessalReportRenderer&) = default;
  TessalReportRenderer& operator=(TessalReportRenderer&&) = default;

  // Renders xmlPath beside itself; htmlPath receives the page's path (only on
  // success). Returns 0, 0x80070057 or 0x80004005; detail (may be null)
  // receives the reason.
  static long RenderFile(const QelUnicodeString& xmlPath, QelUnicodeString& htmlPath,
                         Detail* detail = nullptr);
  // The same; message (may be null) receives, on failure, one English
  // sentence that says where the file went wrong ("the end tag </Set> does
  // not match the start tag <Object> (line 12, column 3)"), empty on success.
  static long RenderFile(const QelUnicodeString& xmlPath, QelUnicodeString& htmlPath, Detail* detail,
                         QelUnicodeString* message);
  // The path the page of xmlPath is written to ("a\r.xml" -> "a\r.html").
  static QelUnicodeString HtmlPathFor(const QelUnicodeString& xmlPath);
  // A short English sentence for a detail.
  static const char* DescribeDetail(Detail detail);
};

#endif
