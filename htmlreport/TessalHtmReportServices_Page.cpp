// The page file, its head, banner and footer, and the message and section
// fragments of its body. Every fixed piece of markup of the page is a named
// constant of this file.
#include <new>
#include <vector>

#include "QelBatchTrace.h"
#include "QelFileSystem.h"
#include "QelStatus.h"
#include "QelTime.h"
#include "QelVersion.h"
#include "TessalHtmReportServices.h"
#include "TessalHtmReportServicesInternal.h"
#include "TessalInfraServices.h"

using tessal_html_report::HtmlText;

// Date format, empty until the first GetCurrentDate call builds it from the catalog; later calls
// reuse it and only read the clock again.
QelUnicodeString TessalHtmReportServices::_fmtDate;
// Serves both as the number of the latest section and as the switch that makes PrintTitle write
// the section head. Nothing in these functions sets it back, so numbers go on rising from page to
// page.
int TessalHtmReportServices::_UseSection = 0;

namespace {

// ------------------------------------------------------------ head, banner
constexpr const char* kHtmlOpen = "<HTML>\n<meta charset=\"utf-8\">";
// The browser reloads the page every three seconds while this is present.
constexpr const char* kRefreshMeta = "<meta http-equiv=\"refresh\" content=\"3.0\" >\n";
constexpr const char* kHeadOpen = "<head>\n";
constexpr const char* kContentTypeMeta = "<META http-equiv=\"Content-Type\" content=\"text/html\">\n";
// The browser resolves this path, like those of the script and images, from the page's own folder,
// whereas PrintTitle copies the files to _DataDirectory. The two must name the same place for the
// page to find them.
constexpr const char* kStyleSheetLink = "<LINK rel=stylesheet type=text/css href=\"Data\\ReportVond.css\">\n";
constexpr const char* kSectionScript =
    "<script id=\"scripttag\" type=\"text/javascript\" src=\"Data\\ReportVond.js\"></script>\n";
constexpr const char* kHeadClose = "</head>\n";
constexpr const char* kBodyOpen =
    "<BODY BACKGROUND=Data\\Tessal_TzBackGround.jpg bgproperties=\"fixed\" BGCOLOR=#FFFFDD>\n";
constexpr const char* kBannerOpen =
    "<TABLE BORDER=0 WIDTH=100% HEIGHT=80 CELLPADDING=5 CELLSPACING=0 BACKGROUND=Data\\Tessal_TzBanner.jpg "
    "BGCOLOR=BLUE>\n";
constexpr const char* kBannerTitleOpen = "<TR><TD WIDTH=75>&nbsp</TD><TD><I><B><FONT SIZE=+2 COLOR=WHITE>\n";
constexpr const char* kBannerTitleClose = "</FONT></I></B></TD>\n";
constexpr const char* kBannerRightOpen = "<TD ALIGN=RIGHT><I><FONT SIZE=+0 COLOR=WHITE>\n";
constexpr const char* kBannerBreak = "<BR>";
constexpr const char* kBannerRightClose = "</FONT></I></TD>\n";
constexpr const char* kBannerClose = "</TR></TABLE>\n";

// ------------------------------------------------------------------ footer
constexpr const char* kFooterOpen = "<HR><P ALIGN=RIGHT><FONT SIZE=-1><I>\n";
// The trailing blank separates the notice from the version number that GetCopyright appends.
constexpr const char* kCopyrightNotice = "Copyright (c) TessalInfraServices contributors ";
constexpr const char* kVisitUsKey = "Tessal.HtmReport.VisitUs";
constexpr const char* kVisitUsDefault = " - Visit us at:";
constexpr const char* kVendorLink = "<A HREF=http://www.tessal.example>www.tessal.example</A>";
constexpr const char* kFooterClose = "</I></FONT></P>\n";

// -------------------------------------------------------------------- date
constexpr const char* kSingleByteDate = "%A, %d\t%B %Y ";
constexpr const char* kDefaultAt = "at";
constexpr const char* kTimeOfDay = " %H:%M:%S.";

// ---------------------------------------------------------------- sections
constexpr const char* kSectionTableOpen = "\n<TABLE BORDER=0 BORDERCOLOR=LIGHTGRAY CELLPADDING=0 CELLSPACING=0><TR>";
constexpr const char* kSectionCellOpen =
    "\n\t<TD align=LEFT\tonmouseover=\"this.className='highlightTitleMode clickable';\" ";
constexpr const char* kSectionMouseOut = "\n\t onmouseout=\"this.className='titleMode clickable';\" ";
// The script function receives two ids, the section's span and its plus/minus image. For section 3
// the call reads toggle_visibility_by_id('Section3','plusminusSection3'), so these pieces must
// stay in step with the ids written by the image and span pieces.
constexpr const char* kSectionClickOpen = "\n\t onclick=\"toggle_visibility_by_id('";
constexpr const char* kSectionClickMiddle = "','plusminus";
constexpr const char* kSectionClickClose = "')\">";
constexpr const char* kSectionImageOpen = "\n\t <img src=\"Data\\Plus.gif\" class=\"clickable\" id=\"plusminus";
constexpr const char* kSectionImageClose = "\"> &nbsp;&nbsp;";
// Ends the title's table before the span opens. The span then stays open around whatever the
// caller writes, until CloseSection.
constexpr const char* kSectionSpanOpen = "</TD></TR></TABLE>\n<span id=\"";
constexpr const char* kSectionSpanClose = "\" class=\"displayHide\">";
constexpr const char* kSectionClose = "</SPAN>";
constexpr const char* kSectionPrefix = "Section";

// ---------------------------------------------------------------- messages
struct MessageMarkup {
  // Matched exactly by BuildHtmMessage. Negative values give italic text, positive ones upright
  // text; 0 has no entry.
  int severity;
  const char* before;
  const char* after;
};
constexpr MessageMarkup kMessageMarkup[] = {
    {-3, "\n<I><FONT COLOR=RED>", "</FONT></I>"},
    {-2, "\n<I><FONT COLOR=ORANGE>", "</FONT></I>"},
    {-1, "\n<I><FONT COLOR=BLUE>", "</FONT></I>"},
    {1, "\n<FONT COLOR=BLACK>", "</FONT>"},
    {2, "\n<FONT COLOR=ORANGE>", "</FONT>"},
    {3, "\n<FONT COLOR=RED>", "</FONT>"},
};

// ------------------------------------------------------------------ scales
struct ScaleName {
  int scale;
  const char* name;
};
constexpr ScaleName kScaleNames[] = {
    {QelNormalScale, "QelNormalScale"},
    {LargeScale, "LargeScale"},
    {ExtraLargeScale, "ExtraLargeScale"},
    {QelSmallScale, "QelSmallScale"},
};
// Returned for a value outside the table, so the caller still gets a text to print.
constexpr const char* kUnknownScale = "???Scale";

// Writes bytes; the page's writes are not checked, as a report page must
// never stop the batch.
void WriteBytes(unsigned int fd, const char* data, int count) {
  // A negative count would become a huge unsigned number in the cast below.
  if (count <= 0) return;
  unsigned int written = 0;
  QelFWrite(fd, data, static_cast<unsigned int>(count), &written);
}

}  // namespace

