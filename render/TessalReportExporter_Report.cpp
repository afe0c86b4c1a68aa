// An execution report into a JUnit XML file and a Prometheus text file.
//
// One walk over the report's elements finds the run's facts (names, dates,
// return code, counts) and, when the JUnit file is asked, its test cases,
// which wait in a scratch file until the counts that come first in the
// file are known. One walk: the counts always match the cases, whatever
// happens to the report meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"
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

void PutAttribute(std::string& out, const char* name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  PutXmlEscaped(out, value);
  out.push_back('"');
}

void PutCount(std::string& out, const char* name, long long value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  PutDecimal(out, value);
  out.push_back('"');
}

// "2024-03-04 16:20:00" -> "2024-03-04T16:20:00", the form of a JUnit timestamp.
std::string IsoTimestamp(const std::string& date) {
  std::string iso = date;
  if (iso.size() == 19) iso[10] = 'T';
  return iso;
}

void PutCounts(std::string& out, const RunFacts& facts) {
  PutCount(out, "tests", facts.cases);
  PutCount(out, "failures", facts.failures);
  PutCount(out, "errors", facts.errors);
  PutCount(out, "skipped", 0);
}

// Everything before the first test case, which needs the counts.
std::string JUnitHeader(const RunFacts& facts) {
  std::string out;
  const std::string& suite = facts.batch.empty() ? std::string("Execution") : facts.batch;
  long long start = 0, end = 0;
  const bool timed = facts.Seconds(kStart, start) && facts.Seconds(kEnd, end);
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites");
  PutAttribute(out, "name", suite);
  PutCounts(out, facts);
  if (timed) PutCount(out, "time", end - start);
  out.append(">\n  <testsuite");
  PutAttribute(out, "name", suite);
  PutCounts(out, facts);
  if (timed) PutCount(out, "time", end - start);
  if (facts.hasMetric[kStart] && ParseReportDate(facts.metrics[kStart], start)) {
    PutAttribute(out, "timestamp", IsoTimestamp(facts.metrics[kStart]));
  }
  if (facts.hasMetric[kHost]) PutAttribute(out, "hostname", facts.metrics[kHost]);
  out.append(">\n");

  bool opened = false;
  auto property = [&](const char* name, const std::string& value) {
    if (!opened) out.append("    <properties>\n");
    opened = true;
    out.append("      <property");
    PutAttribute(out, "name", name);
    PutAttribute(out, "value", value);
    out.append(" />\n");
  };
  long long code = 0;
  if (facts.ReturnCode(code)) property("GlobalReturnCode", std::to_string(code));
  for (int m = 0; m < kRunMetricCount; ++m) {
    if (m != kReturnCode && facts.hasMetric[m]) property(kRunMetricNames[m], facts.metrics[m]);
  }
  if (facts.hasInput) property("InputProvider", facts.inputProvider);
  if (facts.hasOutput) property("OutputProvider", facts.outputProvider);
  if (opened) out.append("    </properties>\n");
  return out;
}

constexpr const char* kJUnitFooter = "  </testsuite>\n</testsuites>\n";

// One test case, appended to out.
void PutCase(std::string& out, const TestCase& c) {
  out.append("    <testcase");
  PutAttribute(out, "classname", c.classname);
  PutAttribute(out, "name", c.name);
  out.append(" time=\"0\"");
  if (c.worst < kError && c.output.empty()) {
    out.append(" />\n");
    return;
  }
  out.append(">\n");
  if (c.worst >= kError) {
    const char* element = c.worst == kFatal ? "error" : "failure";
    out.append("      <");
    out.append(element);
    PutAttribute(out, "type", c.worst == kFatal ? "Fatal" : "Error");
    PutAttribute(out, "message", c.message);
    out.append(">");
    PutXmlText(out, c.failure);
    out.append("</");
    out.append(element);
    out.append(">\n");
  }
  if (!c.output.empty()) {
    out.append("      <system-out>");
    PutXmlText(out, c.output);
    out.append("</system-out>\n");
  }
  out.append("    </testcase>\n");
}

std::atomic<bool> g_namedSpillForTest{false};

