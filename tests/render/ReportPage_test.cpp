// The page of an execution report holds what the report holds: checked
// against the XML itself, read with pugixml.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "render/ReportRendererInternal.h"

using render_test::Attr;
using render_test::Items;
using render_test::Page;
using render_test::RenderAndLoad;
using render_test::Row;
using render_test::Rows;
using tis_test::TempDir;

namespace {

// Absolute path built from the source folder macro, so the sample is found whatever folder the
// tests run in.
const std::string kSampleReport = std::string(TIS_SOURCE_DIR) + "/tests/resources/sample-report.xml";

// Holds the title metric of the notifications section. The extra text is spliced in raw before the
// closing tag, so a caller must pass whole, already escaped elements; HostileTextsArriveUnchanged
// adds the title of the objects section this way.
std::string ResourceGroup(const std::string& extra = "") {
  return "\t<Set kind=\"6\" name=\"Resource\">\n"
         "\t\t<Metric kind=\"12290\" name=\"ErrorOnObjects\" nls=\"Errors on objects\" />\n" +
         extra + "\t</Set>\n";
}

// A report of n objects (two attributes each) and one notification for
// every `every` objects, cycling through `ids` identifiers.
std::string BigReport(int objects, int every, int ids) {
  // Objects and notifications become siblings inside ObjectSet, so a notification made here has
  // the set as its parent, not the object its text names.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"Big\" oid=\"75186\">\n" +
                    ResourceGroup() + "\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n";
  for (int i = 0; i < objects; ++i) {
    const std::string n = std::to_string(i);
    // Objects with i divisible by 3 get type 1, the others type 4, and the second attribute's name
    // alternates with the parity of i. Object 1, for instance, has type 4 and the attributes
    // PLMExternalId and V_Name, while object 2 has V_description instead, so the table has to cope
    // with two sets of attribute names.
    xml += "\t\t<Object property=\"4\" class=\"Part " + n + "\" oid=\"OID-" + n + "\" type=\"" +
           (i % 3 == 0 ? "1" : "4") + "\">\n\t\t\t<Attribute name=\"PLMExternalId\" value=\"EXT-" + n +
           "\" />\n\t\t\t<Attribute name=\"" + (i % 2 ? "V_Name" : "V_description") + "\" value=\"v" + n +
           "\" />\n\t\t</Object>\n";
    // Testing every first keeps the modulo from dividing by zero, and makes 0 or a negative value
    // mean a report without notifications. When every is positive, ids must not be 0.
    if (every > 0 && i % every == 0) {
      // Identifiers run round in the order of the notifications. With every = 1 and ids = 7,
      // object 8 gets Id_1; odd identifiers get type 16 and even ones type 8, so an identifier
      // never appears under two severities.
      const int id = (i / every) % ids;
      xml += "\t\t<Notification type=\"" + std::string(id % 2 ? "16" : "8") + "\" id=\"Id_" + std::to_string(id) +
             "\" text=\"Object " + n + " failed\" />\n";
    }
  }
  return xml + "\t</Set>\n</Execution>\n";
}

// Builds the place text that a notification row is expected to show: class and oid for a
// notification inside an object, as in "Bolt M8 [OID-0001]", otherwise the name of the enclosing
// set. A missing attribute reads as an empty string in pugixml, so nothing here needs a null
// check.
std::string Where(const pugi::xml_node& n) {
  const pugi::xml_node parent = n.parent();
  if (std::string(parent.name()) == "Object") {
    return std::string(parent.attribute("class").value()) + " [" + parent.attribute("oid").value() + "]";
  }
  return parent.attribute("name").value();
}

}  // namespace