// Opens a file by its wide-character path and hands back the status of QelFOpen unchanged. If the
// path buffer cannot be allocated, it returns QEL_E_FAIL without touching fd.
long TessalHtmReportServices::TessalFOpen(const QelUnicodeString& path, const char* mode, unsigned int* fd) {
  std::vector<wchar_t> wide;
  try {
    // One wide character per character of the path, plus one for the terminator that QelFOpen
    // needs to find the end.
    wide.resize(static_cast<std::size_t>(path.GetLengthInChar()) + 1);
  } catch (...) {
    TRACE_WARNING("TessalHtmReportServices:TessalFOpen file <%s>", path.ConvertToChar());
    return QEL_E_FAIL;
  }
  path.ConvertToWChar(wide.data());
  const long status = QelFOpen(wide.data(), mode, fd);
  // Traces the path twice, the second time converted back from its wide form, so that a loss in
  // the conversion shows in the log.
  TRACE_LOG("TessalHtmReportServices:TessalFOpen file <%s-%s>", path.ConvertToChar(),
            QelUnicodeString(wide.data()).ConvertToChar());
  return status;
}

void TessalHtmReportServices::PrintSChar(unsigned int fd, QelUnicodeString text) {
  // One byte per character: meant for the page's ASCII markup only.
  WriteBytes(fd, text.CastToCharPtr(), text.GetLengthInChar());
}

// Writes text that may hold any character, such as titles and dates, by converting it to UTF-8
// first. Use this rather than PrintSChar for anything that is not a fixed ASCII constant, since
// there the character count is passed as the byte count.
void TessalHtmReportServices::PrintWChar(unsigned int fd, QelUnicodeString text) {
  const int length = text.GetLengthInChar();
  if (length <= 0) return;
  std::vector<char> utf8;
  try {
    utf8.resize(static_cast<std::size_t>(length) * 4);
  } catch (...) {
    // Out of memory drops this one piece of text; the rest of the page is still written.
    return;
  }
  int byteCount = 0;
  text.ConvertToUTF8(utf8.data(), byteCount);
  // The buffer is sized for the worst case, so only byteCount bytes of it are text: three
  // characters of two bytes each fill 6 of 12.
  WriteBytes(fd, utf8.data(), byteCount);
}

