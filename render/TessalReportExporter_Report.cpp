// An execution report into a JUnit XML file and a Prometheus text file.
//
// One walk over the report's elements finds the run's facts (names, dates,
// return code, counts) and its test cases; the Prometheus file needs the
// first walk only, the JUnit file a second one, since its counts come first.
// Both walks run the same code, so the counts always match the cases.
#include <cerrno>
#include <cstdlib>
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

// Severities of notifications, by type; worse is larger.
enum Severity { kNoSeverity = 0, kOtherType, kWarning, kError, kFatal, kSeverityCount };

using Text = std::optional<std::string_view>;

Severity SeverityOf(const Text& type) {
  if (!type) return kOtherType;
  if (*type == "32") return kFatal;
  if (*type == "16") return kError;
  if (*type == "8") return kWarning;
  return kOtherType;
}

// The metrics of the run the outputs show, from the ExecutionMetrics group.
enum RunMetric { kStart, kEnd, kReturnCode, kVersion, kBuild, kBuildDate, kHost, kRunMetricCount };
constexpr const char* kRunMetricNames[kRunMetricCount] = {"StartReplayDate", "EndReplayDate", "GlobalReturnCode",
                                                         "Version",         "InternalBuild", "BuildDate",
                                                         "ClientMachine"};

struct RunFacts {
  std::string batch;  // the root's name
  std::string metrics[kRunMetricCount];
  bool hasMetric[kRunMetricCount] = {};
  std::string inputProvider, outputProvider;
  bool hasInput = false, hasOutput = false;
  long long notifications[kSeverityCount] = {};
  long long objects = 0;
  long long cases = 0, failures = 0, errors = 0;

  // The return code as a number: false when the report has none.
  bool ReturnCode(long long& code) const {
    if (!hasMetric[kReturnCode]) return false;
    const char* text = metrics[kReturnCode].c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno != 0) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    code = value;
    return true;
  }
  bool Seconds(RunMetric metric, long long& seconds) const {
    return hasMetric[metric] && ParseReportDate(metrics[metric], seconds);
  }
};

// One test case: an object, or a notification outside any object, with
// the notifications found inside it.
struct TestCase {
  std::string classname;
  std::string name;
  Severity worst = kNoSeverity;
  std::string message;  // text of the first notification of the worst severity
  std::string failure;  // errors and fatal errors with their information lines
  std::string output;   // warnings and other notifications, the same way
};

class CaseWriter {
 public:
  virtual ~CaseWriter() = default;
  virtual void Write(const TestCase& testCase) = 0;
};

enum ElementKind { kOtherElement, kSet, kMetric, kNotification, kObject, kDataSource };

ElementKind KindOf(std::string_view name) {
  if (name == "Set") return kSet;
  if (name == "Metric") return kMetric;
  if (name == "Notification") return kNotification;
  if (name == "Object") return kObject;
  if (name == "DataSource") return kDataSource;
  return kOtherElement;
}

struct Frame {
  ElementKind kind = kOtherElement;
  std::size_t pathLength = 0;  // of the class path before this element's part
  bool globalInformation = false;
  bool executionMetrics = false;
  bool ownsCase = false;
  std::string* infoTarget = nullptr;  // where a notification's information lines go
};

// Walks the report once. With a writer, the cases are built in full and
// handed over; without, only their severities are worked out.
class ReportWalker {
 public:
  ReportWalker(RunFacts& facts, CaseWriter* writer) : _facts(facts), _writer(writer) {}

  // Walks on from the root's start, where reader stands (ReadToRoot).
  Outcome Walk(ReportXmlReader& reader) {
    _reader = &reader;
    StartElement();
    for (;;) {
      switch (reader.Next()) {
        case ReportXmlReader::kStartElement:
          StartElement();
          break;
        case ReportXmlReader::kEndElement:
          EndElement();
          break;
        case ReportXmlReader::kEndOfDocument:
          return Outcome();
        case ReportXmlReader::kError:
          return ReadFailed(reader);
        default:
          break;  // text, comments and instructions tell nothing here
      }
    }
  }