// The page is compared with two sources: literals for titles, counts and short tables, and the
// sample's own XML, walked again with pugixml, for metrics and notifications. A change to the
// sample therefore needs the literals updated too.
TEST(ReportPageTest, SampleReportShowsEveryFactOfItsXml) {
  TempDir dir("page-sample");
  // The render works on a copy in the temporary folder, which is also where the last check looks
  // for run_data; the expected values are read from the original.
  ASSERT_EQ(0, tis_test::Run("cp '" + kSampleReport + "' '" + (dir / "run.xml") + "'"));
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "run.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_file(kSampleReport.c_str()));

  struct Fact {
    const char* xpath;
    std::string expected;
  } facts[] = {
      {"//title", "Execution report - SampleBatch"},
      {"//*[@id='execution-name']", "SampleBatch"},
      {"//*[contains(@class,'banner-sub')]", "Results for SampleBatch"},
      {"//*[@id='rc-label']", "Error return code"},
      {"//*[@id='rc-value']", "12"},
      {"//*[@id='rc-value']/@class", "rc-bad"},
      {"//img[@id='rc-icon']/@src", "Data/Infra_Icon_Error.gif"},
      {"//*[@id='count-fatal']", "1"},
      {"//*[@id='count-error']", "1"},
      {"//*[@id='count-warning']", "2"},
      {"//*[@id='count-warning']/@class", "count count-warning"},
      {"//*[@id='count-objects']", "1"},
      {"//*[@id='start-date']", "Tuesday, 22 December 2026 at 18:30:01."},
      {"//*[@id='end-date']", "Tuesday, 22 December 2026 at 18:31:07."},
      {"//*[@id='notifications']/h2", "Errors on objects (4)"},
      {"//*[@id='sec-metrics']/h2", "Execution metrics (7)"},
      {"//*[@id='sec-options']/h2", "Options (2)"},
      {"//*[@id='sec-options']/h2/@aria-expanded", "false"},
      {"//*[@id='sec-envvars']/h2", "Environment variables (2)"},
      {"//*[@id='sec-providers']/h2", "Data providers (2)"},
      {"//*[@id='sec-objects']/h2", "Objects (1)"},
  };
  for (const Fact& f : facts) EXPECT_EQ(f.expected, page.Str(f.xpath)) << f.xpath;

  // Tables: every row of the XML, in its order, with the values it shows.
  Rows metrics;
  // Rebuilds the metrics table as rows of name, title and value. The title is the key, or the name
  // when the key is empty.
  for (const auto& m : xml.select_nodes("/Execution/Set[@name='GlobalInformation']/Set[@name='ExecutionMetrics']/Metric")) {
    const std::string name = m.node().attribute("name").value();
    const std::string key = m.node().attribute("key").value();
    std::string value = m.node().attribute("nls").value();
    // The return code is expected in its cleaned form, the same 12 that rc-value shows, and not as
    // the raw attribute text.
    if (name == "GlobalReturnCode") value = "12";
    // pugixml turns a literal tab in an attribute into a space while parsing, so a tab still
    // present here was written as a character reference. The page shows a space in its place.
    if (name == "StartReplayDate" || name == "EndReplayDate") std::replace(value.begin(), value.end(), '\t', ' ');
    metrics.push_back({name, key.empty() ? name : key, value});
  }
  EXPECT_EQ(metrics, page.Table("metrics"));
  EXPECT_EQ((Rows{{"Mode", "Mode", "Update"}, {"Label", "Label", "Unicode value \xC3\xA9"}}), page.Table("options"));
  EXPECT_EQ((Rows{{"Warning_TESSAL_ObjectsNotRetrieved", "Error severity customized to Error", "Error", "Public"},
                  {"TESSAL_DEBUG", "Activate certification or debug code in the Tessal platform", "XMLREPORTER",
                   "InternalTz"}}),
            page.Table("envvars"));
  EXPECT_EQ((Rows{{"0", "User", "User", "bob"},
                  {"0", "Authentification.Password", "Authentification.Password", "******"}}),
            page.Table("credentials"));
  EXPECT_EQ((std::vector<std::string>{"TravexXML Provider", "File"}), page.All("//*[@class='provider-name']"));
  EXPECT_EQ((std::vector<std::string>{"Input provider", "Output provider"}), page.All("//*[@class='provider-kind']"));
  // The two attribute values end the row. Their names are not repeated in it: they are checked
  // next, in the page's list of schemas.
  EXPECT_EQ((Rows{{"1", "0", "Bolt M8", "OID-0001", "Bolt M8", "A.1"}}), page.Table("objects"));
  // The names of one schema are joined by \x03. A hexadecimal escape takes in every hex digit that
  // follows, so this literal works because R is not one; a name starting with A to F or a digit
  // would need the literal split after the escape.
  EXPECT_NE(std::string::npos, page.html.find("schemas:[\"PLMExternalId\x03Revision\"]"));

  // Notifications: each row, and each one shown on the first screen.
  Rows expected;
  // The query finds notifications at any depth, both those inside an object and those directly in
  // a set, and Where tells the two apart.
  for (const auto& n : xml.select_nodes("//Notification")) {
    std::string info;
    for (pugi::xml_node m = n.node().child("Metric"); m; m = m.next_sibling("Metric")) {
      // The separator goes between items only. Even a metric without attributes adds two \x03
      // marks, so info is empty just for the first item and the test is reliable. Two metrics give
      // name, key, nls, then \x04, then name, key, nls, the layout that Items takes apart.
      if (!info.empty()) info += '\x04';
      info += std::string(m.attribute("name").value()) + '\x03' + m.attribute("key").value() + '\x03' +
              m.attribute("nls").value();
    }
    expected.push_back({n.node().attribute("type").value(), "", n.node().attribute("id").value(),
                        n.node().attribute("text").value(), Where(n.node()), info});
  }
  // A copy, because Table returns a const reference and the group column is blanked before the
  // comparison.
  Rows rows = page.Table("notifications");
  ASSERT_EQ(expected.size(), rows.size());
  for (Row& r : rows) r[1] = "";  // the group, checked below
  EXPECT_EQ(expected, rows);
  // The trailing space in 'notif ' picks the cards themselves, whose class reads like "notif
  // notif-fatal", and leaves out inner elements such as notif-id and notif-text. The cards are
  // expected by severity, fatal first, then error, then the two warnings.
  EXPECT_EQ((std::vector<std::string>{"Fatal_TESSAL_ConnectionAborted", "Error_TESSAL_LockedByAnotherUser",
                                      "Tessal_Info", "Warning_TESSAL_ObjectsNotRetrieved"}),
            page.All("//*[@id='notifications']//div[contains(@class,'notif ')]//*[@class='notif-id']"));
  EXPECT_EQ((std::vector<std::string>{"notif notif-fatal", "notif notif-error", "notif notif-warning",
                                      "notif notif-warning"}),
            page.All("//*[@id='notifications']//div[contains(@class,'notif ')]/@class"));
  // "<missing>" is text of the report that came through intact, not a marker of the test helper.
  // The second entry is an element without text: Page::All still adds an empty string for it, so
  // the count of lines is checked as well.
  EXPECT_EQ((std::vector<std::string>{"OID-0002 <missing>", ""}), page.All("//li[@class='info-line']/*[contains(@class,'info-text')]"));
  EXPECT_EQ((std::vector<std::string>{"1 notification", "1 notification", "1 notification", "1 notification"}),
            page.All("//*[@class='group-count']"));
  EXPECT_EQ(0u, page.All("//button[@class='group-more']").size());  // every one is shown
  EXPECT_TRUE(page.chunkFiles.empty());                             // a small report lives in its page
  // The data folder takes the report's base name, run.xml giving run_data, and must not appear
  // when no table needs chunk files.
  EXPECT_FALSE(tis_test::FileExists(dir / "run_data"));
}

