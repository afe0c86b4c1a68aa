// TessalHtmReportServices.h: the standard pieces of a batch's HTML report
// page, and the batch platform's own entries in the XML report.
//
// A static service class. A batch's HTML report writer derives from it and:
//   - prepares the page's "Data" folder beside the page (InitResource), opens
//     the page file (TessalFOpen) and writes the head and banner
//     (PrintTitle), its own body and closing tags, and the footer
//     (GetCopyright);
//   - asks for coloured messages (BuildHtmMessage) and collapsible sections
//     (ActivateSection, StartSection, CloseSection) and writes them itself.
// The batch adds the platform's global group and environment-variable list
// to the current XML report (CreateTessalXMLGlobalNode,
// AddTessalXMLGlobalNodeInfo, AddTessalEnvVarList).
//
// Example:
//   class MyHtmlWriter : public TessalHtmReportServices {
//    public:
//     void WritePage(const QelUnicodeString& dir, const QelErrorManager& manager) {
//       InitResource(dir);                        // dir\Data\ gets the images
//       ActivateSection();                        // head loads the section script
//       unsigned int fd = 0;
//       if (TessalFOpen(dir + "\\Report.htm", "w", &fd) != 0) return;
//       PrintTitle(fd, "My batch", "Run 12", 0);
//       PrintWChar(fd, StartSection("Objects", 0));
//       PrintWChar(fd, BuildHtmMessage("3 objects saved", 1));
//       PrintWChar(fd, manager.GetLastHTMLMessage());  // a notification's table
//       PrintWChar(fd, CloseSection());
//       PrintWChar(fd, GetCopyright());
//       PrintSChar(fd, "</BODY></HTML>\n");            // the batch closes the page
//       QelFClose(fd);
//     }
//   };
// PrintWChar writes UTF-8 and suits every text; PrintSChar writes one byte
// per character, for ASCII markup only. examples/sample_batch.cpp writes a
// whole page.
//
// The page refers to its resources through the relative folder "Data", so
// the page file lies in the report directory given to InitResource.
// Messages, titles and section titles are placed into the page unchanged:
// they carry the batch's own markup.
//
// Process-wide state: the data directory, the date format (built once, at
// the first GetCurrentDate), the section counter (only grows: section
// identifiers never repeat in a process) and the platform's global group.
// The global group belongs to the XML report that was current when it was
// made, and takes the notifications while that report lives. Once any report
// has been destroyed the group is no longer touched (its report may be the
// one gone), and the next CreateTessalXMLGlobalNode makes a group in the
// report then current.
//
// Ownership: nothing is handed out but values; file descriptors opened by
// TessalFOpen are the caller's to close (QelFClose).
//
// Single-threaded, takes no lock. No operation throws; failures are reported
// by statuses (QelStatus.h) or trace lines.
#ifndef TESSAL_HTM_REPORT_SERVICES_H
#define TESSAL_HTM_REPORT_SERVICES_H

#include "QelCkeScale.h"
#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class PLMExchangeSet;
class QelXMLReporter;

class TIS_API TessalHtmReportServices {
 public:
  TessalHtmReportServices& operator=(const TessalHtmReportServices&) = default;
  TessalHtmReportServices& operator=(TessalHtmReportServices&&) = default;

  // The four resources every report page needs (script, style sheet, plus
  // and minus images), as paths relative to an installation folder, in the
  // order they are copied.
  static QelListValQelUnicodeString GetMandatoryResource();

  // ------------------------------------------------ messages and sections

  // The message between the markup of its severity: -3 red, -2 orange,
  // -1 blue (all three in italics), 1 black, 2 orange, 3 red; any other
  // severity gives the message alone. The message is not escaped.
  // Example: BuildHtmMessage("done", 1) == "\n<FONT COLOR=BLACK>done</FONT>".
  static QelUnicodeString BuildHtmMessage(QelUnicodeString message, int severity);
  // Counts a new section and gives its opening fragment: a title row that
  // toggles the hidden span "Section<n>" that follows it. The int is unused.
  static QelUnicodeString StartSection(QelUnicodeString title, int unused);
  // The closing fragment of a section: "</SPAN>".
  static QelUnicodeString CloseSection();
  // Counts a section without opening one, so that PrintTitle writes the
  // head that loads the section script and style sheet.
  static void ActivateSection();
  // The name of a scale: "QelNormalScale", "LargeScale", "ExtraLargeScale",
  // "QelSmallScale", or "???Scale" for any other value.
  static QelUnicodeString GetScale(QelCkeScale scale);

  // ------------------------------------- platform entries in the XML report

  // Makes the group "TessalGlobalNode" in the current XML report, once per
  // report. 0 (also when the group exists), or 0x80070057 without a current
  // reporter.
  static long CreateTessalXMLGlobalNode();
  // Adds a notification (8 warning, 16 error, 32 fatal) under the group; its
  // text is masked by value (QelXMLReporter::AddNotification).
  // 0, or 0x80004005 without group, without current reporter, or when a
  // report has been destroyed since the group was made.
  static long AddTessalXMLGlobalNodeInfo(int type, const QelUnicodeString& id, const QelUnicodeString& text);
  // Lists the platform's environment variables that are set and not empty
  // in the reporter's report, with their descriptions and levels; values
  // are masked by name and by value (QelXMLReporter::AddEnvVarInfo).
  // 0, or 1 for a null reporter.
  static long AddTessalEnvVarList(QelXMLReporter* reporter);

 protected:
  // Opens the file at path with an fopen mode ("w", "a", ...) into *fd.
  // The file system's status (0, or negative), or 0x80004005 when the path
  // cannot be converted.
  static long TessalFOpen(const QelUnicodeString& path, const char* mode, unsigned int* fd);
  // Writes the head (with the section script and style sheet when sections
  // are used and the data directory is known) and, for a non-empty title,
  // the banner with title, subtitle and date. Refresh not 0 reloads the page
  // every 3 seconds. Descriptor 0 writes nothing.
  static void PrintTitle(unsigned int fd, QelUnicodeString title, QelUnicodeString subtitle, int refresh);
  // Writes the text one byte per character: for the page's ASCII markup.
  static void PrintSChar(unsigned int fd, QelUnicodeString text);
  // Writes the text as UTF-8: for texts of the caller or of a catalog.
  static void PrintWChar(unsigned int fd, QelUnicodeString text);
  // "Generated on Monday, 05\tMarch 2024 at 14:02:33." in the catalog's
  // words; the format is built at the first call and kept.
  static QelUnicodeString GetCurrentDate();
  // The footer: copyright notice, software version and a link to our site.
  static QelUnicodeString GetCopyright();
  // Fills reportDirectory\Data\ with the page's images (unless they are
  // there already), creating the directory when missing, and remembers it
  // as the data directory. Failures leave trace lines only.
  static void InitResource(QelUnicodeString reportDirectory);

 private:
  friend class TessalHtmReportServicesTestPeer;

  static QelUnicodeString _DataDirectory;
  static QelUnicodeString _fmtDate;
  static int _UseSection;
  static PLMExchangeSet* _TessalGlobalNode;
};

#endif
