// The schemas of resources/schemas/ against what the library writes: the
// sample batch's files and the files of the report and time-log fuzz
// targets' seed corpora validate; files the library never writes do not.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "JSONReportManager.h"
#include "QelListValQelUnicodeString.h"
#include "QelXMLReporter.h"

namespace {

using tis_test::ReadFile;
using tis_test::RunOutput;
using tis_test::WriteFile;

// These paths rest on TIS_SOURCE_DIR, a string literal the build supplies. kSchemas has to stay
// above the three names built from it: objects at namespace scope in one file are initialised in
// the order they are defined. Its closing slash lets the file names be appended as they are.
const std::string kSchemas = std::string(TIS_SOURCE_DIR) + "/resources/schemas/";
const std::string kReportSchema = kSchemas + "ExecutionReport.xsd";
const std::string kTimeLogSchema = kSchemas + "TimeProcessLog.xsd";
const std::string kJsonSchema = kSchemas + "JSONReport.schema.json";
// Debian's python3-jsonschema is installed for Debian's interpreter.
const char kPython[] = "/usr/bin/python3";

// Hands the check to xmllint and counts exit status 0 alone as valid. A schema that does not
// compile or a file that cannot be read therefore gives false too, so a test that expects false
// must first show that its schema accepts a good file. The messages reach said because 2>&1 folds
// them into the output; --huge lifts the parser's built-in size limits.
bool XmlValid(const std::string& schema, const std::string& file, std::string* said = nullptr) {
  int code = -1;
  const std::string out = RunOutput("xmllint --noout --huge --schema '" + schema + "' '" + file + "' 2>&1", &code);
  if (said) *said = out;
  return code == 0;
}

// Asks for Draft202012Validator as well as the module, so a jsonschema too old to have that class
// counts as absent and leads to a skipped check instead of a failed one.
bool HaveJsonSchema() {
  return tis_test::Run(std::string(kPython) + " -c 'import jsonschema; jsonschema.Draft202012Validator' "
                                              ">/dev/null 2>&1") == 0;
}

// 0 valid, 1 invalid (said tells why), other: the validator did not run.
int JsonValid(const std::string& file, std::string* said = nullptr) {
  // iter_errors lists every violation, not just the first, and each message is cut at 300
  // characters because it quotes the offending value, which can be a whole document. An exception
  // left uncaught, from a faulty schema or a file that is not JSON, ends Python with status 1 as
  // well; the traceback in said tells it from a list of violations.
  const std::string script =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "errors = list(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2]))))\n"
      "for e in errors: print(e.message[:300])\n"
      "sys.exit(1 if errors else 0)\n";
  // As a file in its own directory the script needs no quoting for the shell, which sees only the
  // three paths.
  tis_test::TempDir dir("schema-py");
  WriteFile(dir / "check.py", script);
  int code = -1;
  const std::string out =
      RunOutput(std::string(kPython) + " '" + (dir / "check.py") + "' '" + kJsonSchema + "' '" + file + "' 2>&1", &code);
  if (said) *said = out;
  return code;
}

// Lists the entries of one folder, without descending, whose names end in suffix; an empty suffix
// takes all but the dot names. The order is whatever readdir gives, so callers must not rely on
// it. A folder that cannot be opened yields an empty list and no error, which is why callers check
// for emptiness or compare counts.
std::vector<std::string> FilesOf(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      // The length test comes first because the subtraction is unsigned: for "R.xml" and
      // ".report.xml" it would be 5 - 11 and wrap to a huge position, at which compare throws.
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        files.push_back(folder + "/" + name);
      }
    }
    ::closedir(dir);
  }
  return files;
}