 private:
  Text Attribute(std::string_view name) const { return AttributeOf(*_reader, name); }

  // The part of the class path an element gives its descendants.
  void AppendPathPart(ElementKind kind) {
    Text part = Attribute("name");
    if (!part || part->empty()) part = kind == kNotification ? Attribute("id") : std::nullopt;
    if (!_path.empty()) _path.push_back('.');
    if (part && !part->empty()) _path.append(*part);
    else _path.append(_reader->Name());
  }

  void StartElement() {
    const ElementKind kind = KindOf(_reader->Name());
    Frame frame;
    frame.kind = kind;
    frame.pathLength = _path.size();
    const Frame* parent = _frames.empty() ? nullptr : &_frames.back();

    if (_frames.empty()) {
      if (const Text name = Attribute("name")) _facts.batch.assign(*name);
      _path = _facts.batch.empty() ? "Execution" : _facts.batch;
      _frames.push_back(frame);
      return;
    }
    const bool underRoot = _frames.size() == 1;
    switch (kind) {
      case kSet: {
        const Text name = Attribute("name");
        frame.globalInformation = underRoot && name && *name == "GlobalInformation";
        frame.executionMetrics = parent->globalInformation && name && *name == "ExecutionMetrics";
        break;
      }
      case kMetric:
        if (parent->executionMetrics) RunMetricSeen();
        if (parent->kind == kNotification && parent->infoTarget) AddInfoLine(*parent->infoTarget);
        break;
      case kDataSource:
        if (underRoot) ProviderSeen();
        break;
      case kObject:
        ++_facts.objects;
        if (!_case) OpenCase(frame, ObjectCaseName());
        break;
      case kNotification: {
        const Severity severity = SeverityOf(Attribute("type"));
        ++_facts.notifications[severity];
        if (!_case) {
          const Text id = Attribute("id");
          OpenCase(frame, id && !id->empty() ? std::string(*id) : std::string("Notification"));
        }
        frame.infoTarget = AddNotification(severity);
        break;
      }
      case kOtherElement:
        break;
    }
    if (_writer) AppendPathPart(kind);
    _frames.push_back(frame);
  }

  void EndElement() {
    if (_frames.empty()) return;
    const Frame frame = _frames.back();
    _frames.pop_back();
    if (_writer) _path.resize(frame.pathLength);
    if (frame.ownsCase) CloseCase();
  }

  void RunMetricSeen() {
    const Text name = Attribute("name");
    if (!name) return;
    for (int m = 0; m < kRunMetricCount; ++m) {
      // The first of a name counts, as the reporter's lookups find it.
      if (_facts.hasMetric[m] || *name != kRunMetricNames[m]) continue;
      Text value = Attribute("nls");
      if (!value) value = Attribute("value");
      if (value) {
        _facts.metrics[m].assign(*value);
        _facts.hasMetric[m] = true;
      }
      return;
    }
  }

  void ProviderSeen() {
    const Text repository = Attribute("repository");
    const Text name = Attribute("name");
    if (!repository || !name) return;
    if (*repository == "In" && !_facts.hasInput) {
      _facts.inputProvider.assign(*name);
      _facts.hasInput = true;
    } else if (*repository == "Out" && !_facts.hasOutput) {
      _facts.outputProvider.assign(*name);
      _facts.hasOutput = true;
    }
  }

  std::string ObjectCaseName() const {
    if (!_writer) return std::string();
    const Text oid = Attribute("oid");
    const Text objectClass = Attribute("class");
    std::string name = oid ? std::string(*oid) : std::string();
    if (objectClass && !objectClass->empty()) {
      if (!name.empty()) name.push_back(' ');
      name.append(*objectClass);
    }
    return name.empty() ? std::string("Object") : name;
  }

