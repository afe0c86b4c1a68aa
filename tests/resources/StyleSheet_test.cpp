// StyleSheet_test.cpp: the installed style sheets turn real report and time
// log files into HTML pages that hold what the files hold.
//
// Each page is made with xsltproc, checked with xmllint's HTML parser (no
// message allowed) and read back as XML (xmllint --xmlout) so that the
// checks are XPath queries on the parsed page, not searches in markup.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

using tis_test::ReadFile;
using tis_test::Run;
using tis_test::TempDir;
using tis_test::WriteFile;

// The constants below are built from this one by dynamic initialisation, which runs in order of
// definition within a source file. It must stay first, or the paths would be joined to a string
// that is not yet constructed.
const std::string kSource = TIS_SOURCE_DIR;
const std::string kReportXsl = kSource + "/resources/QelXMLReporter/QelXMLReporter.xsl";
const std::string kTimeLogXsl = kSource + "/resources/QelXMLReporter/TimeProcessLog/TimeProcessLog.xsl";
const std::string kSampleReport = kSource + "/tests/resources/sample-report.xml";
const std::string kSampleTimeLog = kSource + "/tests/resources/sample-timelog.xml";

// The directory is made on the first call and then shared by the tests of the process. Files in it
// are told apart only by the name given to RenderFile or RenderText, so each render needs its own
// name; a reused one overwrites the earlier page, its messages and its XML copy.
TempDir& Scratch() {
  static TempDir dir("tis-stylesheet");
  return dir;
}

