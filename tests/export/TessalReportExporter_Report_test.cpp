// The JUnit XML and Prometheus files of an execution report.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "PLMExchange.h"
#include "QelErrorManager.h"
#include "TessalErrorServices.h"
#include "Unprivileged.h"
#include "render/TessalReportExporterInternal.h"

namespace {

using export_test::ExportTest;
using export_test::List;
using tis_test::ReadFile;

// Exports real reports to JUnit XML and Prometheus text and reads the results back with
// independent parsers. Each test fills a report through WriteReport, which streams R.xml into the
// fixture's folder, then calls the exporter and compares the files beside it with what was put in.
// Beyond the plain counts, the tests cover texts that are special in either format, the scratch
// file that holds JUnit cases, folders without write permission, and very large or deeply nested
// reports. The scratch file test switch is global state, so the tests that use it set it back.
struct JUnitCounts {
  // One case can be counted in several of these: an object with an error and a warning adds one to
  // tests, failures and outputs.
  int tests, failures, errors, outputs;
};

// Counts from the elements themselves, so that the totals the exporter writes in its attributes
// can be checked against an independent figure.
JUnitCounts CountCases(const pugi::xml_document& junit) {
  JUnitCounts counts{0, 0, 0, 0};
  for (const pugi::xpath_node& c : junit.select_nodes("/testsuites/testsuite/testcase")) {
    ++counts.tests;
    // Presence is counted, not the number of elements, so a case adds at most one here.
    counts.failures += c.node().child("failure") ? 1 : 0;
    counts.errors += c.node().child("error") ? 1 : 0;
    counts.outputs += c.node().child("system-out") ? 1 : 0;
  }
  return counts;
}

// Each run, how many cases of each kind its JUnit file holds: objects pass
// unless a notification hangs under them, a notification outside objects is
// a case of its own, errors fail, fatal errors are errors, warnings pass
// with their text in system-out.
TEST_F(ExportTest, JUnitCasesFollowObjectsAndNotifications) {
  struct Case {
    const char* what;
    // Runs while the reporter is open, before the global return code is added and the file is
    // written.
    std::function<void(QelXMLReporter&)> fill;
    JUnitCounts expected;
    // First in document order, not by severity: in the case with one of each, the error comes
    // before the fatal one and supplies the message.
    const char* firstMessage;  // of the first failure or error, "" for none
  };
  const Case cases[] = {
      {"an empty run", [](QelXMLReporter&) {}, {0, 0, 0, 0}, ""},
      {"three objects",
       [](QelXMLReporter& r) {
         // An input provider has to exist before objects can be added.
         AddInput(r);
         AddObject(r, "A-1", "Alpha");
         AddObject(r, "A-2", "Beta");
         AddObject(r, "A-3", "Gamma");
       },
       {3, 0, 0, 0}, ""},
      {"one notification of each severity at the root",
       [](QelXMLReporter& r) {
         r.AddNotification(8, "Warning_X_W", "a warning");
         r.AddNotification(16, "Error_X_E", "an error");
         r.AddNotification(32, "Fatal_X_F", "a fatal error");
       },
       {3, 1, 1, 1}, "an error"},
      {"an error under an object fails the object alone",
       [](QelXMLReporter& r) {
         // The expected {2, 1, 0, 1} reads as follows: B-1 is one case with both a failure and a
         // system-out for its warning, and B-2 is one case that passes.
         AddInput(r);
         PLMExchangeObject* object = AddObject(r, "B-1", "Bolt");
         AddObject(r, "B-2", "Nut");
         r.AddNotification(16, "Error_X_Bolt", "the bolt is locked", object);
         r.AddNotification(8, "Warning_X_Bolt", "the bolt is old", object);
       },
       {2, 1, 0, 1}, "the bolt is locked"},
      {"a fatal error nested in a warning makes one erroneous case",
       [](QelXMLReporter& r) {
         // Nested notifications share the case of the outermost one. The inner fatal makes it an
         // error, while the outer warning goes to system-out, hence {1, 0, 1, 1}.
         PLMExchangeNotification* outer = r.AddNotification(8, "Warning_X_Outer", "outer warning");
         r.AddNotification(32, "Fatal_X_Inner", "inner fatal", outer);
       },
       {1, 0, 1, 1}, "inner fatal"},
      {"notifications in the object group and in an applicative group",
       [](QelXMLReporter& r) {
         r.AddNotification(16, "Error_X_Set", "in the object set", r.GetXMLReporterSpecificNode(""));
         r.AddNotification(8, "Warning_X_App", "in a group", r.CreateApplicativeGlobalNode("App"));
       },
       {2, 1, 0, 1}, "in the object set"},
      {"a notification of another type passes with its text",
       [](QelXMLReporter& r) { r.AddNotification(64, "Info_X", "for the record"); }, {1, 0, 0, 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string xml = WriteReport(c.fill, 12, "Error");
    // Starts as a failure value, so the check for kExported proves that the call set it.
    TessalReportExporter::Detail detail = TessalReportExporter::kMissingFile;
    ASSERT_EQ(0, TessalReportExporter::ExportReport(xml.c_str(), TessalReportExporter::kJUnit, &detail));
    EXPECT_EQ(TessalReportExporter::kExported, detail);
    // All cases write the same file names in one folder, so each export also has to replace the
    // output of the one before.
    const std::string junitPath = Dir() / "R.junit.xml";
    ASSERT_TRUE(tis_test::XmlWellFormed(junitPath));
    pugi::xml_document junit;
    ASSERT_TRUE(junit.load_file(junitPath.c_str()));
    const JUnitCounts counts = CountCases(junit);
    EXPECT_EQ(c.expected.tests, counts.tests);
    EXPECT_EQ(c.expected.failures, counts.failures);
    EXPECT_EQ(c.expected.errors, counts.errors);
    EXPECT_EQ(c.expected.outputs, counts.outputs);
    const pugi::xml_node suite = junit.child("testsuites").child("testsuite");
    EXPECT_STREQ("ExportBatch", suite.attribute("name").value());
    // The attributes have to agree with the counts taken from the cases, on the suite here and on
    // the root element for the tests.
    EXPECT_EQ(c.expected.tests, suite.attribute("tests").as_int());
    EXPECT_EQ(c.expected.failures, suite.attribute("failures").as_int());
    EXPECT_EQ(c.expected.errors, suite.attribute("errors").as_int());
    EXPECT_EQ(c.expected.tests, junit.child("testsuites").attribute("tests").as_int());
    EXPECT_STREQ("12", suite.child("properties").find_child_by_attribute("property", "name", "GlobalReturnCode").attribute("value").value());
    EXPECT_STREQ(export_test::kHost, suite.attribute("hostname").value());
    // The self axis accepts either element, so a failure and an error are compared by position in
    // the document.
    const pugi::xpath_node first = junit.select_node("//testcase/*[self::failure or self::error]");
    EXPECT_EQ(std::string(c.firstMessage), first ? first.node().attribute("message").value() : "");
    // Nothing else is written: the Prometheus file was not asked for.
    EXPECT_FALSE(tis_test::FileExists(Dir() / "R.prom"));
  }
}

// A notification's information lines follow its text in the failure, and
// the case sits in the class of the group that holds it.
TEST_F(ExportTest, JUnitFailureCarriesTextAndInformationLines) {
  // The reporter argument is not used: the error manager finds the open reporter by itself. The
  // error must therefore be raised inside this function, while WriteReport still holds the
  // reporter.
  const std::string xml = WriteReport([](QelXMLReporter&) {
    QelErrorManager manager;
    TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
    int rc = 0;
    QelUnicodeString parameter("PRD-7 Saddle");
    // The three lists run in parallel: label, key and value. The failure body prints labels and
    // values; the keys don't appear in it.
    TessalErrorServices::SetErrorNotif(&manager, "LockedByAnotherUser", rc, List({"Object", "Locked by"}),
                                       List({"Object.Id", "Lock.User"}), List({"PRD-7 Saddle", "r.lind<BR>site B"}),
                                       &parameter, 1);
  }, 85);
  ASSERT_EQ(0, TessalReportExporter::ExportReport(xml.c_str(), TessalReportExporter::kJUnit));
  pugi::xml_document junit;
  ASSERT_TRUE(junit.load_file((Dir() / "R.junit.xml").c_str()));
  const pugi::xml_node testCase = junit.select_node("//testcase[failure]").node();
  ASSERT_TRUE(testCase);
  EXPECT_STREQ("Error_TESSAL_LockedByAnotherUser", testCase.attribute("name").value());
  // The notification hangs directly under the report root, so the class is the batch name.
  EXPECT_STREQ("ExportBatch", testCase.attribute("classname").value());
  const pugi::xml_node failure = testCase.child("failure");
  EXPECT_STREQ("Error", failure.attribute("type").value());
  const std::string message = failure.attribute("message").value();
  EXPECT_NE(std::string::npos, message.find("PRD-7 Saddle")) << message;
  const std::string body = failure.text().get();
  // The <BR> in the second value splits it in two, and each part is printed on a line of its own
  // with the label repeated.
  EXPECT_EQ("Error_TESSAL_LockedByAnotherUser: " + message +
                "\n  Object: PRD-7 Saddle\n  Locked by: r.lind\n  Locked by: site B\n",
            body);
}

// The Prometheus file: the right values under names of the format's
// conventions, and promtool accepts it.
TEST_F(ExportTest, PrometheusFileHoldsTheRunsFigures) {
  const std::string xml = WriteReport([](QelXMLReporter& r) {
    AddInput(r);
    PLMExchangeObject* object = AddObject(r, "O-1", "One");
    AddObject(r, "O-2", "Two");
    // One error hangs under an object and the next under the root. Both are counted, which gives
    // the 2 expected for severity "error".
    r.AddNotification(16, "Error_X_1", "first error", object);
    r.AddNotification(16, "Error_X_2", "second error");
    r.AddNotification(32, "Fatal_X_1", "fatal");
    r.AddNotification(8, "Warning_X_1", "warning");
  }, 303, "Fatal", "Nightly import");
  ASSERT_EQ(0, TessalReportExporter::ExportReport(xml.c_str(), TessalReportExporter::kPrometheus));
  EXPECT_FALSE(tis_test::FileExists(Dir() / "R.junit.xml"));
  const std::string prom = Dir() / "R.prom";
  const std::map<std::string, std::string> samples = export_test::PrometheusSamples(ReadFile(prom));
  const std::string batch = "batch=\"Nightly import\"";
  // Start and end are the same because the clock is fixed, and the duration is therefore 0.
  const std::pair<std::string, std::string> expected[] = {
      {"tessal_batch_return_code{" + batch + "}", "303"},
      {"tessal_batch_notifications{" + batch + ",severity=\"fatal\"}", "1"},
      {"tessal_batch_notifications{" + batch + ",severity=\"error\"}", "2"},
      {"tessal_batch_notifications{" + batch + ",severity=\"warning\"}", "1"},
      {"tessal_batch_objects{" + batch + "}", "2"},
      {"tessal_batch_start_time_seconds{" + batch + "}", std::to_string(export_test::kNow)},
      {"tessal_batch_end_time_seconds{" + batch + "}", std::to_string(export_test::kNow)},
      {"tessal_batch_duration_seconds{" + batch + "}", "0"},
      {"tessal_batch_info{" + batch + ",host=\"" + export_test::kHost + "\",version=\"Morvia V1 Release 0\"}", "1"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.first);
    // Asserted first, since at() throws for a missing key and would hide which sample was absent.
    ASSERT_EQ(1u, samples.count(e.first));
    EXPECT_EQ(e.second, samples.at(e.first));
  }
  // A sample for "other" is left out when there are no such notifications, rather than written as
  // 0.
  EXPECT_EQ(0u, samples.count("tessal_batch_notifications{" + batch + ",severity=\"other\"}"));
  std::string said;
  const int verdict = export_test::PromtoolCheck(prom, &said);
  // -2 means that promtool isn't there, which is reported as a skip and not as a failure.
  if (verdict == -2) {
    export_test::SkipLine("promtool check metrics: promtool is not installed (Debian package prometheus)");
  } else {
    EXPECT_EQ(0, verdict) << said;
  }
}

// Texts that would break each format, in the batch name, identifiers, texts
// and information lines: every output stays well-formed, and the texts
// come back as the report holds them.
TEST_F(ExportTest, TextsOfTheReportNeverBreakTheOutputs) {
  // Keep the space after \x1b: a hexadecimal escape takes every hexadecimal digit that follows,
  // and the "c" of "characters" would be read as part of it.
  const char* const texts[] = {
      "quote \" and apostrophe '",
      "back\\slash \\n and \\\"",
      "line one\nline two\r\nline three",
      "<markup> & </testcase> ]]> <![CDATA[",
      "tab\there",
      "control \x01\x02\x1b characters",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\xb2",
      "} { label=\"x\" # HELP",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The same text is put in every place that ends up in an output: batch name, object id and
    // name, notification id and text, and group name.
    const std::string xml = WriteReport([text](QelXMLReporter& r) {
      AddInput(r);
      PLMExchangeObject* object = AddObject(r, text, text);
      r.AddNotification(16, text, text, object);
      r.AddNotification(8, text, text, r.CreateApplicativeGlobalNode(text));
    }, 1, "Error", text);
    ASSERT_EQ(0, TessalReportExporter::ExportReport(xml.c_str(), TessalReportExporter::kAllOutputs));
    // What the report holds, as a parser reads it.
    pugi::xml_document report;
    ASSERT_TRUE(report.load_file(xml.c_str()));
    // The expected value is read from the report rather than taken from the array, because control
    // characters and line ends need not survive the writing and parsing of the XML.
    const std::string held = report.child("Execution").attribute("name").value();

    const std::string junitPath = Dir() / "R.junit.xml";
    ASSERT_TRUE(tis_test::XmlWellFormed(junitPath));
    pugi::xml_document junit;
    ASSERT_TRUE(junit.load_file(junitPath.c_str()));
    EXPECT_EQ(held, junit.child("testsuites").attribute("name").value());
    EXPECT_EQ(held, junit.select_node("//failure").node().attribute("message").value());
    // The object with its error is one case, and the warning in the applicative group is the
    // other.
    EXPECT_EQ(2u, junit.select_nodes("//testcase").size());

    const std::string prom = Dir() / "R.prom";
    std::string said;
    const int verdict = export_test::PromtoolCheck(prom, &said);
    if (verdict != -2) {
      EXPECT_EQ(0, verdict) << said;
    }
    // The label value, unescaped as the format says, is the name.
    const std::string content = ReadFile(prom);
    const std::size_t at = content.find("tessal_batch_objects{batch=\"");
    // Without this stop, a missing metric would make the start position below meaningless.
    ASSERT_NE(std::string::npos, at);
    std::string label;
    // Ends at the first quote that isn't escaped; an escaped one is consumed in the branch below
    // and never reaches this condition.
    for (std::size_t i = at + std::strlen("tessal_batch_objects{batch=\""); i < content.size() && content[i] != '"'; ++i) {
      if (content[i] == '\\' && i + 1 < content.size()) {
        ++i;
        label.push_back(content[i] == 'n' ? '\n' : content[i]);
      } else {
        label.push_back(content[i]);
      }
    }
    EXPECT_EQ(held, label);
    // One sample a line: every line feed of a text is escaped.
    std::size_t lines = 0;
    for (char c : content) lines += c == '\n';
    // The number is the same for every text because the reports differ only in their strings. A
    // raw line feed in a label would raise it.
    EXPECT_EQ(23u, lines);
  }
  // Checked once after the loop, so that a missing promtool gives one skip line and not one for
  // each text.
  if (export_test::PromtoolCheck(Dir() / "R.prom") == -2) {
    export_test::SkipLine("promtool check metrics: promtool is not installed (Debian package prometheus)");
  }
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  // Stays empty when the folder can't be opened, so a comparison with expected names then fails.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      // Copied at once, because the entry may be overwritten by the next readdir.
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir returns names in no defined order, and the callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The cases wait in a scratch file until the report's end: with no name in
// the folder, or, as on a file system without unnamed files, a name
// removed at once. Either way the JUnit file is the same, byte for byte,
// and the folder holds nothing more than before but the outputs.
TEST_F(ExportTest, JUnitCasesWaitInAScratchFileThatLeavesNothing) {
  const std::string xml = WriteReport([](QelXMLReporter& r) {
    AddInput(r);
    for (int i = 0; i < 3000; ++i) {
      const std::string oid = "P-" + std::to_string(i);
      PLMExchangeObject* object = AddObject(r, oid.c_str(), "Part");
      // Every third object gets a notification, 1000 in all. Multiples of 3 alternate between even
      // and odd, so 0 is a warning, 3 an error, 6 a warning, which makes 500 of each.
      if (i % 3 == 0) r.AddNotification(i % 2 ? 16 : 8, "Error_X_Part", ("part " + oid + " & <co>").c_str(), object);
    }
    // Belongs to no object and becomes a case of its own, which gives the 3001 cases checked at
    // the end.
    r.AddNotification(32, "Fatal_X_Run", "the run stops");
  }, 12);
  // Taken after the report is written, so R.xml is already in the list.
  const std::vector<std::string> before = NamesIn(Dir().path());
  std::string unnamed;
  // The unnamed run must come first, as its output is the reference for the named one.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "a named scratch file" : "an unnamed scratch file");
    tis_export::SetNamedCaseSpillForTest(named);
    const long status = TessalReportExporter::ExportReport(xml.c_str(), TessalReportExporter::kJUnit);
    // Switched back before the assertion, which would otherwise leave the function with the named
    // mode still on for later tests.
    tis_export::SetNamedCaseSpillForTest(false);
    ASSERT_EQ(0, status);
    const std::string junit = ReadFile(Dir() / "R.junit.xml");
    ASSERT_TRUE(tis_test::XmlWellFormed(Dir() / "R.junit.xml"));
    if (named) {
      EXPECT_EQ(unnamed, junit);
    } else {
      unnamed = junit;
      EXPECT_GT(junit.size(), 256u * 1024u);  // more than one buffer went through the scratch file
    }
    std::vector<std::string> expected = before;
    expected.push_back("R.junit.xml");
    std::sort(expected.begin(), expected.end());
    // The same list holds for both runs: the second replaces R.junit.xml, and a scratch file left
    // under any name would show up as an extra entry.
    EXPECT_EQ(expected, NamesIn(Dir().path()));
  }
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(unnamed.c_str()));
  EXPECT_EQ(3001u, document.select_nodes("//testcase").size());
  EXPECT_EQ(3001, document.child("testsuites").attribute("tests").as_int());
}

// In a folder that cannot be written, a report cannot be exported, and a
// malformed one is said to be malformed, as before any output is made.
TEST_F(ExportTest, AFolderThatCannotBeWrittenFailsAfterTheReportIsRead) {
  tis_test::TempDir dir("export-locked");
  const std::string good = dir / "good.xml";
  const std::string bad = dir / "bad.xml";
  ASSERT_TRUE(tis_test::WriteFile(good, "<Execution name=\"B\"><Object oid=\"O\" class=\"C\" /></Execution>\n"));
  // The wrong closing tag comes after a complete object, so the error is only met once part of the
  // report has been read.
  ASSERT_TRUE(tis_test::WriteFile(bad, "<Execution name=\"B\"><Object oid=\"O\" class=\"C\" /></Set>\n"));
  ::chmod(good.c_str(), 0644);
  ::chmod(bad.c_str(), 0644);
  // Must come after the two files are written, since nothing can be created in the folder from
  // here on. The mode is restored at the end so that the entries can be removed again.
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0555));
  struct Case {
    const char* what;
    std::string path;
    // The set of outputs asked for. With a malformed report the detail is the same for one output
    // or both, because the report's own fault takes precedence over the locked folder.
    int outputs;
    bool named;
    TessalReportExporter::Detail expected;
  };
  const Case cases[] = {
      {"JUnit", good, TessalReportExporter::kJUnit, false, TessalReportExporter::kWriteFailed},
      {"JUnit, named scratch file", good, TessalReportExporter::kJUnit, true, TessalReportExporter::kWriteFailed},
      {"both", good, TessalReportExporter::kAllOutputs, false, TessalReportExporter::kWriteFailed},
      {"malformed, JUnit", bad, TessalReportExporter::kJUnit, false, TessalReportExporter::kMalformedXml},
      {"malformed, JUnit, named scratch file", bad, TessalReportExporter::kJUnit, true,
       TessalReportExporter::kMalformedXml},
      {"malformed, both", bad, TessalReportExporter::kAllOutputs, false, TessalReportExporter::kMalformedXml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // -1 is passed in as a value that none of the expected details should match, so a result that
    // was never delivered is noticed.
    long detail = -1;
    // Root is not held back by the folder's mode, so the export has to run without those rights
    // for the write to fail. The detail travels back as a long.
    ASSERT_TRUE(tis_test::RunUnprivileged(
        [&c] {
          tis_export::SetNamedCaseSpillForTest(c.named);
          TessalReportExporter::Detail why = TessalReportExporter::kExported;
          // The returned status is dropped on purpose here: it would not tell a failed write from
          // malformed input, and the detail does.
          TessalReportExporter::Export(c.path.c_str(), c.outputs, nullptr, &why);
          return static_cast<long>(why);
        },
        detail));
    tis_export::SetNamedCaseSpillForTest(false);
    EXPECT_EQ(static_cast<long>(c.expected), detail);
  }
  // Just the two inputs remain, so no output or scratch file was left by any of the attempts.
  EXPECT_EQ(std::vector<std::string>({"bad.xml", "good.xml"}), NamesIn(dir.path()));
  ::chmod(dir.path().c_str(), 0700);
}

// What the library can write converts: a value of more than ten million
// characters and notifications nested past 255 levels.
TEST_F(ExportTest, HugeValuesAndDeepNestingConvert) {
  const std::string huge(10000001, 'x');
  constexpr int kDepth = 300;
  const std::string xml = WriteReport([&huge](QelXMLReporter& r) {
    PLMExchangeNotification* node = r.AddNotification(16, "Error_X_Huge", huge.c_str());
    // Each notification becomes the parent of the next. The loop starts at 1 because the huge
    // error is the first level, so there are 299 warnings below it and 300 levels in all.
    for (int i = 1; i < kDepth; ++i) node = r.AddNotification(8, "Warning_X_Deep", "deeper", node);
  }, 16);
  ASSERT_EQ(0, TessalReportExporter::ExportReport(xml.c_str(), TessalReportExporter::kAllOutputs));
  pugi::xml_document junit;
  ASSERT_TRUE(junit.load_file((Dir() / "R.junit.xml").c_str()));
  const pugi::xml_node failure = junit.select_node("//failure").node();
  EXPECT_EQ(huge, failure.attribute("message").value());
  // The whole chain hangs from one notification at the root and collapses into a single case, with
  // the error as its failure and the warnings in system-out.
  EXPECT_EQ(1u, junit.select_nodes("//testcase").size());
  const std::string out = junit.select_node("//system-out").node().text().get();
  std::size_t deeper = 0;
  // The search is case-sensitive, so "Deep" in the identifier Warning_X_Deep is not counted, only
  // the text of each warning.
  for (std::size_t at = out.find("deeper"); at != std::string::npos; at = out.find("deeper", at + 1)) ++deeper;
  EXPECT_EQ(static_cast<std::size_t>(kDepth - 1), deeper);
  const std::map<std::string, std::string> samples = export_test::PrometheusSamples(ReadFile(Dir() / "R.prom"));
  // 300 levels less the one error at the top. The count shows that nesting does not hide
  // notifications from the Prometheus figures.
  EXPECT_EQ("299", samples.at("tessal_batch_notifications{batch=\"ExportBatch\",severity=\"warning\"}"));
}

}  // namespace