// Writes the page from its first tag to the end of the banner, leaving the body open for the
// caller. ActivateSection or StartSection must have run before this, as the head with the script
// and style sheet is written only when _UseSection is already non-zero.
void TessalHtmReportServices::PrintTitle(unsigned int fd, QelUnicodeString title, QelUnicodeString subtitle,
                                         int refresh) {
  // 0 stands for no open page here, so nothing is written.
  if (fd == 0) return;
  TRACE_ENTER("TessalHtmReportServices:PrintTitle <%s>", title.ConvertToChar());
  PrintSChar(fd, kHtmlOpen);
  if (refresh != 0) PrintSChar(fd, kRefreshMeta);

  TRACE_LOG("TessalHtmReportServices:PrintTitle use %d Section in Directory <%s>", _UseSection,
            _DataDirectory.ConvertToChar());
  if (_UseSection != 0 && !_DataDirectory.IsEmpty()) {
    // The section head loads the script, style sheet and images from the
    // data directory: put any that are missing there first. A copy lands
    // under the resource's file name, so that is the name looked for.
    const QelListValQelUnicodeString resources = GetMandatoryResource();
    // The list is indexed from 1 to Size() inclusive.
    for (int i = 1; i <= resources.Size(); ++i) {
      QelUnicodeString folder;
      QelUnicodeString fileName;
      QelSplitPath(resources[i], folder, fileName);
      // Preset to "present": if the check leaves the value alone, no copy is attempted.
      int exists = 1;
      // The folder and the file name are joined as they stand, so _DataDirectory has to end with
      // its path separator.
      TessalInfraServices::CheckIfFile(_DataDirectory + fileName, exists, 0, 0);
      if (exists == 0) TessalInfraServices::CopyResource(resources[i], 0, _DataDirectory);
    }
    PrintSChar(fd, kHeadOpen);
    PrintSChar(fd, kContentTypeMeta);
    PrintSChar(fd, kStyleSheetLink);
    PrintSChar(fd, kSectionScript);
    PrintSChar(fd, kHeadClose);
  }
  PrintSChar(fd, kBodyOpen);

  // A page without a title gets no banner, and so neither subtitle nor date.
  if (title.IsEmpty()) return;
  PrintSChar(fd, kBannerOpen);
  PrintSChar(fd, kBannerTitleOpen);
  // The batch's own text, markup included: written as it is, in UTF-8.
  PrintWChar(fd, title);
  PrintSChar(fd, kBannerTitleClose);
  PrintSChar(fd, kBannerRightOpen);
  if (!subtitle.IsEmpty()) PrintWChar(fd, subtitle);
  // Written even without a subtitle, which keeps the date on the second line of the banner.
  PrintSChar(fd, kBannerBreak);
  PrintWChar(fd, GetCurrentDate());
  PrintSChar(fd, kBannerRightClose);
  PrintSChar(fd, kBannerClose);
  TRACE_LEAVE("TessalHtmReportServices:PrintTitle");
}

QelUnicodeString TessalHtmReportServices::GetCurrentDate() {
  if (_fmtDate.IsEmpty()) {
    QelUnicodeString format = HtmlText("Generated");
    const QelTime now;
    const QelUnicodeString weekday = now.ConvertToString("%A", 0);
    // More bytes than characters means that the name holds a multi-byte character. "Monday" has 6
    // of each and takes the first branch; a name of three characters of three bytes each has 9
    // against 3 and takes the second.
    if (weekday.GetLengthInByte() <= weekday.GetLengthInChar()) {
      format.Append(kSingleByteDate);
    } else {
      // Languages whose weekday names are not single-byte read the date
      // year first, with a suffix after the day.
      const QelUnicodeString day = now.ConvertToString("%d", 0);
      // The last digit picks the suffix, with 11, 12 and 13 kept apart: "21" takes
      // date_character1, "22" date_character2, while "11" and "30" keep the general
      // date_character.
      const QelUnicodeChar last = day[day.GetLengthInChar() - 1];
      const char* suffixKey = "date_character";
      if (last == '1' && day != "11") {
        suffixKey = "date_character1";
      } else if (last == '2' && day != "12") {
        suffixKey = "date_character2";
      } else if (last == '3' && day != "13") {
        suffixKey = "date_character3";
      }
      const QelUnicodeString suffix = HtmlText(suffixKey);
      const QelUnicodeString year = HtmlText("year_character");
      // The catalog texts become part of the format string, so a percent sign inside them would be
      // read as the start of a conversion.
      format = format + "%Y " + year + " %B" + " %d" + suffix + ", %A ";
    }
    QelUnicodeString at = HtmlText("at");
    // Without a catalog text the English word stands in; kTimeOfDay brings the blank that follows
    // it.
    if (at.IsEmpty()) at = kDefaultAt;
    _fmtDate = format + at + kTimeOfDay;
  }
  const QelUnicodeString date = QelTime().ConvertToString(_fmtDate, 0);
  TRACE_LOG("TessalHtmReportServices:GetCurrentDate-CurrentDate is <%s>", date.ConvertToChar());
  return date;
}

