// Bad input and unwritable targets: the same details, messages and exit
// codes as rendering, and no output touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ExportTestSupport.h"

namespace {

using export_test::ExportTest;
using tis_test::ReadFile;
using tis_test::WriteFile;

// Gives the exporter inputs it has to refuse and targets it can't write, once through the library
// and once through the command-line tool, and checks that detail, exit code and message agree. The
// later tests cover missing arguments, how output paths are derived and a successful run of the
// tool on two files. The time log here and the report after it are the small valid inputs the
// tests share, so a failure with either of them comes from the option or the target and not from
// the content.
const char kTimeLog[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TimeLog>\n"
    "   <Proc Flux=\"In\"  Name=\"a\" Time=\"14-11-2023_22.13.20\" Depth=\"1\" />\n"
    "   <Proc Flux=\"Out\" Name=\"a\" Time=\"14-11-2023_22.13.20\" Depth=\"1\" Duration=\"4\" />\n</TimeLog>";
// An Execution element with nothing in it is enough to be accepted as a report; the root element
// sets it apart from a time log.
const char kReport[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"B\" oid=\"75186\" />\n";

// The path comes back without quotes, and each command line adds its own.
std::string Tool() { return std::string(TIS_BINARY_DIR) + "/tools/tessal-render"; }

TEST_F(ExportTest, BadInputAndUnwritableTargetsFailClearly) {
  struct Case {
    // More than a label: the loop compares it with "a missing file" to decide whether to create
    // the input, so that text must stay the same in both places.
    const char* what;
    std::string content;  // of in.xml; "" with folder: a folder in its place
    bool folder;
    const char* option;   // tessal-render's
    TessalReportExporter::Detail expected;
    // Follows from the detail: 3 for a missing file, 4 for malformed XML, 6 for the wrong kind of
    // document, 7 for a failed write.
    int exitCode;
    const char* blocked;  // an output path taken by a folder, or ""
  };
  // The entity case is refused as malformed rather than expanded; its attribute would otherwise
  // grow to four times ten characters. The blocked cases use valid input, so that only the write
  // can fail.
  const Case cases[] = {
      {"a missing file", "", false, "--export", TessalReportExporter::kMissingFile, 3, ""},
      {"a folder", "", true, "--junit", TessalReportExporter::kMissingFile, 3, ""},
      {"not well-formed", "<Execution name=\"B\"><Set></Execution>", false, "--junit",
       TessalReportExporter::kMalformedXml, 4, ""},
      {"not XML at all", "Error: the batch crashed\n", false, "--prom", TessalReportExporter::kMalformedXml, 4, ""},
      {"an empty file", "", false, "--export", TessalReportExporter::kMalformedXml, 4, ""},
      {"a document type with entities",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE Execution [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
       "<Execution name=\"&b;\" oid=\"75186\" />",
       false, "--junit", TessalReportExporter::kMalformedXml, 4, ""},
      {"a time log given to --junit", kTimeLog, false, "--junit", TessalReportExporter::kNotAReport, 6, ""},
      {"a report given to --trace", kReport, false, "--trace", TessalReportExporter::kNotATimeLog, 6, ""},
      {"another XML file", "<html><body/></html>", false, "--export", TessalReportExporter::kNotAReport, 6, ""},
      {"a time log with a line after its closing tag (End, then more marks)",
       std::string(kTimeLog) + "   <Proc Flux=\"In\"  Name=\"b\" Time=\"14-11-2023_22.13.21\" Depth=\"1\" />\n", false,
       "--trace", TessalReportExporter::kMalformedXml, 4, ""},
      {"a time log with a half line after its closing tag",
       std::string(kTimeLog) + "   <Proc Flux=\"In\"  Name=\"b\" Ti", false, "--trace",
       TessalReportExporter::kMalformedXml, 4, ""},
      {"a time log closed twice", std::string(kTimeLog) + "</TimeLog>", false, "--trace",
       TessalReportExporter::kMalformedXml, 4, ""},
      {"a report in another encoding than UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Execution name=\"B\xE9\" oid=\"75186\" />\n", false,
       "--export", TessalReportExporter::kMalformedXml, 4, ""},
      {"a time log broken before its last line",
       "<?xml version=\"1.0\"?>\n<TimeLog>\n   <Proc Flux=\"In\"  Name=\"a\n"
       "   <Proc Flux=\"Out\" Name=\"a\" Time=\"14-11-2023_22.13.20\" Depth=\"1\" Duration=\"4\" />\n",
       false, "--trace", TessalReportExporter::kMalformedXml, 4, ""},
      {"the JUnit file's place taken by a folder", kReport, false, "--junit", TessalReportExporter::kWriteFailed, 7,
       "in.junit.xml"},
      {"the Prometheus file's place taken by a folder", kReport, false, "--prom", TessalReportExporter::kWriteFailed,
       7, "in.prom"},
      {"the trace file's place taken by a folder", kTimeLog, false, "--trace", TessalReportExporter::kWriteFailed, 7,
       "in.trace.json"},
  };
  const char* const outputs[] = {"in.junit.xml", "in.prom", "in.trace.json"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so files and folders left by one can't affect the next.
    tis_test::TempDir dir("export-bad");
    const std::string input = dir / "in.xml";
    const bool missing = std::string(c.what) == "a missing file";
    if (c.folder) {
      ASSERT_EQ(0, ::mkdir(input.c_str(), 0755));
    } else if (!missing) {
      ASSERT_TRUE(WriteFile(input, c.content));
    }
    // Older outputs stay as they were.
    for (const char* output : outputs) {
      if (std::string(c.blocked) == output) {
        // A folder in the way stops the write for any user, including root, for whom file
        // permissions would be no obstacle.
        ASSERT_EQ(0, ::mkdir((dir / output).c_str(), 0755));
      } else {
        ASSERT_TRUE(WriteFile(dir / output, "older"));
      }
    }

    // Starts as success, so a failing call that forgot to set the detail would be noticed.
    TessalReportExporter::Detail detail = TessalReportExporter::kExported;
    // Gives the library the same request as the tool's option; --export is the remaining case and
    // asks for all outputs.
    const int outputsAsked = std::string(c.option) == "--junit" ? TessalReportExporter::kJUnit
                             : std::string(c.option) == "--prom" ? TessalReportExporter::kPrometheus
                             : std::string(c.option) == "--trace" ? TessalReportExporter::kTraceEvents
                                                                 : TessalReportExporter::kAllOutputs;
    // The constant is cast to long to match the return type. Where long has 64 bits this is a
    // positive number, so a failure must not be tested with "less than zero".
    EXPECT_EQ(static_cast<long>(0x80004005), TessalReportExporter::Export(input.c_str(), outputsAsked, nullptr, &detail));
    EXPECT_EQ(c.expected, detail);

    int code = -1;
    // The order of the redirections matters: stderr is first sent to the captured pipe and only
    // then is stdout discarded. The other way round both would be lost.
    const std::string said =
        tis_test::RunOutput("'" + Tool() + "' " + c.option + " '" + input + "' 2>&1 >/dev/null", &code);
    EXPECT_EQ(c.exitCode, code);
    EXPECT_EQ("tessal-render: " + input + ": " + TessalReportExporter::DescribeDetail(c.expected) + "\n", said);
    for (const char* output : outputs) {
      // The blocked path is a folder and has no content to compare.
      if (std::string(c.blocked) != output) {
        EXPECT_EQ("older", ReadFile(dir / output)) << output;
      }
    }
  }
}

// A file that opens but fails to read is no malformed file: it says so,
// and the tool exits as for a missing file. /proc/self/mem is a regular
// file whose first page (address 0) is never mapped, so reading it fails
// with EIO.
TEST_F(ExportTest, AFileThatCannotBeReadIsSaidToBeUnreadable) {
  const char kUnreadable[] = "/proc/self/mem";
  const int fd = ::open(kUnreadable, O_RDONLY);
  char byte;
  // errno is read right after the failed pread, before close can change it.
  const bool fails = fd >= 0 && ::pread(fd, &byte, 1, 0) < 0 && errno == EIO;
  if (fd >= 0) ::close(fd);
  // The test depends on how the system treats this path, so it is skipped with a message instead
  // of failing where the read behaves differently.
  if (!fails) {
    export_test::SkipLine("unreadable input: /proc/self/mem cannot be opened here or reads without an error");
    return;
  }
  // Reports and time logs are both tried, so each kind of input has to tell a read error from bad
  // XML.
  for (int outputs : {static_cast<int>(TessalReportExporter::kJUnit), static_cast<int>(TessalReportExporter::kTraceEvents)}) {
    SCOPED_TRACE(outputs);
    TessalReportExporter::Detail detail = TessalReportExporter::kExported;
    EXPECT_EQ(static_cast<long>(0x80004005), TessalReportExporter::Export(kUnreadable, outputs, nullptr, &detail));
    EXPECT_EQ(TessalReportExporter::kMissingFile, detail);
  }
  int code = -1;
  const std::string said = tis_test::RunOutput("'" + Tool() + "' --export " + kUnreadable + " 2>&1 >/dev/null", &code);
  EXPECT_EQ(3, code);
  EXPECT_EQ(std::string("tessal-render: ") + kUnreadable + ": " +
                TessalReportExporter::DescribeDetail(TessalReportExporter::kMissingFile) + "\n",
            said);
}

TEST_F(ExportTest, EmptyPathOrNoOutputIsAnInvalidArgument) {
  TessalReportExporter::Detail detail = TessalReportExporter::kExported;
  EXPECT_EQ(static_cast<long>(0x80070057), TessalReportExporter::ExportReport("", TessalReportExporter::kJUnit, &detail));
  EXPECT_EQ(TessalReportExporter::kMissingArgument, detail);
  // A valid report, so the refusals that follow can only come from the outputs asked for.
  const std::string report = Dir() / "r.xml";
  ASSERT_TRUE(WriteFile(report, kReport));
  EXPECT_EQ(static_cast<long>(0x80070057), TessalReportExporter::ExportReport(report.c_str(), 0, &detail));
  EXPECT_EQ(TessalReportExporter::kMissingArgument, detail);
  // The trace output means nothing for ExportReport.
  EXPECT_EQ(static_cast<long>(0x80070057),
            TessalReportExporter::ExportReport(report.c_str(), TessalReportExporter::kTraceEvents, &detail));
  EXPECT_FALSE(tis_test::FileExists(Dir() / "r.trace.json"));
}

TEST_F(ExportTest, OutputPathsSitBesideTheFile) {
  struct Case {
    const char* xml;
    TessalReportExporter::Output output;
    const char* expected;
  };
  // Only a final ".xml" is replaced, so "a.b.xml" keeps its "a.b". A name without it gets the
  // suffix appended, and the dot in "dir.d" is not taken for an extension. Both kinds of slash are
  // kept as given.
  const Case cases[] = {
      {"out\\R.xml", TessalReportExporter::kJUnit, "out\\R.junit.xml"},
      {"out/R.xml", TessalReportExporter::kPrometheus, "out/R.prom"},
      {"T.xml", TessalReportExporter::kTraceEvents, "T.trace.json"},
      {"dir.d/QelXMLReporter", TessalReportExporter::kPrometheus, "dir.d/QelXMLReporter.prom"},
      {"a.b.xml", TessalReportExporter::kJUnit, "a.b.junit.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_STREQ(c.expected, TessalReportExporter::OutputPathFor(c.xml, c.output).ConvertToChar());
  }
}

// The tool prints each file it wrote, and --export picks what applies.
TEST_F(ExportTest, ToolExportsWhatAppliesToEachFile) {
  const std::string report = Dir() / "r.xml";
  const std::string log = Dir() / "t.xml";
  ASSERT_TRUE(WriteFile(report, kReport));
  ASSERT_TRUE(WriteFile(log, kTimeLog));
  int code = -1;
  // stderr is merged into the output, so any warning would break the exact comparison below.
  const std::string said = tis_test::RunOutput("'" + Tool() + "' --export '" + report + "' '" + log + "' 2>&1", &code);
  EXPECT_EQ(0, code);
  // Lines follow the order of the arguments, and for a report JUnit comes before Prometheus.
  EXPECT_EQ(report + " -> " + (Dir() / "r.junit.xml") + "\n" + report + " -> " + (Dir() / "r.prom") + "\n" + log +
                " -> " + (Dir() / "t.trace.json") + "\n",
            said);
  EXPECT_FALSE(tis_test::FileExists(Dir() / "r.html"));
  EXPECT_FALSE(tis_test::FileExists(Dir() / "t.junit.xml"));
}

}  // namespace
