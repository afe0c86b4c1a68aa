// The page file, its head and banner, the date and the footer.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HtmlReportTestSupport.h"
#include "QelVersion.h"

using html_report_test::HtmlReportTest;
using html_report_test::HtmlTraceLines;
using html_report_test::Moment;

namespace {

// Compares pages byte for byte with text put together from the pieces below: opening, optional
// refresh, optional head, body and banner. WritePage opens a file through TessalFOpen, hands its
// descriptor to the print calls, closes it and reads it back. The data directory, section counter
// and date format are process-wide, so a test sets them up before printing and resets them when it
// needs a second fresh start. The fixture's fixed clock, time zone and names make the expected
// date constant.
const std::string kHtmlOpen = "<HTML>\n<meta charset=\"utf-8\">";
// Follows the charset tag on the same line, because the opening piece ends without a line break.
const std::string kRefresh = "<meta http-equiv=\"refresh\" content=\"3.0\" >\n";
// Expected just when a data directory is set and sections are active. The page links with a
// backslash, as in Data\ReportVond.css, while the tests find the copied files under Data/.
const std::string kHead =
    "<head>\n"
    "<META http-equiv=\"Content-Type\" content=\"text/html\">\n"
    "<LINK rel=stylesheet type=text/css href=\"Data\\ReportVond.css\">\n"
    "<script id=\"scripttag\" type=\"text/javascript\" src=\"Data\\ReportVond.js\"></script>\n"
    "</head>\n";
// Comes right after the opening when there is neither refresh nor head, and is written even when
// an empty title leaves out the banner.
const std::string kBody = "<BODY BACKGROUND=Data\\Tessal_TzBackGround.jpg bgproperties=\"fixed\" BGCOLOR=#FFFFDD>\n";
// The date of the fixture's moment in the repository's English texts.
const std::string kDate = "Generated on Tuesday, 05\tMarch 2024 at 14:02:33.";
// The same in a trace line, where an argument's tab is written as an escape.
const std::string kTracedDate = "Generated on Tuesday, 05\\tMarch 2024 at 14:02:33.";

// Builds the expected banner around kDate, so it holds only for the fixture's moment and English
// names. Title and subtitle go in unescaped, and the break and date stay when the subtitle is
// empty.
std::string Banner(const std::string& title, const std::string& subtitle) {
  return "<TABLE BORDER=0 WIDTH=100% HEIGHT=80 CELLPADDING=5 CELLSPACING=0 BACKGROUND=Data\\Tessal_TzBanner.jpg "
         "BGCOLOR=BLUE>\n"
         "<TR><TD WIDTH=75>&nbsp</TD><TD><I><B><FONT SIZE=+2 COLOR=WHITE>\n" +
         title +
         "</FONT></I></B></TD>\n"
         "<TD ALIGN=RIGHT><I><FONT SIZE=+0 COLOR=WHITE>\n" +
         subtitle + "<BR>" + kDate +
         "</FONT></I></TD>\n"
         "</TR></TABLE>\n";
}

// A Greek week: every weekday name is multi-byte in UTF-8.
const char* const kGreekWeekdays[7] = {"Κυριακή", "Δευτέρα", "Τρίτη", "Τετάρτη",
                                       "Πέμπτη",  "Παρασκευή", "Σάββατο"};

// An installation folder whose page catalog holds the given text.
void WriteCatalog(const tis_test::TempDir& install, const std::string& text) {
  // The folder has to exist before the catalog can be written into it.
  std::filesystem::create_directories(install / "resources/msgcatalog");
  // A failure here returns from this helper alone. The calling test goes on and then fails on the
  // texts it expected.
  ASSERT_TRUE(tis_test::WriteFile(install / "resources/msgcatalog/TessalHtmlReport.QelNls", text));
}

}  // namespace

// Gives the page tests one way to obtain the bytes that a print call writes, and the trace line
// that opening the file adds before the call's own lines.
class PageTest : public HtmlReportTest {
 protected:
  // The trace line of WritePage's open.
  std::string OpenLine() const {
    const std::string path = Dir() / "page.htm";
    // The trace holds two forms of the path, which are the same text for the paths used here.
    return "LOG TessalHtmReportServices:TessalFOpen file <" + path + "-" + path + ">";
  }

