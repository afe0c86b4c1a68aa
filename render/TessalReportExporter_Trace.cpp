// A time log into a trace-event file: one complete event ("ph":"X") per
// operation, in microseconds.
//
// The log gives each start and end in whole seconds of the local clock and
// each duration (down to depth 8) in milliseconds of a monotonic counter.
// The durations are kept exactly; the starts are laid out from the seconds.
// A top-level operation starts at its second (from the first entry's), an
// inner one at its parent's start plus the whole seconds between the two
// starts less one: its true offset is more than that, by less than two
// seconds, so a log whose clocks agree never puts a child past its parent's
// end (the price: a start may show up to two seconds early per level). No operation starts before its parent, nor before the end of its
// previous sibling. When a parent ends and its children still run past its
// end, the parent moves later, up to its first child's start; only a log
// whose children outlast their parent makes the parent longer than the log
// says ("stretched" when by a millisecond or more, the log's resolution).
//
// An operation the log timed at 0 ms lasted less than a millisecond: it is
// written with 1 us, since viewers (speedscope) lose the nesting of events
// that follow one of no duration.
//
// Memory holds the open operations only; events are written as operations
// end, so children come before their parents in the file (viewers sort).
// Arguments are written only to say why an event is not as the log says:
// speedscope shows them as part of the name.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QelBatchTrace.h"
#include "TessalReportExporterInternal.h"

namespace tis_export {

namespace {

using qel_internal::DurableFile;

constexpr long long kMicrosPerSecond = 1000000;
constexpr long long kMicrosPerMilli = 1000;
constexpr long long kShortest = 1;  // the duration of an operation timed at 0 ms

struct Operation {
  std::string name;
  std::string startText;  // the log's Time of the start
  bool hasWall = false;
  long long wall = 0;     // the start in seconds since the epoch
  long long ts = 0;       // the start laid out, in microseconds
  long long cursor = 0;   // the end of the last child laid out, or ts
  long long firstChild = -1;
};

class TraceWriter {
 public:
  explicit TraceWriter(DurableFile& out) : _out(out) {}

  void Begin(const std::string& logName) {
    _out.Write("{\"traceEvents\":[\n");
    _out.Write("{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"");
    PutJsonEscaped(_out, logName);
    _out.Write("\"}},\n{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"operations\"}}");
  }

  // One operation; state (may be null) says why its duration is not the log's.
  void Event(const Operation& op, long long dur, const char* state) {
    _out.Write(",\n{\"name\":\"");
    PutJsonEscaped(_out, op.name);
    _out.Write("\",\"cat\":\"operation\",\"ph\":\"X\",\"ts\":");
    PutDecimal(_out, op.ts);
    _out.Write(",\"dur\":");
    PutDecimal(_out, dur);
    _out.Write(",\"pid\":1,\"tid\":1");
    if (state) {
      _out.Write(",\"args\":{\"state\":\"");
      _out.Write(state);
      _out.Write("\"}");
    }
    _out.Write("}");
  }

  void End(const std::string& firstTime, long long unmatchedEnds) {
    _out.Write("\n],\n\"displayTimeUnit\":\"ms\",\n\"otherData\":{\"source\":\"time log\",\"first_entry\":\"");
    PutJsonEscaped(_out, firstTime);
    _out.Write("\",\"ends_without_start\":");
    PutDecimal(_out, unmatchedEnds);
    _out.Write("}}\n");
  }

 private:
  DurableFile& _out;
};

class Layout {
 public:
  explicit Layout(TraceWriter& writer) : _writer(writer) {}

  void Start(const ReportXmlReader& reader) {
    Operation op;
    op.name.assign(reader.Value("Name"));
    if (const std::optional<std::string_view> time = AttributeOf(reader, "Time")) {
      op.startText.assign(*time);
      op.hasWall = WallSeconds(*time, op.wall);
    }
    if (_firstTime.empty() && !op.startText.empty()) {
      _firstTime = op.startText;
      if (op.hasWall) {
        _origin = op.wall;
        _hasOrigin = true;
      }
    }
    long long lower = _open.empty() ? _topCursor : _open.back().cursor;
    long long ts = lower;
    if (op.hasWall && _hasOrigin) {
      long long estimate;
      if (_open.empty()) {
        estimate = (op.wall - _origin) * kMicrosPerSecond;
      } else {
        const Operation& parent = _open.back();
        estimate = parent.hasWall ? parent.ts + (op.wall - parent.wall - 1) * kMicrosPerSecond : lower;
      }
      if (estimate > ts) ts = estimate;
    }
    op.ts = ts;
    op.cursor = ts;
    if (ts > _last) _last = ts;
    _open.push_back(std::move(op));
  }