// Makes one shell word of a text. Nothing is special between single quotes except the quote
// itself, so each one closes the word, adds an escaped quote and opens the word again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Escapes a text for an XML attribute value, as the report writer does.
std::string Attr(const std::string& text) {
  // Works character by character into a new string, so the ampersand of an entity just written is
  // not escaped a second time. The apostrophe stays as it is, which is valid only because the test
  // documents put their attribute values in double quotes.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // An XML parser turns a literal line break or tab inside an attribute value into a space.
      // Written as character references they survive, which the check of the two-line hostile text
      // depends on.
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

// One rendered page: its HTML text, the HTML parser's messages and the page
// read back as a DOM.
struct Page {
  // Set by the last step of RenderFile. A fatal assertion in a helper only leaves that helper, so
  // a test that calls one has to check this flag before it trusts the other fields.
  bool made = false;
  std::string html;
  std::string parserMessages;
  // A pugixml document cannot be copied, so a Page is created by the caller and passed by
  // reference to be filled in.
  pugi::xml_document dom;

  // Gives the text of the first match in document order, or an empty string when nothing matches.
  // An expected "" therefore does not prove that the element exists; pair it with a count where
  // that matters. Numbers work too: count(//tr) is wrapped as string(count(//tr)) and compares as
  // text such as "7".
  std::string Str(const std::string& xpath) const {
    pugi::xpath_query query(("string(" + xpath + ")").c_str());
    return query.evaluate_string(dom);
  }
  // XPath numbers are doubles, but node counts of this size are exact, so comparing them with
  // integer literals is sound.
  double Count(const std::string& xpath) const {
    pugi::xpath_query query(("count(" + xpath + ")").c_str());
    return query.evaluate_number(dom);
  }
  // One entry per match, so a comparison with a list checks number, order and content at once. An
  // attribute gives its value; for an element, string(.) is evaluated with that element as context
  // and joins the text of its descendants, which keeps text split over inner tags.
  std::vector<std::string> All(const std::string& xpath) const {
    std::vector<std::string> values;
    for (const pugi::xpath_node& node : dom.select_nodes(xpath.c_str())) {
      values.push_back(node.attribute() ? node.attribute().value()
                                        : pugi::xpath_query("string(.)").evaluate_string(node));
    }
    return values;
  }
};

// Renders an XML file given by path with a style sheet.
void RenderFile(const std::string& xsl, const std::string& xml, const std::string& name, Page& page) {
  // The three outputs share the base name: the page itself, the messages of the tool run last, and
  // the XML copy made for the XPath queries.
  const std::string html = Scratch() / (name + ".html");
  const std::string errors = Scratch() / (name + ".err");
  const std::string asXml = Scratch() / (name + ".xhtml");
  const int rc = Run("xsltproc " + Quote(xsl) + " " + Quote(xml) + " > " + Quote(html) + " 2> " +
                     Quote(errors));
  ASSERT_EQ(0, rc) << "xsltproc failed: " << ReadFile(errors);
  // A zero exit code is not enough: xsltproc also writes warnings and xsl:message output to
  // stderr, and any such text fails the render.
  ASSERT_EQ("", ReadFile(errors));
  page.html = ReadFile(html);
  ASSERT_FALSE(page.html.empty());
  // Reuses the error file, which was already checked to be empty. The messages are stored and not
  // asserted here, so that each test can compare them with "" and show them on failure.
  ASSERT_EQ(0, Run("xmllint --html --noout " + Quote(html) + " 2> " + Quote(errors)));
  page.parserMessages = ReadFile(errors);
  // pugixml reads XML, not HTML, where tags such as meta or img have no end. xmllint therefore
  // writes the parsed tree out again as well-formed XML. Its messages are dropped because the run
  // before has already collected them.
  ASSERT_EQ(0, Run("xmllint --html --xmlout --output " + Quote(asXml) + " " + Quote(html) +
                   " 2>/dev/null"));
  const pugi::xml_parse_result parsed = page.dom.load_file(asXml.c_str());
  ASSERT_TRUE(parsed) << parsed.description();
  page.made = true;
}

// Writes the document next to its outputs and renders it from there. If the write fails, the
// function returns before rendering and made stays false, just as after a failed render.
void RenderText(const std::string& xsl, const std::string& xmlText, const std::string& name, Page& page) {
  const std::string xml = Scratch() / (name + ".xml");
  ASSERT_TRUE(WriteFile(xml, xmlText));
  RenderFile(xsl, xml, name, page);
}

// A row of a check table: the query and the text it must give.
// LongSectionsStartCollapsedAndControlsExist puts a bare section id in the first field and builds
// the query from it.
struct Expect {
  std::string xpath;
  std::string value;
};

// Uses a non-fatal check, so one wrong row does not hide those after it. The trace adds the query
// to the failure message, which would otherwise show only the two values.
void CheckAll(const Page& page, const std::vector<Expect>& table) {
  for (const Expect& e : table) {
    SCOPED_TRACE(e.xpath);
    EXPECT_EQ(e.value, page.Str(e.xpath));
  }
}

// ------------------------------------------------------------ report page

class ReportSample : public ::testing::Test {
 protected:
  // Renders the sample once for the whole suite, since each render starts three processes. The
  // tests share this page and must only read it. A failed assertion in RenderFile does not stop
  // the suite by itself; SetUp turns it into a failure of each test.
  static void SetUpTestSuite() {
    page_ = new Page;
    RenderFile(kReportXsl, kSampleReport, "sample-report", *page_);
  }
  static void TearDownTestSuite() {
    delete page_;
    page_ = nullptr;
  }
  // The pointer is valid even after a failed render, because the page is allocated before
  // RenderFile runs; only the flag tells the two cases apart.
  void SetUp() override { ASSERT_TRUE(page_->made) << "the sample report did not render"; }
  static Page* page_;
};
// A static data member that is not inline needs this definition outside the class; without it the
// program does not link.
Page* ReportSample::page_ = nullptr;

// Checks the page as a file that must work alone. Parser messages must be empty, the doctype must
// be the very first 15 characters, and the raw text must not contain "://" anywhere, so an
// absolute address fails the test even in a comment or in the script.
TEST_F(ReportSample, PageIsCleanHtml) {
  EXPECT_EQ("", page_->parserMessages);
  EXPECT_EQ(0, page_->html.compare(0, 15, "<!DOCTYPE html>"));
  // Everything the page does is inline: no script, style sheet or URL to fetch.
  EXPECT_EQ(0, page_->Count("//script[@src] | //link"));
  EXPECT_EQ(1, page_->Count("//script"));
  // Ties the inline script to the button of that id, whose presence
  // LongSectionsStartCollapsedAndControlsExist checks.
  EXPECT_NE(std::string::npos, page_->Str("//script").find("problems-only"));
  EXPECT_EQ(std::string::npos, page_->html.find("://"));
}

TEST_F(ReportSample, SummaryShowsCodeCountsAndDates) {
  CheckAll(*page_, {
      {"//title", "Execution report - SampleBatch"},
      {"//*[@id='execution-name']", "SampleBatch"},
      {"//*[@id='rc-label']", "Error return code"},
      {"//*[@id='rc-value']", "12"},
      {"//*[@id='rc-value']/@class", "rc-bad"},
      {"//img[@id='rc-icon']/@src", "Data/Infra_Icon_Error.gif"},
      {"//*[@id='count-fatal']", "1"},
      {"//*[@id='count-error']", "1"},
      {"//*[@id='count-warning']", "2"},
      {"//*[@id='count-objects']", "1"},
      {"//*[@id='start-date']", "Tuesday, 22 December 2026 at 18:30:01."},
      {"//*[@id='end-date']", "Tuesday, 22 December 2026 at 18:31:07."},
  });
  // The queries above find the return code by id wherever it stands; this one pins that it lies
  // inside the summary block.
  EXPECT_EQ(1, page_->Count("//*[@id='summary']//*[@id='rc-value']"));
}

// Each title carries the number of entries of its section in parentheses. The 4 of the
// notifications is the 1 fatal, 1 error and 2 warnings of the summary, and the 7 metrics are
// counted again as rows in TablesHoldEveryValue.
TEST_F(ReportSample, TitlesComeFromTheResourceGroup) {
  CheckAll(*page_, {
      {"//*[@id='notifications']/h2", "Errors on objects (4)"},
      {"//*[@id='sec-metrics']/*[contains(@class,'section-toggle')]", "Execution metrics (7)"},
      {"//*[@id='sec-options']/*[contains(@class,'section-toggle')]", "Options (2)"},
      {"//*[@id='sec-envvars']/*[contains(@class,'section-toggle')]", "Environment variables (2)"},
      {"//*[@id='sec-providers']/*[contains(@class,'section-toggle')]", "Data providers (2)"},
      {"//*[@id='sec-objects']/*[contains(@class,'section-toggle')]", "Objects (1)"},
      {"//*[@id='sec-metrics']//thead/tr/th[1]", "Name"},
      {"//*[@id='sec-metrics']//thead/tr/th[2]", "Value"},
  });
}

TEST_F(ReportSample, NotificationsComeFirstWorstFirst) {
  // The space after notif matters: it matches class values such as "notif notif-fatal" but not
  // names that merely begin with notif, such as notif-id.
  const std::vector<std::string> ids = page_->All("//*[@id='notifications']/div[contains(@class,'notif ')]/@data-type");
  EXPECT_EQ((std::vector<std::string>{"32", "16", "8", "8"}), ids);
  // The three lists below run in the same order as the types above, so entry n of each describes
  // the same notification: the one of type 32 comes from SampleBatch, the last of type 8 from
  // ObjectSet.
  EXPECT_EQ((std::vector<std::string>{"Fatal_TESSAL_ConnectionAborted", "Error_TESSAL_LockedByAnotherUser",
                                      "Tessal_Info", "Warning_TESSAL_ObjectsNotRetrieved"}),
            page_->All("//*[@id='notifications']//*[@class='notif-id']"));
  EXPECT_EQ((std::vector<std::string>{"The connection was aborted", "The object is locked by another user",
                                      "Platform notification", "Some objects were not retrieved"}),
            page_->All("//*[@id='notifications']//*[contains(@class,'notif-text')]"));
  EXPECT_EQ((std::vector<std::string>{"SampleBatch", "SampleBatch", "TessalGlobalNode", "ObjectSet"}),
            page_->All("//*[@id='notifications']//*[@class='notif-where']"));
  CheckAll(*page_, {
      {"//*[@id='notifications']/div[1]/@class", "notif notif-fatal"},
      {"//*[@id='notifications']/div[2]/@class", "notif notif-error"},
      {"//*[@id='notifications']/div[3]/@class", "notif notif-warning"},
  });
  // Additional information: one line per child metric, empty lines kept.
  const std::string lines = "//*[@data-type='8'][.//*[@class='notif-id']='Warning_TESSAL_ObjectsNotRetrieved']//li";
  // This count is what proves that the empty line is kept. The query for the second text expects
  // "", which a missing line would give as well.
  EXPECT_EQ(2, page_->Count(lines));
  CheckAll(*page_, {
      {lines + "[1]/*[@class='info-name']", "Object"},
      {lines + "[1]/*[contains(@class,'info-text')]", "OID-0002 <missing>"},
      {lines + "[1]/*[@class='info-key']", "Info.Object"},
      {lines + "[2]/*[contains(@class,'info-text')]", ""},
  });
  // Problems before the long tables.
  const size_t problems = page_->html.find("id=\"notifications\"");
  ASSERT_NE(std::string::npos, problems);
  for (const char* section : {"sec-metrics", "sec-options", "sec-envvars", "sec-providers", "sec-objects"}) {
    SCOPED_TRACE(section);
    const size_t at = page_->html.find(std::string("id=\"") + section + "\"");
    // Must be checked first: npos is the largest size_t, so a section that is not there would pass
    // the order check below.
    ASSERT_NE(std::string::npos, at);
    EXPECT_LT(problems, at);
  }
}

// Reads the cells by their row class or data attribute, so that a value in the wrong table or
// column fails. Rows are picked by position where order counts, as with the two options, and the
// output provider must have no table row at all.
TEST_F(ReportSample, TablesHoldEveryValue) {
  CheckAll(*page_, {
      {"count(//tr[@class='metric-row'])", "7"},
      {"//tr[@data-name='GlobalReturnCode']/td[2]", "12"},
      {"//tr[@data-name='ClientMachine']/td[1]", "Client machine"},
      {"//tr[@data-name='ClientMachine']/td[2]", "host1"},
      {"//tr[@class='option-row'][1]//*[@class='opt-name']", "Mode"},
      {"//tr[@class='option-row'][1]/td[2]", "Update"},
      {"//tr[@class='option-row'][2]/td[2]", "Unicode value \xC3\xA9"},
      {"//tr[@class='envvar-row'][1]//*[@class='opt-name']", "Warning_TESSAL_ObjectsNotRetrieved"},
      {"//tr[@class='envvar-row'][1]//*[contains(@class,'opt-key')]", "Error severity customized to Error"},
      {"//tr[@class='envvar-row'][1]/td[2]", "Error"},
      {"//tr[@class='envvar-row'][1]//*[contains(@class,'tag')]", "Public"},
      {"//tr[@class='envvar-row'][2]//*[contains(@class,'tag')]", "InternalTz"},
      {"//div[@data-repository='In']//*[@class='provider-kind']", "Input provider"},
      {"//div[@data-repository='In']//*[@class='provider-name']", "TravexXML Provider"},
      {"//div[@data-repository='In']//tr[@class='credential-row'][1]/td[1]", "User"},
      {"//div[@data-repository='In']//tr[@class='credential-row'][1]/td[2]", "bob"},
      {"//div[@data-repository='In']//tr[@class='credential-row'][2]/td[1]", "Authentification.Password"},
      {"//div[@data-repository='In']//tr[@class='credential-row'][2]/td[2]", "******"},
      {"//div[@data-repository='Out']//*[@class='provider-kind']", "Output provider"},
      {"//div[@data-repository='Out']//*[@class='provider-name']", "File"},
      {"count(//div[@data-repository='Out']//tr)", "0"},
      {"count(//tr[@class='obj-row'])", "1"},
      {"//tr[@class='obj-row']/td[contains(@class,'obj-class')]", "Bolt M8"},
      {"//tr[@class='obj-row']/td[contains(@class,'obj-oid')]", "OID-0001"},
      {"//tr[@class='obj-row']/td[@class='obj-type']/@data-type", "1"},
      {"//tr[@class='obj-row']//div[@class='attr'][1]/*[@class='attr-name']", "PLMExternalId"},
      {"//tr[@class='obj-row']//div[@class='attr'][1]/*[contains(@class,'attr-value')]", "Bolt M8"},
      {"//tr[@class='obj-row']//div[@class='attr'][2]/*[@class='attr-name']", "Revision"},
      {"//tr[@class='obj-row']//div[@class='attr'][2]/*[contains(@class,'attr-value')]", "A.1"},
  });
}

TEST_F(ReportSample, LongSectionsStartCollapsedAndControlsExist) {
  // The first field is a section id here, not a query. The second is the complete class of the
  // body, so it says both whether the section starts collapsed and, below, what its toggle must
  // report.
  const std::vector<Expect> bodies = {
      {"sec-metrics", "section-body"},
      {"sec-options", "section-body collapsed"},
      {"sec-envvars", "section-body collapsed"},
      {"sec-providers", "section-body"},
      {"sec-objects", "section-body collapsed"},
  };
  for (const Expect& e : bodies) {
    SCOPED_TRACE(e.xpath);
    const std::string section = "//div[@id='" + e.xpath + "'][contains(@class,'section')]";
    EXPECT_EQ(e.value, page_->Str(section + "/div[contains(@class,'section-body')]/@class"));
    // The state told to assistive technology must agree with what is shown: a body of class
    // "section-body" needs aria-expanded "true", one with "collapsed" added needs "false".
    EXPECT_EQ(e.value == "section-body" ? "true" : "false",
              page_->Str(section + "/*[contains(@class,'section-toggle')]/@aria-expanded"));
  }
  for (const char* id : {"expand-all", "collapse-all", "problems-only"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(1, page_->Count(std::string("//button[@id='") + id + "']"));
  }
}

// ------------------------------------------------- report page, other data

std::string ResourceGroup(const std::string& extra) {
  // Wraps Metric lines in the set from which the style sheet takes section titles and the icon
  // name. The lines go in unchanged, so their attribute values must already be escaped.
  return "\t<Set kind=\"6\" name=\"Resource\">\n" + extra + "\t</Set>\n";
}

TEST(ReportStyleSheet, HostileTextsShowUnchanged) {
  // One text with what could break a page: markup characters, both kinds of quotes, a line break,
  // an element, the end tag of a script, the end mark of a CDATA section, and UTF-8 characters of
  // two, three and four bytes.
  const std::string hostile =
      "a < b && c > d \"dq\" 'sq' <b>bold</b>\nsecond line </script> ]]> \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC "
      "\xF0\x9F\x98\x80";
  // Kept apart from the hostile text because it ends up in a URL, where the expected form differs:
  // spaces become %20, quotes %22 and the accented letter %C3%A9, while the ampersand stays.
  const std::string icon = "my \"icon\" & \xC3\xA9.gif";
  // The escaped form goes into the document and the plain form is what the checks expect, since
  // reading the page back undoes the escaping.
  const std::string h = Attr(hostile);
  // The same text fills the attributes the page shows, so each query below tests one place of
  // output. The second Option has a value but no nls, which covers the other source of the option
  // table's value column.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"" + h + "\" oid=\"75186\">\n" +
      ResourceGroup("\t\t<Metric kind=\"12290\" name=\"Objects\" key=\"" + h + "\" nls=\"Objects\" />\n"
                    "\t\t<Metric kind=\"12290\" name=\"GlobalReturnCodeIcon\" key=\"GlobalReturnCodeIcon\" nls=\"" +
                    Attr(icon) + "\" />\n") +
      "\t<Set kind=\"6\" name=\"GlobalInformation\">\n\t\t<Set kind=\"6\" name=\"ExecutionMetrics\">\n"
      "\t\t\t<Metric kind=\"12290\" name=\"" + h + "\" key=\"" + h + "\" nls=\"" + h + "\" />\n"
      "\t\t</Set>\n\t\t<Set kind=\"6\" name=\"ExecutionOption\">\n"
      "\t\t\t<Option name=\"" + h + "\" key=\"k\" nls=\"" + h + "\" />\n"
      "\t\t\t<Option name=\"U\" key=\"U\" value=\"" + h + "\" />\n"
      "\t\t</Set>\n\t\t<Set kind=\"6\" name=\"EnvironmentVariable\">\n"
      "\t\t\t<Option name=\"V\" key=\"" + h + "\" nls=\"" + h + "\" tag=\"" + h + "\" />\n"
      "\t\t</Set>\n\t</Set>\n"
      "\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n"
      "\t\t<Object property=\"4\" class=\"" + h + "\" oid=\"" + h + "\" type=\"1\">\n"
      "\t\t\t<Attribute name=\"" + h + "\" value=\"" + h + "\" />\n\t\t</Object>\n\t</Set>\n"
      "\t<DataSource name=\"" + h + "\" repository=\"In\">\n\t\t<Set kind=\"6\" name=\"Credential\">\n"
      "\t\t\t<Option name=\"User\" key=\"User\" nls=\"" + h + "\" />\n\t\t</Set>\n\t</DataSource>\n"
      "\t<Notification type=\"16\" id=\"" + h + "\" text=\"" + h + "\">\n"
      "\t\t<Metric kind=\"12290\" name=\"" + h + "\" key=\"" + h + "\" nls=\"" + h + "\" />\n"
      "\t</Notification>\n</Execution>\n";
  Page page;
  RenderText(kReportXsl, xml, "hostile-report", page);
  ASSERT_TRUE(page.made);
  EXPECT_EQ("", page.parserMessages);
  // No markup of the texts reached the page, and only the page's own script closes.
  EXPECT_EQ(0, page.Count("//b"));
  // Counted in the raw HTML, because the parsed tree no longer shows where a script was closed.
  // The hostile text contains the same end tag, so one unescaped copy would raise the count above
  // 1.
  size_t closings = 0;
  for (size_t at = page.html.find("</script>"); at != std::string::npos; at = page.html.find("</script>", at + 1)) {
    ++closings;
  }
  EXPECT_EQ(1u, closings);

  CheckAll(page, {
      {"//*[@id='execution-name']", hostile},
      // The HTML serializer writes a src as a URL; a browser decodes it back to the file name.
      {"//img[@id='rc-icon']/@src", "Data/my%20%22icon%22%20&%20%C3%A9.gif"},
      {"//*[@id='sec-objects']/*[contains(@class,'section-toggle')]", hostile + " (1)"},
      {"//tr[@class='metric-row']/@data-name", hostile},
      {"//tr[@class='metric-row']/td[1]", hostile},
      {"//tr[@class='metric-row']/td[2]", hostile},
      {"//tr[@class='option-row'][1]//*[@class='opt-name']", hostile},
      {"//tr[@class='option-row'][1]/td[2]", hostile},
      {"//tr[@class='option-row'][2]/td[2]", hostile},
      {"//tr[@class='envvar-row']//*[contains(@class,'opt-key')]", hostile},
      {"//tr[@class='envvar-row']/td[2]", hostile},
      {"//tr[@class='envvar-row']//span[contains(@class,'tag')]", hostile},
      {"//*[@class='provider-name']", hostile},
      {"//tr[@class='credential-row']/td[2]", hostile},
      {"//td[contains(@class,'obj-class')]", hostile},
      {"//td[contains(@class,'obj-oid')]", hostile},
      {"//*[@class='attr-name']", hostile},
      {"//*[contains(@class,'attr-value')]", hostile},
      {"//*[@class='notif-id']", hostile},
      {"//*[contains(@class,'notif-text')]", hostile},
      {"//*[@class='info-name']", hostile},
      {"//*[contains(@class,'info-text')]", hostile},
      {"//*[@class='info-key']", hostile},
  });
  // The tag also picks a style class; an unknown one gets the neutral class.
  EXPECT_EQ("tag tag-other", page.Str("//tr[@class='envvar-row']//span[contains(@class,'tag')]/@class"));
}

TEST(ReportStyleSheet, MissingTitlesFallBackAndSuccessShows) {
  // Covers the two ways a title is found. Metrics has only an nls, which is not used as title, so
  // the built-in "Execution metrics" appears; Options has a key, which is shown. The return code
  // is padded as "   0" and must come out as "0" with the class for success. Sets that are absent
  // still give a section with (0).
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"Quiet\" oid=\"75186\">\n" +
      ResourceGroup("\t\t<Metric kind=\"12290\" name=\"Metrics\" nls=\"Metrics\" />\n"
                    "\t\t<Metric kind=\"12290\" name=\"Options\" key=\"R\xC3\xA9glages\" nls=\"Options\" />\n"
                    "\t\t<Metric kind=\"12290\" name=\"GlobalReturnCodeIcon\" key=\"GlobalReturnCodeIcon\" "
                    "nls=\"Infra_Icon_Success.gif\" />\n") +
      "\t<Set kind=\"6\" name=\"GlobalInformation\">\n\t\t<Set kind=\"6\" name=\"ExecutionMetrics\">\n"
      "\t\t\t<Metric kind=\"12290\" name=\"GlobalReturnCode\" key=\"Return code\" nls=\"   0\" />\n"
      "\t\t</Set>\n\t</Set>\n</Execution>\n";
  Page page;
  RenderText(kReportXsl, xml, "fallback-report", page);
  ASSERT_TRUE(page.made);
  EXPECT_EQ("", page.parserMessages);
  CheckAll(page, {
      {"//title", "Execution report - Quiet"},
      {"//*[@id='rc-value']", "0"},
      {"//*[@id='rc-value']/@class", "rc-ok"},
      {"//img[@id='rc-icon']/@src", "Data/Infra_Icon_Success.gif"},
      {"//*[@id='count-fatal']", "0"},
      {"//*[@id='count-fatal']/@class", "count count-fatal zero"},
      {"//*[@id='count-warning']", "0"},
      {"//*[@id='count-objects']", "0"},
      {"//*[@id='notifications']/h2", "Errors on objects (0)"},
      {"count(//*[@id='notifications']//*[@class='no-problem'])", "1"},
      // A metric without key falls back; a given key is used as it is.
      {"//*[@id='sec-metrics']/*[contains(@class,'section-toggle')]", "Execution metrics (1)"},
      {"//*[@id='sec-options']/*[contains(@class,'section-toggle')]", "R\xC3\xA9glages (0)"},
      {"//*[@id='sec-envvars']/*[contains(@class,'section-toggle')]", "Environment variables (0)"},
      {"//*[@id='sec-providers']/*[contains(@class,'section-toggle')]", "Data providers (0)"},
      {"//*[@id='sec-objects']/*[contains(@class,'section-toggle')]", "Objects (0)"},
  });
}

TEST(ReportStyleSheet, BareRootStillRenders) {
  Page page;
  // The smallest input: a root with a name and no children. The return code becomes "-" with a
  // neutral class and the icon is left out, so the page has no broken image, while the five
  // sections remain in place.
  RenderText(kReportXsl, "<?xml version=\"1.0\"?>\n<Execution name=\"Bare\"/>\n", "bare-report", page);
  ASSERT_TRUE(page.made);
  EXPECT_EQ("", page.parserMessages);
  CheckAll(page, {
      {"//*[@id='execution-name']", "Bare"},
      {"//*[@id='rc-value']", "-"},
      {"//*[@id='rc-value']/@class", "rc-none"},
      {"count(//*[@id='rc-icon'])", "0"},
      {"//*[@id='start-date']", ""},
      {"count(//*[@class='section card'])", "5"},
      {"count(//tr[@class='empty-row'])", "4"},
  });
}

TEST(ReportStyleSheet, NotificationsAnywhereAreSortedByType) {
  // The document order is W1, I1, F1, E1, W2, F2 at different nesting levels. The order must be
  // numeric and descending: sorted as text, 8 would come before 32. Entries of equal type keep
  // their document order, hence F1 before F2 and W1 before W2.
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<Execution name=\"N\">\n"
      "\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n"
      "\t\t<Notification type=\"8\" id=\"W1\" text=\"first warning\" />\n"
      "\t\t<Object property=\"4\" class=\"Bolt\" oid=\"OID-1\" type=\"5\">\n"
      "\t\t\t<Notification type=\"4\" id=\"I1\" text=\"other type\" />\n"
      "\t\t</Object>\n\t</Set>\n"
      "\t<Set kind=\"6\" name=\"GlobalEngineInformation\">\n"
      "\t\t<Set kind=\"6\" name=\"TessalGlobalNode\">\n"
      "\t\t\t<Notification type=\"32\" id=\"F1\" text=\"fatal\" />\n\t\t</Set>\n\t</Set>\n"
      "\t<Notification type=\"16\" id=\"E1\" text=\"error\" />\n"
      "\t<Notification type=\"8\" id=\"W2\" text=\"second warning\" />\n"
      "\t<Notification type=\"32\" id=\"F2\" text=\"second fatal\" />\n"
      "</Execution>\n";
  Page page;
  RenderText(kReportXsl, xml, "sorted-report", page);
  ASSERT_TRUE(page.made);
  EXPECT_EQ((std::vector<std::string>{"F1", "F2", "E1", "W1", "W2", "I1"}),
            page.All("//*[@id='notifications']//*[@class='notif-id']"));
  // I1 has type 4, so it is listed but enters none of the three counts. As it lies inside an
  // Object, its place is shown as class and oid, "Bolt [OID-1]". The object's type 5 is shown as
  // words, not as a number.
  CheckAll(page, {
      {"//*[@id='count-fatal']", "2"},
      {"//*[@id='count-error']", "1"},
      {"//*[@id='count-warning']", "2"},
      {"//*[@id='count-objects']", "1"},
      {"//div[@data-type='4']/@class", "notif notif-other"},
      {"//div[@data-type='4']//*[@class='notif-where']", "Bolt [OID-1]"},
      {"//td[@class='obj-type']", "Representation reference"},
  });
}

// --------------------------------------------------------------- time log

TEST(TimeLogStyleSheet, SampleLogPairsAndSums) {
  Page page;
  RenderFile(kTimeLogXsl, kSampleTimeLog, "sample-timelog", page);
  ASSERT_TRUE(page.made);
  EXPECT_EQ("", page.parserMessages);
  // Unlike the report page, which has exactly one inline script, this page must have none.
  EXPECT_EQ(0, page.Count("//script | //link"));
  CheckAll(page, {
      {"//*[@id='count-entries']", "6"},
      {"//*[@id='count-starts']", "3"},
      {"//*[@id='count-open']", "0"},
      {"//*[@id='first-time']", "22-12-2026 18:30:00"},
      {"//*[@id='last-time']", "22-12-2026 18:30:03"},
  });
  // The summary is ordered by total time, largest first. Here that is also the order of the
  // starts, so only OpenStartsOrphanEndsAndOddNames, where Z comes before C, tells the two orders
  // apart.
  EXPECT_EQ((std::vector<std::string>{"Load", "Parse (input)", "Save"}),
            page.All("//*[@id='summary']//tr[@class='op-row']/td[contains(@class,'op-name')]"));
  EXPECT_EQ((std::vector<std::string>{"1,900", "850", "400"}),
            page.All("//*[@id='summary']//tr[@class='op-row']/td[contains(@class,'op-total')]"));
  EXPECT_EQ((std::vector<std::string>{"1", "1", "1"}),
            page.All("//*[@id='summary']//tr[@class='op-row']/td[contains(@class,'op-count')]"));
  // Averages have one decimal. Each name ran once, so they equal the totals; a real division is
  // checked in the next test.
  EXPECT_EQ((std::vector<std::string>{"1,900.0", "850.0", "400.0"}),
            page.All("//*[@id='summary']//tr[@class='op-row']/td[contains(@class,'op-average')]"));

  // Matches by part of the class because a row may also carry "open" or "orphan".
  const std::string rows = "//*[@id='timeline']//tr[contains(@class,'proc-row')]";
  // One row per operation in order of its start, with the end joined to it: Parse (input) lies at
  // depth 2 and ends at 18:30:01, while Load around it ends at 18:30:02. The checks below read the
  // same rows column by column.
  EXPECT_EQ((std::vector<std::string>{"Load", "Parse (input)", "Save"}), page.All(rows + "/td[contains(@class,'proc-name')]"));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "1"}), page.All(rows + "/@data-depth"));
  EXPECT_EQ((std::vector<std::string>{"22-12-2026 18:30:00", "22-12-2026 18:30:00", "22-12-2026 18:30:02"}),
            page.All(rows + "/td[@class='proc-start']"));
  EXPECT_EQ((std::vector<std::string>{"22-12-2026 18:30:02", "22-12-2026 18:30:01", "22-12-2026 18:30:03"}),
            page.All(rows + "/td[@class='proc-end']"));
  EXPECT_EQ((std::vector<std::string>{"1,900", "850", "400"}), page.All(rows + "/td[contains(@class,'proc-duration')]"));
  EXPECT_EQ(0, page.Count(rows + "[contains(@class,'open') or contains(@class,'orphan')]"));
  // Deeper operations are indented further.
  EXPECT_NE(page.Str(rows + "[1]/td[1]/@style"), page.Str(rows + "[2]/td[1]/@style"));
}