  // Opens a page file, lets write fill it, closes it and gives its bytes.
  std::string WritePage(const std::function<void(unsigned int)>& write) {
    // The name is fixed, so a second call in one test replaces the first page, the file being
    // opened with "w".
    const std::string path = Dir() / "page.htm";
    unsigned int fd = 0;
    // The ASSERT macros need a function returning void, so a failed open is recorded here and the
    // helper goes on.
    EXPECT_EQ(TestHtmlWriter::TessalFOpen(path.c_str(), "w", &fd), 0);
    EXPECT_NE(fd, 0u);
    write(fd);
    // Closes before reading, so that buffered output has reached the file.
    EXPECT_EQ(QelFClose(fd), 0);
    return tis_test::ReadFile(path);
  }
};

// -------------------------------------------------------------- TessalFOpen

TEST_F(PageTest, TessalFOpenOpensAndTracesBothPathForms) {
  // Uses accented letters to show that a UTF-8 path both opens the file and reaches the trace
  // unchanged.
  const std::string path = Dir() / "d\xC3\xA9j\xC3\xA0.htm";
  tis_test::TraceCapture trace;
  unsigned int fd = 0;
  EXPECT_EQ(TestHtmlWriter::TessalFOpen(path.c_str(), "w", &fd), 0);
  ASSERT_NE(fd, 0u);
  EXPECT_EQ(QelFClose(fd), 0);
  EXPECT_TRUE(tis_test::FileExists(path));
  EXPECT_EQ(HtmlTraceLines(trace),
            std::vector<std::string>{"LOG TessalHtmReportServices:TessalFOpen file <" + path + "-" + path + ">"});
}

TEST_F(PageTest, TessalFOpenHandsBackTheFileSystemFailure) {
  const std::string path = Dir() / "missing/page.htm";
  // Starts at a nonzero value, so the 0 checked below proves that the failed open cleared the
  // descriptor.
  unsigned int fd = 7;
  const long status = TestHtmlWriter::TessalFOpen(path.c_str(), "w", &fd);
  EXPECT_TRUE(QEL_FAILED(status));
  EXPECT_EQ(status, -1);
  EXPECT_EQ(fd, 0u);
}

// ---------------------------------------------------- PrintSChar, PrintWChar

TEST_F(PageTest, PrintWCharWritesUtf8AndPrintSCharOneBytePerCharacter) {
  // Characters of 1, 2, 3, 4 and 1 bytes, 11 bytes in all. Writing one byte per character would
  // stop after 5.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  const std::string page = WritePage([&](unsigned int fd) {
    TestHtmlWriter::PrintSChar(fd, "<P>");
    TestHtmlWriter::PrintWChar(fd, text.c_str());
    TestHtmlWriter::PrintWChar(fd, "");
    TestHtmlWriter::PrintSChar(fd, "");
    TestHtmlWriter::PrintSChar(fd, "</P>\n");
  });
  EXPECT_EQ(page, "<P>" + text + "</P>\n");
}

// Attention: PrintSChar is for ASCII markup; a multi-byte text loses its
// tail, one byte being written per character.
TEST_F(PageTest, PrintSCharWritesCharacterCountBytes) {
  // Three characters in five bytes: two for the accented letter, one for t and two for the
  // accented letter again. Three bytes are written, which cover the first letter and the t.
  const std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintSChar(fd, "\xC3\xA9t\xC3\xA9"); });
  EXPECT_EQ(page, std::string("\xC3\xA9t"));
}

// --------------------------------------------------------------- PrintTitle

TEST_F(PageTest, PrintTitleWithoutSectionsHasNoHead) {
  // Starts before the page is opened, so the open line comes first in the expected trace.
  tis_test::TraceCapture trace;
  const std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "Sub", 0); });
  EXPECT_EQ(page, kHtmlOpen + kBody + Banner("Run", "Sub"));
  // The date line stands between ENTER and LEAVE because PrintTitle asks for the date while it
  // builds the banner.
  EXPECT_EQ(HtmlTraceLines(trace), (std::vector<std::string>{
                                       OpenLine(),
                                       "ENTER TessalHtmReportServices:PrintTitle <Run>",
                                       "LOG TessalHtmReportServices:PrintTitle use 0 Section in Directory <>",
                                       "LOG TessalHtmReportServices:GetCurrentDate-CurrentDate is <" + kTracedDate + ">",
                                       "LEAVE TessalHtmReportServices:PrintTitle",
                                   }));
}

