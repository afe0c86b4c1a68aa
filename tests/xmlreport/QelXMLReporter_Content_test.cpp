// Metrics, options, environment variables, notifications and groups.
#include "XmlReporterTestSupport.h"

using namespace xml_reporter_test;

namespace {

// Except for the test of the specific node, each test here fills a reporter through its Add and
// Create calls or its setter, streams it and reads the written XML back. The checks therefore
// cover what reaches the file, not only what the object holds in memory. The return values matter
// as well: the nodes handed back by one call serve as parents for later ones.
class XmlReporterContentTest : public ReporterTest {};

// Without a predicate, each of these paths selects every element of its group, so a test that
// counts or picks one entry adds a condition on the name.
constexpr const char* kResourceMetric = "/Execution/Set[@name='Resource']/Metric";
constexpr const char* kExecutionMetric = "/Execution/Set[@name='GlobalInformation']/Set[@name='ExecutionMetrics']/Metric";
constexpr const char* kOption = "/Execution/Set[@name='GlobalInformation']/Set[@name='ExecutionOption']/Option";
// Environment variables are written as Option elements, just like the execution options. Only the
// enclosing Set tells the two apart.
constexpr const char* kEnvVar = "/Execution/Set[@name='GlobalInformation']/Set[@name='EnvironmentVariable']/Option";

// The result is a temporary, so a c_str() taken from it is valid only until the end of the full
// expression. Pass it straight to select_nodes and don't store the pointer.
std::string Path(const char* base, const std::string& predicate) { return std::string(base) + predicate; }

}  // namespace

TEST_F(XmlReporterContentTest, ResourceUpdateKeepsWhatItDoesNotNameAndNewNodeAddsASecond) {
  ReporterPtr reporter = Make();
  EXPECT_EQ(reporter->AddResourceInfo("Custom", "Custom key", "custom.gif", 1), 0);
  // With flag 0 an empty argument leaves the stored field alone. The first metric goes from
  // "Custom key" and "custom.gif" to "Custom key" and "other.gif", and the next call makes it "New
  // key" and "other.gif".
  EXPECT_EQ(reporter->AddResourceInfo("Custom", "", "other.gif", 0), 0);
  EXPECT_EQ(reporter->AddResourceInfo("Custom", "New key", "", 0), 0);
  // Flag 1 adds a metric even though the name is already taken, and the first one keeps its
  // fields.
  EXPECT_EQ(reporter->AddResourceInfo("Custom", "Second", "second.gif", 1), 0);
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set custom = doc.select_nodes(Path(kResourceMetric, "[@name='Custom']").c_str());
  ASSERT_EQ(custom.size(), 2u);
  EXPECT_STREQ(custom[0].node().attribute("key").value(), "New key");
  EXPECT_STREQ(custom[0].node().attribute("nls").value(), "other.gif");
  EXPECT_STREQ(custom[1].node().attribute("key").value(), "Second");
  EXPECT_STREQ(custom[1].node().attribute("nls").value(), "second.gif");
  // Existing skeleton metric updated in place, not duplicated.
  EXPECT_EQ(reporter->AddResourceInfo("Report", "", "Renamed", 0), 0);
  // Streaming does not close the reporter: a change made after the first document shows up in the
  // second.
  const pugi::xml_document again = StreamAndParse(*reporter);
  const pugi::xpath_node_set report = again.select_nodes(Path(kResourceMetric, "[@name='Report']").c_str());
  ASSERT_EQ(report.size(), 1u);
  // The key passed was empty, so the one from the skeleton remains while nls is replaced.
  EXPECT_STREQ(report[0].node().attribute("key").value(), "Report");
  EXPECT_STREQ(report[0].node().attribute("nls").value(), "Renamed");
}

TEST_F(XmlReporterContentTest, MetricUpdateSetsEveryFieldEvenEmpty) {
  ReporterPtr reporter = Make();
  // Flag 0 on a name that is not there yet adds the metric, so callers need no separate first
  // call.
  EXPECT_EQ(reporter->AddMetricInfo("Count", "Objects read", "12", 0), 0);
  // Unlike AddResourceInfo, this update overwrites with empty text too: "Objects read" and "12"
  // become "" and "13".
  EXPECT_EQ(reporter->AddMetricInfo("Count", "", "13", 0), 0);
  EXPECT_EQ(reporter->AddMetricInfo("Count", "Again", "1", 1), 0);
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set count = doc.select_nodes(Path(kExecutionMetric, "[@name='Count']").c_str());
  ASSERT_EQ(count.size(), 2u);
  // pugixml returns an empty string for a missing attribute as well, so this check holds whether
  // the key is written empty or left out.
  EXPECT_STREQ(count[0].node().attribute("key").value(), "") << "an empty key replaces the earlier one";
  EXPECT_STREQ(count[0].node().attribute("nls").value(), "13");
  EXPECT_STREQ(count[1].node().attribute("key").value(), "Again");
}

