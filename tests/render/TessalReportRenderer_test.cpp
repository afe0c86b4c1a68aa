#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "QelStatus.h"
#include "TessalReportRenderer.h"
#include "TestUtil.h"
#include "Unprivileged.h"

using tis_test::ReadFile;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

const char* const kStyleSheet =
    "<?xml version=\"1.0\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>\n"
    "<xsl:template match=\"/\"><html><body><h1><xsl:value-of select=\"/Execution/@name\"/></h1>\n"
    "<xsl:for-each select=\"//Notification\"><p class=\"n{@type}\"><xsl:value-of select=\"@text\"/></p>"
    "</xsl:for-each><img src=\"Data/Infra_Icon_Success.gif\"/></body></html></xsl:template>\n"
    "</xsl:stylesheet>\n";

std::string Report(const std::string& href) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<?xml-stylesheet type=\"text/xsl\" href=\"" + href + "\"?>\n"
         "<Execution name=\"Run &lt;1&gt; &amp; \xC3\xA9t\xC3\xA9\">"
         "<Notification type=\"16\" text=\"line1&#10;line2 &quot;q&quot;\"/></Execution>\n";
}

// A report folder laid out as the library writes it: report.xml + Data/style.xsl.
struct ReportFolder {
  TempDir dir{"render"};
  std::string xml;
  ReportFolder(const std::string& href = "Data\\style.xsl", const char* style = kStyleSheet) {
    ::mkdir((dir / "Data").c_str(), 0755);
    if (style) WriteFile(dir / "Data/style.xsl", style);
    xml = dir / "report.xml";
    WriteFile(xml, Report(href));
  }
};

long Render(const std::string& path, TessalReportRenderer::Detail* detail, QelUnicodeString* html = nullptr) {
  QelUnicodeString out;
  const long rc = TessalReportRenderer::RenderFile(path.c_str(), html ? *html : out, detail);
  return rc;
}

std::string RenderTool() { return std::string(TIS_BINARY_DIR) + "/tools/tessal-render"; }

}  // namespace

TEST(TessalReportRendererTest, OutputEqualsXsltprocThroughBackslashStyleSheetPath) {
  ReportFolder folder;
  QelUnicodeString html;
  TessalReportRenderer::Detail detail;
  ASSERT_EQ(QEL_S_OK, Render(folder.xml, &detail, &html));
  EXPECT_EQ(TessalReportRenderer::kRendered, detail);
  EXPECT_EQ(folder.dir / "report.html", html.Utf8());
  const std::string expected = tis_test::RunOutput("xsltproc '" + (folder.dir / "Data/style.xsl") + "' '" +
                                                   folder.xml + "'");
  ASSERT_FALSE(expected.empty());
  const std::string rendered = ReadFile(folder.dir / "report.html");
  EXPECT_EQ(expected, rendered);
  EXPECT_NE(std::string::npos, rendered.find("Run &lt;1&gt; &amp; \xC3\xA9t\xC3\xA9"));
  EXPECT_NE(std::string::npos, rendered.find("src=\"Data/Infra_Icon_Success.gif\""));
}

TEST(TessalReportRendererTest, RealReportStyleSheetMatchesXsltproc) {
  const std::string source = TIS_SOURCE_DIR;
  const std::string xsl = source + "/resources/QelXMLReporter/QelXMLReporter.xsl";
  const std::string sample = source + "/tests/resources/sample-report.xml";
  if (!tis_test::FileExists(xsl) || !tis_test::FileExists(sample)) GTEST_SKIP() << "no report style sheet";
  TempDir dir("render-real");
  ::mkdir((dir / "Data").c_str(), 0755);
  ASSERT_EQ(0, tis_test::Run("cp '" + xsl + "' '" + (dir / "Data/") + "' && cp '" + sample + "' '" +
                             (dir / "run.xml") + "'"));
  TessalReportRenderer::Detail detail;
  ASSERT_EQ(QEL_S_OK, Render(dir / "run.xml", &detail));
  const std::string expected =
      tis_test::RunOutput("xsltproc '" + (dir / "Data/QelXMLReporter.xsl") + "' '" + (dir / "run.xml") + "'");
  EXPECT_EQ(expected, ReadFile(dir / "run.html"));
}