// The test cases while the report is read: the JUnit file gives their
// counts first, so they wait in a scratch file beside it until the end of
// the report, and memory holds one buffer (or the largest case) whatever
// the report's size. The scratch file has no name in its folder
// (O_TMPFILE) or, on a file system without such files, a name removed as
// soon as it is made: once closed, or when the process dies, nothing of it
// is left.
class CaseSpill : public CaseWriter {
 public:
  CaseSpill() = default;
  CaseSpill(const CaseSpill&) = delete;
  CaseSpill& operator=(const CaseSpill&) = delete;
  ~CaseSpill() override {
    if (_fd >= 0) ::close(_fd);
  }

  // Makes the scratch file in folder: 0 or an errno value.
  int Open(const std::string& folder) {
    if (!g_namedSpillForTest.load(std::memory_order_relaxed)) {
      _fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (_fd >= 0) return 0;
      // EISDIR: a kernel that knows no such files opened the folder.
      if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
    }
    static std::atomic<unsigned> counter{0};
    const std::string stem = folder + "/.tis-cases-" + std::to_string(static_cast<long>(::getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string path = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
      _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (_fd < 0 && errno == EEXIST) continue;
      if (_fd < 0) return errno;
      if (::unlink(path.c_str()) == 0) return 0;
      const int error = errno;
      ::close(_fd);
      _fd = -1;
      return error;
    }
    return EEXIST;
  }

  void Write(const TestCase& testCase) override {
    PutCase(_pending, testCase);
    if (_pending.size() >= kBufferSize) Flush();
  }

  // Appends every case written, in order, to out: 0 or an errno value.
  int CopyInto(DurableFile& out) {
    if (!Flush()) return _error;
    _pending.resize(kBufferSize);  // the buffer, used again to read
    for (std::uint64_t at = 0; at < _size;) {
      const ssize_t n = ::pread(_fd, &_pending[0], kBufferSize, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      if (!out.Write(_pending.data(), static_cast<std::size_t>(n))) return out.Error();
      at += static_cast<std::uint64_t>(n);
    }
    return 0;
  }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  bool Flush() {
    if (_error == 0 && !_pending.empty()) {
      errno = 0;  // a write of nothing sets none
      if (qel_internal::WriteAll(_fd, _pending.data(), _pending.size())) {
        _size += _pending.size();
      } else {
        _error = errno != 0 ? errno : EIO;
      }
    }
    _pending.clear();
    return _error == 0;
  }

  int _fd = -1;
  int _error = 0;
  std::uint64_t _size = 0;  // bytes in the file
  std::string _pending;
};

// The folder of a library path, as the system names it.
std::string FolderOf(const std::string& path) {
  const std::string system = qel_internal::ToSystemPath(path);
  const std::size_t slash = system.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : system.substr(0, slash);
}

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

void SetNamedCaseSpillForTest(bool named) { g_namedSpillForTest.store(named, std::memory_order_relaxed); }

Outcome ExportReportFile(const std::string& xmlPath, ReportXmlReader& reader, int outputs) {
  const std::string junitTarget = SiblingPath(xmlPath, ".junit.xml");
  const bool junit = (outputs & TessalReportExporter::kJUnit) != 0;
  RunFacts facts;
  CaseSpill cases;
  // Without its scratch file the JUnit file cannot be made; the report is
  // read all the same, since a malformed report is said to be so first.
  const int spillError = junit ? cases.Open(FolderOf(junitTarget)) : 0;
  {
    ReportWalker walker(facts, junit && spillError == 0 ? &cases : nullptr);
    Outcome outcome = walker.Walk(reader);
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

  if (junit) {
    if (spillError != 0) return Failed(TessalReportExporter::kWriteFailed, junitTarget + ": " + std::strerror(spillError));
    DurableFile file;
    Outcome outcome = OpenOutput(file, junitTarget);
    if (!outcome.ok()) return outcome;
    file.Write(JUnitHeader(facts));
    const int error = cases.CopyInto(file);
    if (error != 0) return Failed(TessalReportExporter::kWriteFailed, junitTarget + ": " + std::strerror(error));
    file.Write(kJUnitFooter);
    outcome = Commit(file, junitTarget);
    if (!outcome.ok()) return outcome;
    TRACE_LOG("TessalReportExporter:Export <%s> into <%s>", xmlPath.c_str(), junitTarget.c_str());
  }
  return Outcome();
}

}  // namespace tis_export