TEST_F(PageTest, PrintTitleWithRefreshAddsTheRefreshMeta) {
  const std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "Sub", 1); });
  EXPECT_EQ(page, kHtmlOpen + kRefresh + kBody + Banner("Run", "Sub"));
}

// Sections without a data directory, or a data directory without sections:
// no head either way.
TEST_F(PageTest, PrintTitleNeedsBothSectionsAndDataDirectoryForTheHead) {
  // Raises the section counter while the data directory is still empty, the first of the two
  // incomplete states.
  TessalHtmReportServices::ActivateSection();
  std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "Sub", 0); });
  EXPECT_EQ(page, kHtmlOpen + kBody + Banner("Run", "Sub"));

  // Takes the section counter back to 0. Without this, the data directory set next would complete
  // the pair and the head would appear.
  TessalHtmReportServicesTestPeer::Reset();
  TestHtmlWriter::InitResource(Dir().path().c_str());
  ASSERT_FALSE(TessalHtmReportServicesTestPeer::DataDirectory().empty());
  page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "Sub", 0); });
  EXPECT_EQ(page, kHtmlOpen + kBody + Banner("Run", "Sub"));
  // The section resources are copied along with writing the head, so setting the data directory
  // alone does not bring them in.
  EXPECT_FALSE(tis_test::FileExists(Dir() / "Data/ReportVond.js"));
}

// With both, the head loads the section resources, which are copied into
// the data directory first.
TEST_F(PageTest, PrintTitleWithSectionsWritesHeadAndCopiesTheSectionResources) {
  // Both calls must come before PrintTitle, which looks at the directory and the counter when it
  // writes the page.
  TestHtmlWriter::InitResource(Dir().path().c_str());
  TessalHtmReportServices::ActivateSection();
  tis_test::TraceCapture trace;
  const std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "Sub", 1); });
  EXPECT_EQ(page, kHtmlOpen + kRefresh + kHead + kBody + Banner("Run", "Sub"));
  for (const char* name : {"ReportVond.js", "ReportVond.css", "Plus.gif", "Minus.gif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tis_test::ReadFile(Dir() / ("Data/" + std::string(name))),
              tis_test::ReadFile(std::string(TIS_SOURCE_DIR) + "/resources/graphic/RepEngineReport/" + name));
  }
  // The traced directory ends in a backslash and still names the folder whose files were just read
  // under Data/.
  EXPECT_TRUE(trace.Contains("LOG TessalHtmReportServices:PrintTitle use 1 Section in Directory <" + Dir().path() +
                             "\\Data\\>"));
}

// A resource already in the data directory is left as it is.
TEST_F(PageTest, PrintTitleKeepsSectionResourcesAlreadyThere) {
  TestHtmlWriter::InitResource(Dir().path().c_str());
  // Written after the data directory is set up and before PrintTitle copies, so the copy step
  // finds a file of that name with other content.
  ASSERT_TRUE(tis_test::WriteFile(Dir() / "Data/ReportVond.css", "/* the batch's own */"));
  TessalHtmReportServices::ActivateSection();
  WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "", 0); });
  EXPECT_EQ(tis_test::ReadFile(Dir() / "Data/ReportVond.css"), "/* the batch's own */");
  // The check is made file by file: one resource already present does not stop the others from
  // being copied.
  EXPECT_TRUE(tis_test::FileExists(Dir() / "Data/ReportVond.js"));
}

TEST_F(PageTest, PrintTitleWithEmptyTitleHasNoBannerAndNoLeaveLine) {
  tis_test::TraceCapture trace;
  // The title decides on the whole banner, so the given subtitle is dropped too and no date is
  // asked for, which is why the trace has no date line.
  const std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "", "Sub", 0); });
  EXPECT_EQ(page, kHtmlOpen + kBody);
  EXPECT_EQ(HtmlTraceLines(trace), (std::vector<std::string>{
                                       OpenLine(),
                                       "ENTER TessalHtmReportServices:PrintTitle <>",
                                       "LOG TessalHtmReportServices:PrintTitle use 0 Section in Directory <>",
                                   }));
}