// One text full of special characters is put into names, keys, values, identifiers and titles,
// then expected back unchanged from both the parsed markup and the decoded script tables.
TEST(ReportPageTest, HostileTextsArriveUnchanged) {
  // Each piece threatens a different layer: angle brackets, ampersand and quotes the markup,
  // </script> and <!-- the script element, ]]> a CDATA section, the backslash and the newline a
  // JavaScript string. \xE2\x80\xA8 is U+2028, a line separator that older JavaScript does not
  // allow raw in a string literal. The rest covers UTF-8 sequences of two, three and four bytes.
  const std::string hostile =
      "a < b && c > d \"dq\" 'sq' <b>bold</b>\nsecond line </script> <!-- ]]> \\ \xE2\x80\xA8 \xC3\xA9 "
      "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  // Attr writes the newline as &#10;. A raw newline in an attribute would be read back as a space
  // by an XML parser, and the comparisons with hostile would then fail for a reason unrelated to
  // the page.
  const std::string h = Attr(hostile);
  // The Objects metric passed to ResourceGroup has the text as its key, which must win over its
  // nls "Objects" as the title of the objects section; the check on sec-objects relies on it.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"" + h + "\" oid=\"75186\">\n" +
      ResourceGroup("\t\t<Metric kind=\"12290\" name=\"Objects\" key=\"" + h + "\" nls=\"Objects\" />\n") +
      "\t<Set kind=\"6\" name=\"GlobalInformation\">\n\t\t<Set kind=\"6\" name=\"ExecutionMetrics\">\n"
      "\t\t\t<Metric kind=\"12290\" name=\"" + h + "\" key=\"" + h + "\" nls=\"" + h + "\" />\n"
      "\t\t</Set>\n\t\t<Set kind=\"6\" name=\"ExecutionOption\">\n"
      "\t\t\t<Option name=\"" + h + "\" key=\"k\" nls=\"" + h + "\" />\n\t\t</Set>\n"
      "\t\t<Set kind=\"6\" name=\"EnvironmentVariable\">\n"
      "\t\t\t<Option name=\"V\" key=\"" + h + "\" nls=\"" + h + "\" tag=\"" + h + "\" />\n\t\t</Set>\n\t</Set>\n"
      "\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n"
      "\t\t<Object property=\"4\" class=\"" + h + "\" oid=\"" + h + "\" type=\"" + h + "\">\n"
      "\t\t\t<Attribute name=\"" + h + "\" value=\"" + h + "\" />\n"
      "\t\t\t<Notification type=\"16\" id=\"" + h + "\" text=\"" + h + "\">\n"
      "\t\t\t\t<Metric kind=\"12290\" name=\"" + h + "\" key=\"" + h + "\" nls=\"" + h + "\" />\n"
      "\t\t\t</Notification>\n\t\t</Object>\n\t</Set>\n"
      "\t<DataSource name=\"" + h + "\" repository=\"In\">\n\t\t<Set kind=\"6\" name=\"Credential\">\n"
      "\t\t\t<Option name=\"User\" key=\"User\" nls=\"" + h + "\" />\n\t\t</Set>\n\t</DataSource>\n"
      "</Execution>\n";
  TempDir dir("page-hostile");
  tis_test::WriteFile(dir / "r.xml", xml);
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  // No markup of the texts reached the page: only the page's own two
  // scripts close, no comment opens in a script.
  EXPECT_EQ(0u, page.dom.select_nodes("//b").size());
  std::size_t closings = 0;
  // The search leaves out the final > because an HTML parser also ends a script at "</script"
  // followed by a space or a slash. Advancing by one keeps find from returning the same match for
  // ever.
  for (std::size_t at = page.html.find("</script"); at != std::string::npos; at = page.html.find("</script", at + 1)) {
    ++closings;
  }
  EXPECT_EQ(2u, closings);
  // Inside a script element, <!-- can change where an HTML parser sees the script end, so this
  // piece of the text must not appear verbatim anywhere in the page.
  EXPECT_EQ(std::string::npos, page.html.find("<!-- ]]>"));
  EXPECT_EQ(hostile, page.Str("//*[@id='execution-name']"));
  EXPECT_EQ(hostile + " (1)", page.Str("//*[@id='sec-objects']/h2"));
  EXPECT_EQ(hostile, page.Str("//*[@class='provider-name']"));
  EXPECT_EQ(hostile, page.Str("//*[@class='notif-id']"));
  EXPECT_EQ(hostile, page.Str("//*[contains(@class,'notif-text')]"));
  EXPECT_EQ(hostile + " [" + hostile + "]", page.Str("//*[@class='notif-where']"));
  // These tables have passed through DecodeJsString, which refuses escapes it does not know, so
  // equality here covers the escaping as well as the content.
  EXPECT_EQ((Rows{{hostile, hostile, hostile}}), page.Table("metrics"));
  EXPECT_EQ((Rows{{hostile, "k", hostile}}), page.Table("options"));
  EXPECT_EQ((Rows{{"V", hostile, hostile, hostile}}), page.Table("envvars"));
  EXPECT_EQ((Rows{{"0", "User", "User", hostile}}), page.Table("credentials"));
  EXPECT_EQ((Rows{{hostile, "0", hostile, hostile, hostile}}), page.Table("objects"));
  ASSERT_EQ(1u, page.Table("notifications").size());
  const Row& n = page.Table("notifications")[0];
  // The first five fields are compared whole; the sixth packs the information items and is split
  // by Items below. The text contains neither \x03 nor \x04, so it comes back as exactly one item
  // of three parts.
  EXPECT_EQ((Row{"16", "0", hostile, hostile, hostile + " [" + hostile + "]"}), Row(n.begin(), n.begin() + 5));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{hostile, hostile, hostile}}), Items(n[5]));
}

