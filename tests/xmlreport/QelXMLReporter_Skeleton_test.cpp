// The report skeleton, the default metrics and the life of the current reporter.
#include <regex>

#include "QelMsgCatalog.h"
#include "XmlReporterTestSupport.h"

using namespace xml_reporter_test;

namespace {

// Builds the catalog key from a bare name, so "ReplayDate" reads "XMLReporter.ReplayDate.Title".
// Reading the expected text through the catalog keeps the tests in step with a reworded title. The
// characters are copied into the returned string before the temporary that holds them dies.
std::string Title(const std::string& name) {
  return read_catalog(QelString(("XMLReporter." + name + ".Title").c_str()), "QelXMLReporter", nullptr, 1, 0)
      .ConvertToChar();
}

// Metric titles sit under a different key shape, with no ".Title" at the end: "Version" reads
// "XMLReporter.Metric.Version".
std::string MetricTitle(const char* name) {
  return read_catalog(QelString((std::string("XMLReporter.Metric.") + name).c_str()), "QelXMLReporter", nullptr, 1,
                      0)
      .ConvertToChar();
}

class XmlReporterSkeletonTest : public ReporterTest {};

}  // namespace

TEST_F(XmlReporterSkeletonTest, GroupsComeInCreationOrder) {
  ReporterPtr reporter = Make("Skeleton run");
  ASSERT_NE(reporter, nullptr);
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node root = doc.child("Execution");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("name").value(), "Skeleton run");
  EXPECT_STREQ(root.attribute("oid").value(), "75186");

  // ChildNames joins element and name, so comparing the whole list fails on a missing, extra or
  // reordered child. It also shows that a normal run puts no Notification directly under the root.
  const std::vector<std::string> top = {"Set:Resource", "Set:GlobalInformation", "Set:GlobalEngineInformation",
                                        "Set:ObjectSet"};
  EXPECT_EQ(ChildNames(root), top);
  for (const pugi::xml_node& set : root.children("Set")) {
    SCOPED_TRACE(set.attribute("name").value());
    EXPECT_STREQ(set.attribute("kind").value(), "6");
  }
  const pugi::xml_node global = root.find_child_by_attribute("Set", "name", "GlobalInformation");
  const std::vector<std::string> groups = {"Set:ExecutionMetrics", "Set:ExecutionOption", "Set:EnvironmentVariable"};
  EXPECT_EQ(ChildNames(global), groups);
  EXPECT_STREQ(root.find_child_by_attribute("Set", "name", "ObjectSet").attribute("oid").value(), "ObjectSet");
  // pugixml gives a null node both for a missing set and for a missing child. The comparison of
  // the top-level names has already shown that this set exists, so a false here means that it is
  // empty.
  EXPECT_FALSE(root.find_child_by_attribute("Set", "name", "GlobalEngineInformation").first_child());
}

TEST_F(XmlReporterSkeletonTest, ResourceMetricsCarryTitlesAndIcons) {
  ReporterPtr reporter = Make();
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node resource = doc.child("Execution").find_child_by_attribute("Set", "name", "Resource");

  struct Expected {
    std::string name, key, nls;
  };
  // The common case: the catalog title goes into the key and the bare name into nls, as in
  // {"ReplayDate", "Run date", "ReplayDate"}.
  auto titled = [](const char* name) { return Expected{name, Title(name), name}; };
  // Listed in the order of the file, because the loop compares by position. Two entries depart
  // from the titled form: ErrorOnObjects carries its title in nls, and GlobalReturnCodeIcon
  // repeats its name as the key and holds an icon file name in nls.
  const std::vector<Expected> expected = {
      {"ErrorOnObjects", "", Title("ErrorOnObjects")},
      titled("MetricsOptions"),
      titled("Metrics"),
      titled("Options"),
      titled("EnvironmentVariables"),
      {"GlobalReturnCodeIcon", "GlobalReturnCodeIcon", "Infra_Icon_Process.gif"},
      titled("DataSource"),
      titled("NameColumn"),
      titled("ValueColumn"),
      titled("DetailsFor"),
      titled("StatisticsFor"),
      titled("ResultsFor"),
      titled("Objects"),
      titled("Report"),
      titled("ReplayDate"),
  };
  // The catalog is real: the titles are not empty.
  EXPECT_EQ(Title("ReplayDate"), "Run date");

  std::vector<pugi::xml_node> metrics;
  // The nodes are light handles into doc, copied here so that they can be reached by index; they
  // stay valid only while doc lives.
  for (const pugi::xml_node& m : resource.children()) metrics.push_back(m);
  // Stops the test on a different count, because the loop indexes metrics up to the expected size.
  ASSERT_EQ(metrics.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(metrics[i].name(), "Metric");
    EXPECT_STREQ(metrics[i].attribute("kind").value(), "12290");
    EXPECT_EQ(metrics[i].attribute("name").value(), expected[i].name);
    EXPECT_EQ(metrics[i].attribute("key").value(), expected[i].key);
    EXPECT_EQ(metrics[i].attribute("nls").value(), expected[i].nls);
  }
  // A missing attribute and an empty one both read as "" in pugixml, so the key comparison in the
  // loop cannot tell them apart. Testing the attribute itself shows that it is absent.
  EXPECT_FALSE(metrics[0].attribute("key")) << "ErrorOnObjects has no key";
}