TEST_F(XmlReporterContentTest, MetricDateUpdatesTheSameMetric) {
  ReporterPtr reporter = Make();
  EXPECT_EQ(reporter->AddMetricDate("Checkpoint", "Checkpoint date"), 0);
  // The clock moves on two minutes so that the two calls carry different dates. With the same
  // date, an ignored second call would look like an update.
  QelTimeSetFixedNowForTest(kStartTime + 120);
  EXPECT_EQ(reporter->AddMetricDate("Checkpoint", "Checkpoint date"), 0);
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set dates = doc.select_nodes(Path(kExecutionMetric, "[@name='Checkpoint']").c_str());
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_STREQ(dates[0].node().attribute("key").value(), "Checkpoint date");
  // DateText gives a string object, so EXPECT_EQ compares the text here. Two plain char pointers
  // would need EXPECT_STREQ.
  EXPECT_EQ(dates[0].node().attribute("nls").value(), DateText(kStartTime + 120));
}

TEST_F(XmlReporterContentTest, OptionsKeepEveryCallAndStoreValueWhereTheFlagSays) {
  ReporterPtr reporter = Make();
  // Options of one name are never merged: the three calls for "Mode" must give three elements in
  // call order, where a metric with flag 0 would have been updated.
  EXPECT_EQ(reporter->AddOptionInfo("Mode", "Run mode", "Full"), 0);
  EXPECT_EQ(reporter->AddOptionInfo("Mode", "Run mode", "Unicode value", static_cast<unsigned char>(1)), 0);
  // The cast marks the argument as the flag, since a bare 0 could also be read as a null set
  // pointer. Flag 0 stores the text in nls, as the call without a flag does, while 1 and, further
  // down, 2 store it in value.
  EXPECT_EQ(reporter->AddOptionInfo("Mode", "Run mode", "Nls value", static_cast<unsigned char>(0)), 0);
  // This group lies under GlobalEngineInformation, so the two options put into it do not add to
  // the three that kOption selects.
  PLMExchangeSet* app = reporter->CreateApplicativeGlobalNode("AppOptions");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(reporter->AddOptionInfo("Inner", "In group", "x", app), 0);
  EXPECT_EQ(reporter->AddOptionInfo("InnerU", "In group", "y", static_cast<unsigned char>(2), app), 0);

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set options = doc.select_nodes(kOption);
  ASSERT_EQ(options.size(), 3u);
  struct Expected {
    const char* nls;
    const char* value;
  };
  // A nullptr means that the attribute must be absent, not empty. Each option carries its text in
  // exactly one of the two attributes.
  const Expected expected[] = {{"Full", nullptr}, {nullptr, "Unicode value"}, {"Nls value", nullptr}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const pugi::xml_node option = options[i].node();
    EXPECT_STREQ(option.attribute("name").value(), "Mode");
    EXPECT_STREQ(option.attribute("key").value(), "Run mode");
    // Presence is tested through the attribute's conversion to bool, because value() gives the
    // same empty string for a missing attribute and an empty one.
    EXPECT_EQ(static_cast<bool>(option.attribute("nls")), expected[i].nls != nullptr);
    EXPECT_EQ(static_cast<bool>(option.attribute("value")), expected[i].value != nullptr);
    if (expected[i].nls) {
      EXPECT_STREQ(option.attribute("nls").value(), expected[i].nls);
    }
    if (expected[i].value) {
      EXPECT_STREQ(option.attribute("value").value(), expected[i].value);
    }
    // The tag belongs to environment variables; plain options must not have one, although both
    // share the element name.
    EXPECT_FALSE(option.attribute("tag"));
  }
  const pugi::xml_node group =
      doc.select_node("/Execution/Set[@name='GlobalEngineInformation']/Set[@name='AppOptions']").node();
  EXPECT_STREQ(group.find_child_by_attribute("Option", "name", "Inner").attribute("nls").value(), "x");
  EXPECT_STREQ(group.find_child_by_attribute("Option", "name", "InnerU").attribute("value").value(), "y");
}

TEST_F(XmlReporterContentTest, EnvironmentVariablesAreTaggedByLevel) {
  ReporterPtr reporter = Make();
  // Levels 0 to 3 have their own tags. The rows 4 and -1 lie just outside that range and must fall
  // back to "Public" instead of failing.
  const struct {
    int level;
    const char* tag;
  } table[] = {{0, "Public"}, {1, "Limited"}, {2, "Restricted"}, {3, "InternalTz"}, {4, "Public"}, {-1, "Public"}};
  for (const auto& row : table) {
    // The level is part of the name, so each row has its own node to look up; -1 gives "VAR_-1".
    const std::string name = "VAR_" + std::to_string(row.level);
    EXPECT_EQ(reporter->AddEnvVarInfo(name.c_str(), "description", ("value" + std::to_string(row.level)).c_str(),
                                      row.level),
              0);
  }
  const std::string path = Stream(*reporter);
  ASSERT_FALSE(path.empty());
  // XPathString returns text, so the count is compared with "6", one node for each row of the
  // table.
  EXPECT_EQ(XPathString(path, std::string("count(") + kEnvVar + ")"), "6");
  for (const auto& row : table) {
    SCOPED_TRACE(row.level);
    const std::string node = std::string(kEnvVar) + "[@name='VAR_" + std::to_string(row.level) + "']";
    EXPECT_EQ(XPathString(path, node + "/@tag"), row.tag);
    EXPECT_EQ(XPathString(path, node + "/@key"), "description");
    EXPECT_EQ(XPathString(path, node + "/@nls"), "value" + std::to_string(row.level));
  }
}