// This report has an icon and a return code but no dates, no providers and no title metrics, so
// the labels checked here are the page's own defaults. The code is written with leading blanks and
// must be shown as a bare 0.
TEST(ReportPageTest, MissingTitlesFallBackAndSuccessShows) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<Execution name=\"Run\">\n<Set kind=\"6\" name=\"Resource\">"
      "<Metric name=\"GlobalReturnCodeIcon\" nls=\"Infra_Icon_Success.gif\"/></Set>"
      "<Set kind=\"6\" name=\"GlobalInformation\"><Set kind=\"6\" name=\"ExecutionMetrics\">"
      "<Metric name=\"GlobalReturnCode\" nls=\"   0\"/></Set></Set></Execution>";
  TempDir dir("page-fallback");
  tis_test::WriteFile(dir / "r.xml", xml);
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  // The start date has no value to look for, so its query climbs from the cell to its row and
  // reads the heading there.
  struct Fact {
    const char* xpath;
    const char* expected;
  } facts[] = {
      {"//title", "Execution report - Run"},
      {"//*[@id='rc-label']", "Return code"},
      {"//*[@id='rc-value']", "0"},
      {"//*[@id='rc-value']/@class", "rc-ok"},
      {"//*[@class='rc-state']", "ended without problem"},
      {"//img[@id='rc-icon']/@src", "Data/Infra_Icon_Success.gif"},
      {"//*[@id='start-date']/../th", "Start date"},
      {"//*[@id='notifications']/h2", "Errors on objects (0)"},
      {"//*[@class='no-problem']", "No error and no warning."},
      {"//*[@id='sec-metrics']/h2", "Execution metrics (1)"},
      {"//*[@id='sec-providers']//p[@class='empty']", "-"},
  };
  // Str returns a std::string, so the comparison with the const char* is by content and not by
  // address.
  for (const Fact& f : facts) EXPECT_EQ(f.expected, page.Str(f.xpath)) << f.xpath;
}