TEST_F(XmlReporterSkeletonTest, ExecutionMetricsHoldDatesAndDefaultMetrics) {
  ReporterPtr reporter = Make();
  // The clock moves by 1 h 1 min 1 s after construction and before streaming. The two dates then
  // differ, which shows that the start date is taken when the reporter is built and the end date
  // when it is streamed.
  QelTimeSetFixedNowForTest(kStartTime + 3661);
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node metrics = doc.select_node("/Execution/Set[@name='GlobalInformation']/Set[@name='ExecutionMetrics']").node();
  ASSERT_TRUE(metrics);

  int version = 0, release = 0, servicePack = 0, hotFix = 0;
  QelUnicodeString buildDate;
  // The expected values come from the same level information as the report, so the test does not
  // have to change with each release. Without that information there is nothing to compare, hence
  // the assertion.
  ASSERT_EQ(QelGetMorviaLevelInfo(version, release, servicePack, hotFix, buildDate), 0);
  // With version 5 and release 3 the internal name is "MorviaV5R3", and the external name checked
  // below is "Morvia V5 Release 3".
  const std::string internalName = "MorviaV" + std::to_string(version) + "R" + std::to_string(release);
  const std::string external = VersionManagement::GetExternalVersion(internalName.c_str(), 2).ConvertToChar();
  EXPECT_EQ(external, "Morvia V" + std::to_string(version) + " Release " + std::to_string(release));

  struct Expected {
    std::string name, key, nls;
  };
  // EndReplayDate comes last because streaming adds it after the metrics that construction wrote.
  const std::vector<Expected> expected = {
      {"StartReplayDate", MetricTitle("StartReplayDate"), DateText(kStartTime)},
      {"Version", MetricTitle("Version"), external},
      {"InternalBuild", MetricTitle("InternalBuild"),
       std::to_string(version) + "." + std::to_string(release) + "." + std::to_string(servicePack) + "." +
           std::to_string(hotFix)},
      {"BuildDate", MetricTitle("BuildDate"), buildDate.ConvertToChar()},
      {"ClientMachine", MetricTitle("ClientMachine"), kHostName},
      {"EndReplayDate", MetricTitle("EndReplayDate"), DateText(kStartTime + 3661)},
  };
  std::vector<pugi::xml_node> nodes;
  for (const pugi::xml_node& m : metrics.children()) nodes.push_back(m);
  ASSERT_EQ(nodes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(nodes[i].attribute("kind").value(), "12290");
    EXPECT_EQ(nodes[i].attribute("name").value(), expected[i].name);
    EXPECT_EQ(nodes[i].attribute("key").value(), expected[i].key);
    EXPECT_EQ(nodes[i].attribute("nls").value(), expected[i].nls);
  }
  // Checks the shape of the build text on its own: the expected value is joined from the same four
  // integers, so a negative one would pass the comparison above but not this pattern.
  EXPECT_TRUE(std::regex_match(expected[2].nls, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
  // The format gives 10 characters of date, a blank and 8 of time, 19 in total.
  EXPECT_EQ(DateText(kStartTime).size(), 19u);
}

TEST_F(XmlReporterSkeletonTest, FailedLevelInformationLeavesAnErrorNotificationAndNoDefaultMetric) {
  // The failure is switched on only around Make, because the level information is read while the
  // reporter is built. The capture also has to start before Make to see the log line checked at
  // the end.
  QelVersionSetLevelInfoFailureForTest(true);
  tis_test::TraceCapture trace;
  ReporterPtr reporter = Make();
  QelVersionSetLevelInfoFailureForTest(false);
  const pugi::xml_document doc = StreamAndParse(*reporter);

  const pugi::xml_node root = doc.child("Execution");
  const pugi::xml_node notification = root.child("Notification");
  ASSERT_TRUE(notification);
  EXPECT_STREQ(notification.attribute("type").value(), "16");
  EXPECT_STREQ(notification.attribute("id").value(), "Global_Error_XXX");
  EXPECT_STREQ(notification.attribute("text").value(), "NLS_Global_Error_XXX");
  // Counts the notifications, since child() above returns only the first and would hide a second
  // one.
  EXPECT_EQ(root.select_nodes("Notification").size(), 1u);

  const pugi::xml_node metrics = root.select_node("Set[@name='GlobalInformation']/Set[@name='ExecutionMetrics']").node();
  // Both dates survive the failure because they are written apart from the default metrics, one at
  // construction and one at streaming. Version, InternalBuild, BuildDate and ClientMachine are
  // missing together.
  const std::vector<std::string> names = {"Metric:StartReplayDate", "Metric:EndReplayDate"};
  EXPECT_EQ(ChildNames(metrics), names);
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:AddDefaultMetrics - Can not retrieve MorviaLevelInfo"));
  // On this path the failure is logged without an enter line, so a reader of the trace should not
  // look for a matching pair.
  EXPECT_FALSE(trace.Contains("ENTER QelXMLReporter:AddDefaultMetrics"));
}

TEST_F(XmlReporterSkeletonTest, TwoStreamsLeaveOneEndDateHoldingTheLater) {
  ReporterPtr reporter = Make();
  const std::string path = Stream(*reporter);
  ASSERT_FALSE(path.empty());
  const std::string endDate = "/Execution/Set/Set[@name='ExecutionMetrics']/Metric[@name='EndReplayDate']/@nls";
  // The clock has not moved since construction, so the first end date equals the start date.
  EXPECT_EQ(XPathString(path, endDate), DateText(kStartTime));

  // One day and seven seconds later, so that both the date and the time part of the text change.
  QelTimeSetFixedNowForTest(kStartTime + 86400 + 7);
  // Called directly, because Stream has already set the folder and the file name on the reporter;
  // the same path is written again.
  ASSERT_EQ(reporter->StreamReporterAsFile(), 0);
  // XPathString returns text, so the count is compared with "1". A second stream that added a
  // metric instead of replacing the old one would give "2".
  EXPECT_EQ(XPathString(path, "count(/Execution/Set/Set/Metric[@name='EndReplayDate'])"), "1");
  EXPECT_EQ(XPathString(path, endDate), DateText(kStartTime + 86400 + 7));
  EXPECT_EQ(XPathString(path, "/Execution/Set/Set/Metric[@name='StartReplayDate']/@nls"), DateText(kStartTime));
}

TEST_F(XmlReporterSkeletonTest, LastReporterBuiltIsCurrentAndAnyDeletionClearsIt) {
  // The current reporter is shared by the whole process, so this check relies on no reporter of an
  // earlier test still being current. ReporterPtr helps by deleting its reporter when a test ends,
  // even after a failed assertion.
  EXPECT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
  ReporterPtr first = Make("First");
  EXPECT_EQ(QelXMLReporter::GetCurrentXMLReporter(), first.get());
  ReporterPtr second = Make("Second");
  EXPECT_EQ(QelXMLReporter::GetCurrentXMLReporter(), second.get());

  // Deleting the older reporter still leaves none current.
  first.reset();
  // Deletion clears the current reporter without checking whether it is the one being deleted, and
  // does not fall back to the survivor. Code that keeps several reporters must therefore hold its
  // own pointers.
  EXPECT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
  // The second one keeps working.
  EXPECT_NE(second->AddNotification(8, "StillAlive", "text"), nullptr);
  second.reset();
  EXPECT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
}

TEST_F(XmlReporterSkeletonTest, ConstructionAndDeletionTraceLines) {
  // Started before Make, so that the first reporter line captured is the one of CreateFactory.
  tis_test::TraceCapture trace;
  ReporterPtr reporter = Make("Traced");
  reporter.reset();
  const std::vector<std::string> lines = ReporterLines(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "ENTER QelXMLReporter:CreateFactory - Create QelXMLReporter for <Traced>");
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:QelXMLReporter -  Node <GlobalEngineInformation> successfully created"));
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:AddResourceInfo-<GlobalReturnCodeIcon-GlobalReturnCodeIcon>-<Infra_Icon_Process.gif>"));
  // The form is <name-key>-<value>; with no key, nothing stands between the dash and the closing
  // bracket.
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:AddResourceInfo-<ErrorOnObjects->-<Errors on objects>"));
  EXPECT_TRUE(trace.Contains("ENTER QelXMLReporter:AddMetricDate <StartReplayDate>"));
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:AddMetricInfo-<ClientMachine-Client machine>-<tis-test-host>"));
  EXPECT_TRUE(trace.Contains("LEAVE QelXMLReporter:AddDefaultMetrics"));
  // Without TESSAL_DEBUG the deletion writes a single reporter line, so the leave line of the
  // factory is the last but one.
  EXPECT_EQ(lines[lines.size() - 2], "LEAVE QelXMLReporter:CreateFactory - Create QelXMLReporter");
  EXPECT_EQ(lines.back(), "LOG QelXMLReporter:~QelXMLReporter deletion");
  EXPECT_FALSE(trace.Contains("WARNING QelXMLReporter:QelXMLReporter PLMExchangeExecution alloc fails"));
}

TEST_F(XmlReporterSkeletonTest, DebugVariableWritesStacksAndNamesItselfAtDeletion) {
  // The fixture passes a null value for this variable; this inner scope gives it one before the
  // reporter is built, and lasts until after the deletion.
  tis_test::ScopedEnv debug("TESSAL_DEBUG", "XMLREPORTER");
  tis_test::TraceCapture trace;
  ReporterPtr reporter = Make();
  reporter.reset();
  // Takes the unfiltered lines, because ReporterLines selects on the reporter's prefix and the
  // loop also looks for STACK lines.
  const std::vector<std::string> lines = trace.Lines();
  int stacksBeforeDeletion = 0;
  int stacksAfterDeletion = 0;
  bool deleted = false;
  for (const std::string& line : lines) {
    if (line == "LOG QelXMLReporter:~QelXMLReporter deletion with <XMLREPORTER>") deleted = true;
    // rfind with position 0 tests only the beginning of the line. The conditional yields one of
    // the two counters itself, which is then incremented; from the deletion line on, stacks count
    // as written during deletion.
    if (line.rfind("STACK ", 0) == 0) (deleted ? stacksAfterDeletion : stacksBeforeDeletion)++;
  }
  EXPECT_TRUE(deleted);
  EXPECT_GT(stacksBeforeDeletion, 0);
  EXPECT_GT(stacksAfterDeletion, 0);
}

TEST_F(XmlReporterSkeletonTest, WithoutTreeEveryOperationFailsSoftly) {
  ReporterPtr reporter = Make();
  ReporterPtr other = Make("Other");
  // Both reporters are built and the tree is dropped before the capture starts, so that the exact
  // list below holds only the lines of the calls under test.
  QelXMLReporterTestPeer::DropTree(*reporter);
  tis_test::TraceCapture trace;

  EXPECT_EQ(reporter->AddResourceInfo("R", "k", "v", 0), QEL_E_FAIL);
  EXPECT_EQ(reporter->AddMetricInfo("M", "k", "v", 0), QEL_E_FAIL);
  EXPECT_EQ(reporter->AddMetricDate("D", "k"), QEL_E_FAIL);
  EXPECT_EQ(reporter->AddOptionInfo("O", "k", "v"), QEL_E_FAIL);
  EXPECT_EQ(reporter->AddEnvVarInfo("E", "k", "v", 1), QEL_E_FAIL);
  EXPECT_EQ(reporter->AddNotification(16, "NoRoot", "text"), nullptr);
  EXPECT_EQ(reporter->CreateApplicativeGlobalNode("App"), nullptr);
  EXPECT_EQ(reporter->GetXMLReporterSpecificNode("any"), nullptr);
  EXPECT_EQ(reporter->SearchByOIDfromObject("x"), nullptr);
  // The one call in this series that still reports success, and it writes no reporter line.
  EXPECT_EQ(reporter->SetExecutionName("Renamed"), 0);
  EXPECT_EQ(reporter->StreamReporterAsFile(), QEL_E_FAIL);
  QelListValQelUnicodeString none;
  EXPECT_EQ(reporter->AddDataProviderInfo(1, "TravexXML", none, none), QEL_E_FAIL);

  // One AddMetricDate gives three lines, because it writes through AddMetricInfo: its enter line,
  // the null node found there, then its own error in place of a leave line.
  // CreateApplicativeGlobalNode fails without a reporter line, so nothing stands for "App".
  const std::vector<std::string> expected = {
      "LOG QelXMLReporter:AddResourceInfo - Null Resource Node",
      "LOG QelXMLReporter:AddMetricInfo - Null Metric Node",
      "ENTER QelXMLReporter:AddMetricDate <D>",
      "LOG QelXMLReporter:AddMetricInfo - Null Metric Node",
      "ERROR QelXMLReporter:AddMetricDate-KO",
      "LOG QelXMLReporter:AddOptionInfo - Null Option Node",
      "LOG QelXMLReporter:AddEnvVarInfo - Null Option Node",
      "WARNING QelXMLReporter:AddNotification <NoRoot> of type=<16> on default node - NULL NODE",
      "LOG QelXMLReporter:GetXMLReporterSpecificNode <any>",
      "WARNING QelXMLReporter:SearchByOIDfromObject <x> doesn't find any Node",
      "WARNING QelXMLReporter:StreamReporterAsFile null node",
      "ENTER QelXMLReporter:AddDataProviderInfo <TravexXML> of Type=1 with 0 credentials",
      "ERROR QelXMLReporter:AddDataProviderInfo Fails to create DataSource",
  };
  EXPECT_EQ(ReporterLines(trace), expected);

  // A notification under a node given still works without a root of its own.
  PLMExchangeSet* foreign = other->GetXMLReporterSpecificNode("");
  PLMExchangeNotification* notification = reporter->AddNotification(8, "OnGivenNode", "text", foreign);
  ASSERT_NE(notification, nullptr);
  // The other report is streamed, since the notification hangs in its tree and the first reporter
  // has none left to write. The empty name given above selected the ObjectSet group, as the path
  // shows.
  const pugi::xml_document doc = StreamAndParse(*other);
  EXPECT_TRUE(doc.select_node("/Execution/Set[@name='ObjectSet']/Notification[@id='OnGivenNode'][@type='8']"));
}

// Without the ExecutionMetrics group the first default metric ("Version")
// fails: its trace line, the error line, the failure status, and no later
// metric is tried and no leave line is written.
TEST_F(XmlReporterSkeletonTest, DefaultMetricsStopAtTheFirstFailingMetric) {
  ReporterPtr reporter = Make();
  ASSERT_NE(reporter, nullptr);
  // Only the pointer is cleared; the group stays in the tree and is still deleted with it.
  // CreateFactory has already added the default metrics once, so the call below is a second run.
  QelXMLReporterTestPeer::ForgetExecutionMetrics(*reporter);
  tis_test::TraceCapture trace;

  EXPECT_EQ(QelXMLReporterTestPeer::AddDefaultMetrics(*reporter), QEL_E_FAIL);

  const std::vector<std::string> expected = {
      "ENTER QelXMLReporter:AddDefaultMetrics",
      "LOG QelXMLReporter:AddMetricInfo - Null Metric Node",
      "ERROR QelXMLReporter:AddDefaultMetrics-KO",
  };
  EXPECT_EQ(ReporterLines(trace), expected);
}