  void OpenCase(Frame& frame, const std::string& name) {
    frame.ownsCase = true;
    _case = &_current;
    _current.worst = kNoSeverity;
    _current.message.clear();
    _current.failure.clear();
    _current.output.clear();
    if (_writer) {
      _current.classname = _path;
      _current.name = name;
    }
  }

  // A notification of the open case: returns where its lines go.
  std::string* AddNotification(Severity severity) {
    if (!_case) return nullptr;
    const bool failing = severity >= kError;
    if (severity > _current.worst) {
      _current.worst = severity;
      if (failing && _writer) {
        const Text text = Attribute("text");
        _current.message.assign(text ? *text : std::string_view());
      }
    }
    if (!_writer) return nullptr;
    std::string& target = failing ? _current.failure : _current.output;
    const Text id = Attribute("id");
    const Text text = Attribute("text");
    if (id && !id->empty()) target.append(*id).append(": ");
    if (text) target.append(*text);
    target.push_back('\n');
    return &target;
  }

  // "  name: line" for an information metric of a notification.
  void AddInfoLine(std::string& target) {
    const Text name = Attribute("name");
    Text line = Attribute("key");
    if (!line) line = Attribute("value");
    target.append("  ");
    if (name && !name->empty()) target.append(*name).append(": ");
    if (line) target.append(*line);
    target.push_back('\n');
  }

  void CloseCase() {
    ++_facts.cases;
    if (_current.worst == kFatal) ++_facts.errors;
    else if (_current.worst == kError) ++_facts.failures;
    if (_writer) _writer->Write(_current);
    _case = nullptr;
  }

  RunFacts& _facts;
  CaseWriter* _writer;
  ReportXmlReader* _reader = nullptr;
  std::vector<Frame> _frames;
  std::string _path;
  TestCase _current;
  TestCase* _case = nullptr;
};

// ------------------------------------------------------------------ JUnit

void PutAttribute(DurableFile& out, const char* name, std::string_view value) {
  out.Write(" ");
  out.Write(name);
  out.Write("=\"");
  PutXmlEscaped(out, value);
  out.Write("\"");
}

void PutCount(DurableFile& out, const char* name, long long value) {
  out.Write(" ");
  out.Write(name);
  out.Write("=\"");
  PutDecimal(out, value);
  out.Write("\"");
}

// "2024-03-04 16:20:00" -> "2024-03-04T16:20:00", the form of a JUnit timestamp.
std::string IsoTimestamp(const std::string& date) {
  std::string iso = date;
  if (iso.size() == 19) iso[10] = 'T';
  return iso;
}

class JUnitWriter : public CaseWriter {
 public:
  explicit JUnitWriter(DurableFile& out) : _out(out) {}

  void Header(const RunFacts& facts) {
    const std::string& suite = facts.batch.empty() ? std::string("Execution") : facts.batch;
    long long start = 0, end = 0;
    const bool timed = facts.Seconds(kStart, start) && facts.Seconds(kEnd, end);
    _out.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites");
    PutAttribute(_out, "name", suite);
    PutCounts(facts);
    if (timed) PutCount(_out, "time", end - start);
    _out.Write(">\n  <testsuite");
    PutAttribute(_out, "name", suite);
    PutCounts(facts);
    if (timed) PutCount(_out, "time", end - start);
    if (facts.hasMetric[kStart] && ParseReportDate(facts.metrics[kStart], start)) {
      PutAttribute(_out, "timestamp", IsoTimestamp(facts.metrics[kStart]));
    }
    if (facts.hasMetric[kHost]) PutAttribute(_out, "hostname", facts.metrics[kHost]);
    _out.Write(">\n");

    bool opened = false;
    auto property = [&](const char* name, const std::string& value) {
      if (!opened) _out.Write("    <properties>\n");
      opened = true;
      _out.Write("      <property");
      PutAttribute(_out, "name", name);
      PutAttribute(_out, "value", value);
      _out.Write(" />\n");
    };
    long long code = 0;
    if (facts.ReturnCode(code)) property("GlobalReturnCode", std::to_string(code));
    for (int m = 0; m < kRunMetricCount; ++m) {
      if (m != kReturnCode && facts.hasMetric[m]) property(kRunMetricNames[m], facts.metrics[m]);
    }
    if (facts.hasInput) property("InputProvider", facts.inputProvider);
    if (facts.hasOutput) property("OutputProvider", facts.outputProvider);
    if (opened) _out.Write("    </properties>\n");
  }