TEST(TimeLogStyleSheet, OpenStartsOrphanEndsAndOddNames) {
  const std::string odd = "Resolve <refs> & \"links\" \xC3\xA9";
  // Fourteen entries, 8 starts and 6 ends. The end of a start is the first later Out at the same
  // depth, whatever its name: A at depth 1 waits for the Out at 18:30:11, past everything at depth
  // 2, and the repeated name pairs with its own nearest Out both times.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TimeLog>\n"
      "<Proc Flux=\"In\"  Name=\"A\" Time=\"22-12-2026_18.30.00\" Depth=\"1\" />\n"
      "<Proc Flux=\"In\"  Name=\"" + Attr(odd) + "\" Time=\"22-12-2026_18.30.01\" Depth=\"2\" />\n"
      "<Proc Flux=\"Out\" Name=\"" + Attr(odd) + "\" Time=\"22-12-2026_18.30.02\" Depth=\"2\" Duration=\"5\" />\n"
      "<Proc Flux=\"In\"  Name=\"" + Attr(odd) + "\" Time=\"22-12-2026_18.30.03\" Depth=\"2\" />\n"
      "<Proc Flux=\"Out\" Name=\"" + Attr(odd) + "\" Time=\"22-12-2026_18.30.04\" Depth=\"2\" Duration=\"7\" />\n"
      // Beyond depth 8 the writer gives no duration.
      "<Proc Flux=\"In\"  Name=\"Deep\" Time=\"22-12-2026_18.30.05\" Depth=\"9\" />\n"
      "<Proc Flux=\"Out\" Name=\"Deep\" Time=\"22-12-2026_18.30.06\" Depth=\"9\" />\n"
      // Two starts in a row at one depth: the first later Out ends both.
      "<Proc Flux=\"In\"  Name=\"X\" Time=\"22-12-2026_18.30.07\" Depth=\"5\" />\n"
      "<Proc Flux=\"In\"  Name=\"Y\" Time=\"22-12-2026_18.30.08\" Depth=\"5\" />\n"
      "<Proc Flux=\"Out\" Name=\"Y\" Time=\"22-12-2026_18.30.09\" Depth=\"5\" Duration=\"9\" />\n"
      "<Proc Flux=\"In\"  Name=\"C\" Time=\"22-12-2026_18.30.10\" Depth=\"2\" />\n"
      "<Proc Flux=\"Out\" Name=\"A\" Time=\"22-12-2026_18.30.11\" Depth=\"1\" Duration=\"20\" />\n"
      "<Proc Flux=\"Out\" Name=\"Z\" Time=\"22-12-2026_18.30.12\" Depth=\"0\" Duration=\"3\" />\n"
      "<Proc Flux=\"In\"  Name=\"E\" Time=\"22-12-2026_18.30.13\" Depth=\"1\" />\n"
      "</TimeLog>";
  Page page;
  RenderText(kTimeLogXsl, xml, "odd-timelog", page);
  ASSERT_TRUE(page.made);
  EXPECT_EQ("", page.parserMessages);
  // C and E are the two open starts, as no Out of their depth follows them. X is not among them
  // because the Out of Y ends it too. The page tested in TimeLogPage_test.cpp pairs differently:
  // it leaves X open and counts 3 for the same entries.
  CheckAll(page, {
      {"//*[@id='count-entries']", "14"},
      {"//*[@id='count-starts']", "8"},
      {"//*[@id='count-open']", "2"},
      {"//*[@id='count-open']/@class", "has-open"},
  });

  const std::string rows = "//*[@id='timeline']//tr[contains(@class,'proc-row')]";
  // Nine rows from fourteen entries: the 8 starts, and Z, an end without a start, which gets a row
  // of its own at its place in the log.
  EXPECT_EQ((std::vector<std::string>{"A", odd, odd, "Deep", "X", "Y", "C", "Z", "E"}),
            page.All(rows + "/td[contains(@class,'proc-name')]"));
  EXPECT_EQ((std::vector<std::string>{"proc-row", "proc-row", "proc-row", "proc-row", "proc-row", "proc-row",
                                      "proc-row open", "proc-row orphan", "proc-row open"}),
            page.All(rows + "/@class"));
  EXPECT_EQ((std::vector<std::string>{"22-12-2026 18:30:11", "22-12-2026 18:30:02", "22-12-2026 18:30:04",
                                      "22-12-2026 18:30:06", "22-12-2026 18:30:09", "22-12-2026 18:30:09", "open",
                                      "22-12-2026 18:30:12", "open"}),
            page.All(rows + "/td[@class='proc-end']"));
  // Deep has an end but shows "-", as its Out carries no duration. X shows 9, taken from the Out
  // of Y that also ends it.
  EXPECT_EQ((std::vector<std::string>{"20", "5", "7", "-", "9", "9", "-", "3", "-"}),
            page.All(rows + "/td[contains(@class,'proc-duration')]"));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "2", "9", "5", "5", "2", "0", "1"}), page.All(rows + "/@data-depth"));

  // Largest total first; names without a timed end last, by name.
  const std::string ops = "//*[@id='summary']//tr[@class='op-row']";
  EXPECT_EQ((std::vector<std::string>{"A", odd, "Y", "Z", "C", "Deep", "E", "X"}),
            page.All(ops + "/td[contains(@class,'op-name')]"));
  // The summary counts ends that carry a duration, under the name of the Out. So X has 0 here
  // although its timeline row shows 9, and those 9 are added once, to Y. The repeated name has 2
  // ends, 5 + 7 = 12 in total, 6.0 on average and 7 at most.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "1", "1", "0", "0", "0", "0"}),
            page.All(ops + "/td[contains(@class,'op-count')]"));
  EXPECT_EQ((std::vector<std::string>{"20", "12", "9", "3", "-", "-", "-", "-"}),
            page.All(ops + "/td[contains(@class,'op-total')]"));
  EXPECT_EQ((std::vector<std::string>{"20.0", "6.0", "9.0", "3.0", "-", "-", "-", "-"}),
            page.All(ops + "/td[contains(@class,'op-average')]"));
  EXPECT_EQ((std::vector<std::string>{"20", "7", "9", "3", "-", "-", "-", "-"}),
            page.All(ops + "/td[contains(@class,'op-max')]"));
}

