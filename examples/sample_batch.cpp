// sample_batch: a batch program that imports a small product structure (a
// trekking bike) from a TravexXML input provider into a File output provider,
// and reports the run with every service of the library:
//
//   - the XML execution report, with its style sheet and images in Data/;
//   - errors of the platform's domain TESSAL and of its own domain SAMPLE,
//     one of them with a severity customised through the environment;
//   - the platform's global group and environment list;
//   - options, data providers with credentials, 34 objects of the four PLM types;
//   - an HTML page with sections, coloured messages and the notifications;
//   - the JSON report of documents, object errors and saved objects;
//   - the time log of its operations;
//   - the XML report and the time log rendered into standalone HTML pages;
//   - the same run for other tools: a JUnit XML file and a Prometheus text
//     file from the XML report, a trace-event file from the time log.
//
// Usage: sample_batch OUTPUT_FOLDER
// The library's catalogs and resources are found through QelInstallPath (a
// ":"-separated list of installation folders); the program adds its own
// installation folder, which holds the catalog of the SAMPLE domain.
// The batch trace is written only when QelBatchTrace is set.
//
// Exit code: 0 when every report file was written, 1 otherwise, 2 for a
// usage error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DLCDev.h"
#include "JSONReportManager.h"
#include "QelBatchTrace.h"
#include "QelErrorManager.h"
#include "QelFileSystem.h"
#include "QelListValQelUnicodeString.h"
#include "QelRawCollint.h"
#include "QelStatus.h"
#include "QelTimeProcessLog.h"
#include "QelUnicodeString.h"
#include "QelXMLReporter.h"
#include "TessalErrorServices.h"
#include "TessalHtmReportServices.h"
#include "TessalReportExporter.h"
#include "TessalReportRenderer.h"

#ifndef SAMPLE_BATCH_HOME
#define SAMPLE_BATCH_HOME ""
#endif
#ifndef SAMPLE_BATCH_TIS_HOME
#define SAMPLE_BATCH_TIS_HOME ""
#endif