// Each exported output of a report or time log is what its reader takes.
void CheckExports(const std::string& xml, bool report) {
  SCOPED_TRACE(xml);
  // The ASSERT leaves only this function; the calling test goes on with its next file.
  ASSERT_EQ(0, TessalReportExporter::Export(xml.c_str(), TessalReportExporter::kAllOutputs));
  if (report) {
    EXPECT_TRUE(tis_test::XmlWellFormed(TessalReportExporter::OutputPathFor(xml.c_str(), TessalReportExporter::kJUnit).ConvertToChar()));
    const std::string prom = TessalReportExporter::OutputPathFor(xml.c_str(), TessalReportExporter::kPrometheus).ConvertToChar();
    std::string said;
    const int verdict = export_test::PromtoolCheck(prom, &said);
    // A verdict of -2 passes without any expectation; every other value except 0 fails and shows
    // what promtool said.
    if (verdict != -2) {
      EXPECT_EQ(0, verdict) << said;
    }
  } else {
    rapidjson::Document json;
    // Parse copies what it keeps into the document, so the temporary string may go at the end of
    // the statement. Empty text is a parse error to rapidjson, so an empty trace file fails below.
    json.Parse(ReadFile(TessalReportExporter::OutputPathFor(xml.c_str(), TessalReportExporter::kTraceEvents).ConvertToChar()).c_str());
    EXPECT_FALSE(json.HasParseError());
  }
}

#ifdef TIS_SAMPLE_BATCH
TEST(Schemas, SampleBatchFilesValidate) {
  tis_test::TempDir out("schema-sample");
  // The environment has to be settled before RunOutput, since a child process receives its copy
  // when it starts.
  tis_test::ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  tis_test::ScopedEnv trace("QelBatchTrace", nullptr);
  tis_test::ScopedEnv customised("Warning_TESSAL_ObjectsNotRetrieved", nullptr);
  int code = -1;
  RunOutput(std::string("'") + TIS_SAMPLE_BATCH + "' '" + out.path() + "' 2>&1", &code);
  ASSERT_EQ(0, code);
  // One string serves all the checks: each validator call overwrites it, and the streamed text is
  // read only after the call has failed, so a message belongs to its own check.
  std::string said;
  EXPECT_TRUE(XmlValid(kReportSchema, out / "SampleBatchReport.xml", &said)) << said;
  EXPECT_TRUE(XmlValid(kTimeLogSchema, out / "TimeProcessLog.xml", &said)) << said;
  if (!HaveJsonSchema()) {
    export_test::SkipLine("JSON Schema validation: /usr/bin/python3 cannot import jsonschema (Debian package python3-jsonschema)");
  } else {
    EXPECT_EQ(0, JsonValid(out / "SampleBatchReport.json", &said)) << said;
  }
  // The sample wrote its exports itself.
  for (const char* name : {"SampleBatchReport.junit.xml", "SampleBatchReport.prom", "TimeProcessLog.trace.json"}) {
    // This must run before CheckExports, which exports the same files again and would itself
    // create one that the sample had failed to write.
    EXPECT_TRUE(tis_test::FileExists(out / name)) << name;
  }
  CheckExports(out / "SampleBatchReport.xml", true);
  CheckExports(out / "TimeProcessLog.xml", false);
}
#endif