// Return codes as XPath's number() reads them; the class says how the run ended.
TEST(ReportPageTest, ReturnCodeClassFollowsItsNumber) {
  // A positive number gives rc-bad, zero or a negative one rc-ok, and text that is no number
  // rc-none. XPath numbers accept a leading minus and a bare .5 but neither a plus sign nor an
  // exponent, hence rc-none for +5 and 1e3. Outer blanks are dropped from the shown text, and an
  // empty code is shown as a dash.
  struct Case {
    const char* nls;
    const char* shown;
    const char* cls;
  } cases[] = {{"  12", "12", "rc-bad"}, {"-3", "-3", "rc-ok"}, {" .5 ", ".5", "rc-bad"}, {"0", "0", "rc-ok"},
               {"1e3", "1e3", "rc-none"}, {"+5", "+5", "rc-none"}, {"", "-", "rc-none"}, {"x", "x", "rc-none"}};
  TempDir dir("page-rc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nls);
    // The code goes into the XML unescaped, so a new case must not contain quotes, ampersands or
    // angle brackets unless it is passed through Attr.
    tis_test::WriteFile(dir / "r.xml", std::string("<Execution><Set name=\"GlobalInformation\"><Set name=\"ExecutionMetrics\">"
                                                   "<Metric name=\"GlobalReturnCode\" nls=\"") +
                                           c.nls + "\"/></Set></Set></Execution>");
    // A new Page for each case, since ReadChunks appends to the tables of the page it is given.
    Page page;
    // A failed ASSERT leaves the whole test, skipping the cases after it, while the EXPECT lines
    // let the loop go on; the trace names the case in both.
    ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
    EXPECT_EQ(c.shown, page.Str("//*[@id='rc-value']"));
    EXPECT_EQ(c.cls, page.Str("//*[@id='rc-value']/@class"));
  }
}