TEST_F(PageTest, PrintTitleWithEmptySubtitleKeepsBreakAndDate) {
  const std::string page = WritePage([](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, "Run", "", 0); });
  EXPECT_EQ(page, kHtmlOpen + kBody + Banner("Run", ""));
}

// Title and subtitle are UTF-8; the markup stays byte for byte.
TEST_F(PageTest, PrintTitleWritesNonAsciiTitleAsUtf8) {
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // split, the c and e of "ces" would be read as part of \xA8.
  const std::string title = "Pi\xC3\xA8" "ces \xE2\x82\xAC <i>1</i>";
  const std::string subtitle = "\xE6\x97\xA5\xE6\x9C\xAC";
  const std::string page =
      WritePage([&](unsigned int fd) { TestHtmlWriter::PrintTitle(fd, title.c_str(), subtitle.c_str(), 0); });
  EXPECT_EQ(page, kHtmlOpen + kBody + Banner(title, subtitle));
}

TEST_F(PageTest, PrintTitleOnDescriptorZeroWritesNothing) {
  tis_test::TraceCapture trace;
  // Ignores the open descriptor and passes 0, so the page file stays empty although it was opened
  // and closed.
  const std::string page = WritePage([](unsigned int) { TestHtmlWriter::PrintTitle(0, "Run", "Sub", 1); });
  EXPECT_EQ(page, "");
  EXPECT_EQ(HtmlTraceLines(trace), std::vector<std::string>{OpenLine()});
  // A call to GetCurrentDate would have stored a format, so the empty one shows that PrintTitle
  // returned before the date.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DateFormat(), "");
}

// ----------------------------------------------------------- GetCurrentDate

TEST_F(PageTest, GetCurrentDateSingleByteFormat) {
  tis_test::TraceCapture trace;
  EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()), kDate);
  // The stored format already contains the catalog texts, while the time conversions stay open and
  // are filled in on each call.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DateFormat(), "Generated on %A, %d\t%B %Y at %H:%M:%S.");
  EXPECT_EQ(HtmlTraceLines(trace),
            std::vector<std::string>{"LOG TessalHtmReportServices:GetCurrentDate-CurrentDate is <" + kTracedDate + ">"});
}

// Without catalog texts: nothing before the date, and the word "at".
TEST_F(PageTest, GetCurrentDateWithoutCatalogTexts) {
  tis_test::TempDir install("install");
  tis_test::ScopedEnv path("QelInstallPath", install.path().c_str());
  EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()), "Tuesday, 05\tMarch 2024 at 14:02:33.");
}

// The format is built once: later calls take the new time but neither new
// catalog texts nor anything else.
TEST_F(PageTest, GetCurrentDateBuildsItsFormatOnce) {
  // Called for its side effect: it stores the format with the repository's texts before the
  // catalog is exchanged.
  TestHtmlWriter::GetCurrentDate();
  tis_test::TempDir install("install");
  WriteCatalog(install, "Generated = \"Made \";\nat = \"um\";\n");
  tis_test::ScopedEnv path("QelInstallPath", install.path().c_str());
  QelTimeSetFixedNowForTest(Moment(2024, 3, 21, 9, 8, 7));
  EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()),
            "Generated on Thursday, 21\tMarch 2024 at 09:08:07.");

  // A fresh process with that catalog would read it.
  TessalHtmReportServicesTestPeer::Reset();
  // The blank after "Made" comes from the catalog text, whereas the blanks around "um" come from
  // the format.
  EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()),
            "Made Thursday, 21\tMarch 2024 um 09:08:07.");
}