#if defined(TIS_REPLAY_REPORT) && defined(TIS_REPLAY_TIMELOG)
// Runs each replay program once over its whole corpus, then judges the files both left in the
// shared output directory. The suffixes .report.xml and .TimeLog.xml tell the two kinds apart.
TEST(Schemas, FuzzCorpusOutputsValidate) {
  tis_test::TempDir out("schema-fuzz");
  tis_test::ScopedEnv trace("QelBatchTrace", nullptr);
  struct Target {
    const char* program;
    const char* corpus;
  };
  const Target targets[] = {{TIS_REPLAY_REPORT, "report"}, {TIS_REPLAY_TIMELOG, "timelog"}};
  for (const Target& target : targets) {
    const std::vector<std::string> inputs = FilesOf(std::string(TIS_SOURCE_DIR) + "/fuzz/corpus/" + target.corpus, "");
    // A moved or empty corpus stops the test here; otherwise the program would run without inputs
    // and nothing would be validated.
    ASSERT_FALSE(inputs.empty());
    std::string command = std::string("'") + target.program + "' '" + out.path() + "'";
    for (const std::string& input : inputs) command += " '" + input + "'";
    int code = -1;
    const std::string said = RunOutput(command + " 2>&1", &code);
    ASSERT_EQ(0, code) << said;
  }
  // Asked once, ahead of the loop, because each probe starts a Python process.
  const bool json = HaveJsonSchema();
  if (!json) {
    export_test::SkipLine("JSON Schema validation of the fuzz corpus: /usr/bin/python3 cannot import jsonschema (Debian package python3-jsonschema)");
  }
  const std::vector<std::string> reports = FilesOf(out.path(), ".report.xml");
  const std::vector<std::string> logs = FilesOf(out.path(), ".TimeLog.xml");
  // Every report input must leave exactly one report, so an input that silently produced nothing
  // shows up as a difference in counts. For the logs only some output is required.
  EXPECT_EQ(FilesOf(std::string(TIS_SOURCE_DIR) + "/fuzz/corpus/report", "").size(), reports.size());
  EXPECT_FALSE(logs.empty());
  std::string said;
  for (const std::string& report : reports) {
    SCOPED_TRACE(report);
    EXPECT_TRUE(XmlValid(kReportSchema, report, &said)) << said;
    if (json) {
      // Swaps the last four characters, ".xml", for ".json": "x.report.xml" becomes
      // "x.report.json". If that file was never written, the script fails to open it and the check
      // fails with it.
      const std::string jsonFile = report.substr(0, report.size() - 4) + ".json";
      EXPECT_EQ(0, JsonValid(jsonFile, &said)) << said;
    }
    CheckExports(report, true);
  }
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    EXPECT_TRUE(XmlValid(kTimeLogSchema, log, &said)) << said;
    CheckExports(log, false);
  }
}
#endif

