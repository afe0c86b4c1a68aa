// The trace-event file of a time log: exact durations, children inside
// their parents, siblings in order, dead batches' logs.
#include <random>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "QelTimeProcessLog.h"
#include "TimeLogTestPeer.h"

namespace {

using export_test::ExportTest;
using tis_test::ReadFile;
using tis_test::WriteFile;

struct Event {
  std::string name;
  // Both in microseconds, while the log gives milliseconds: a Duration of 5 arrives here as 5000.
  long long ts, dur;
  std::string state;
};

// Returns the complete events, those of phase "X" that carry start and duration in one record, in
// the order of the file. The order matters, as the tests compare it with the order in which
// operations ended.
std::vector<Event> ReadTrace(const std::string& path) {
  std::vector<Event> events;
  const std::string text = ReadFile(path);
  rapidjson::Document json;
  json.Parse(text.c_str());
  EXPECT_FALSE(json.HasParseError()) << text;
  // EXPECT_FALSE records a failure but does not return, so this line has to: rapidjson asserts
  // when a member is looked up in a value that is no object or lacks it.
  if (json.HasParseError() || !json.IsObject() || !json.HasMember("traceEvents")) return events;
  for (const auto& e : json["traceEvents"].GetArray()) {
    if (std::string(e["ph"].GetString()) != "X") continue;
    Event event{e["name"].GetString(), e["ts"].GetInt64(), e["dur"].GetInt64(), ""};
    if (e.HasMember("args") && e["args"].HasMember("state")) event.state = e["args"]["state"].GetString();
    events.push_back(event);
  }
  return events;
}

// A log line: "In Name second depth" or "Out Name second depth [ms]".
std::string Line(const char* flux, const std::string& name, int second, int depth, int millis = -1) {
  char time[32];
  // Seconds run on into minutes, so 65 gives 22.01.05. The hour stays 22, which limits second to
  // 3599.
  std::snprintf(time, sizeof time, "14-11-2023_22.%02d.%02d", second / 60, second % 60);
  std::string line(static_cast<std::size_t>(depth > 0 ? depth * 3 : 0), ' ');
  // In gets one blank more than Out, which lines up the Name columns.
  line += std::string("<Proc Flux=\"") + flux + (flux[0] == 'I' ? "\"  " : "\" ") + "Name=\"" + name +
          "\" Time=\"" + time + "\" Depth=\"" + std::to_string(depth) + "\"";
  // A negative value leaves the attribute out, as on a start line. Zero is written, since the two
  // mean different things: an end with 0 ms is a timed operation, one without Duration is shown as
  // "not timed".
  if (millis >= 0) line += " Duration=\"" + std::to_string(millis) + "\"";
  // The last four characters are always " />" and the line feed; the test of cut logs counts on
  // this when it shortens a log.
  return line + " />\n";
}

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\TimeProcessLog.xsl\"?>\n\n<TimeLog>\n";

// Sorted by start, parents first: what a viewer shows.
std::string Describe(std::vector<Event> events) {
  // Keeps the order it is given and writes name@start+duration(state), the state only if there is
  // one. Each event is followed by a blank, hence the blank that ends the expected strings: a 5 ms
  // operation at the origin reads "a@0+5000 ".
  std::string text;
  for (const Event& e : events) {
    text += e.name + "@" + std::to_string(e.ts) + "+" + std::to_string(e.dur);
    if (!e.state.empty()) text += "(" + e.state + ")";
    text += " ";
  }
  return text;
}

TEST_F(ExportTest, TraceLaysOperationsOutFromSecondsAndMilliseconds) {
  struct Case {
    const char* what;
    std::string body;
    bool closed;
    const char* expected;  // events in the order written: children first
  };
  // The log gives whole seconds, so stamps two apart prove only that more than one second passed:
  // "late", stamped 2 in a parent stamped 0, starts at 1000000. Stamps one apart prove nothing, so
  // "inner" starts with its parent at 5000000. Siblings start no earlier than the one before
  // ended: "b" at 5000 after the 5 ms of "a". In the stretched case two children of 30 ms need 60
  // ms, more than the logged 40, so the parent becomes 60000.
  const Case cases[] = {
      {"siblings in one second follow each other",
       Line("In", "run", 0, 1) + Line("In", "a", 0, 2) + Line("Out", "a", 0, 2, 5) + Line("In", "b", 0, 2) +
           Line("Out", "b", 0, 2, 7) + Line("Out", "run", 0, 1, 20),
       true, "a@0+5000 b@5000+7000 run@0+20000 "},
      {"a later second moves a top-level operation, never an inner one past its parent",
       Line("In", "first", 0, 1) + Line("Out", "first", 0, 1, 100) + Line("In", "second", 5, 1) +
           Line("In", "inner", 6, 2) + Line("Out", "inner", 6, 2, 50) + Line("Out", "second", 6, 1, 200),
       true, "first@0+100000 inner@5000000+50000 second@5000000+200000 "},
      {"a child two seconds into its parent starts at least a second in",
       Line("In", "long", 0, 1) + Line("In", "late", 2, 2) + Line("Out", "late", 2, 2, 10) +
           Line("Out", "long", 3, 1, 3000),
       true, "late@1000000+10000 long@0+3000000 "},
      {"children that outlast their parent stretch it",
       Line("In", "p", 0, 1) + Line("In", "c1", 0, 2) + Line("Out", "c1", 0, 2, 30) + Line("In", "c2", 0, 2) +
           Line("Out", "c2", 0, 2, 30) + Line("Out", "p", 0, 1, 40),
       true, "c1@0+30000 c2@30000+30000 p@0+60000(stretched) "},
      {"an operation timed at 0 ms lasts 1 us",
       Line("In", "p", 0, 1) + Line("In", "z", 0, 2) + Line("Out", "z", 0, 2, 0) + Line("In", "n", 0, 2) +
           Line("Out", "n", 0, 2, 4) + Line("Out", "p", 0, 1, 10),
       true, "z@0+1 n@1+4000 p@0+10000 "},
      {"below depth 8 there is no duration: as long as the children",
       Line("In", "d9", 0, 9) + Line("In", "d10", 0, 10) + Line("Out", "d10", 0, 10) + Line("Out", "d9", 0, 9),
       true, "d10@0+1(not timed) d9@0+1(not timed) "},
      {"an end without its start is left out",
       Line("Out", "stray", 0, 0, 0) + Line("In", "a", 0, 1) + Line("Out", "a", 0, 1, 3), true, "a@0+3000 "},
      {"a dead batch's log: no closing tag, a half line, operations running until the last entry",
       Line("In", "run", 0, 1) + Line("In", "done", 0, 2) + Line("Out", "done", 0, 2, 8) + Line("In", "open", 0, 2) +
           "      <Proc Flux=\"Out\" Name=\"op",
       false, "done@0+8000 open@8000+1(running) run@0+8001(running) "},
      {"a dead batch's log that ends on a whole line",
       Line("In", "run", 0, 1) + Line("In", "a", 0, 2) + Line("Out", "a", 0, 2, 12), false,
       "a@0+12000 run@0+12000(running) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = Dir() / "T.xml";
    ASSERT_TRUE(WriteFile(log, kHeader + c.body + (c.closed ? "</TimeLog>" : "")));
    // Starts at a value other than the expected one, so kExported can only have come from the
    // call.
    TessalReportExporter::Detail detail = TessalReportExporter::kMissingFile;
    ASSERT_EQ(0, TessalReportExporter::ExportTimeLog(log.c_str(), &detail));
    EXPECT_EQ(TessalReportExporter::kExported, detail);
    // The trace lies beside the log, T.xml giving T.trace.json, and each case overwrites the files
    // of the one before.
    EXPECT_EQ(c.expected, Describe(ReadTrace(Dir() / "T.trace.json")));
  }
}

// Where a log's reading ends: a log cut by the death of its batch is read up
// to its last whole tag, a line feed or not; after the root's end only what
// any XML file may hold there follows.
TEST_F(ExportTest, TraceReadsALogUpToItsLastWholeTag) {
  const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TimeLog>";
  // "run" has no end line here, so it counts as running unless a case adds one.
  const std::string run = Line("In", "run", 0, 1) + Line("In", "a", 0, 2) + Line("Out", "a", 0, 2, 12);
  struct Case {
    const char* what;
    std::string content;
    const char* expected;  // events in the order written
  };
  // Cutting one character removes only the line feed; the end tag of "a" is whole and its 12 ms
  // count. Cutting four removes " />" too, so that tag is dropped: "a" never ended, and both
  // operations are running with the least length of 1 us. A log with nothing after its root tag
  // still exports, with no events.
  const Case cases[] = {
      {"cut just after the root's start tag", header, ""},
      {"cut between a tag and its line feed", header + "\n" + run.substr(0, run.size() - 1),
       "a@0+12000 run@0+12000(running) "},
      {"cut inside the line feed's tag", header + "\n" + run.substr(0, run.size() - 4),
       "a@0+1(running) run@0+1(running) "},
      {"a comment and an instruction after the root's end",
       header + "\n" + run + Line("Out", "run", 0, 1, 20) + "</TimeLog>\n<!-- end -->\n<?done?>\n",
       "a@0+12000 run@0+20000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = Dir() / "T.xml";
    ASSERT_TRUE(WriteFile(log, c.content));
    TessalReportExporter::Detail detail = TessalReportExporter::kMissingFile;
    ASSERT_EQ(0, TessalReportExporter::ExportTimeLog(log.c_str(), &detail));
    EXPECT_EQ(TessalReportExporter::kExported, detail);
    EXPECT_EQ(c.expected, Describe(ReadTrace(Dir() / "T.trace.json")));
  }
}

// Runs of the real time log with random nesting and a clock whose seconds
// and milliseconds agree: every duration is the log's, children lie inside
// their parents, siblings in order, and each start within two seconds of
// what the log's second says.
TEST_F(ExportTest, TraceOfRandomRunsKeepsDurationsAndNesting) {
  class Log : public QelTimeProcessLog {
   public:
    static void Open(const std::string& path) {
      Activate();
      Init(path.c_str());
    }
    static void Close() { End(); }
  };
  struct Span {
    std::string name;
    long long start, end;  // true times, milliseconds from the run's start
    int depth;
  };
  // The seeds are fixed and the standard defines the output of mt19937, so a failing seed, named
  // by the trace, can be run again with the same steps.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // The log is driven through static calls, so its state outlives a run; hence a reset before
    // each run and another after the last.
    QelTimeProcessLogTestPeer::Reset();
    const std::string log = Dir() / ("run" + std::to_string(seed) + ".xml");
    Log::Open(log);
    long long now = 700;  // the run starts 0.7 s into a second
    // Moves both clocks from one counter so that they cannot disagree: at now = 1400 the seconds
    // clock reads kNow + 1 and the milliseconds clock 1400. A run stays below 300000 ms, far
    // within int32_t.
    auto tick = [&](int ms) {
      now += ms;
      QelTimeSetFixedNowForTest(export_test::kNow + now / 1000);
      QelSetCurrentTimeForTest(static_cast<int32_t>(now));
    };
    tick(0);
    std::vector<Span> open, done;
    int counter = 0;
    for (int step = 0; step < 400; ++step) {
      // Something must be open before anything can end. The limit of seven keeps every operation
      // at depth 7 or less, where the log still writes durations, so the check below can demand an
      // empty state.
      const bool start = open.empty() || (open.size() < 7 && random() % 2 == 0);
      if (start) {
        // The size is read before the push, so an operation opened with nothing else open gets
        // depth 1.
        open.push_back({"op" + std::to_string(counter++), now, 0, static_cast<int>(open.size()) + 1});
        QelTimeProcessLog::StartPoint(open.back().name.c_str());
      } else {
        QelTimeProcessLog::EndPoint(open.back().name.c_str());
        open.back().end = now;
        done.push_back(open.back());
        open.pop_back();
      }
      // Can be 0, so an operation may start and end in the same millisecond and exercise the 1 us
      // minimum.
      tick(static_cast<int>(random() % 700));  // now and then across a second
    }
    // Ends what is left from the innermost outwards, so that children precede their parents in
    // done and nothing stays running.
    while (!open.empty()) {
      QelTimeProcessLog::EndPoint(open.back().name.c_str());
      open.back().end = now;
      done.push_back(open.back());
      open.pop_back();
      tick(3);
    }
    Log::Close();
    QelClearCurrentTimeForTest();
    QelTimeSetFixedNowForTest(export_test::kNow);

    ASSERT_EQ(0, TessalReportExporter::ExportTimeLog(log.c_str()));
    const std::vector<Event> events = ReadTrace(Dir() / ("run" + std::to_string(seed) + ".trace.json"));
    // The loops below index events by positions in done, so a difference in size has to stop the
    // test.
    ASSERT_EQ(done.size(), events.size());
    // Written as the log ends them: the same order as done.
    const long long origin = (700 / 1000) * 1000;  // the first entry's second, in ms
    for (std::size_t i = 0; i < done.size(); ++i) {
      const Span& span = done[i];
      const Event& event = events[i];
      ASSERT_EQ(span.name, event.name);
      const long long millis = span.end - span.start;
      EXPECT_EQ(millis > 0 ? millis * 1000 : 1, event.dur) << span.name;
      EXPECT_EQ("", event.state) << span.name;
      const long long trueStart = (span.start - origin) * 1000;
      // The logged second drops its fraction and placement uses only what the stamps prove, so an
      // event is never later than the truth.
      EXPECT_LE(event.ts, trueStart) << span.name;
      // Each level may add up to two seconds of lag: a child stamped two seconds after its parent
      // is placed one second in, though it may really have started almost three seconds in. At
      // depth 3 this allows 6000000 us.
      EXPECT_GE(event.ts, trueStart - 2000000LL * span.depth) << span.name;
    }
    // Nesting and order, from the spans' own structure.
    for (std::size_t i = 0; i < done.size(); ++i) {
      for (std::size_t j = 0; j < done.size(); ++j) {
        if (i == j) continue;
        const Span& a = done[i];
        const Span& b = done[j];
        const Event& ea = events[i];
        const Event& eb = events[j];
        // Equal times count as inside, since a child can start or end in the same millisecond as
        // its parent. The depth then decides which of the two is the outer one.
        const bool aInsideB = b.start <= a.start && a.end <= b.end && a.depth > b.depth;
        if (aInsideB) {
          EXPECT_GE(ea.ts, eb.ts) << a.name << " in " << b.name;
          EXPECT_LE(ea.ts + ea.dur, eb.ts + eb.dur) << a.name << " in " << b.name;
        } else if (a.depth == b.depth && a.end <= b.start) {
          // Equal depth takes in operations under different parents as well as true siblings; one
          // may start exactly where the other ends.
          EXPECT_LE(ea.ts + ea.dur, eb.ts) << a.name << " before " << b.name;
        }
      }
    }
  }
  QelTimeProcessLogTestPeer::Reset();
}

}  // namespace