TEST_F(XmlReporterContentTest, NotificationsGoUnderTheRootOrTheNodeGiven) {
  ReporterPtr reporter = Make();
  // With no parent given, the notification becomes a direct child of Execution.
  PLMExchangeNotification* onRoot = reporter->AddNotification(32, "Fatal_Infra_Stop", "Stopped");
  ASSERT_NE(onRoot, nullptr);
  PLMExchangeSet* objects = reporter->GetXMLReporterSpecificNode("ignored");
  PLMExchangeNotification* onObjects = reporter->AddNotification(8, "Warning_Infra_W", "Careful", objects);
  ASSERT_NE(onObjects, nullptr);
  // Callers hang details under a notification.
  EXPECT_NE(reporter->AddNotification(16, "Detail", "Inner", onRoot), nullptr);

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node root = doc.child("Execution");
  const pugi::xml_node fatal = root.find_child_by_attribute("Notification", "id", "Fatal_Infra_Stop");
  ASSERT_TRUE(fatal);
  EXPECT_STREQ(fatal.attribute("type").value(), "32");
  EXPECT_STREQ(fatal.attribute("text").value(), "Stopped");
  EXPECT_STREQ(fatal.child("Notification").attribute("id").value(), "Detail");
  // The notification given the specific node as parent must be found inside ObjectSet, which shows
  // that the argument "ignored" had no part in choosing the place.
  const pugi::xml_node warning = doc.select_node("/Execution/Set[@name='ObjectSet']/Notification").node();
  EXPECT_STREQ(warning.attribute("id").value(), "Warning_Infra_W");
  EXPECT_STREQ(warning.attribute("type").value(), "8");
  // The root's notification comes after the skeleton.
  EXPECT_STREQ(root.last_child().name(), "Notification");
}

TEST_F(XmlReporterContentTest, ApplicativeGroupsAreNewEachTimeAndSearchable) {
  ReporterPtr reporter = Make();
  PLMExchangeSet* first = reporter->CreateApplicativeGlobalNode("TessalGlobalNode");
  PLMExchangeSet* second = reporter->CreateApplicativeGlobalNode("TessalGlobalNode");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A repeated name gives a new group, not the earlier one. Callers must keep the returned pointer
  // to add to the group they mean.
  EXPECT_NE(first, second);
  EXPECT_EQ(reporter->AddNotification(8, "InGroup", "text", first) != nullptr, true);

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set groups = doc.select_nodes("/Execution/Set[@name='GlobalEngineInformation']/Set");
  ASSERT_EQ(groups.size(), 2u);
  for (const pugi::xpath_node& group : groups) {
    EXPECT_STREQ(group.node().attribute("name").value(), "TessalGlobalNode");
    // The name is written a second time as the oid, so two groups of one name also share their
    // oid.
    EXPECT_STREQ(group.node().attribute("oid").value(), "TessalGlobalNode");
    EXPECT_STREQ(group.node().attribute("kind").value(), "6");
  }
  // Only the first group received the notification, so this also shows that groups are written in
  // the order of their creation.
  EXPECT_STREQ(groups[0].node().child("Notification").attribute("id").value(), "InGroup");
}

TEST_F(XmlReporterContentTest, SpecificNodeIsTheObjectSetForAnyName) {
  ReporterPtr reporter = Make();
  PLMExchangeSet* objectSet = reporter->GetXMLReporterSpecificNode("");
  ASSERT_NE(objectSet, nullptr);
  EXPECT_EQ(objectSet->GetName(), "ObjectSet");
  for (const char* name : {"ObjectSet", "Errors", "x y z"}) {
    SCOPED_TRACE(name);
    // The pointers are compared, so the call must return the very same node and not an equal copy.
    EXPECT_EQ(reporter->GetXMLReporterSpecificNode(name), objectSet);
  }
}

TEST_F(XmlReporterContentTest, ExecutionNameChangesOnlyForANonEmptyName) {
  ReporterPtr reporter = Make("Before");
  // An empty name is ignored, yet the status is still 0, so a caller cannot tell from it whether
  // the name changed.
  EXPECT_EQ(reporter->SetExecutionName(""), 0);
  std::string path = Stream(*reporter);
  EXPECT_EQ(XPathString(path, "/Execution/@name"), "Before");
  EXPECT_EQ(reporter->SetExecutionName("After"), 0);
  // The second streaming writes to the same file again, so the path from the first one still
  // serves for the check below.
  ASSERT_EQ(reporter->StreamReporterAsFile(), 0);
  EXPECT_EQ(XPathString(path, "/Execution/@name"), "After");
}
