// The page of a time log: summary per operation, the timeline's rows with
// their ends, and logs cut by the death of their batch.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "QelTimeProcessLog.h"
#include "RenderTestSupport.h"
#include "TimeLogTestPeer.h"

using render_test::Attr;
using render_test::Page;
using render_test::RenderAndLoad;
using render_test::Row;
using render_test::Rows;
using render_test::Timeline;
using tis_test::TempDir;

namespace {

const std::string kSampleTimeLog = std::string(TIS_SOURCE_DIR) + "/tests/resources/sample-timelog.xml";

class TestLog : public QelTimeProcessLog {
 public:
  static void Open(const std::string& path) {
    QelTimeProcessLogTestPeer::Reset();
    Activate();
    Init(path.c_str());
  }
  static int Close() { return End(); }
};

std::string Proc(const char* flux, const std::string& name, int second, int depth, const char* duration = nullptr) {
  char time[32];
  std::snprintf(time, sizeof time, "22-12-2026_18.%02d.%02d", second / 60, second % 60);
  std::string line = std::string("<Proc Flux=\"") + flux + "\" Name=\"" + Attr(name) + "\" Time=\"" + time +
                     "\" Depth=\"" + std::to_string(depth) + "\"";
  if (duration) line += std::string(" Duration=\"") + duration + "\"";
  return line + " />\n";
}


std::string Depths(const Page& page) {
  std::string all;
  for (const Row& r : page.Table("tree")) all += r[0];
  return all;
}

}  // namespace

TEST(TimeLogPageTest, SampleLogPairsAndSums) {
  TempDir dir("timelog-sample");
  ASSERT_EQ(0, tis_test::Run("cp '" + kSampleTimeLog + "' '" + (dir / "t.xml") + "'"));
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "t.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  struct Fact {
    const char* xpath;
    const char* expected;
  } facts[] = {
      {"//title", "Time process log"},
      {"//*[@class='banner-title']", "Time process log"},
      {"//*[@id='count-entries']", "6"},
      {"//*[@id='count-starts']", "3"},
      {"//*[@id='count-open']", "0"},
      {"//*[@id='first-time']", "22-12-2026 18:30:00"},
      {"//*[@id='last-time']", "22-12-2026 18:30:03"},
  };
  for (const Fact& f : facts) EXPECT_EQ(f.expected, page.Str(f.xpath)) << f.xpath;
  EXPECT_EQ(0u, page.dom.select_nodes("//*[@id='cut-note']").size());
  // Largest total first: name, count, total, longest.
  EXPECT_EQ((Rows{{"Load", "1", "1900", "1900", ""}, {"Parse (input)", "1", "850", "850", ""},
                  {"Save", "1", "400", "400", ""}}),
            page.Table("ops"));
  EXPECT_EQ((Rows{{"start", "Load", "22-12-2026_18.30.00", "22-12-2026_18.30.02", "1900", ""},
                  {"start", "Parse (input)", "22-12-2026_18.30.00", "22-12-2026_18.30.01", "850", ""},
                  {"start", "Save", "22-12-2026_18.30.02", "22-12-2026_18.30.03", "400", ""}}),
            Timeline(page));
  EXPECT_EQ("121", Depths(page));
  EXPECT_NE(std::string::npos, page.html.find("maxDuration:1900,"));
}

