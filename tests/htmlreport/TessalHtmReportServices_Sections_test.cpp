// Messages, sections and scale names of the HTML report page.
#include <string>
#include <vector>

#include "HtmlReportTestSupport.h"

using html_report_test::HtmlReportTest;
using html_report_test::HtmlTraceLines;

namespace {

// The opening fragment of the section whose identifier is id.
std::string SectionFragment(const std::string& id, const std::string& title) {
  // The identifier ties the parts together: for "Section1" the click passes 'Section1' and
  // 'plusminusSection1', which are the ids of the span and of the image. The span starts with the
  // class displayHide and is left open here, as its end tag comes from CloseSection.
  return "\n<TABLE BORDER=0 BORDERCOLOR=LIGHTGRAY CELLPADDING=0 CELLSPACING=0><TR>"
         "\n\t<TD align=LEFT\tonmouseover=\"this.className='highlightTitleMode clickable';\" "
         "\n\t onmouseout=\"this.className='titleMode clickable';\" "
         "\n\t onclick=\"toggle_visibility_by_id('" +
         id + "','plusminus" + id + "')\">" + title +
         "\n\t <img src=\"Data\\Plus.gif\" class=\"clickable\" id=\"plusminus" + id +
         "\"> &nbsp;&nbsp;"
         "</TD></TR></TABLE>\n<span id=\"" +
         id + "\" class=\"displayHide\">";
}

}  // namespace

using SectionTest = HtmlReportTest;

// First section of a process -> "Section1"; the fragment byte for byte.
TEST_F(SectionTest, StartSectionFirstIsSection1WithExactFragment) {
  tis_test::TraceCapture trace;
  // The second argument leaves no mark in the fragment or in the trace; the [1] in the trace line
  // is the section number, not the 7.
  const QelUnicodeString fragment = TessalHtmReportServices::StartSection("Objects", 7);
  EXPECT_EQ(std::string(fragment.ConvertToChar()), SectionFragment("Section1", "Objects"));
  // The count is static, so the number 1 holds only because each test starts from 0.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::UseSection(), 1);
  EXPECT_EQ(HtmlTraceLines(trace),
            std::vector<std::string>{"LOG TessalHtmReportServices:StartSection[1] <Objects> with ID <Section1>"});
}

// ActivateSection counts too: the first section after it is "Section2", and
// the numbering goes on from there.
TEST_F(SectionTest, NumberingContinuesAcrossActivateAndStart) {
  tis_test::TraceCapture trace;
  // Takes number 1 without giving a fragment, so the two sections below become 2 and 3.
  TessalHtmReportServices::ActivateSection();
  EXPECT_EQ(TessalHtmReportServicesTestPeer::UseSection(), 1);
  // The text is copied into a std::string at once, because the returned QelUnicodeString is gone
  // at the end of the statement and a pointer into it could not be kept.
  const std::string second = TessalHtmReportServices::StartSection("A", 0).ConvertToChar();
  const std::string third = TessalHtmReportServices::StartSection("B", 0).ConvertToChar();
  EXPECT_EQ(second, SectionFragment("Section2", "A"));
  EXPECT_EQ(third, SectionFragment("Section3", "B"));
  EXPECT_EQ(HtmlTraceLines(trace), (std::vector<std::string>{
                                       "LOG TessalHtmReportServices:ActivateSection",
                                       "LOG TessalHtmReportServices:StartSection[2] <A> with ID <Section2>",
                                       "LOG TessalHtmReportServices:StartSection[3] <B> with ID <Section3>",
                                   }));
}

// Numbers of more than one digit keep no blank of their "%8d" form.
TEST_F(SectionTest, IdentifierHasNoBlanksForLongNumbers) {
  // Eleven activations bring the count to 11, so the section gets 12. Printed with "%8d" that is
  // six blanks and "12", and the blanks must not reach the id.
  for (int i = 0; i < 11; ++i) TessalHtmReportServices::ActivateSection();
  const std::string fragment = TessalHtmReportServices::StartSection("T", 0).ConvertToChar();
  EXPECT_EQ(fragment, SectionFragment("Section12", "T"));
}

// Markup and non-ASCII text in a title pass into the fragment unchanged.
TEST_F(SectionTest, TitleIsPlacedUnchanged) {
  // The literal is split after \xA8 because a hex escape takes in every hex digit that follows,
  // and the "c" and "e" of "ces" would be read as part of it.
  const std::string title = "<B>Pi\xC3\xA8" "ces & \"co\"</B>";
  const std::string fragment = TessalHtmReportServices::StartSection(title.c_str(), 0).ConvertToChar();
  EXPECT_EQ(fragment, SectionFragment("Section1", title));
}

TEST_F(SectionTest, CloseSectionGivesSpanEnd) {
  tis_test::TraceCapture trace;
  EXPECT_EQ(std::string(TessalHtmReportServices::CloseSection().ConvertToChar()), "</SPAN>");
  // Closing a section takes no number: the count stays at 0.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::UseSection(), 0);
  EXPECT_EQ(HtmlTraceLines(trace), std::vector<std::string>{"LOG TessalHtmReportServices:CloseSection"});
}

// Each severity's markup around the message; the message is not escaped.
TEST_F(SectionTest, BuildHtmMessageWrapsBySeverity) {
  struct Case {
    int severity;
    const char* message;
    const char* expected;
  };
  // Negative severities add italics, and the size of the number picks the colour, though -1 is
  // blue and 1 is black. For 0 and for values beyond 3 either way the message comes back bare,
  // without even the leading line break. An empty message is still wrapped when its severity has
  // markup.
  const Case cases[] = {
      {-3, "m", "\n<I><FONT COLOR=RED>m</FONT></I>"},
      {-2, "m", "\n<I><FONT COLOR=ORANGE>m</FONT></I>"},
      {-1, "m", "\n<I><FONT COLOR=BLUE>m</FONT></I>"},
      {1, "m", "\n<FONT COLOR=BLACK>m</FONT>"},
      {2, "m", "\n<FONT COLOR=ORANGE>m</FONT>"},
      {3, "m", "\n<FONT COLOR=RED>m</FONT>"},
      {1, "", "\n<FONT COLOR=BLACK></FONT>"},
      {3, "<a href=x>&amp;</a>", "\n<FONT COLOR=RED><a href=x>&amp;</a></FONT>"},
      {0, "<b>m</b>", "<b>m</b>"},
      {4, "m", "m"},
      {-4, "m", "m"},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.severity) + " " + c.message);
    EXPECT_EQ(std::string(TessalHtmReportServices::BuildHtmMessage(c.message, c.severity).ConvertToChar()),
              c.expected);
  }
}

TEST_F(SectionTest, GetScaleNamesEachScale) {
  struct Case {
    int scale;
    const char* name;
  };
  // The known scales are 1 to 4; 0 and 5 lie just outside on either side and must give the
  // fallback name.
  const Case cases[] = {
      {1, "QelNormalScale"}, {2, "LargeScale"}, {3, "ExtraLargeScale"},
      {4, "QelSmallScale"},  {0, "???Scale"},   {5, "???Scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(std::string(TessalHtmReportServices::GetScale(static_cast<QelCkeScale>(c.scale)).ConvertToChar()),
              c.name);
  }
}