// A name from the report becomes an image of the Data folder only when it
// is a plain file name: never a path, an address or a way up.
TEST(ReportPageTest, IconNameNeverLeadsOutsideTheDataFolder) {
  // Accepted names are percent-encoded byte by byte where needed, so é becomes %C3%A9. An
  // unencoded ? or # would start a query or a fragment, and % itself becomes %25 so that "c%d" is
  // not taken for an escape. Names with a slash, a backslash or a scheme, the name ".." and blank
  // names must give no image.
  struct Case {
    const char* icon;
    const char* src;  // "" when no image
  } cases[] = {
      {"Infra_Icon_Error.gif", "Data/Infra_Icon_Error.gif"},
      {"my \"icon\" & \xC3\xA9.gif", "Data/my%20%22icon%22%20%26%20%C3%A9.gif"},
      {"a?b#c%d.gif", "Data/a%3Fb%23c%25d.gif"},
      {"../../etc/passwd", ""},
      {"..", ""},
      {"/tmp/x.gif", ""},
      {"sub\\x.gif", ""},
      {"http://127.0.0.1:1/x.gif", ""},
      {"javascript:alert(1)", ""},
      {"  ", ""},
  };
  TempDir dir("page-icon");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    // Attr is needed here because one of the names holds quotes and an ampersand, which would
    // otherwise break the attribute.
    tis_test::WriteFile(dir / "r.xml", "<Execution><Set name=\"Resource\"><Metric name=\"GlobalReturnCodeIcon\" nls=\"" +
                                           Attr(c.icon) + "\"/></Set></Execution>");
    Page page;
    ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
    if (*c.src) {
      EXPECT_EQ(c.src, page.Str("//img[@id='rc-icon']/@src"));
    } else {
      // Counts images in the whole page, so a refused name must not turn up in another img element
      // either.
      EXPECT_EQ(0u, page.dom.select_nodes("//img").size());
    }
  }
}