// Files the library never writes fail: the schemas say something.
TEST(Schemas, FilesTheLibraryNeverWritesDoNotValidate) {
  tis_test::TempDir dir("schema-bad");
  // The smallest report that still holds each element the cases below edit. Changing its text can
  // break a case, since every non-empty "from" has to occur in it literally.
  const std::string report =
      "<?xml version=\"1.0\"?>\n<Execution name=\"B\" oid=\"75186\">\n"
      "<Set kind=\"6\" name=\"ObjectSet\"><Object property=\"4\" class=\"C\" oid=\"1\" type=\"1\">"
      "<Attribute name=\"a\" value=\"v\" /></Object>"
      "<Notification type=\"16\" id=\"E\" text=\"t\"><Metric kind=\"12290\" name=\"n\" key=\"k\" nls=\"i\" />"
      "</Notification></Set>"
      "<DataSource name=\"P\" repository=\"In\"><ClassObject name=\"C\" type=\"1\"><ClassAttribute name=\"a\" />"
      "</ClassObject></DataSource></Execution>\n";
  // The two lines differ in their endings so that a case can pick one: 'Depth="1" />' occurs only
  // in the In line, ' Depth="1" Duration' only in the Out line.
  const std::string log =
      "<?xml version=\"1.0\"?>\n<TimeLog>\n"
      "<Proc Flux=\"In\"  Name=\"a\" Time=\"14-11-2023_22.13.20\" Depth=\"1\" />\n"
      "<Proc Flux=\"Out\" Name=\"a\" Time=\"14-11-2023_22.13.20\" Depth=\"1\" Duration=\"4\" />\n</TimeLog>";
  struct Case {
    const char* what;
    // Also selects the schema: its address is compared with that of report below, so it must point
    // to one of the two texts above, not to a copy.
    const std::string* base;
    const char* from;
    const char* to;
  };
  // Each case makes a single edit to its base. The two with an empty "from" leave it untouched and
  // must validate, which shows that xmllint ran, that the schema compiles and that a rejection
  // elsewhere comes from the edit.
  const Case cases[] = {
      {"the base report", &report, "", ""},
      {"a set of another kind", &report, "kind=\"6\"", "kind=\"7\""},
      {"a metric with a value", &report, "nls=\"i\"", "nls=\"i\" value=\"x\""},
      {"an object type the reporter never gives", &report, "oid=\"1\" type=\"1\"", "oid=\"1\" type=\"3\""},
      {"an object without identifier", &report, " oid=\"1\"", ""},
      {"an attribute unknown to the vocabulary", &report, "name=\"P\"", "name=\"P\" colour=\"red\""},
      {"a class object outside a data source", &report, "<Attribute name=\"a\" value=\"v\" />",
       "<ClassObject name=\"C\" type=\"1\" />"},
      {"an object under the root", &report, "<DataSource", "<Object property=\"4\" class=\"C\" oid=\"2\" type=\"1\" /><DataSource"},
      {"a repository other than In or Out", &report, "repository=\"In\"", "repository=\"Up\""},
      {"another root identifier", &report, "oid=\"75186\"", "oid=\"1\""},
      {"a notification without text", &report, " text=\"t\"", ""},
      {"the base log", &log, "", ""},
      {"a flux other than In or Out", &log, "Flux=\"In\"", "Flux=\"Up\""},
      {"a time in another form", &log, "14-11-2023_22.13.20\" Depth=\"1\" />", "2023-11-14 22:13:20\" Depth=\"1\" />"},
      {"a duration that is no number", &log, "Duration=\"4\"", "Duration=\"4 ms\""},
      {"a line without depth", &log, " Depth=\"1\" Duration", " Duration"},
      {"another element", &log, "</TimeLog>", "<End /></TimeLog>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = *c.base;
    if (*c.from) {
      // Only the first occurrence is replaced. The assertion catches a "from" that no longer
      // matches the base; replace at npos would throw instead.
      const std::size_t at = text.find(c.from);
      ASSERT_NE(std::string::npos, at);
      text.replace(at, std::strlen(c.from), c.to);
    }
    const std::string file = dir / "f.xml";
    ASSERT_TRUE(WriteFile(file, text));
    // Malformed XML would be refused under any schema, so the edited text has to be well-formed
    // for the refusal to say something about the schema.
    ASSERT_TRUE(tis_test::XmlWellFormed(file));
    const bool base = *c.from == '\0';
    EXPECT_EQ(base, XmlValid(c.base == &report ? kReportSchema : kTimeLogSchema, file));
  }

  if (!HaveJsonSchema()) {
    export_test::SkipLine("JSON Schema rejections: /usr/bin/python3 cannot import jsonschema (Debian package python3-jsonschema)");
    return;
  }
  struct JsonCase {
    const char* what;
    const char* json;
    int expected;
  };
  // The three cases expecting 0 come first and show that the schema loads and the script runs
  // through. Without them a Python exception, which also exits with 1, could pass for a rejection.
  const JsonCase jsonCases[] = {
      {"documents only", "{\"documents\": []}", 0},
      {"a successful run", "{\"d\": [{\"document\": \"A\", \"exmode\": \"\"}], \"message\": \"\", \"status\": \"Successful\"}", 0},
      {"a failed run with saved objects",
       "{\"d\": [], \"saveInfo\": [{}], \"errormessage\": \"Batch Execution Failed\", \"errordetails\": [{\"details\": \"x\"}]}", 0},
      {"no documents member", "{}", 1},
      {"a status without message", "{\"d\": [], \"status\": \"Successful\"}", 1},
      {"another status", "{\"d\": [], \"message\": \"\", \"status\": \"Done\"}", 1},
      {"a document without exmode", "{\"d\": [{\"document\": \"A\"}]}", 1},
      {"an empty document name", "{\"d\": [{\"document\": \"\", \"exmode\": \"\"}]}", 1},
      {"an empty add_info", "{\"d\": [{\"exmode\": \"\", \"add_info\": []}]}", 1},
      {"an error without details", "{\"d\": [{\"exmode\": \"\", \"add_info\": [{\"code\": \"1\"}]}]}", 1},
      {"a member of no kind", "{\"d\": [], \"e\": []}", 1},
      {"a saved object with another member", "{\"d\": [], \"saveInfo\": [{\"Name\": \"n\", \"Owner\": \"o\"}]}", 1},
  };
  for (const JsonCase& c : jsonCases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "f.json";
    ASSERT_TRUE(WriteFile(file, c.json));
    std::string said;
    EXPECT_EQ(c.expected, JsonValid(file, &said)) << said;
  }
}

}  // namespace