TEST(TessalReportRendererTest, HtmlPathReplacesOrAddsTheExtension) {
  struct Case {
    const char* xml;
    const char* html;
  } cases[] = {
      {"out\\report.xml", "out\\report.html"},
      {"out/QelXMLReporter", "out/QelXMLReporter.html"},
      {"dir.d\\log", "dir.d\\log.html"},
      {"a.b.xml", "a.b.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(std::string(c.html), TessalReportRenderer::HtmlPathFor(c.xml).Utf8());
  }
}

TEST(TessalReportRendererTest, EachFailureHasItsStatusAndDetailAndWritesNothing) {
  TessalReportRenderer::Detail detail;
  EXPECT_EQ(QEL_E_INVALIDARG, Render("", &detail));
  EXPECT_EQ(TessalReportRenderer::kMissingArgument, detail);

  TempDir dir("render-fail");
  EXPECT_EQ(QEL_E_FAIL, Render(dir / "none.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kMissingFile, detail);
  EXPECT_EQ(QEL_E_FAIL, Render(dir.path(), &detail));  // a folder is no report
  EXPECT_EQ(TessalReportRenderer::kMissingFile, detail);

  WriteFile(dir / "bad.xml", "<?xml version=\"1.0\"?><Execution><Set></Execution>");
  EXPECT_EQ(QEL_E_FAIL, Render(dir / "bad.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kMalformedXml, detail);
  EXPECT_FALSE(tis_test::FileExists(dir / "bad.html"));

  WriteFile(dir / "plain.xml", "<?xml version=\"1.0\"?><Execution/>");
  EXPECT_EQ(QEL_E_FAIL, Render(dir / "plain.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kNoStyleSheet, detail);

  ReportFolder missing("Data\\gone.xsl");
  EXPECT_EQ(QEL_E_FAIL, Render(missing.xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kMissingStyleSheet, detail);
  EXPECT_FALSE(tis_test::FileExists(missing.dir / "report.html"));

  ReportFolder network("http://example.invalid/style.xsl");
  EXPECT_EQ(QEL_E_FAIL, Render(network.xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kMissingStyleSheet, detail);

  ReportFolder notXslt("Data\\style.xsl", "<?xml version=\"1.0\"?><html/>");
  EXPECT_EQ(QEL_E_FAIL, Render(notXslt.xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kInvalidStyleSheet, detail);

  ReportFolder broken("Data\\style.xsl", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">");
  EXPECT_EQ(QEL_E_FAIL, Render(broken.xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kInvalidStyleSheet, detail);
}

TEST(TessalReportRendererTest, TransformationCannotWriteFiles) {
  const char* writer =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
      " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">\n"
      "<xsl:template match=\"/\"><exsl:document href=\"planted.txt\" method=\"text\">x</exsl:document>"
      "<html/></xsl:template></xsl:stylesheet>";
  ReportFolder folder("Data\\style.xsl", writer);
  TessalReportRenderer::Detail detail;
  EXPECT_EQ(QEL_E_FAIL, Render(folder.xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kTransformFailed, detail);
  EXPECT_FALSE(tis_test::FileExists(folder.dir / "planted.txt"));
  EXPECT_FALSE(tis_test::FileExists(folder.dir / "Data/planted.txt"));
}

TEST(TessalReportRendererTest, ReadOnlyFolderFailsAndKeepsTheOlderPage) {
  ReportFolder folder;
  WriteFile(folder.dir / "report.html", "older page");
  ASSERT_EQ(0, ::chmod(folder.dir.path().c_str(), 0555));
  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
        long bits = 0;
        if (Render(folder.xml, &detail) != QEL_E_FAIL) bits |= 1;
        if (detail != TessalReportRenderer::kWriteFailed) bits |= 2;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 the render did not fail, 2 its detail was not kWriteFailed";
  EXPECT_EQ("older page", ReadFile(folder.dir / "report.html"));
  EXPECT_EQ("Data\nreport.html\nreport.xml\n", tis_test::RunOutput("ls -A '" + folder.dir.path() + "'"));
  if (tis_test::IsRoot()) {
    // Root writes into read-only folders: the page is simply rendered.
    TessalReportRenderer::Detail detail;
    EXPECT_EQ(QEL_S_OK, Render(folder.xml, &detail));
  }
  ::chmod(folder.dir.path().c_str(), 0755);
}

TEST(TessalReportRendererTest, FailedWriteLeavesNoTemporaryFile) {
  // A folder in the page's place makes the final rename fail, for root too.
  ReportFolder folder;
  ASSERT_EQ(0, ::mkdir((folder.dir / "report.html").c_str(), 0755));
  TessalReportRenderer::Detail detail;
  EXPECT_EQ(QEL_E_FAIL, Render(folder.xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kWriteFailed, detail);
  const std::string listing = tis_test::RunOutput("ls -A '" + folder.dir.path() + "'");
  EXPECT_EQ("Data\nreport.html\nreport.xml\n", listing);
}

TEST(TessalRenderToolTest, ExitCodesAndMessages) {
  const std::string tool = RenderTool();
  ASSERT_TRUE(tis_test::FileExists(tool));
  int code = -1;
  std::string out = tis_test::RunOutput("'" + tool + "' --help", &code);
  EXPECT_EQ(0, code);
  EXPECT_NE(std::string::npos, out.find("Usage: tessal-render FILE..."));

  out = tis_test::RunOutput("'" + tool + "' 2>&1", &code);
  EXPECT_EQ(2, code);
  out = tis_test::RunOutput("'" + tool + "' --bogus 2>&1", &code);
  EXPECT_EQ(2, code);
  EXPECT_NE(std::string::npos, out.find("unknown option '--bogus'"));

  ReportFolder good;
  out = tis_test::RunOutput("'" + tool + "' '" + good.xml + "'", &code);
  EXPECT_EQ(0, code);
  EXPECT_NE(std::string::npos, out.find("report.html"));

  TempDir dir("render-tool");
  struct Case {
    std::string path;
    int code;
    const char* message;
  };
  WriteFile(dir / "bad.xml", "<a>");
  ReportFolder noStyle("Data\\gone.xsl");
  const Case cases[] = {
      {dir / "missing.xml", 3, "the file does not exist"},
      {dir / "bad.xml", 4, "not well-formed XML"},
      {noStyle.xml, 5, "the style sheet it names does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    out = tis_test::RunOutput("'" + tool + "' '" + c.path + "' 2>&1", &code);
    EXPECT_EQ(c.code, code);
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
  }
  // Several files: every one is tried, the highest code wins.
  out = tis_test::RunOutput("'" + tool + "' '" + (dir / "missing.xml") + "' '" + good.xml + "' '" +
                                (dir / "bad.xml") + "' 2>&1",
                            &code);
  EXPECT_EQ(4, code);
  EXPECT_NE(std::string::npos, out.find("report.html"));
}
