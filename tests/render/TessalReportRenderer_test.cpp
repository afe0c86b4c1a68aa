// The renderer's statuses, files and limits: what it writes, where, what it
// refuses, and the files that the library itself writes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "QelListValQelUnicodeString.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "RenderTestSupport.h"
#include "TessalReportRenderer.h"
#include "TestUtil.h"
#include "Unprivileged.h"

using render_test::Listing;
using render_test::Page;
using render_test::RenderAndLoad;
using render_test::RenderTool;
using tis_test::ReadFile;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro when it builds with AddressSanitizer, whose own memory use would upset
// the tests that limit or measure memory. They consult this constant.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The smallest useful report: one notification whose text holds a line break written as a
// character reference, so that a test can look for the real line break in the page.
const char* const kReport =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"?>\n"
    "<Execution name=\"Run\"><Notification type=\"16\" id=\"E\" text=\"line1&#10;line2\"/></Execution>\n";

// Wraps RenderFile so that a test asks only for what it checks. The detail pointer is handed on as
// it is; without html the page's path goes into a local string. The message is copied out after
// success as well as after failure.
long Render(const std::string& path, TessalReportRenderer::Detail* detail, QelUnicodeString* html = nullptr,
            std::string* message = nullptr) {
  QelUnicodeString out, why;
  const long rc = TessalReportRenderer::RenderFile(path.c_str(), html ? *html : out, detail, &why);
  if (message) *message = why.Utf8();
  return rc;
}

// A report of n objects written as the library writes it, straight to disk.
void WriteObjects(const std::string& path, int objects, const std::string& name = "Run") {
  // Replaces any file of that name, so a test can let a report grow or shrink in place. The name
  // goes into the attribute as it is, without escaping, and must not contain quotes, "<" or "&".
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"" << name
      << "\" oid=\"75186\">\n\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n";
  for (int i = 0; i < objects; ++i) {
    out << "\t\t<Object property=\"4\" class=\"Part " << i << "\" oid=\"OID-" << i
        << "\" type=\"1\">\n\t\t\t<Attribute name=\"PLMExternalId\" value=\"EXT-" << i
        << "\" />\n\t\t</Object>\n";
  }
  out << "\t</Set>\n</Execution>\n";
}

// A listening socket on the loopback address, on a free port.
class Listener {
 public:
  // The port stays 0 if any step fails, and the test that uses the listener checks for that first.
  // The address leaves its port at 0, which makes the system pick a free one; getsockname then
  // reads back which, so it has to come after bind.
  Listener() {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(_fd, 8) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    _port = ntohs(address.sin_port);
  }
  ~Listener() {
    if (_fd >= 0) ::close(_fd);
  }
  int Port() const { return _port; }
  // True when someone connected.
  bool Contacted() const {
    // A listening socket becomes readable when a connection waits in its queue. Nothing here
    // accepts one, so a single check at the end of a test also sees an attempt made much earlier.
    // The wait is at most 50 ms.
    pollfd p{_fd, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
  }

 private:
  int _fd = -1;
  int _port = 0;
};

}  // namespace