namespace {

const char kBatchName[] = "SampleStructureImport";
const char kReportName[] = "SampleBatchReport";
const char kTimeLogName[] = "TimeProcessLog";

// ------------------------------------------------------------ small helpers

QelUnicodeString U(const std::string& text) { return QelUnicodeString(text.c_str()); }

QelListValQelUnicodeString List(const std::vector<std::string>& items) {
  QelListValQelUnicodeString list;
  for (const std::string& item : items) list.Append(item.c_str());
  return list;
}

// The library places messages into the page unchanged (they may carry markup
// of ours), so our own data is escaped before it becomes a message.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Stands in for the time the providers take, so that the time log shows
// durations worth reading.
void Work(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// --------------------------------------------------------- the product data

struct PlmObject {
  const char* oid;
  const char* name;
  const char* type;        // PLMCoreReference, PLMCoreRepReference, PLMCoreInstance, PLMCoreRepInstance
  const char* revision;    // references and representations
  const char* maturity;    // references and representations
  const char* parent;      // instances: the aggregating reference
  const char* instanceOf;  // instances: the instantiated reference or representation
  const char* description;
};

// The structure as the input provider delivers it: references first, then
// representations, then the instances that tie them together.
const PlmObject kStructure[] = {
    {"PRD-0001", "Trekking bike TB-200", "PLMCoreReference", "B", "Released", "", "", "Complete bike, 28 inch, aluminium frame"},
    {"PRD-0002", "Frame assembly", "PLMCoreReference", "C", "Released", "", "", "Welded 6061 aluminium frame, size M"},
    {"PRD-0003", "Front wheel", "PLMCoreReference", "A", "Released", "", "", "28 inch wheel with dynamo hub"},
    {"PRD-0004", "Rear wheel", "PLMCoreReference", "A", "Released", "", "", "28 inch wheel, 9-speed cassette hub"},
    {"PRD-0005", "Drive train", "PLMCoreReference", "B", "In Work", "", "",
     "Crankset, chain and derailleurs of the 9-speed drive train, adjusted for touring use with luggage and long climbs"},
    {"PRD-0006", "Handlebar set", "PLMCoreReference", "A", "Pending review", "", "", "Trekking handlebar with stem and grips"},
    {"PRD-0007", "Saddle", "PLMCoreReference", "A", "Released", "", "", "Touring saddle with steel rails"},
    {"PRD-0008", "Brake set", "PLMCoreReference", "A", "Released", "", "", "Hydraulic rim brake, one wheel"},
    {"PRD-0009", "Chain", "PLMCoreReference", "A", "Released", "", "", "9-speed chain, 114 links"},
    {"PRD-0010", "Crankset", "PLMCoreReference", "B", "Released", "", "", "Crankset 48/36/26, 170 mm"},

    {"REP-0001", "Bike overview sketch", "PLMCoreRepReference", "A", "Released", "", "", "Legacy sketch of the whole bike"},
    {"REP-0002", "Frame 3D shape", "PLMCoreRepReference", "C", "Released", "", "", "Exact solid of the frame"},
    {"REP-0003", "Front wheel 3D shape", "PLMCoreRepReference", "A", "Released", "", "", "Tessellated wheel"},
    {"REP-0004", "Rear wheel 3D shape", "PLMCoreRepReference", "A", "Released", "", "", "Tessellated wheel with cassette"},
    {"REP-0005", "Drive train 3D shape", "PLMCoreRepReference", "B", "In Work", "", "", "Envelope of the drive train"},
    {"REP-0006", "Handlebar 3D shape", "PLMCoreRepReference", "A", "Released", "", "", "Exact solid of the handlebar"},
    {"REP-0007", "Saddle 3D shape", "PLMCoreRepReference", "A", "Released", "", "", "Exact solid of the saddle"},
    {"REP-0008", "Brake 3D shape", "PLMCoreRepReference", "A", "Released", "", "", "Exact solid of the brake"},

    {"INS-0001", "Frame assembly.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0002", "Frame in the bike"},
    {"INS-0002", "Front wheel.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0003", "Front wheel in the bike"},
    {"INS-0003", "Rear wheel.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0004", "Rear wheel in the bike"},
    {"INS-0004", "Drive train.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0005", "Drive train in the bike"},
    {"INS-0005", "Handlebar set.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0006", "Handlebar in the bike"},
    {"INS-0006", "Saddle.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0007", "Saddle in the bike"},
    {"INS-0007", "Brake set.1", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0008", "Front brake"},
    {"INS-0008", "Brake set.2", "PLMCoreInstance", "", "", "PRD-0001", "PRD-0008", "Rear brake"},
    {"INS-0009", "Chain.1", "PLMCoreInstance", "", "", "PRD-0005", "PRD-0009", "Chain in the drive train"},
    {"INS-0010", "Crankset.1", "PLMCoreInstance", "", "", "PRD-0005", "PRD-0010", "Crankset in the drive train"},

    {"RPI-0001", "Bike overview sketch.1", "PLMCoreRepInstance", "", "", "PRD-0001", "REP-0001", "Overview of the bike"},
    {"RPI-0002", "Frame 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0002", "REP-0002", "Shape of the frame"},
    {"RPI-0003", "Front wheel 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0003", "REP-0003", "Shape of the front wheel"},
    {"RPI-0004", "Rear wheel 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0004", "REP-0004", "Shape of the rear wheel"},
    {"RPI-0005", "Drive train 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0005", "REP-0005", "Shape of the drive train"},
    {"RPI-0006", "Handlebar 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0006", "REP-0006", "Shape of the handlebar"},
    {"RPI-0007", "Saddle 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0007", "REP-0007", "Shape of the saddle"},
    {"RPI-0008", "Brake 3D shape.1", "PLMCoreRepInstance", "", "", "PRD-0008", "REP-0008", "Shape of the brake"},
};
const int kObjectCount = static_cast<int>(sizeof(kStructure) / sizeof(kStructure[0]));

// What the run meets on its way, keyed by identifier.
const char kUnsupportedRep[] = "REP-0001";       // a late type the output provider cannot take
const char kLongDescription[] = "PRD-0005";      // description longer than the output accepts
const char kUnknownMaturity[] = "PRD-0006";      // maturity the output provider does not know
const char kLockedReference[] = "PRD-0007";      // locked by another user in the output
const char* const kNotRetrieved[] = {"RPI-0006", "RPI-0007"};  // named by the input file, missing from it
const int kDescriptionLimit = 80;
const int kSavedBeforeInterruption = 26;         // the output session closes after this many saves

bool Is(const char* oid, const char* wanted) { return std::string(oid) == wanted; }
bool NotRetrieved(const PlmObject& o) { return Is(o.oid, kNotRetrieved[0]) || Is(o.oid, kNotRetrieved[1]); }
bool IsRepresentation(const PlmObject& o) { return std::string(o.type) == "PLMCoreRepReference"; }
bool IsInstance(const PlmObject& o) {
  return std::string(o.type) == "PLMCoreInstance" || std::string(o.type) == "PLMCoreRepInstance";
}

// ------------------------------------------------------------ the time log

// The time log of the run; only a derived class may set its file and end it.
class SampleTimeLog : public QelTimeProcessLog {
 public:
  static long Open(const QelUnicodeString& path) {
    Activate();
    return Init(path);
  }
  static long Close() { return End(); }
};

// One operation of the time log, from construction to destruction.
class TimedStep {
 public:
  explicit TimedStep(const std::string& name) : _name(U(name)) { QelTimeProcessLog::StartPoint(_name); }
  ~TimedStep() { QelTimeProcessLog::EndPoint(_name); }
  TimedStep(const TimedStep&) = delete;
  TimedStep& operator=(const TimedStep&) = delete;

 private:
  QelUnicodeString _name;
};

// ------------------------------------------------------------ the HTML page

// The HTML report page, written while the batch runs: head and banner, one
// collapsible section per stage, the notifications' fragments, the footer.
class SamplePage : public TessalHtmReportServices {
 public:
  SamplePage() = default;
  SamplePage(const SamplePage&) = delete;
  SamplePage& operator=(const SamplePage&) = delete;
  ~SamplePage() { Close(); }

  // Prepares dir/Data, opens dir/<name> and writes head and banner.
  // 0, or the failure status of the open.
  long Open(const std::string& dir, const std::string& fileName, const std::string& title,
            const std::string& subtitle) {
    InitResource(U(dir));
    ActivateSection();  // the head then loads the section script and style sheet
    long status = TessalFOpen(U(dir + "/" + fileName), "w", &_fd);
    if (status != 0) {
      _fd = 0;
      return status;
    }
    PrintTitle(_fd, U(title), U(subtitle), 0);
    return 0;
  }

  void Write(const QelUnicodeString& html) {
    if (_fd != 0) PrintWChar(_fd, html);
  }
  void Markup(const char* html) {
    if (_fd != 0) PrintSChar(_fd, html);
  }
  // text is our own data: escaped here, then coloured by severity.
  void Message(const std::string& text, int severity) {
    Write(BuildHtmMessage(U(HtmlText(text)), severity));
    Markup("<BR>\n");
  }
  void Section(const std::string& title) { Write(StartSection(U(HtmlText(title)), 0)); }
  void EndSection() { Write(CloseSection()); }

  // Footer and closing tags. 0, or the failure status of the close.
  long Close() {
    if (_fd == 0) return 0;
    Write(GetCopyright());
    Markup("</BODY></HTML>\n");
    int status = QelFClose(_fd);
    _fd = 0;
    return status;
  }

 private:
  unsigned int _fd = 0;
};

// ------------------------------------------------------------- the run

struct Counts {
  int objects = 0;  // in the XML report
  int fatal = 0;
  int errors = 0;
  int warnings = 0;
};

class SampleBatch {
 public:
  SampleBatch(QelXMLReporter& reporter, QelErrorManager& manager, SamplePage& page, JSONReportManager& json,
              const std::string& outDir)
      : _reporter(reporter), _manager(manager), _page(page), _json(json), _outDir(outDir) {}

  void Run();
  const Counts& GetCounts() const { return _counts; }

 private:
  void DescribeRun();
  void ReadStructure();
  void ImportObjects();
  void ImportObject(const PlmObject& object);
  void SaveToOutput();
  void FillJsonReport();

  // Raises a registered error; its HTML fragment goes into the page.
  void Raise(const char* errorName, const std::vector<std::string>& infoNames,
             const std::vector<std::string>& infoKeys, const std::vector<std::string>& infoValues,
             const std::vector<std::string>& parameters);

  QelXMLReporter& _reporter;
  QelErrorManager& _manager;
  SamplePage& _page;
  JSONReportManager& _json;
  std::string _outDir;
  Counts _counts;
  std::vector<std::string> _saved;  // identifiers saved to the output provider
};

void SampleBatch::Raise(const char* errorName, const std::vector<std::string>& infoNames,
                        const std::vector<std::string>& infoKeys, const std::vector<std::string>& infoValues,
                        const std::vector<std::string>& parameters) {
  std::vector<QelUnicodeString> values;
  for (const std::string& p : parameters) values.push_back(U(p));
  const int fatalBefore = _manager.GetFatalRC();
  int rc = 0;
  long status = TessalErrorServices::SetErrorNotif(&_manager, errorName, rc, List(infoNames), List(infoKeys),
                                                   List(infoValues), values.empty() ? nullptr : values.data(),
                                                   static_cast<int>(values.size()));
  TRACE_LOG("SampleBatch:Raise <%s> rc=%d status=%ld", errorName, rc, status);
  // The sign of the return code tells the final severity: a warning leaves
  // it negative, errors and fatal errors positive; the first fatal error of
  // the run (one ends it) sets the manager's fatal return code.
  if (rc < 0) {
    ++_counts.warnings;
  } else if (fatalBefore == 0 && _manager.GetFatalRC() != 0) {
    ++_counts.fatal;
  } else {
    ++_counts.errors;
  }
  _page.Write(_manager.GetLastHTMLMessage());
  _page.Markup("\n");
}

void SampleBatch::Run() {
  DescribeRun();
  ReadStructure();
  ImportObjects();
  SaveToOutput();
  FillJsonReport();
}

// Options, providers and the platform's own entries of the report.
void SampleBatch::DescribeRun() {
  TimedStep step("Connect providers");
  _page.Section("Run settings");

  struct Option {
    const char* name;
    const char* key;
    const char* value;
  } const options[] = {
      {"InputFile", "Input file of the TravexXML provider", "structures/TB-200_rev-B.xml"},
      {"RootObject", "Root of the structure to import", "PRD-0001 Trekking bike TB-200"},
      {"ImportMode", "Create new objects, update existing ones", "CreateOrUpdate"},
      {"WithRepresentations", "Import the 3D shapes and sketches", "Yes"},
      {"MaxDescriptionLength", "Longest description the output provider accepts", "80"},
  };
  for (const Option& o : options) {
    _reporter.AddOptionInfo(o.name, o.key, o.value);
    _page.Message(std::string(o.key) + ": " + o.value, -1);
  }

  // Input: the exchange file of the engineering site; output: a folder of files.
  QelListValQelUnicodeString inNames = List({"User", "Authentification.Password", "Server"});
  QelListValQelUnicodeString inValues = List({"batch.import", "Imp0rt-2024!", "plm-exchange.example.local:7443"});
  _reporter.AddDataProviderInfo(1, "TravexXML", inNames, inValues);
  QelListValQelUnicodeString outNames = List({"User", "Server"});
  QelListValQelUnicodeString outValues = List({"batch.import", _outDir.c_str()});
  _reporter.AddDataProviderInfo(2, "File", outNames, outValues);
  Work(12);
  _page.Message("Input provider: TravexXML on plm-exchange.example.local:7443 as batch.import", 1);
  _page.Message("Output provider: File in " + _outDir, 1);

  TessalHtmReportServices::CreateTessalXMLGlobalNode();
  if (TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(
          8, "Tessal.ReportDirectory",
          U("Reports are written to " + _outDir + ", the folder of TESSAL_Default_ReportDir.")) == 0)
    ++_counts.warnings;
  TessalHtmReportServices::AddTessalEnvVarList(&_reporter);
  _page.EndSection();
}

void SampleBatch::ReadStructure() {
  TimedStep step("Read structure");
  _page.Section("Structure read from the input provider");
  int references = 0, representations = 0, instances = 0, repInstances = 0;
  {
    TimedStep sub("Read references");
    for (const PlmObject& o : kStructure) references += std::string(o.type) == "PLMCoreReference";
    Work(9);
  }
  {
    TimedStep sub("Read representations");
    for (const PlmObject& o : kStructure) representations += IsRepresentation(o);
    Work(14);
  }
  {
    TimedStep sub("Read instances");
    for (const PlmObject& o : kStructure) {
      instances += std::string(o.type) == "PLMCoreInstance";
      repInstances += std::string(o.type) == "PLMCoreRepInstance";
    }
    Work(6);
  }
  _page.Message(std::to_string(references) + " references, " + std::to_string(representations) +
                    " representations, " + std::to_string(instances) + " instances and " +
                    std::to_string(repInstances) + " representation instances",
                1);

  // Two representation instances are named by the file but missing from it.
  Raise("ObjectsNotRetrieved", {"Missing objects", "What to do"}, {"Object.Ids", "Operator.Action"},
        {"RPI-0006 Handlebar 3D shape.1<BR>RPI-0007 Saddle 3D shape.1<P>both are named in the structure",
         "Regenerate the input file at the engineering site,<BR>then run the batch again."},
        {"RPI-0006, RPI-0007"});
  _page.EndSection();
}

void SampleBatch::ImportObjects() {
  TimedStep step("Import objects");
  _page.Section("Imported objects");
  for (const PlmObject& object : kStructure) ImportObject(object);
  _page.EndSection();
}

void SampleBatch::ImportObject(const PlmObject& o) {
  std::string description = o.description;
  QelListValQelUnicodeString names, values;
  names.Append("PLM_ExternalID");
  values.Append(o.oid);
  names.Append("V_description");
  values.Append(description.c_str());
  if (IsInstance(o)) {
    names.Append("V_parent");
    values.Append(o.parent);
    names.Append("V_instanceOf");
    values.Append(o.instanceOf);
  } else {
    names.Append("V_revision");
    values.Append(o.revision);
    names.Append("V_maturity");
    values.Append(o.maturity);
  }
  const bool isReference = std::string(o.type) == "PLMCoreReference";
  std::unique_ptr<TimedStep> timed;
  if (isReference) timed.reset(new TimedStep(std::string("Import ") + o.oid + " (" + o.name + ")"));
  Work(isReference ? 7 : 2);

  // What the input could not deliver stays out of the report; every other
  // object enters it, problems included.
  if (NotRetrieved(o)) {
    _page.Message(std::string(o.oid) + " " + o.name + ": not delivered by the input provider", -2);
    return;
  }
  if (_reporter.AddObject(o.oid, o.name, o.type, names, values) != nullptr) ++_counts.objects;

  std::string line = std::string(o.oid) + " " + o.name + " (" + o.type + ")";
  if (Is(o.oid, kUnsupportedRep)) {
    _page.Message(line + ": skipped, its type is not supported by the output provider", 2);
    Raise("NonSupportedLateType", {"Object", "Late type"}, {"Object.Id", "Object.LateType"},
          {std::string(o.oid) + " " + o.name, "PLMLegacySketch"}, {"PLMLegacySketch"});
    return;
  }
  if (Is(o.oid, kLongDescription)) {
    _page.Message(line + ": imported, description cut to " + std::to_string(kDescriptionLimit) + " characters", 2);
    Raise("AttributeTruncated", {"Object", "Original value", "Saved value"},
          {"Object.Id", "Attribute.Original", "Attribute.Saved"},
          {o.oid, description, description.substr(0, kDescriptionLimit)},
          {"V_description", std::string(o.oid) + " " + o.name, std::to_string(kDescriptionLimit)});
    _saved.push_back(o.oid);
    return;
  }
  if (Is(o.oid, kUnknownMaturity)) {
    _page.Message(line + ": not saved", 3);
    Raise("UnknownMaturity", {"Object", "Maturity", "Known maturities"},
          {"Object.Id", "Object.Maturity", "Output.Maturities"},
          {std::string(o.oid) + " " + o.name, o.maturity, "In Work<BR>Frozen<BR>Released<BR>Obsolete"},
          {o.maturity, std::string(o.oid) + " " + o.name});
    return;
  }
  if (Is(o.oid, kLockedReference)) {
    _page.Message(line + ": not saved", 3);
    Raise("LockedByAnotherUser", {"Object", "Locked by", "Locked since"}, {"Object.Id", "Lock.User", "Lock.Date"},
          {std::string(o.oid) + " " + o.name, "r.lindqvist (design office, site B)", "2024-03-04 16:20"},
          {std::string(o.oid) + " " + o.name});
    return;
  }
  _page.Message(line + ": imported", 1);
  _saved.push_back(o.oid);
}

void SampleBatch::SaveToOutput() {
  TimedStep step("Save to output provider");
  _page.Section("Saving to the output provider");
  const int toSave = static_cast<int>(_saved.size());
  int saved = 0;
  while (saved < toSave && saved < kSavedBeforeInterruption) {
    Work(1);
    ++saved;
  }
  _page.Message(std::to_string(saved) + " of " + std::to_string(toSave) + " objects saved", saved == toSave ? 1 : 3);
  if (saved < toSave) {
    std::string left;
    for (const std::string& oid : std::vector<std::string>(_saved.begin() + saved, _saved.end()))
      left += (left.empty() ? "" : "<BR>") + oid;
    Raise("SaveInterrupted", {"Saved", "Not saved", "Output folder"}, {"Save.Done", "Save.Left", "Output.Folder"},
          {std::to_string(saved), left, _outDir},
          {std::to_string(saved), std::to_string(toSave), "the output session was closed by the provider."});
  }
  _saved.resize(static_cast<size_t>(saved));
  _page.EndSection();
}

// Documents are the references, in structure order; a document points to
// the references it instantiates and is pointed to by those that hold it.
void SampleBatch::FillJsonReport() {
  TimedStep step("Fill JSON report");
  std::vector<const PlmObject*> documents;
  for (const PlmObject& o : kStructure)
    if (std::string(o.type) == "PLMCoreReference") documents.push_back(&o);
  auto position = [&documents](const std::string& oid) {
    for (size_t i = 0; i < documents.size(); ++i)
      if (oid == documents[i]->oid) return std::to_string(i + 1);
    return std::string();
  };
  auto wasSaved = [this](const std::string& oid) {
    for (const std::string& s : _saved)
      if (s == oid) return true;
    return false;
  };

  for (const PlmObject* d : documents) {
    QelListValQelUnicodeString pointed, pointing;
    for (const PlmObject& o : kStructure) {
      if (std::string(o.type) != "PLMCoreInstance") continue;
      if (std::string(o.parent) == d->oid) {
        std::string p = position(o.instanceOf);
        if (pointed.Locate(p.c_str()) == 0) pointed.Append(p.c_str());
      }
      if (std::string(o.instanceOf) == d->oid) {
        std::string p = position(o.parent);
        if (pointing.Locate(p.c_str()) == 0) pointing.Append(p.c_str());
      }
    }
    std::string name = std::string(d->oid) + " " + d->name;
    std::string status = wasSaved(d->oid) ? "Success" : "Failed";
    _json.AddReportDetails(U(name), U(status), Is(d->oid, "PRD-0001") ? "Update" : "Create", pointed, pointing);
    if (wasSaved(d->oid)) _json.AddSavedObjectDetails(U(name), d->revision, "1");
  }
  _json.AddObjectExecutionDetails(U(std::string(kUnknownMaturity) + " Handlebar set"), "302", "Unknown maturity",
                                  "The maturity \"Pending review\" is not known to the output provider.");
  _json.AddObjectExecutionDetails(U(std::string(kLockedReference) + " Saddle"), "85", "Locked by another user",
                                  "Locked by r.lindqvist since 2024-03-04 16:20.");
  _json.AddObjectExecutionDetails(U(std::string(kLongDescription) + " Drive train"), "-301", "Attribute truncated",
                                  "V_description cut to 80 characters.");
  if (_manager.GetFatalRC() != 0) {
    _json.setGlobalStatus("Failed");
    _json.setGlobalErrorMsg("Batch Execution Failed");
    _json.AddGlobalErrorDetails(U(std::to_string(_manager.GetFatalRC())), "Save interrupted",
                                "The output session was closed by the provider; run the batch again to save the rest.");
  } else {
    _json.setGlobalStatus("Successful");
    _json.setGlobalMessage("The structure was imported.");
  }
}

// The errors of the sample's own domain, registered beside the platform's.
void RegisterSampleErrors(QelErrorManager& manager) {
  QelRawCollint returnCodes, customisable;
  returnCodes.Append(-301);
  customisable.Append(1);
  returnCodes.Append(302);
  customisable.Append(0);
  returnCodes.Append(303);
  customisable.Append(0);
  manager.RegisterPossibleError(List({"AttributeTruncated", "UnknownMaturity", "SaveInterrupted"}), "SAMPLE",
                                List({"Warning", "Error", "Fatal"}), returnCodes, customisable);
}

// QelInstallPath gets the sample's own installation folder, which holds the
// catalog of the SAMPLE domain. Without QelInstallPath, the library's
// installation folder known at build time comes first.
void AddOwnInstallFolder() {
  std::string path;
  const char* current = std::getenv("QelInstallPath");
  if (current != nullptr && *current != '\0') {
    path = current;
  } else {
    path = SAMPLE_BATCH_TIS_HOME;
  }
  const std::string own = SAMPLE_BATCH_HOME;
  if (!own.empty()) path += (path.empty() ? "" : ":") + own;
  setenv("QelInstallPath", path.c_str(), 1);
}

bool FileWritten(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "Usage: %s OUTPUT_FOLDER\n", argc > 0 ? argv[0] : "sample_batch");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec || !std::filesystem::is_directory(argv[1], ec)) {
    std::fprintf(stderr, "sample_batch: cannot create the folder %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  std::filesystem::path absolute = std::filesystem::absolute(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "sample_batch: cannot use the folder %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  const std::string outDir = absolute.lexically_normal().string();
  AddOwnInstallFolder();
  // The platform settings the report lists, unless the site set them.
  setenv("TESSAL_Default_ReportDir", outDir.c_str(), 0);
  setenv("TESSAL_KEEP_XMLFile", "1", 0);
  TRACE_LOG("SampleBatch:Main output folder <%s>", outDir.c_str());

  const std::string xmlPath = outDir + "/" + kReportName + ".xml";
  const std::string htmPath = outDir + "/" + kReportName + ".htm";
  const std::string jsonPath = outDir + "/" + kReportName + ".json";
  const std::string timeLogPath = outDir + "/" + kTimeLogName + ".xml";

  SampleTimeLog::Open(U(timeLogPath));
  Counts counts;
  int globalRC = 0;
  {
    TimedStep run("Sample structure import");
    // The XML report: named, placed beside its style sheet and images, styled.
    std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory(kBatchName));
    JSONReportManager* json = JSONReportManager::GetInstance();
    if (!reporter || json == nullptr) {
      std::fprintf(stderr, "sample_batch: out of memory\n");
      return 1;
    }
    json->SetReportPath(U(jsonPath));

    SamplePage page;
    QelErrorManager manager;
    {
      TimedStep step("Prepare reports");
      reporter->SetReporterName(U(std::string(kReportName) + ".xml"), 1);
      if (QEL_FAILED(reporter->SetReporterDirectory(U(outDir))))
        std::fprintf(stderr, "sample_batch: the report folder %s is not usable\n", outDir.c_str());
      reporter->SetReporterXsl("QelXMLReporter.xsl");

      // The site turns missing objects into an error; set before the errors
      // are registered, the customisation is recorded in the report.
      setenv("Warning_TESSAL_ObjectsNotRetrieved", "Error", 0);
      TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
      RegisterSampleErrors(manager);

      DLCDev::SetHTMLReportActive(1);
      if (page.Open(outDir, std::string(kReportName) + ".htm", "Sample structure import",
                    "Trekking bike TB-200, revision B") != 0)
        std::fprintf(stderr, "sample_batch: cannot write %s\n", htmPath.c_str());
    }

    SampleBatch batch(*reporter, manager, page, *json, outDir);
    batch.Run();
    counts = batch.GetCounts();

    TimedStep step("Write reports");
    // The first fatal return code wins over the first error's.
    globalRC = manager.GetFatalRC() != 0 ? manager.GetFatalRC() : manager.GetErrorRC();
    const char* severity = manager.GetFatalRC() != 0 ? "Fatal" : (manager.GetErrorRC() != 0 ? "Error" : "Warning");
    page.Message("Return code of the run: " + std::to_string(globalRC), globalRC > 0 ? 3 : 1);
    if (page.Close() != 0) std::fprintf(stderr, "sample_batch: %s was not closed\n", htmPath.c_str());
    reporter->AddGlobalReturnCodeInfo(globalRC, severity);
    long streamed = reporter->StreamReporterAsFile();
    if (streamed != 0) std::fprintf(stderr, "sample_batch: the XML report was not written (%ld)\n", streamed);
    reporter.reset();
    if (json->WriteInFile("documents") != 0) std::fprintf(stderr, "sample_batch: the JSON report was not written\n");
    JSONReportManager::Kill();
  }
  if (SampleTimeLog::Close() != 0) std::fprintf(stderr, "sample_batch: the time log was not closed cleanly\n");

  // Browsers are dropping XSLT: both XML files become standalone pages.
  QelUnicodeString reportHtml, timeLogHtml;
  TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
  if (TessalReportRenderer::RenderFile(U(xmlPath), reportHtml, &detail) != 0)
    std::fprintf(stderr, "sample_batch: %s not rendered: %s\n", xmlPath.c_str(),
                 TessalReportRenderer::DescribeDetail(detail));
  if (TessalReportRenderer::RenderFile(U(timeLogPath), timeLogHtml, &detail) != 0)
    std::fprintf(stderr, "sample_batch: %s not rendered: %s\n", timeLogPath.c_str(),
                 TessalReportRenderer::DescribeDetail(detail));

  // The same run for a CI server, the monitoring and a profiler's viewer.
  TessalReportExporter::Detail why = TessalReportExporter::kExported;
  if (TessalReportExporter::ExportReport(U(xmlPath), TessalReportExporter::kJUnit | TessalReportExporter::kPrometheus,
                                         &why) != 0)
    std::fprintf(stderr, "sample_batch: %s not exported: %s\n", xmlPath.c_str(),
                 TessalReportExporter::DescribeDetail(why));
  if (TessalReportExporter::ExportTimeLog(U(timeLogPath), &why) != 0)
    std::fprintf(stderr, "sample_batch: %s not exported: %s\n", timeLogPath.c_str(),
                 TessalReportExporter::DescribeDetail(why));
  auto exported = [](const std::string& path, TessalReportExporter::Output output) {
    return std::string(TessalReportExporter::OutputPathFor(U(path), output).ConvertToChar());
  };

  std::printf("%s: %d of %d objects reported, %d fatal error(s), %d error(s), %d warning(s), return code %d\n",
              kBatchName, counts.objects, kObjectCount, counts.fatal, counts.errors, counts.warnings, globalRC);
  if (reportHtml.IsEmpty()) reportHtml = TessalReportRenderer::HtmlPathFor(U(xmlPath));
  if (timeLogHtml.IsEmpty()) timeLogHtml = TessalReportRenderer::HtmlPathFor(U(timeLogPath));
  const std::string reportHtmlPath = reportHtml.ConvertToChar();
  const std::string timeLogHtmlPath = timeLogHtml.ConvertToChar();
  struct Output {
    const char* what;
    std::string path;
  } const outputs[] = {
      {"execution report", reportHtmlPath},
      {"time log", timeLogHtmlPath},
      {"HTML page", htmPath},
      {"JSON report", jsonPath},
      {"XML report", xmlPath},
  };
  const Output forTools[] = {
      {"JUnit XML", exported(xmlPath, TessalReportExporter::kJUnit)},
      {"Prometheus", exported(xmlPath, TessalReportExporter::kPrometheus)},
      {"trace events", exported(timeLogPath, TessalReportExporter::kTraceEvents)},
  };
  bool allWritten = true;
  auto print = [&allWritten](const Output& o) {
    if (FileWritten(o.path)) {
      std::printf("  %-17s %s\n", o.what, o.path.c_str());
    } else {
      std::printf("  %-17s NOT WRITTEN %s\n", o.what, o.path.c_str());
      allWritten = false;
    }
  };
  std::printf("Open in a browser:\n");
  for (const Output& o : outputs) print(o);
  std::printf("For other tools (a CI server's test report, the node exporter's textfile folder, speedscope or Perfetto):\n");
  for (const Output& o : forTools) print(o);
  return allWritten ? 0 : 1;
}