TEST(TimeLogPageTest, OpenStartsOrphanEndsAndOddNames) {
  const std::string odd = "Resolve <refs> & \"links\" \xC3\xA9";
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TimeLog>\n" + Proc("In", "A", 0, 1) +
                          Proc("In", odd, 1, 2) + Proc("Out", odd, 2, 2, "5") + Proc("In", odd, 3, 2) +
                          Proc("Out", odd, 4, 2, "7") +
                          // Beyond depth 8 the writer gives no duration.
                          Proc("In", "Deep", 5, 9) + Proc("Out", "Deep", 6, 9) +
                          // Two starts in a row at one depth: the later one ends.
                          Proc("In", "X", 7, 5) + Proc("In", "Y", 8, 5) + Proc("Out", "Y", 9, 5, "9") +
                          Proc("In", "C", 10, 2) + Proc("Out", "A", 11, 1, "20") + Proc("Out", "Z", 12, 0, "3") +
                          Proc("In", "E", 13, 1) + "</TimeLog>";
  TempDir dir("timelog-odd");
  tis_test::WriteFile(dir / "t.xml", xml);
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "t.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_EQ("14", page.Str("//*[@id='count-entries']"));
  EXPECT_EQ("8", page.Str("//*[@id='count-starts']"));
  EXPECT_EQ("3", page.Str("//*[@id='count-open']"));
  EXPECT_EQ("has-open", page.Str("//*[@id='count-open']/@class"));
  EXPECT_EQ((Rows{{"start", "A", "22-12-2026_18.00.00", "22-12-2026_18.00.11", "20", ""},
                  {"start", odd, "22-12-2026_18.00.01", "22-12-2026_18.00.02", "5", ""},
                  {"start", odd, "22-12-2026_18.00.03", "22-12-2026_18.00.04", "7", ""},
                  {"start", "Deep", "22-12-2026_18.00.05", "22-12-2026_18.00.06", "", ""},
                  {"start", "X", "22-12-2026_18.00.07", "", "", "open"},
                  {"start", "Y", "22-12-2026_18.00.08", "22-12-2026_18.00.09", "9", ""},
                  {"start", "C", "22-12-2026_18.00.10", "", "", "open"},
                  {"orphan", "Z", "", "22-12-2026_18.00.12", "3", ""},
                  {"start", "E", "22-12-2026_18.00.13", "", "", "open"}}),
            Timeline(page));
  EXPECT_EQ("122955201", Depths(page));
  // Largest total first; names without a timed end last, by name.
  EXPECT_EQ((Rows{{"A", "1", "20", "20", ""}, {odd, "2", "12", "7", ""}, {"Y", "1", "9", "9", ""},
                  {"Z", "1", "3", "3", ""}, {"C", "0", "", "", ""}, {"Deep", "0", "", "", ""},
                  {"E", "0", "", "", ""}, {"X", "0", "", "", ""}}),
            page.Table("ops"));
}

// A start whose row went out in an earlier chunk gets its end through the
// late table; the tree's depths cover every row.
TEST(TimeLogPageTest, LongLogSpreadsOverChunksWithLateEnds) {
  TempDir dir("timelog-long");
  constexpr int kSteps = 40000;
  {
    std::ofstream out(dir / "t.xml", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TimeLog>\n" << Proc("In", "Run", 0, 1);
    for (int i = 0; i < kSteps; ++i) {
      out << Proc("In", "Step", 1, 2) << Proc("In", "Load", 1, 3) << Proc("Out", "Load", 1, 3, "2")
          << Proc("Out", "Step", 1, 2, "3");
    }
    out << Proc("Out", "Run", 2, 1, "99999") << "</TimeLog>";
  }
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir / "t.xml", page));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_GT(page.chunkCounts["timeline"], 3u);
  const Rows rows = Timeline(page);
  ASSERT_EQ(static_cast<std::size_t>(1 + 2 * kSteps), rows.size());
  EXPECT_EQ((Row{"start", "Run", "22-12-2026_18.00.00", "22-12-2026_18.00.02", "99999", ""}), rows[0]);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ("", rows[i][5]) << i;
  // Run's row went out first, open: its end came late.
  ASSERT_FALSE(page.Table("late").empty());
  EXPECT_EQ((Row{"0", "22-12-2026_18.00.02", "99999"}), page.Table("late").back());
  const std::string depths = Depths(page);
  ASSERT_EQ(rows.size(), depths.size());
  EXPECT_EQ("12323", depths.substr(0, 5));
  EXPECT_EQ((Rows{{"Step", "40000", "120000", "3", ""}, {"Run", "1", "99999", "99999", ""},
                  {"Load", "40000", "80000", "2", ""}}),
            page.Table("ops"));
}