// Notifications in groups of identifier and severity, problems first, the
// biggest group first within a severity; each row knows its group, and
// each group the chunks its rows lie in.
TEST(ReportPageTest, NotificationsAreGroupedWithCountsAcrossChunks) {
  TempDir dir("page-groups");
  // 60000 is 7 times 8571 plus 3, so with one notification per object Id_0, Id_1 and Id_2 occur
  // 8572 times and Id_3 to Id_6 8571 times. Changing this number changes the literals below.
  constexpr int kObjects = 60000;
  tis_test::WriteFile(dir / "r.xml", BigReport(kObjects, 1, 7));
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  const Rows& rows = page.Table("notifications");
  ASSERT_EQ(static_cast<std::size_t>(kObjects), rows.size());
  // The tables must span several chunks, or the check of each group's chunk range would prove
  // little.
  EXPECT_GT(page.chunkCounts["notifications"], 2u);
  EXPECT_GT(page.chunkCounts["objects"], 2u);
  EXPECT_EQ(static_cast<std::size_t>(kObjects), page.Table("objects").size());
  // Field 3 is the oid. Finding the last object at the end shows that the chunks were read back in
  // order and to the end.
  EXPECT_EQ("OID-59999", page.Table("objects").back()[3]);

  // Errors (odd identifiers) before warnings; within each, larger first.
  EXPECT_EQ((std::vector<std::string>{"Id_1", "Id_3", "Id_5", "Id_0", "Id_2", "Id_4", "Id_6"}),
            page.All("//section[contains(@class,'group')]//*[@class='group-id']"));
  EXPECT_EQ((std::vector<std::string>{"8572 notifications", "8571 notifications", "8571 notifications",
                                      "8572 notifications", "8572 notifications", "8571 notifications",
                                      "8571 notifications"}),
            page.All("//section[contains(@class,'group')]//*[@class='group-count']"));
  // The first three of each group are on the first screen, the rest on demand.
  EXPECT_EQ(21u, page.dom.select_nodes("//section//div[contains(@class,'notif ')]").size());
  // Id_1 leads the errors, and its first notification belongs to object 1, the next ones to
  // objects 8 and 15.
  EXPECT_EQ("Object 1 failed", page.Str("//section[@data-type='16'][1]//*[contains(@class,'notif-text')]"));
  // The button announces the whole group, including the three notifications already on screen.
  EXPECT_EQ("Show all 8572", page.Str("//section[@data-type='16'][1]//button[@class='group-more']"));

  // Every row of a group lies within the chunks that the page names for it.
  std::smatch m;
  // Takes the list of groups out of the page's script. An entry looks like
  // ["16","Id_1",8572,first,last,0], where first and last are the chunks that bound its rows, both
  // included.
  ASSERT_TRUE(std::regex_search(page.html, m, std::regex("groups:\\[(\\[[^\\]]*\\](,\\[[^\\]]*\\])*)\\]")));
  // A named copy is required: the regex iterators below keep pointing into this string, and would
  // dangle if they were given a temporary.
  const std::string groups = m[1];
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::vector<long> counts;
  const std::regex one("\\[\"[0-9]+\",\"Id_[0-9]+\",([0-9]+),([0-9]+),([0-9]+),0\\]");
  for (auto it = std::sregex_iterator(groups.begin(), groups.end(), one); it != std::sregex_iterator(); ++it) {
    counts.push_back(std::stol((*it)[1]));
    ranges.emplace_back(std::stoul((*it)[2]), std::stoul((*it)[3]));
  }
  // An entry that does not fit the pattern is skipped silently by the iterator, so the size is
  // what reveals it. It also guards the indexing of ranges below.
  ASSERT_EQ(7u, ranges.size());
  // Taken from the renderer's own constant, so that the test follows a change of chunk size.
  const std::size_t perChunk = tis_render::ChunkedTable::kRowsPerChunk;
  std::vector<long> seen(7, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t group = std::stoul(rows[i][1]);
    // Must stop the test rather than just report, since the group number indexes seen and ranges
    // next.
    ASSERT_LT(group, 7u);
    ++seen[group];
    EXPECT_EQ("Id_" + std::to_string(i % 7), rows[i][2]);
    // Rows fill the chunks in table order, so integer division gives the chunk of row i: rows 0 to
    // perChunk - 1 lie in chunk 0, and row perChunk opens chunk 1.
    const std::size_t chunk = i / perChunk;
    EXPECT_TRUE(chunk >= ranges[group].first && chunk <= ranges[group].second) << i;
  }
  // counts follows the order of the page's list and seen is indexed by the number stored in the
  // rows, so the two must agree on the numbering of groups as well as on the totals.
  EXPECT_EQ(counts, seen);
}

// Past the bound on distinct identifiers, the rest gather in one group
// per severity: nothing is lost, memory stays bounded.
TEST(ReportPageTest, ManyIdentifiersEndInOneGroupPerSeverity) {
  TempDir dir("page-many-ids");
  // As many identifiers as objects, so each identifier occurs once and no two notifications share
  // one.
  tis_test::WriteFile(dir / "r.xml", BigReport(24000, 1, 24000));
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_EQ(24000u, page.Table("notifications").size());
  // The groups past the cards are in a table of their own.
  EXPECT_EQ(1u, page.dom.select_nodes("//div[@data-table='groups']").size());
  // Only the first 50 groups are drawn as cards, however many identifiers there are.
  EXPECT_EQ(50u, page.dom.select_nodes("//section[contains(@class,'group')]").size());
  // An empty identifier marks the gathering group. Identifiers 10000 to 23999 fall into it, 7000
  // odd and 7000 even, and the comma after the count keeps a longer number such as 70001 from
  // matching.
  const std::string others = "[\"16\",\"\",7000,";  // 24000 - 10000 ids, half of them errors
  EXPECT_NE(std::string::npos, page.html.find(others));
  EXPECT_NE(std::string::npos, page.html.find("[\"8\",\"\",7000,"));
}