namespace {

// A report and a JSON report left by a batch that died, rebuilt from their
// journals, validate as the streamed ones do.
TEST(Schemas, ReportsRebuiltFromTheirJournalsValidate) {
  // The child process fills both reports and kills itself halfway; the parent then rebuilds them
  // from what is on disk and puts them through the same checks as finished ones.
  tis_test::TempDir out("schema-journal");
  tis_test::ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  const pid_t child = ::fork();
  // Stops when fork returns -1, which waitpid below would otherwise take to mean any child.
  ASSERT_GE(child, 0);
  // The child must never leave this block, or it would run the parent's checks a second time.
  // SIGKILL cannot be caught, so no destructor, exit handler or stream flush runs, just as in a
  // batch that dies abruptly.
  if (child == 0) {
    QelXMLReporter* reporter = QelXMLReporter::CreateFactory("Dying");
    reporter->SetReporterDirectory(out.path().c_str());
    reporter->SetReporterName("R.xml", 0);
    reporter->SetReporterXsl("QelXMLReporter.xsl");
    QelListValQelUnicodeString none, names, values;
    reporter->AddDataProviderInfo(1, "TravexXML", none, none);
    names.Append("PLMExternalId");
    values.Append("EXT-1");
    reporter->AddObject("OID-1", "Part-1", "PLMCoreReference", names, values);
    JSONReportManager* json = JSONReportManager::GetInstance();
    json->SetReportPath((out / "R.json").c_str());
    json->AddReportDetails("OID-1", "Failed", "Create", none, none);
    json->AddObjectExecutionDetails("OID-1", "E1", "not saved", "died");
    reporter->AddNotification(16, "E1", "not saved");
    ::kill(::getpid(), SIGKILL);
  }
  // Recovery must wait until the child is gone, as it might still be writing until then. The exit
  // status is not looked at.
  ASSERT_EQ(child, ::waitpid(child, nullptr, 0));
  QelXMLReporter::RecoveryOutcome outcome;
  QelUnicodeString message;
  ASSERT_EQ(0, QelXMLReporter::RecoverReport((out / "R.xml").c_str(), outcome, message)) << message.ConvertToChar();
  // A return of 0 does not say which outcome was reached; only kRecovered shows that the report
  // was rebuilt.
  ASSERT_EQ(QelXMLReporter::kRecovered, outcome);
  std::string said;
  EXPECT_TRUE(XmlValid(kReportSchema, out / "R.xml", &said)) << said;
  CheckExports(out / "R.xml", true);
  JSONReportManager::RecoveryOutcome jsonOutcome;
  ASSERT_EQ(0, JSONReportManager::RecoverReport((out / "R.json").c_str(), jsonOutcome, message));
  ASSERT_EQ(JSONReportManager::kRecovered, jsonOutcome);
  if (HaveJsonSchema()) {
    EXPECT_EQ(0, JsonValid(out / "R.json", &said)) << said;
  }
}

}  // namespace