// Builds the footer and returns it; writing it to the page is left to the caller.
QelUnicodeString TessalHtmReportServices::GetCopyright() {
  QelUnicodeString visitUs = HtmlText(kVisitUsKey);
  // Nothing is inserted between the version and this text, so a catalog entry has to bring its own
  // leading blank, as the default does.
  if (visitUs.IsEmpty()) visitUs = kVisitUsDefault;
  QelUnicodeString footer(kFooterOpen);
  footer.Append(kCopyrightNotice);
  footer.Append(VersionManagement::GetExternalVersion(VersionManagement::GetCurrentVersion(), 2));
  footer.Append(visitUs);
  footer.Append(kVendorLink);
  footer.Append(kFooterClose);
  return footer;
}

QelUnicodeString TessalHtmReportServices::BuildHtmMessage(QelUnicodeString message, int severity) {
  for (const MessageMarkup& markup : kMessageMarkup) {
    if (markup.severity != severity) continue;
    // Not escaped: the message carries the batch's own markup.
    QelUnicodeString wrapped(markup.before);
    wrapped.Append(message);
    wrapped.Append(markup.after);
    return wrapped;
  }
  // A severity without an entry, such as 0 or 4, leaves the message unwrapped.
  return message;
}

// Returns the clickable title and the opening of the section's span. The caller writes the
// fragment, then the section's content, then the result of CloseSection. Raising the counter first
// gives each section its own id, which the click handler, image and span share.
QelUnicodeString TessalHtmReportServices::StartSection(QelUnicodeString title, int /*unused*/) {
  ++_UseSection;
  QelUnicodeString number;
  // The number is padded to eight places and mode 4 then removes every blank, wherever it stands:
  // 7 becomes seven blanks and "7", then "7", and the id is "Section7".
  number.BuildFromNum(_UseSection, "%8d");
  number.Strip(4, ' ');
  const QelUnicodeString id = kSectionPrefix + number;

  QelUnicodeString fragment(kSectionTableOpen);
  fragment.Append(kSectionCellOpen);
  fragment.Append(kSectionMouseOut);
  fragment.Append(kSectionClickOpen);
  fragment.Append(id);
  fragment.Append(kSectionClickMiddle);
  fragment.Append(id);
  fragment.Append(kSectionClickClose);
  // The title is the batch's own text, markup included: placed as it is.
  fragment.Append(title);
  fragment.Append(kSectionImageOpen);
  fragment.Append(id);
  fragment.Append(kSectionImageClose);
  fragment.Append(kSectionSpanOpen);
  fragment.Append(id);
  fragment.Append(kSectionSpanClose);

  TRACE_LOG("TessalHtmReportServices:StartSection[%d] <%s> with ID <%s>", _UseSection, title.ConvertToChar(),
            id.ConvertToChar());
  return fragment;
}

// Closes just the span, since StartSection has already closed the title's table. No count of open
// sections is kept, so pairing the calls is up to the caller.
QelUnicodeString TessalHtmReportServices::CloseSection() {
  TRACE_LOG("TessalHtmReportServices:CloseSection");
  return kSectionClose;
}

// Lets a page whose head is written before its first section still load the section script and
// style sheet. It uses up a number: called first in a fresh process, it makes the next section
// "Section2".
void TessalHtmReportServices::ActivateSection() {
  ++_UseSection;
  TRACE_LOG("TessalHtmReportServices:ActivateSection");
}

// Gives the constant's name as text, not its numeric value.
QelUnicodeString TessalHtmReportServices::GetScale(QelCkeScale scale) {
  for (const ScaleName& entry : kScaleNames) {
    if (entry.scale == static_cast<int>(scale)) return entry.name;
  }
  return kUnknownScale;
}