  void End(const ReportXmlReader& reader) {
    if (_open.empty()) {
      ++_unmatchedEnds;  // an end without its start has nothing to draw
      return;
    }
    Operation op = std::move(_open.back());
    _open.pop_back();
    long long millis = 0;
    const bool hasMillis = ReadMillis(reader.Value("Duration"), millis);
    const char* state = nullptr;
    long long dur;
    if (hasMillis && millis >= 0) {
      dur = millis > 0 ? millis * kMicrosPerMilli : kShortest;
      if (op.ts + dur < op.cursor) {
        // Children past the end: the start moves later, up to the first child.
        const long long wanted = op.cursor - dur;
        if (wanted <= op.firstChild) {
          op.ts = wanted;
        } else {
          op.ts = op.firstChild;
          const long long stretched = op.cursor - op.ts;
          if (stretched - dur >= kMicrosPerMilli) state = "stretched";
          dur = stretched;
        }
      }
    } else {
      // Deeper than the log times (or a duration that cannot be): as long as
      // its children.
      dur = op.cursor - op.ts > kShortest ? op.cursor - op.ts : kShortest;
      state = hasMillis ? "invalid duration" : "not timed";
    }
    _writer.Event(op, dur, state);
    Placed(op.ts, op.ts + dur);
  }

  // Operations still open when the log ends run until its last entry.
  void Finish() {
    while (!_open.empty()) {
      Operation op = std::move(_open.back());
      _open.pop_back();
      long long end = _last > op.cursor ? _last : op.cursor;
      if (end - op.ts < kShortest) end = op.ts + kShortest;
      _writer.Event(op, end - op.ts, "running");
      Placed(op.ts, end);
    }
  }

  const std::string& FirstTime() const { return _firstTime; }
  long long UnmatchedEnds() const { return _unmatchedEnds; }

 private:
  // ParseTimeLogDate with the last answer kept: many entries share their
  // second, and each mktime reads the zone's rules again (a stat of
  // /etc/localtime). The same text always gives the same answer.
  bool WallSeconds(std::string_view text, long long& seconds) {
    if (!_dateCached || text != _dateText) {
      _dateText.assign(text);
      _dateValid = ParseTimeLogDate(text, _dateSeconds);
      _dateCached = true;
    }
    if (_dateValid) seconds = _dateSeconds;
    return _dateValid;
  }

  // Absent or empty: false.
  static bool ReadMillis(std::string_view text, long long& millis) {
    if (text.empty()) return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (*p == '-') {
      negative = true;
      ++p;
    }
    if (p == end) return false;
    long long value = 0;
    for (; p < end; ++p) {
      if (*p < '0' || *p > '9' || value > 9000000000000LL) return false;
      value = value * 10 + (*p - '0');
    }
    millis = negative ? -value : value;
    return true;
  }

  void Placed(long long start, long long end) {
    if (_open.empty()) {
      _topCursor = end;
    } else {
      Operation& parent = _open.back();
      parent.cursor = end;
      if (parent.firstChild < 0) parent.firstChild = start;
    }
    if (end > _last) _last = end;
  }

  TraceWriter& _writer;
  std::vector<Operation> _open;
  long long _topCursor = 0;
  long long _last = 0;  // the latest point laid out so far
  std::string _firstTime;
  bool _hasOrigin = false;
  long long _origin = 0;
  long long _unmatchedEnds = 0;
  std::string _dateText;  // the last text WallSeconds read
  bool _dateCached = false, _dateValid = false;
  long long _dateSeconds = 0;
};

std::string FileName(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

Outcome ExportTimeLogFile(const std::string& xmlPath, ReportXmlReader& reader) {
  const std::string target = SiblingPath(xmlPath, ".trace.json");
  DurableFile file;
  const int opened = file.Open(target);
  if (opened != 0) return Failed(TessalReportExporter::kWriteFailed, target + ": " + std::strerror(opened));

  TraceWriter writer(file);
  writer.Begin(FileName(xmlPath));
  Layout layout(writer);
  // Up to the root's end, a log cut by the death of its batch is read up
  // to its last whole tag. The log ends there: anything but white space,
  // comments and instructions after it is an error, as in any XML file.
  reader.SetLogMode(true);
  for (bool done = false; !done;) {
    switch (reader.Next()) {
      case ReportXmlReader::kStartElement:
        if (reader.Depth() == 2 && reader.Name() == "Proc") {
          const std::string_view flux = reader.Value("Flux");
          if (flux == "In") layout.Start(reader);
          else if (flux == "Out") layout.End(reader);
        }
        break;
      case ReportXmlReader::kEndElement:
        if (reader.Depth() == 1) reader.SetLogMode(false);
        break;
      case ReportXmlReader::kEndOfDocument:
        done = true;
        break;
      case ReportXmlReader::kError:
        return ReadFailed(reader);
      default:
        break;
    }
  }
  layout.Finish();
  writer.End(layout.FirstTime(), layout.UnmatchedEnds());

  int error = file.Error();
  if (error == 0) error = file.Commit();
  if (error != 0) return Failed(TessalReportExporter::kWriteFailed, target + ": " + std::strerror(error));
  TRACE_LOG("TessalReportExporter:Export <%s> into <%s>", xmlPath.c_str(), target.c_str());
  return Outcome();
}

}  // namespace tis_export
