// TessalReportRenderer.h: turns a streamed XML report or time log into a
// standalone HTML page.
//
// The XML files of the library name their style sheet in an xml-stylesheet
// instruction (for instance "Data\QelXMLReporter.xsl"). Browsers are dropping
// XSLT, so a person reads the HTML that this class renders in-process:
//
//   QelUnicodeString html;
//   if (TessalReportRenderer::RenderFile("out\\report.xml", html) == 0) {
//     // html == "out\\report.html", beside the XML, so "Data\..." links work
//   }
//
// The style-sheet path is resolved relative to the XML file (backslashes
// accepted). The HTML is written beside the XML under the same name with the
// extension ".html" (added when the name has none), through a temporary file
// in the same folder that is renamed at the end: a failure never leaves a
// half-written page, and never removes an older one. The transformation may
// read local files only; it cannot write files or reach the network.
//
// Statuses: 0; 0x80070057 for a missing argument; 0x80004005 for a missing
// file, a missing or invalid style sheet, malformed XML or a failed write
// (the detail form tells which). Nothing throws. Single-threaded, takes no lock.
#ifndef TESSAL_REPORT_RENDERER_H
#define TESSAL_REPORT_RENDERER_H

#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalReportRenderer {
 public:
  // Why a rendering failed.
  enum Detail {
    kRendered = 0,           // success
    kMissingArgument,        // empty path
    kMissingFile,            // the XML file does not exist or is not a regular file
    kMalformedXml,           // the XML file cannot be parsed
    kNoStyleSheet,           // the file names no style sheet
    kMissingStyleSheet,      // the named style sheet does not exist
    kInvalidStyleSheet,      // the style sheet cannot be parsed as XSLT
    kTransformFailed,        // the transformation stopped with an error
    kWriteFailed             // the HTML file cannot be written
  };

  TessalReportRenderer& operator=(const TessalReportRenderer&) = default;
  TessalReportRenderer& operator=(TessalReportRenderer&&) = default;

  // Renders xmlPath beside itself; htmlPath receives the page's path (only on
  // success). Returns 0, 0x80070057 or 0x80004005; detail (may be null)
  // receives the reason.
  static long RenderFile(const QelUnicodeString& xmlPath, QelUnicodeString& htmlPath,
                         Detail* detail = nullptr);
  // The path the page of xmlPath is written to ("a\r.xml" -> "a\r.html").
  static QelUnicodeString HtmlPathFor(const QelUnicodeString& xmlPath);
  // A short English sentence for a detail.
  static const char* DescribeDetail(Detail detail);
};

#endif