  void Write(const TestCase& c) override {
    _out.Write("    <testcase");
    PutAttribute(_out, "classname", c.classname);
    PutAttribute(_out, "name", c.name);
    _out.Write(" time=\"0\"");
    if (c.worst < kError && c.output.empty()) {
      _out.Write(" />\n");
      return;
    }
    _out.Write(">\n");
    if (c.worst >= kError) {
      const char* element = c.worst == kFatal ? "error" : "failure";
      _out.Write("      <");
      _out.Write(element);
      PutAttribute(_out, "type", c.worst == kFatal ? "Fatal" : "Error");
      PutAttribute(_out, "message", c.message);
      _out.Write(">");
      PutXmlText(_out, c.failure);
      _out.Write("</");
      _out.Write(element);
      _out.Write(">\n");
    }
    if (!c.output.empty()) {
      _out.Write("      <system-out>");
      PutXmlText(_out, c.output);
      _out.Write("</system-out>\n");
    }
    _out.Write("    </testcase>\n");
  }

  void Footer() { _out.Write("  </testsuite>\n</testsuites>\n"); }

 private:
  void PutCounts(const RunFacts& facts) {
    PutCount(_out, "tests", facts.cases);
    PutCount(_out, "failures", facts.failures);
    PutCount(_out, "errors", facts.errors);
    PutCount(_out, "skipped", 0);
  }

  DurableFile& _out;
};

// ------------------------------------------------------------- Prometheus

class PrometheusWriter {
 public:
  PrometheusWriter(DurableFile& out, const RunFacts& facts) : _out(out), _facts(facts) {}

  void Write() {
    Family("tessal_batch_info", "The batch run that an execution report describes; always 1.");
    Sample("tessal_batch_info", [this] {
      if (_facts.hasMetric[kHost]) Label("host", _facts.metrics[kHost]);
      if (_facts.hasMetric[kVersion]) Label("version", _facts.metrics[kVersion]);
    });
    _out.Write(" 1\n");

    long long code = 0;
    if (_facts.ReturnCode(code)) {
      Family("tessal_batch_return_code", "Global return code of the run: 0 or less is a success.");
      Value("tessal_batch_return_code", code);
    }

    Family("tessal_batch_notifications", "Notifications of the run, by severity.");
    static const char* const kSeverityLabels[kSeverityCount] = {"", "other", "warning", "error", "fatal"};
    for (int s = kFatal; s >= kOtherType; --s) {
      // Other types only when the report has some: the three severities are always there.
      if (s == kOtherType && _facts.notifications[s] == 0) continue;
      Sample("tessal_batch_notifications", [this, s] { Label("severity", kSeverityLabels[s]); });
      _out.Write(" ");
      PutDecimal(_out, _facts.notifications[s]);
      _out.Write("\n");
    }

    Family("tessal_batch_objects", "Objects the run reported.");
    Value("tessal_batch_objects", _facts.objects);

    long long start = 0, end = 0;
    const bool hasStart = _facts.Seconds(kStart, start);
    const bool hasEnd = _facts.Seconds(kEnd, end);
    if (hasStart) {
      Family("tessal_batch_start_time_seconds", "Start of the run, in seconds since the epoch.");
      Value("tessal_batch_start_time_seconds", start);
    }
    if (hasEnd) {
      Family("tessal_batch_end_time_seconds", "End of the run (the report's last writing), in seconds since the epoch.");
      Value("tessal_batch_end_time_seconds", end);
    }
    if (hasStart && hasEnd) {
      Family("tessal_batch_duration_seconds", "Duration of the run, in seconds.");
      Value("tessal_batch_duration_seconds", end - start);
    }
  }