// A time log cut anywhere by the death of its batch renders up to its
// last whole line; what was still running is unfinished, shown with the
// time of the last entry.
TEST(TimeLogPageTest, ACutLogRendersUpToItsLastWholeLine) {
  TempDir dir("timelog-cut");
  const std::string path = dir / "t.xml";
  TestLog::Open(path);
  QelTimeProcessLog::StartPoint("Run");
  QelTimeProcessLog::StartPoint("Read");
  QelTimeProcessLog::EndPoint("Read");
  QelTimeProcessLog::StartPoint("Save <all> & \"more\"");
  QelTimeProcessLog::StartPoint("Save one");
  QelTimeProcessLog::EndPoint("Save one");
  // The batch dies here: no end of Save or Run, no closing tag.
  const std::string whole = tis_test::ReadFile(path);
  QelTimeProcessLogTestPeer::Reset();
  ASSERT_EQ(std::string::npos, whole.find("</TimeLog>"));
  const std::size_t root = whole.find("<TimeLog>\n") + 10;
  // Cuts at every line end, just before and after each tag's end, and in
  // the middle of each line.
  std::vector<std::size_t> cuts;
  std::size_t lineStart = root;
  for (std::size_t at = root; at <= whole.size(); ++at) {
    if (at == whole.size() || whole[at] == '\n') {
      cuts.push_back((lineStart + at) / 2);
      cuts.push_back(at);
      lineStart = at + 1;
    } else if (whole[at] == '>') {
      cuts.push_back(at);
      cuts.push_back(at + 1);
    }
  }
  std::size_t checked = 0;
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    tis_test::WriteFile(path, whole.substr(0, cut));
    // Whole lines before the cut (a line whose "/>" is in counts).
    std::size_t lines = 0, open = 0;
    for (std::size_t at = whole.find("<Proc", root); at != std::string::npos && at < cut;
         at = whole.find("<Proc", at + 1)) {
      const std::size_t end = whole.find("/>", at);
      if (end + 2 > cut) break;
      ++lines;
      if (whole.compare(at, 15, "<Proc Flux=\"In\"") == 0) ++open;
      else --open;
    }
    Page page;
    std::string message;
    ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(path, page, &message)) << message;
    ASSERT_TRUE(page.loaded) << page.problem;
    EXPECT_EQ(std::to_string(lines), page.Str("//*[@id='count-entries']"));
    EXPECT_EQ(std::to_string(open), page.Str("//*[@id='count-open']"));
    EXPECT_EQ(1u, page.dom.select_nodes("//*[@id='cut-note']").size());
    EXPECT_EQ("Unfinished", page.Str("//*[@id='count-open']/../th"));
    std::size_t unfinished = 0;
    for (const Row& r : Timeline(page)) unfinished += r[5] == "open" ? 1 : 0;
    EXPECT_EQ(open, unfinished);
    ++checked;
  }
  EXPECT_GT(checked, 20u);
  // The whole log with its end renders as a complete one.
  tis_test::WriteFile(path, whole + "   <Proc Flux=\"Out\" Name=\"Run\" Time=\"x\" Depth=\"1\" Duration=\"1\" />\n"
                                    "</TimeLog>");
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(path, page));
  EXPECT_EQ(0u, page.dom.select_nodes("//*[@id='cut-note']").size());
  EXPECT_EQ("Still open", page.Str("//*[@id='count-open']/../th"));
  EXPECT_EQ("1", page.Str("//*[@id='count-open']"));
}

// End closes the log, and a later start is appended after it: the file
// the library writes then still renders, every line read.
TEST(TimeLogPageTest, LinesAppendedAfterTheEndAreRead) {
  TempDir dir("timelog-after");
  const std::string path = dir / "t.xml";
  TestLog::Open(path);
  QelTimeProcessLog::StartPoint("First");
  QelTimeProcessLog::EndPoint("First");
  EXPECT_EQ(0, TestLog::Close());
  QelTimeProcessLog::StartPoint("Second");
  QelTimeProcessLog::EndPoint("Second");
  EXPECT_EQ(0, TestLog::Close());
  QelTimeProcessLogTestPeer::Reset();
  Page page;
  std::string message;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(path, page, &message)) << message;
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_EQ("4", page.Str("//*[@id='count-entries']"));
  EXPECT_EQ("0", page.Str("//*[@id='count-open']"));
  ASSERT_EQ(2u, Timeline(page).size());
  EXPECT_EQ("Second", Timeline(page)[1][1]);
}

// A report cut short stays malformed: only logs are read up to a cut.
TEST(TimeLogPageTest, AReportCutShortIsStillMalformed) {
  TempDir dir("timelog-report-cut");
  tis_test::WriteFile(dir / "r.xml", "<?xml version=\"1.0\"?>\n<Execution name=\"x\">\n\t<Set kind=\"6\" name=\"Res");
  Page page;
  std::string message;
  EXPECT_EQ(TessalReportRenderer::kMalformedXml, RenderAndLoad(dir / "r.xml", page, &message));
  EXPECT_NE(std::string::npos, message.find("ends inside a tag")) << message;
  EXPECT_FALSE(tis_test::FileExists(dir / "r.html"));
}