// A name repeated past one block of the summary's partial sums still adds up.
TEST(TimeLogStyleSheet, SummaryAddsUpLongRuns) {
  std::string xml = "<?xml version=\"1.0\"?>\n<TimeLog>\n";
  long total = 0;
  // Each third run goes to B, so the entries of A are not contiguous. B gets 700 / 3 = 233 runs
  // and A the other 467, with a total of 245350 - 81783 = 163567. The last run, 700, is not a
  // multiple of 3, so the longest belongs to A.
  const int runs = 700;
  for (int i = 1; i <= runs; ++i) {
    const std::string name = (i % 3 == 0) ? "B" : "A";
    // The time can be any text here, since the checks rest on Duration and on the pairing by
    // depth.
    xml += "<Proc Flux=\"In\"  Name=\"" + name + "\" Time=\"t\" Depth=\"1\" />\n";
    xml += "<Proc Flux=\"Out\" Name=\"" + name + "\" Time=\"t\" Depth=\"1\" Duration=\"" + std::to_string(i) + "\" />\n";
    if (name == "A") total += i;
  }
  xml += "</TimeLog>";
  Page page;
  RenderText(kTimeLogXsl, xml, "long-timelog", page);
  ASSERT_TRUE(page.made);
  const std::string a = "//*[@id='summary']//tr[@class='op-row'][td[contains(@class,'op-name')]='A']";
  EXPECT_EQ(std::to_string(runs - runs / 3), page.Str(a + "/td[contains(@class,'op-count')]"));
  std::string grouped = std::to_string(total);
  // Adds the thousands separators the page uses. Going from right to left keeps the positions
  // still to come valid after each insertion, and stopping above 0 avoids a leading comma: 163567
  // gets one comma at 3 and becomes 163,567.
  for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3) grouped.insert(at, ",");
  EXPECT_EQ(grouped, page.Str(a + "/td[contains(@class,'op-total')]"));
  EXPECT_EQ("700", page.Str(a + "/td[contains(@class,'op-max')]"));
  EXPECT_EQ("0", page.Str("//*[@id='count-open']"));
  // Compares the whole class, so a row that also carried "open" or "orphan" would be missing from
  // the 700.
  EXPECT_EQ(runs, page.Count("//*[@id='timeline']//tr[@class='proc-row']"));
}

}  // namespace