 private:
  void Family(const char* name, const char* help) {
    _out.Write("# HELP ");
    _out.Write(name);
    _out.Write(" ");
    _out.Write(help);
    _out.Write("\n# TYPE ");
    _out.Write(name);
    _out.Write(" gauge\n");
  }
  void Label(const char* name, std::string_view value) {
    _out.Write(",");
    _out.Write(name);
    _out.Write("=\"");
    PutLabelEscaped(_out, value);
    _out.Write("\"");
  }
  template <typename MoreLabels>
  void Sample(const char* name, MoreLabels more) {
    _out.Write(name);
    _out.Write("{batch=\"");
    PutLabelEscaped(_out, _facts.batch);
    _out.Write("\"");
    more();
    _out.Write("}");
  }
  void Value(const char* name, long long value) {
    Sample(name, [] {});
    _out.Write(" ");
    PutDecimal(_out, value);
    _out.Write("\n");
  }

  DurableFile& _out;
  const RunFacts& _facts;
};

Outcome Commit(DurableFile& file, const std::string& target) {
  int error = file.Error();
  if (error == 0) error = file.Commit();
  if (error != 0) return Failed(TessalReportExporter::kWriteFailed, target + ": " + std::strerror(error));
  return Outcome();
}

Outcome OpenOutput(DurableFile& file, const std::string& target) {
  const int error = file.Open(target);
  if (error != 0) return Failed(TessalReportExporter::kWriteFailed, target + ": " + std::strerror(error));
  return Outcome();
}

}  // namespace

Outcome ExportReportFile(const std::string& xmlPath, const InputFile& input, ReportXmlReader& reader, int outputs) {
  RunFacts facts;
  {
    ReportWalker counting(facts, nullptr);
    Outcome outcome = counting.Walk(reader);
    if (!outcome.ok()) return outcome;
  }

  if (outputs & TessalReportExporter::kPrometheus) {
    const std::string target = SiblingPath(xmlPath, ".prom");
    DurableFile file;
    Outcome outcome = OpenOutput(file, target);
    if (!outcome.ok()) return outcome;
    PrometheusWriter(file, facts).Write();
    outcome = Commit(file, target);
    if (!outcome.ok()) return outcome;
    TRACE_LOG("TessalReportExporter:Export <%s> into <%s>", xmlPath.c_str(), target.c_str());
  }

  if (outputs & TessalReportExporter::kJUnit) {
    const std::string target = SiblingPath(xmlPath, ".junit.xml");
    DurableFile file;
    Outcome outcome = OpenOutput(file, target);
    if (!outcome.ok()) return outcome;
    JUnitWriter writer(file);
    writer.Header(facts);
    RunFacts again;
    InputSource source(input);
    ReportXmlReader second;
    outcome = ReadToRoot(second, source);
    if (outcome.ok()) {
      ReportWalker writing(again, &writer);
      outcome = writing.Walk(second);
    }
    // The file read the same both times, or the counts written first are wrong.
    if (outcome.ok() && (again.cases != facts.cases || again.failures != facts.failures ||
                         again.errors != facts.errors)) {
      outcome = Failed(TessalReportExporter::kMalformedXml, "the file changed while it was read");
    }
    if (!outcome.ok()) return outcome;  // the temporary file goes with the DurableFile
    writer.Footer();
    outcome = Commit(file, target);
    if (!outcome.ok()) return outcome;
    TRACE_LOG("TessalReportExporter:Export <%s> into <%s>", xmlPath.c_str(), target.c_str());
  }
  return Outcome();
}

}  // namespace tis_export