// Multi-byte weekday names: year first, the day with the suffix of its last
// digit (but 11, 12 and 13 take the plain one).
TEST_F(PageTest, GetCurrentDateMultiByteFormatPicksTheDaySuffix) {
  // The weekday names switch the format to the year-first form. The null second argument keeps the
  // English month names.
  QelTimeSetNamesForTest(kGreekWeekdays, nullptr);
  struct Case {
    int day;
    const char* suffix;
  };
  // Covers each suffix, the exceptions 11 to 13, and days such as 21 and 31 where the last digit
  // decides again.
  const Case cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {10, "th"}, {11, "th"},
                        {12, "th"}, {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {31, "st"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    // The suffix is part of the stored format, so without a reset each later case would keep the
    // "st" of day 1.
    TessalHtmReportServicesTestPeer::Reset();
    QelTimeSetFixedNowForTest(Moment(2024, 3, c.day));
    // Index 0 is Sunday. Day 1 gives 5, a Friday, and day 31 gives 35 % 7 = 0, a Sunday.
    const char* weekday = kGreekWeekdays[(5 + c.day - 1) % 7];  // 2024-03-01 is a Friday
    char day[3];
    std::snprintf(day, sizeof day, "%02d", c.day);
    // The two blanks after the year enclose the place of the year text, which is empty here. The
    // next test puts "Y" there.
    EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()),
              std::string("Generated on 2024  March ") + day + c.suffix + ", " + weekday + " at 14:02:33.");
    EXPECT_EQ(TessalHtmReportServicesTestPeer::DateFormat(),
              std::string("Generated on %Y  %B %d") + c.suffix + ", %A at %H:%M:%S.");
  }
}

// The suffix chosen on the day the format was built stays.
TEST_F(PageTest, GetCurrentDateMultiByteKeepsTheFirstDaySuffix) {
  QelTimeSetNamesForTest(kGreekWeekdays, nullptr);
  tis_test::TempDir install("install");
  // Gives each suffix a different mark, so the date shows which one was taken: "i" for a last
  // digit of 1, "ii" for 2.
  WriteCatalog(install,
               "Generated = \"G \";\ndate_character = \"e\";\ndate_character1 = \"i\";\n"
               "date_character2 = \"ii\";\nyear_character = \"Y\";\nat = \"A\";\n");
  tis_test::ScopedEnv path("QelInstallPath", install.path().c_str());
  QelTimeSetFixedNowForTest(Moment(2024, 3, 1));
  EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()),
            std::string("G 2024 Y March 01i, ") + kGreekWeekdays[5] + " A 14:02:33.");
  // Day 2 would take "ii" if the format were built again. The expected "02i" shows that day 1's
  // suffix is kept while day and weekday move on.
  QelTimeSetFixedNowForTest(Moment(2024, 3, 2));
  EXPECT_EQ(std::string(TestHtmlWriter::GetCurrentDate().ConvertToChar()),
            std::string("G 2024 Y March 02i, ") + kGreekWeekdays[6] + " A 14:02:33.");
}

// ------------------------------------------------------------- GetCopyright

TEST_F(PageTest, GetCopyrightGivesTheFooter) {
  // Asks the version service itself, so the expected footer follows the current version. The check
  // below fixes just its beginning.
  const std::string version =
      VersionManagement::GetExternalVersion(VersionManagement::GetCurrentVersion(), 2).ConvertToChar();
  EXPECT_EQ(version.rfind("Morvia V", 0), 0u) << version;
  const std::string expected = "<HR><P ALIGN=RIGHT><FONT SIZE=-1><I>\n"
                               "Copyright (c) TessalInfraServices contributors " +
                               version + " - Visit us at: " +
                               "<A HREF=http://www.tessal.example>www.tessal.example</A>"
                               "</I></FONT></P>\n";
  EXPECT_EQ(std::string(TestHtmlWriter::GetCopyright().ConvertToChar()), expected);

  // No reset is needed before the second call: unlike the date format, the footer takes up the
  // changed installation folder at once.
  tis_test::TempDir install("install");
  tis_test::ScopedEnv path("QelInstallPath", install.path().c_str());
  // Differs from the first footer by the blank after "Visit us at:", which is there with the
  // repository's catalog and missing without one.
  const std::string fallback = "<HR><P ALIGN=RIGHT><FONT SIZE=-1><I>\n"
                               "Copyright (c) TessalInfraServices contributors " +
                               version + " - Visit us at:" +
                               "<A HREF=http://www.tessal.example>www.tessal.example</A>"
                               "</I></FONT></P>\n";
  EXPECT_EQ(std::string(TestHtmlWriter::GetCopyright().ConvertToChar()), fallback);
}