TEST(TessalReportRendererTest, HtmlPathReplacesOrAddsTheExtension) {
  struct Case {
    const char* xml;
    const char* html;
  } cases[] = {
      {"out\\report.xml", "out\\report.html"},
      {"out/QelXMLReporter", "out/QelXMLReporter.html"},
      {"dir.d\\log", "dir.d\\log.html"},
      {"a.b.xml", "a.b.html"},
      {"page.html", "page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // Only the last extension is replaced, and a backslash separates folders just as a slash does:
    // the dot in "dir.d\log" belongs to the folder, so ".html" is added. A path that already ends
    // in ".html" maps to itself, which is why RenderFile has to compare its output with its input.
    EXPECT_EQ(std::string(c.html), TessalReportRenderer::HtmlPathFor(c.xml).Utf8());
  }
}

TEST(TessalReportRendererTest, WritesThePageBesideTheFileThroughABackslashPath) {
  TempDir dir("render");
  ::mkdir((dir / "out").c_str(), 0755);
  WriteFile(dir / "out/report.xml", kReport);
  QelUnicodeString html;
  TessalReportRenderer::Detail detail;
  ASSERT_EQ(QEL_S_OK, Render(dir.path() + "\\out\\report.xml", &detail, &html));
  EXPECT_EQ(TessalReportRenderer::kRendered, detail);
  // The path comes back in the caller's own spelling, with backslashes, although the page lies in
  // the real folder "out".
  EXPECT_EQ(dir.path() + "\\out\\report.html", html.Utf8());
  // An exact listing also shows that no temporary file and no data folder stayed behind.
  EXPECT_EQ("report.html\nreport.xml\n", Listing(dir / "out"));
  EXPECT_NE(std::string::npos, ReadFile(dir / "out/report.html").find("line1\nline2"));
}

TEST(TessalReportRendererTest, EachFailureHasItsStatusDetailAndMessageAndWritesNothing) {
  TempDir dir("render-fail");
  WriteFile(dir / "bad.xml", "<?xml version=\"1.0\"?>\n<Execution>\n  <Set>\n</Execution>");
  // The first two lines take 39 + 66 = 105 characters, so 120 leaves 15 of the third: the file
  // stops after "<Execution name", inside the root's start tag.
  WriteFile(dir / "cut.xml", std::string(kReport).substr(0, 120));
  WriteFile(dir / "other.xml", "<Report name=\"x\"/>");
  WriteFile(dir / "empty.xml", "");
  WriteFile(dir / "latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Execution/>");
  ::mkfifo((dir / "fifo.xml").c_str(), 0644);
  // The empty messages below match any text, since an empty string is found everywhere; for those
  // rows only status and detail count. The FIFO has no writer, so an ordinary blocking open would
  // wait on it forever instead of failing.
  struct Case {
    std::string path;
    long status;
    TessalReportRenderer::Detail detail;
    const char* message;
  } cases[] = {
      {"", QEL_E_INVALIDARG, TessalReportRenderer::kMissingArgument, "empty path"},
      {dir / "none.xml", QEL_E_FAIL, TessalReportRenderer::kMissingFile, "No such file"},
      {dir.path(), QEL_E_FAIL, TessalReportRenderer::kMissingFile, ""},  // a folder is no report
      {dir / "fifo.xml", QEL_E_FAIL, TessalReportRenderer::kMissingFile, ""},
      {dir / "bad.xml", QEL_E_FAIL, TessalReportRenderer::kMalformedXml,
       "the end tag </Execution> does not match the start tag <Set> (line 4, column 1)"},
      {dir / "cut.xml", QEL_E_FAIL, TessalReportRenderer::kMalformedXml, "ends"},  // a report cut short
      {dir / "empty.xml", QEL_E_FAIL, TessalReportRenderer::kMalformedXml, "the file is empty"},
      {dir / "latin1.xml", QEL_E_FAIL, TessalReportRenderer::kMalformedXml, "encoding other than UTF-8"},
      {dir / "other.xml", QEL_E_FAIL, TessalReportRenderer::kTransformFailed, "<Report>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Preset to the value for success, so that a failure which forgets to set its detail is
    // noticed.
    TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
    std::string message;
    // A failed rendering must leave the caller's path string as it was.
    QelUnicodeString html("untouched");
    EXPECT_EQ(c.status, Render(c.path, &detail, &html, &message));
    EXPECT_EQ(c.detail, detail);
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    EXPECT_EQ("untouched", html.Utf8());
  }
  EXPECT_EQ("bad.xml\ncut.xml\nempty.xml\nfifo.xml\nlatin1.xml\nother.xml\n", Listing(dir.path()));
}

TEST(TessalReportRendererTest, RefusesToWriteOverItsInput) {
  TempDir dir("render-self");
  WriteFile(dir / "report.html", kReport);
  TessalReportRenderer::Detail detail;
  EXPECT_EQ(QEL_E_FAIL, Render(dir / "report.html", &detail));
  EXPECT_EQ(TessalReportRenderer::kSameAsInput, detail);
  EXPECT_EQ(kReport, ReadFile(dir / "report.html"));
  // Another name of the same file is refused as well.
  WriteFile(dir / "r.xml", kReport);
  // A hard link gives one file two names, so comparing the paths would not reveal that r.html is
  // the input. Writing the page there must be refused on the identity of the file.
  ASSERT_EQ(0, ::link((dir / "r.xml").c_str(), (dir / "r.html").c_str()));
  EXPECT_EQ(QEL_E_FAIL, Render(dir / "r.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kSameAsInput, detail);
  EXPECT_EQ(kReport, ReadFile(dir / "r.xml"));
  EXPECT_EQ("r.html\nr.xml\nreport.html\n", Listing(dir.path()));
}

TEST(TessalReportRendererTest, ReadOnlyFolderFailsAndKeepsTheOlderPage) {
  TempDir dir("render-ro");
  WriteFile(dir / "report.xml", kReport);
  WriteFile(dir / "report.html", "older page");
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0555));
  long failures = -1;
  // Permission bits do not stop root, so the attempt has to run without those rights for the
  // folder to be read-only in effect. The outcome comes back as one number, in which each failed
  // expectation sets its own bit; -1 would mean that none came back.
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
        long bits = 0;
        if (Render(dir / "report.xml", &detail) != QEL_E_FAIL) bits |= 1;
        if (detail != TessalReportRenderer::kWriteFailed) bits |= 2;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 the render did not fail, 2 its detail was not kWriteFailed";
  // Has to be checked before the rendering as root below, which succeeds and replaces the older
  // page.
  EXPECT_EQ("older page", ReadFile(dir / "report.html"));
  EXPECT_EQ("report.html\nreport.xml\n", Listing(dir.path()));
  if (tis_test::IsRoot()) {
    // Root writes into read-only folders: the page is simply rendered.
    TessalReportRenderer::Detail detail;
    EXPECT_EQ(QEL_S_OK, Render(dir / "report.xml", &detail));
  }
  ::chmod(dir.path().c_str(), 0755);
}

TEST(TessalReportRendererTest, FailedWritesLeaveNoTemporaryFile) {
  // A folder in the page's place makes the final rename fail, for root too.
  TempDir dir("render-rename");
  WriteFile(dir / "report.xml", kReport);
  ASSERT_EQ(0, ::mkdir((dir / "report.html").c_str(), 0755));
  TessalReportRenderer::Detail detail;
  EXPECT_EQ(QEL_E_FAIL, Render(dir / "report.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kWriteFailed, detail);
  EXPECT_EQ("report.html\nreport.xml\n", Listing(dir.path()));

  // A file (or a link) in the data folder's place: no chunk goes elsewhere.
  TempDir big("render-datafile");
  // So many objects do not fit into the page itself; the renderer must put chunks into r_data,
  // which the next line blocks with a plain file.
  WriteObjects(big / "r.xml", 40000);
  WriteFile(big / "r_data", "not a folder");
  EXPECT_EQ(QEL_E_FAIL, Render(big / "r.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kWriteFailed, detail);
  ::unlink((big / "r_data").c_str());
  ::mkdir((big / "elsewhere").c_str(), 0755);
  // The link leads to a real, writable folder, so following it would work. The renderer must
  // refuse all the same and leave the target empty, as the two listings below check.
  ASSERT_EQ(0, ::symlink((big / "elsewhere").c_str(), (big / "r_data").c_str()));
  EXPECT_EQ(QEL_E_FAIL, Render(big / "r.xml", &detail));
  EXPECT_EQ(TessalReportRenderer::kWriteFailed, detail);
  EXPECT_EQ("elsewhere\nr.xml\nr_data\n", Listing(big.path()));
  EXPECT_EQ("", Listing(big / "elsewhere"));
}

// Chunks of an older rendering never outlive it, and a failed rendering
// leaves the older page whole, with its own chunks.
TEST(TessalReportRendererTest, ChunksOfAnOlderRenderingNeverOutliveIt) {
  TempDir dir("render-rerender");
  const std::string xml = dir / "r.xml";
  WriteObjects(xml, 40000, "First");
  Page first;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(xml, first));
  ASSERT_TRUE(first.loaded) << first.problem;
  // Shows that 40000 objects really are split over files; without chunks the rest of this test
  // would prove nothing.
  ASSERT_EQ(3u, first.chunkFiles.size());
  EXPECT_EQ(40000u, first.Table("objects").size());

  // A bigger one replaces every chunk.
  WriteObjects(xml, 50000, "Second");
  Page second;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(xml, second));
  ASSERT_TRUE(second.loaded) << second.problem;
  // The generation is part of the chunk names, so the chunks of two renderings have different
  // names and cannot be mistaken for each other.
  EXPECT_NE(first.generation, second.generation);
  EXPECT_EQ(50000u, second.Table("objects").size());
  std::string expected;
  // Keeps the part after the last slash. Comparing these names with the whole listing proves two
  // things at once: the chunks of the new page are there, and those of the first are gone.
  for (const std::string& f : second.chunkFiles) expected += f.substr(f.rfind('/') + 1) + "\n";
  std::string listing = Listing(dir / "r_data");
  EXPECT_EQ(expected, listing);  // ls sorts as the names were made: objects-<gen>-0..3

  // A failed one (the report grew, then broke) leaves everything as it was.
  WriteObjects(xml, 60000, "Third");
  {
    // The extra tag follows the closed root element, so the fault shows only after all 60000
    // objects have been read. By then a renderer that touched the older files as it went would
    // already have damaged them.
    std::ofstream out(xml, std::ios::binary | std::ios::app);
    out << "<Object>";
  }
  TessalReportRenderer::Detail detail;
  EXPECT_EQ(QEL_E_FAIL, Render(xml, &detail));
  EXPECT_EQ(TessalReportRenderer::kMalformedXml, detail);
  EXPECT_EQ(listing, Listing(dir / "r_data"));
  // Loading the page again shows that it still works with its own chunks; the listing alone would
  // not reveal changed contents.
  Page kept;
  render_test::LoadPage(dir / "r.html", kept);
  ASSERT_TRUE(kept.loaded) << kept.problem;
  EXPECT_EQ("Second", kept.Str("//*[@id='execution-name']"));

  // A small one lives in its page: the folder goes with the old chunks.
  WriteObjects(xml, 10, "Fourth");
  Page small;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(xml, small));
  ASSERT_TRUE(small.loaded) << small.problem;
  EXPECT_EQ(10u, small.Table("objects").size());
  // Ten objects need no chunks, so the data folder itself has to go, not just the files in it.
  EXPECT_FALSE(tis_test::FileExists(dir / "r_data"));
  EXPECT_EQ("r.html\nr.xml\n", Listing(dir.path()));

  // Files of someone else in the data folder stay, and so does the folder.
  ::mkdir((dir / "r_data").c_str(), 0755);
  WriteFile(dir / "r_data/notes.txt", "mine");
  // This name has the form of a chunk, so the next rendering clears it away. notes.txt does not
  // have that form; it stays and thereby keeps the folder alive.
  WriteFile(dir / "r_data/objects-0000000a-0.js", "older");
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(xml, small));
  EXPECT_EQ("notes.txt\n", Listing(dir / "r_data"));
}

// The renderer reads no style sheet and reaches no network, whatever the
// report's xml-stylesheet instruction names.
TEST(TessalReportRendererTest, ReachesNoNetworkAndReadsNoStyleSheet) {
  Listener listener;
  ASSERT_GT(listener.Port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.Port());
  TempDir dir("render-net");
  ::mkdir((dir / "Data").c_str(), 0755);
  // A trap: anyone who applied this style sheet would have to fetch the import from the listener
  // and would be noticed. The first address in the list below tries the direct way, naming the
  // listener in the report itself.
  WriteFile(dir / "Data/importing.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:import href=\"" + base + "/imported.xsl\"/><xsl:template match=\"/\"><html/></xsl:template>"
            "</xsl:stylesheet>");
  const char* hrefs[] = {"Data\\importing.xsl", "Data\\missing.xsl", "/etc/passwd", "../../x.xsl"};
  std::vector<std::string> all = {base + "/r.xsl"};
  for (const char* h : hrefs) all.push_back(h);
  for (const std::string& href : all) {
    SCOPED_TRACE(href);
    WriteFile(dir / "r.xml", "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"" + href +
                                 "\"?>\n<Execution name=\"Run\"/>");
    Page page;
    ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
    EXPECT_EQ("Run", page.Str("//*[@id='execution-name']"));
  }
  // One check after all renderings is enough, because an attempted connection stays in the
  // listener's queue.
  EXPECT_FALSE(listener.Contacted());
  // The page itself names nothing outside its folder.
  const std::string html = ReadFile(dir / "r.html");
  EXPECT_EQ(std::string::npos, html.find("http:"));
  EXPECT_EQ(std::string::npos, html.find("https:"));
  // This directive of a content security policy makes a browser refuse every kind of load that the
  // policy does not explicitly allow.
  EXPECT_NE(std::string::npos, html.find("default-src 'none'"));
}

// What the library itself can write renders: a value of 10,000,001
// characters and notifications nested 300 deep, beyond libxml2's defaults.
TEST(TessalReportRendererTest, FilesTheLibraryWritesRender) {
  TempDir dir("render-library");
  std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("Huge"));
  ASSERT_TRUE(reporter);
  reporter->SetReporterDirectory(dir.path().c_str());
  reporter->SetReporterName("r.xml", 0);
  const std::string huge(10000001, 'x');
  reporter->AddOptionInfo("Huge", "Huge", huge.c_str());
  PLMExchangeNotification* parent = nullptr;
  for (int i = 0; i < 300; ++i) {
    // Each notification becomes the parent of the next, which makes one chain of 300 levels and
    // not 300 siblings.
    parent = reporter->AddNotification(16, ("Level_" + std::to_string(i)).c_str(), "nested", parent);
    ASSERT_NE(nullptr, parent);
  }
  ASSERT_EQ(0, reporter->StreamReporterAsFile());
  reporter.reset();
  // The plain run has to fail: that proves the file exceeds the default limits. The run with
  // --huge has to pass, which shows that size is the only objection and the file is well-formed.
  ASSERT_NE(0, tis_test::Run("xmllint --noout '" + (dir / "r.xml") + "' 2>/dev/null"));  // libxml2's limits
  ASSERT_EQ(0, tis_test::Run("xmllint --huge --noout '" + (dir / "r.xml") + "'"));
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "r.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  ASSERT_EQ(1u, page.Table("options").size());
  // The value is the third column of the options table. Comparing it whole makes sure that nothing
  // was shortened on the way to the page.
  EXPECT_EQ(huge, page.Table("options")[0][2]);
  EXPECT_EQ(300u, page.Table("notifications").size());
  // All 300 notifications have type 16, which the page counts as errors.
  EXPECT_EQ("300", page.Str("//*[@id='count-error']"));
}

// Running out of memory is a status and a message, never a throw or an abort.
TEST(TessalReportRendererTest, RunningOutOfMemoryIsAStatus) {
  if (kSanitized) GTEST_SKIP() << "a sanitized build reserves its shadow memory: no address-space limit";
  TempDir dir("render-oom");
  {
    std::ofstream out(dir / "r.xml", std::ios::binary);
    out << "<Execution name=\"x\"><Notification type=\"16\" id=\"E\" text=\"";
    const std::string block(1 << 20, 'y');
    for (int i = 0; i < 160; ++i) out << block;  // one tag of 160 MB
    out << "\"/></Execution>";
  }
  // The limit applies to a whole process and would hamper every later test, so a child process
  // takes it and the rendering.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    // What the process has mapped now, plus 96 MB.
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long vm = 0;
    while (std::getline(status, line)) {
      // The line gives the size in KB after the label of 7 characters; stoul skips the blanks and
      // stops at the unit.
      if (line.compare(0, 7, "VmSize:") == 0) vm = std::stoul(line.substr(7));
    }
    // Both parts are in KB and the limit is in bytes. With 20000 KB mapped it becomes (20000 +
    // 98304) * 1024 = 121143296 bytes. The single attribute of 160 MB cannot fit into the 96 MB of
    // extra room, whatever the process used before.
    limit.rlim_cur = (vm + 96 * 1024) * 1024;
    ::setrlimit(RLIMIT_AS, &limit);
    QelUnicodeString html, message;
    TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
    const long rc = TessalReportRenderer::RenderFile((dir / "r.xml").c_str(), html, &detail, &message);
    // The child reports through its exit code: 0 only if status, detail and message are all right,
    // otherwise 10 plus the detail it got. It leaves by _exit, so no destructors or exit handlers
    // run in this copy of the test process.
    const bool said = message.Utf8().find("out of memory") != std::string::npos;
    ::_exit(rc == QEL_E_FAIL && detail == TessalReportRenderer::kOutOfMemory && said ? 0 : 10 + detail);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // An abort, for instance from an exception that nobody caught, ends the child by a signal and is
  // reported here, apart from a wrong result.
  ASSERT_TRUE(WIFEXITED(status)) << "the rendering died (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Nothing of the page may remain, not even a temporary file.
  EXPECT_EQ("r.xml\n", Listing(dir.path()));
}

// A report of a million notifications renders in little memory.
TEST(TessalReportRendererTest, AMillionNotificationsRenderInLittleMemory) {
  TempDir dir("render-million");
  {
    std::ofstream out(dir / "r.xml", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"Million\" oid=\"75186\">\n"
           "\t<Set kind=\"6\" name=\"ObjectSet\" oid=\"ObjectSet\">\n";
    for (int i = 0; i < 1000000; ++i) {
      // Every third notification, starting with 0, has type 8 and counts as a warning: 333334 of
      // them, since both 0 and 999999 are multiples of 3. The other 666666 are errors, as the
      // page's counters must show at the end.
      out << "\t\t<Notification type=\"" << (i % 3 == 0 ? "8" : "16") << "\" id=\"Error_" << i % 50000
          << "\" text=\"Object " << i << " failed\" />\n";
    }
    out << "\t</Set>\n</Execution>\n";
  }
  // A process of its own keeps the memory that the test needs, above all for loading the page
  // afterwards, out of the measurement. The exit code carries the detail.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QelUnicodeString html;
    TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
    TessalReportRenderer::RenderFile((dir / "r.xml").c_str(), html, &detail);
    ::_exit(detail);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(child, ::wait4(child, &status, 0, &usage));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(TessalReportRenderer::kRendered, WEXITSTATUS(status));
  if (!kSanitized) {
    // Linux gives this peak in KB, so the bound is 64 MB for a million notifications. It holds
    // only if the renderer does not keep the whole report in memory.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak resident memory in KB";
  }
  Page page;
  render_test::LoadPage(dir / "r.html", page);
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_EQ(1000000u, page.Table("notifications").size());
  EXPECT_EQ("333334", page.Str("//*[@id='count-warning']"));
  EXPECT_EQ("666666", page.Str("//*[@id='count-error']"));
}

TEST(TessalRenderToolTest, ExitCodesAndMessages) {
  const std::string tool = RenderTool();
  ASSERT_TRUE(tis_test::FileExists(tool));
  int code = -1;
  std::string out = tis_test::RunOutput("'" + tool + "' --help", &code);
  EXPECT_EQ(0, code);
  EXPECT_NE(std::string::npos, out.find("Usage: tessal-render FILE..."));
  out = tis_test::RunOutput("'" + tool + "' 2>&1", &code);
  // Calling the tool without a file is a usage error, like an unknown option, and shares its code.
  EXPECT_EQ(2, code);
  out = tis_test::RunOutput("'" + tool + "' --bogus 2>&1", &code);
  EXPECT_EQ(2, code);
  EXPECT_NE(std::string::npos, out.find("unknown option '--bogus'"));

  TempDir dir("render-tool");
  WriteFile(dir / "good.xml", kReport);
  WriteFile(dir / "bad.xml", "<a>\n<b></a>");
  WriteFile(dir / "other.xml", "<a/>");
  WriteFile(dir / "self.html", kReport);
  out = tis_test::RunOutput("'" + tool + "' '" + (dir / "good.xml") + "'", &code);
  EXPECT_EQ(0, code);
  EXPECT_NE(std::string::npos, out.find("good.html"));
  struct Case {
    std::string path;
    int code;
    const char* message;
  } cases[] = {
      {dir / "missing.xml", 3, "the file does not exist"},
      {dir / "bad.xml", 4, "not well-formed XML: the end tag </a> does not match the start tag <b> (line 2, column 4)"},
      {dir / "other.xml", 6, "neither an execution report nor a time log"},
      {dir / "self.html", 7, "would replace the file it is made from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    out = tis_test::RunOutput("'" + tool + "' '" + c.path + "' 2>&1", &code);
    EXPECT_EQ(c.code, code);
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
  }
  // Several files: every one is tried, the highest code wins.
  out = tis_test::RunOutput("'" + tool + "' '" + (dir / "missing.xml") + "' '" + (dir / "good.xml") + "' '" +
                                (dir / "bad.xml") + "' 2>&1",
                            &code);
  // The three files would give 3, 0 and 4. The result is the highest code, not the first or the
  // last nonzero one by position, and the good file between two bad ones still gets its page.
  EXPECT_EQ(4, code);
  EXPECT_NE(std::string::npos, out.find("good.html"));
  if (!kSanitized) {
    // Out of memory has its own code.
    {
      std::ofstream big(dir / "huge.xml", std::ios::binary);
      big << "<Execution name=\"" << std::string(100 << 20, 'z') << "\"/>";
    }
    // The shell counts this limit in KB, so the tool gets about 60 MB of address space for a name
    // of 100 MiB. The limit is set in the command's own shell and does not touch the test process.
    out = tis_test::RunOutput("ulimit -v 60000; '" + tool + "' '" + (dir / "huge.xml") + "' 2>&1", &code);
    EXPECT_EQ(8, code) << out;
    EXPECT_NE(std::string::npos, out.find("out of memory")) << out;
  }
}
