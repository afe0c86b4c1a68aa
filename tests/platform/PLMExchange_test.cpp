/*
 * Builds report trees in memory, saves them and checks the result as raw bytes, as a document
 * parsed by pugixml and through xmllint queries. The fixture gives each of its tests a temporary
 * folder and one root that owns the nodes hung below it; the helpers add nodes with just the
 * attributes a test needs. Other tests follow the tree itself: lookups by identifier and by name,
 * values made from a class, deletion in any order, and nodes without a tree. The saving tests make
 * writes fail and check that the older file is still whole. The memory test counts the blocks held
 * before and after large trees.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelString.h"
#include "QelUnicodeString.h"
#include "TestUtil.h"
#include "Unprivileged.h"

using tis_test::FileExists;
using tis_test::IsRoot;
using tis_test::ReadFile;
using tis_test::RunOutput;
using tis_test::TempDir;
using tis_test::WriteFile;
using tis_test::XmlWellFormed;

namespace {

// Every node hangs below this root; deleting it frees the whole tree.
struct RootDeleter {
  // Tests delete subtrees themselves but leave this root to the guard, since a second Delete would
  // work on freed memory.
  PLMExchangeExecution* root;
  ~RootDeleter() {
    if (root) root->Delete();
  }
};

// Members are built in the order they are declared and destroyed in reverse. The guard can
// therefore copy the finished root pointer, and the tree is freed before the folder object goes.
class PLMExchangeTest : public ::testing::Test {
 protected:
  PLMExchangeTest() : _dir("plmexchange"), _root(new PLMExchangeExecution()), _guard{_root} {}

  // Saves the tree and parses the file back.
  pugi::xml_node SaveAndParse(const std::string& name = "report.xml") {
    // The checks here are EXPECT, because ASSERT returns without a value and does not compile in a
    // function that returns a node.
    const std::string path = _dir / name;
    EXPECT_EQ(0, _root->SaveStreamAsFile(path.c_str(), 27, "Data\\QelXMLReporter.xsl", 1));
    EXPECT_TRUE(XmlWellFormed(path)) << ReadFile(path);
    // By default pugixml drops processing instructions; parse_pi keeps the style-sheet one, so a
    // test can look at it.
    const pugi::xml_parse_result parsed = _parsed.load_file(path.c_str(), pugi::parse_default | pugi::parse_pi);
    EXPECT_TRUE(parsed) << parsed.description();
    // The node points into _parsed. The next load into _parsed ends its life, so take what is
    // needed from it before saving again.
    return _parsed.document_element();
  }

  // The expression stands between single quotes in a shell command, so it may hold double quotes
  // but no single ones. Error output is thrown away: a query that fails gives an empty string, the
  // same as one that finds empty text.
  std::string XPath(const std::string& file, const std::string& expression) {
    std::string out = RunOutput("xmllint --xpath '" + expression + "' '" + (_dir / file) + "' 2>/dev/null");
    // Takes off one line end at most, so a result that itself ends in a line break keeps its own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Lists direct children alone, in document order, so it shows both which elements were written
  // and their sequence.
  static std::vector<std::string> ElementNames(pugi::xml_node parent) {
    std::vector<std::string> names;
    for (pugi::xml_node child : parent.children()) names.push_back(child.name());
    return names;
  }

  // Keeps the written order, which is what the tests of the fixed attribute order compare.
  static std::vector<std::string> AttributeNames(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_attribute attribute : node.attributes()) names.push_back(attribute.name());
    return names;
  }

  TempDir _dir;
  PLMExchangeExecution* _root;
  RootDeleter _guard;
  // Kept in the fixture because the nodes handed out by SaveAndParse live no longer than their
  // document.
  pugi::xml_document _parsed;
};

// A null pointer leaves the attribute unset and out of the file, while "" sets it and writes it
// empty. The parent owns the new metric; the pointer returned is for later changes.
PLMExchangeMetric* AddMetric(PLMExchangeNode* parent, const char* name, const char* key, const char* nls) {
  PLMExchangeMetric* metric = new PLMExchangeMetric(parent, PLM_EXCHANGE_METRIC_KIND);
  if (key) metric->SetKey(key);
  if (name) metric->SetName(name);
  if (nls) metric->SetNlsValue(nls);
  return metric;
}

PLMExchangeSet* AddSet(PLMExchangeNode* parent, const char* name) {
  PLMExchangeSet* set = new PLMExchangeSet(parent, PLM_EXCHANGE_SET_KIND);
  set->SetName(name);
  return set;
}

// Key and name are set in each case; the displayed value, the value and the tag only when given.
// The nls argument comes before value, so a swapped pair compiles and ends up in the wrong
// attribute.
PLMExchangeOption* AddOption(PLMExchangeNode* parent, const char* name, const char* key, const char* nls,
                             const char* value, const char* tag) {
  PLMExchangeOption* option = new PLMExchangeOption(parent);
  option->SetKey(key);
  option->SetName(name);
  if (value) option->SetValue(value);
  if (nls) option->SetNlsValue(nls);
  if (tag) option->SetFilteringTag(tag);
  return option;
}

// In the sample report type 8 goes with an Info and a Warning id, 16 with an Error id and 32 with
// a Fatal id.
PLMExchangeNotification* AddNotification(PLMExchangeNode* parent, int type, const char* id, const char* text) {
  PLMExchangeNotification* notification = new PLMExchangeNotification(parent);
  notification->SetNotification(type, id, text);
  return notification;
}

// The report of a small run, built in the order a reporter builds it.
void BuildSampleReport(PLMExchangeExecution* root) {
  root->SetName("SampleBatch");
  root->InitOidAccess();
  root->SetOid("75186", 1);
  // This set gets metrics all through the run, between calls that fill other sets. The file shows
  // the order within each parent and not how the calls to different parents were mixed.
  PLMExchangeSet* resource = AddSet(root, "Resource");
  PLMExchangeSet* global = AddSet(root, "GlobalInformation");
  global->InitOidAccess();
  PLMExchangeSet* metrics = AddSet(global, "ExecutionMetrics");
  AddMetric(resource, "ErrorOnObjects", nullptr, "Errors on objects");
  // Each pair is a name and a key. The name is passed again as the displayed value, so the first
  // row writes "MetricsOptions" twice with "Metrics and options" as its key.
  const char* const titled[][2] = {{"MetricsOptions", "Metrics and options"},
                                   {"Metrics", "Execution metrics"},
                                   {"Options", "Options"},
                                   {"EnvironmentVariables", "Environment variables"}};
  for (const auto& entry : titled) AddMetric(resource, entry[0], entry[1], entry[0]);
  PLMExchangeSet* options = AddSet(global, "ExecutionOption");
  PLMExchangeSet* environment = AddSet(global, "EnvironmentVariable");
  // Kept in a variable because the end of the run replaces its picture; the file shows only the
  // later one.
  PLMExchangeMetric* icon = AddMetric(resource, "GlobalReturnCodeIcon", "GlobalReturnCodeIcon",
                                      "Infra_Icon_Process.gif");
  AddMetric(resource, "DataSource", "Data providers", "DataSource");
  AddMetric(resource, "NameColumn", "Name", "NameColumn");
  AddMetric(resource, "ValueColumn", "Value", "ValueColumn");
  PLMExchangeSet* engine = AddSet(root, "GlobalEngineInformation");
  engine->InitOidAccess();
  PLMExchangeSet* objects = AddSet(root, "ObjectSet");
  objects->SetOid("ObjectSet", 1);
  objects->InitOidAccess();
  const char* const later[][2] = {{"DetailsFor", "Details for"}, {"StatisticsFor", "Statistics for"},
                                  {"ResultsFor", "Results for"},  {"Objects", "Objects"},
                                  {"Report", "Execution report"}, {"ReplayDate", "Replay date"}};
  for (const auto& entry : later) AddMetric(resource, entry[0], entry[1], entry[0]);

  // The tab inside the date is deliberate: the reference file must hold it as a character
  // reference and not as a raw tab.
  AddMetric(metrics, "StartReplayDate", "Start date", "Tuesday, 22\tDecember 2026 at 18:30:01.");
  AddMetric(metrics, "Version", "Version", "MorviaV1R0");
  AddMetric(metrics, "InternalBuild", "Internal build", "1.0.0.0");
  AddMetric(metrics, "BuildDate", "Build date", "Dec 22 2026");
  AddMetric(metrics, "ClientMachine", "Client machine", "host1");

  AddOption(options, "Mode", "Mode", "Update", nullptr, nullptr);
  // Has a value but no displayed value, the reverse of the option above. The two bytes at the end
  // are one accented letter in UTF-8.
  AddOption(options, "Label", "Label", nullptr, "Unicode value \xC3\xA9", nullptr);
  AddOption(environment, "Warning_TESSAL_ObjectsNotRetrieved", "Error severity customized to Error", "Error",
            nullptr, "Public");
  AddOption(environment, "TESSAL_DEBUG", "Activate certification or debug code in the Tessal platform",
            "XMLREPORTER", nullptr, "InternalTz");

  PLMExchangeSet* globalNode = AddSet(engine, "TessalGlobalNode");
  globalNode->SetOid("TessalGlobalNode", 1);
  globalNode->InitOidAccess();
  AddNotification(globalNode, 8, "Tessal_Info", "Platform notification");

  PLMExchangeDataSource* input = new PLMExchangeDataSource(root);
  AddMetric(resource, "DataSourceInputProvider", "Input provider", "DataSourceInputProvider");
  input->SetName("TravexXML Provider");
  input->SetRepositoryType("In");
  PLMExchangeSet* credential = AddSet(input, "Credential");
  AddOption(credential, "User", "User", "bob", nullptr, nullptr);
  AddOption(credential, "Authentification.Password", "Authentification.Password", "******", nullptr, nullptr);

  // Filled by CreateObjectClass through a reference. The class hangs below the data source and not
  // below the objects that use it.
  PLMExchangeClassObject* boltClass = nullptr;
  PLMExchangeReportService::CreateObjectClass(1, "Bolt M8", boltClass, input);
  // Both names must be declared before the lookups below: SearchAttributeByName gives null for an
  // undeclared name, and the chained SetValue would then be called on null.
  for (const char* attributeName : {"PLMExternalId", "Revision"}) {
    (new PLMExchangeClassAttribute(boltClass))->SetName(attributeName);
  }
  PLMExchangeObject* bolt = new PLMExchangeObject(objects);
  bolt->SetProperty(4, 1);
  // The class comes before the lookups, since an object without one finds no attribute.
  bolt->SetObjectClass(boltClass, 1);
  bolt->SetOid("OID-0001", 1);
  bolt->SetObjectType(1);
  bolt->SearchAttributeByName("PLMExternalId")->SetValue("Bolt M8");
  bolt->SearchAttributeByName("Revision")->SetValue("A.1");

  // Notifications can have children: the two metrics below belong to this warning. The second has
  // an empty key, which is still written, and the first has markup characters in its key.
  PLMExchangeNotification* warning =
      AddNotification(objects, 8, "Warning_TESSAL_ObjectsNotRetrieved", "Some objects were not retrieved");
  AddMetric(warning, "Object", "OID-0002 <missing>", "Info.Object");
  AddMetric(warning, "Object", "", "Info.Object");

  PLMExchangeDataSource* output = new PLMExchangeDataSource(root);
  AddMetric(resource, "DataSourceOutputProvider", "Output provider", "DataSourceOutputProvider");
  output->SetName("File");
  output->SetRepositoryType("Out");

  // Created after both data sources, so these two stand behind them in the file.
  AddNotification(root, 16, "Error_TESSAL_LockedByAnotherUser", "The object is locked by another user");
  AddNotification(root, 32, "Fatal_TESSAL_ConnectionAborted", "The connection was aborted");
  // The two leading spaces are part of the value and must reach the file.
  AddMetric(metrics, "GlobalReturnCode", "Error return code", "  12");
  // Replaces the picture given at the start. The metric stays at its old place among its siblings.
  icon->SetNlsValue("Infra_Icon_Error.gif");
  AddMetric(metrics, "EndReplayDate", "End date", "Tuesday, 22\tDecember 2026 at 18:31:07.");
}

// Names come in the order the system lists them, so the callers compare with lists of one name.
// Only "." and ".." are skipped, so a leftover temporary whose name starts with a dot shows up
// too. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

}  // namespace

// ------------------------------------------------------------ the document

// The sample report built node by node -> byte for byte the reference file.
TEST_F(PLMExchangeTest, SampleReportIsWrittenExactly) {
  BuildSampleReport(_root);
  const std::string path = _dir / "QelXMLReporter";
  ASSERT_EQ(0, _root->SaveStreamAsFile(path.c_str(), 27, "Data\\QelXMLReporter.xsl", 1));
  const std::string expected = ReadFile(std::string(TIS_SOURCE_DIR) + "/tests/resources/sample-report.xml");
  // Stops with its own message when the reference is empty, in place of a difference as long as
  // the whole report.
  ASSERT_FALSE(expected.empty()) << "reference report missing";
  EXPECT_EQ(expected, ReadFile(path));
  EXPECT_TRUE(XmlWellFormed(path));
  // The text made in memory must be the same as the file, byte for byte, with the same style
  // sheet.
  EXPECT_EQ(expected, std::string(_root->SaveToString("Data\\QelXMLReporter.xsl").ConvertToChar()));
}

TEST_F(PLMExchangeTest, ChildrenKeepCreationOrder) {
  PLMExchangeSet* group = AddSet(_root, "G");
  // Metrics stand first and last with other kinds between them, so a writer that grouped children
  // by kind would fail here.
  new PLMExchangeMetric(group, PLM_EXCHANGE_METRIC_KIND);
  new PLMExchangeOption(group);
  new PLMExchangeSet(group, PLM_EXCHANGE_SET_KIND);
  new PLMExchangeNotification(group);
  new PLMExchangeObject(group);
  new PLMExchangeMetric(group, PLM_EXCHANGE_METRIC_KIND);
  new PLMExchangeDataSource(_root);
  new PLMExchangeNotification(_root);

  const std::vector<std::string> expected = {"Metric", "Option", "Set", "Notification", "Object", "Metric"};
  std::vector<std::string> linked;
  // Checks the links in memory first, so a wrong order in the file below can be told from a wrong
  // order in the tree.
  for (PLMExchangeNode* n = group->GetFirstChild(); n; n = n->GetNextSibling()) {
    EXPECT_EQ(group, n->GetParent());
    linked.push_back(n->GetElementName());
  }
  EXPECT_EQ(expected, linked);

  const pugi::xml_node execution = SaveAndParse();
  EXPECT_STREQ("Execution", execution.name());
  EXPECT_EQ((std::vector<std::string>{"Set", "DataSource", "Notification"}), ElementNames(execution));
  EXPECT_EQ(expected, ElementNames(execution.child("Set")));
}

// Each kind writes its own attributes, only those set, in a fixed order.
TEST_F(PLMExchangeTest, EveryKindWritesTheAttributesItWasGiven) {
  // A kind other than the usual constant shows that the number given is the number written.
  PLMExchangeSet* set = new PLMExchangeSet(_root, 7);
  set->SetOid("S1", 1);  // before the name: the written order does not follow the calls
  set->SetName("Group");
  PLMExchangeMetric* metric = new PLMExchangeMetric(set, PLM_EXCHANGE_METRIC_KIND);
  metric->SetValue("v");
  metric->SetNlsValue("n");
  metric->SetKey("k");
  metric->SetName("m");
  PLMExchangeOption* option = new PLMExchangeOption(set);
  option->SetFilteringTag("Restricted");
  option->SetValue("uv");
  option->SetName("o");
  PLMExchangeNotification* notification = new PLMExchangeNotification(set);
  EXPECT_EQ(0, notification->SetNotification(16, "Error_X", "It failed"));
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  EXPECT_EQ(0, source->SetRepositoryType("Out"));
  EXPECT_EQ(0, source->SetName("Files"));
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(5, "Rep", cls, source));
  ASSERT_NE(nullptr, cls);
  EXPECT_EQ(0, (new PLMExchangeClassAttribute(cls))->SetName("Title"));
  // Type, identifier, class and property are set in this order and written in the reverse one:
  // property, class, oid, type.
  PLMExchangeObject* object = new PLMExchangeObject(set);
  EXPECT_EQ(0, object->SetObjectType(5));
  EXPECT_EQ(0, object->SetOid("O1", 1));
  EXPECT_EQ(0, object->SetObjectClass(cls, 1));
  EXPECT_EQ(0, object->SetProperty(4, 1));
  // Nobody creates this node directly: the lookup makes it below the object, with the name
  // declared in the class.
  PLMExchangeAttribute* title = object->SearchAttributeByName("Title");
  ASSERT_NE(nullptr, title);
  EXPECT_EQ(0, title->SetValue("A title"));

  const pugi::xml_node execution = SaveAndParse();
  // The two lists run side by side: the third attribute name belongs to the third value.
  struct Expected {
    const char* xpath;
    std::vector<std::string> attributes;
    std::vector<std::string> values;
  };
  // Attributes never set are missing from the rows. The option got no key, for example, so its row
  // goes from name straight to value and tag.
  const Expected table[] = {
      {"/Execution/Set", {"kind", "name", "oid"}, {"7", "Group", "S1"}},
      {"/Execution/Set/Metric", {"kind", "name", "key", "nls", "value"}, {"12290", "m", "k", "n", "v"}},
      {"/Execution/Set/Option", {"name", "value", "tag"}, {"o", "uv", "Restricted"}},
      {"/Execution/Set/Notification", {"type", "id", "text"}, {"16", "Error_X", "It failed"}},
      {"/Execution/DataSource", {"name", "repository"}, {"Files", "Out"}},
      {"/Execution/DataSource/ClassObject", {"name", "type"}, {"Rep", "5"}},
      {"/Execution/DataSource/ClassObject/ClassAttribute", {"name"}, {"Title"}},
      {"/Execution/Set/Object", {"property", "class", "oid", "type"}, {"4", "Rep", "O1", "5"}},
      {"/Execution/Set/Object/Attribute", {"name", "value"}, {"Title", "A title"}},
  };
  for (const Expected& row : table) {
    SCOPED_TRACE(row.xpath);
    const pugi::xml_node node = execution.select_node(row.xpath).node();
    // A path without a match gives a null node, which reads as a node without attributes; stopping
    // here names the real cause.
    ASSERT_TRUE(node);
    EXPECT_EQ(row.attributes, AttributeNames(node));
    std::vector<std::string> values;
    for (pugi::xml_attribute attribute : node.attributes()) values.push_back(attribute.value());
    EXPECT_EQ(row.values, values);
  }
  // Nothing was set on the root, so its element has no attribute at all.
  EXPECT_TRUE(AttributeNames(execution).empty());
  // The same name read by a second parser, so the check does not rest on pugixml alone.
  EXPECT_EQ("Title", XPath("report.xml", "string(//Object/Attribute/@name)"));
}

// Attention: an empty value is written, not dropped, once a setter gave it.
TEST_F(PLMExchangeTest, EmptyValueIsWrittenAndLaterValueReplacesEarlier) {
  PLMExchangeMetric* unset = new PLMExchangeMetric(_root, PLM_EXCHANGE_METRIC_KIND);
  unset->SetName("Unset");
  PLMExchangeMetric* empty = new PLMExchangeMetric(_root, PLM_EXCHANGE_METRIC_KIND);
  empty->SetName("Empty");
  EXPECT_EQ(0, empty->SetKey(""));
  PLMExchangeMetric* twice = new PLMExchangeMetric(_root, PLM_EXCHANGE_METRIC_KIND);
  twice->SetName("first");
  twice->SetName("second");
  // Going from "a" to "" must leave an empty nls in the file: neither the old text nor a missing
  // attribute.
  twice->SetNlsValue("a");
  twice->SetNlsValue("");

  // HasAttribute tells a key never given from one given as empty text.
  EXPECT_FALSE(unset->HasAttribute(PLM_EXCHANGE_ATTR_KEY));
  EXPECT_TRUE(empty->HasAttribute(PLM_EXCHANGE_ATTR_KEY));
  EXPECT_TRUE(twice->GetName() == "second");
  EXPECT_STREQ("", twice->GetNlsValue().ConvertToChar());

  const pugi::xml_node execution = SaveAndParse();
  const pugi::xml_node first = execution.first_child();
  EXPECT_FALSE(first.attribute("key"));
  EXPECT_TRUE(first.next_sibling().attribute("key"));
  EXPECT_STREQ("", first.next_sibling().attribute("key").value());
  const pugi::xml_node third = first.next_sibling().next_sibling();
  EXPECT_EQ((std::vector<std::string>{"kind", "name", "nls"}), AttributeNames(third));
  EXPECT_STREQ("second", third.attribute("name").value());
  // The replaced name must be gone from the whole document, not only from the metric that was
  // checked.
  EXPECT_EQ("0", XPath("report.xml", "count(//Metric[@name=\"first\"])"));
}

// ----------------------------------------------------------- hostile texts

// Whatever the text, the file is well-formed and gives back the text, with
// U+FFFD for what XML 1.0 cannot hold.
TEST_F(PLMExchangeTest, HostileTextsInEveryAttributeStayWellFormedAndReadBack) {
  // The input is a std::string and not a plain pointer, so the case with a zero byte keeps its
  // three characters.
  struct Case {
    const char* label;
    std::string input;
    std::string expected;
  };
  // The three bytes of U+FFFD in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // In "a\xFF\xC3" the byte FF can never occur in UTF-8, and C3 begins a sequence that does not go
  // on, so each gets a replacement of its own. U+FFFE is three well-formed bytes but one character
  // XML forbids, so it gives a single replacement.
  const Case cases[] = {
      {"control 0x01", std::string("a\x01z"), "a" + fffd + "z"},
      {"vertical tab", "a\x0Bz", "a" + fffd + "z"},
      {"nul inside", std::string("a\0z", 3), "a" + fffd + "z"},
      {"markup", "<tag attr=\"x\">&amp;</tag>", "<tag attr=\"x\">&amp;</tag>"},
      {"ampersand", "a & b", "a & b"},
      {"quotes", "say \"hi\" and 'bye'", "say \"hi\" and 'bye'"},
      {"cdata end", "]]>", "]]>"},
      {"newline", "line1\nline2", "line1\nline2"},
      {"crlf", "line1\r\nline2", "line1\r\nline2"},
      {"tab", "a\tb", "a\tb"},
      {"invalid utf-8", "a\xFF\xC3", "a" + fffd + fffd},
      {"U+FFFE", "a\xEF\xBF\xBEz", "a" + fffd + "z"},
      {"non-ascii", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"processing end", "?>", "?>"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built from pointer and length, because a constructor that looks for the end of the text
    // would stop at the zero byte.
    const QelUnicodeString text(c.input.data(), c.input.size());
    // The same bytes in the narrow string type, so both kinds of setter argument are tried.
    const QelString narrow{std::string(c.input)};
    // Each case has its own root, freed at the end of its pass, so no text of an earlier case can
    // be found by the lookups.
    PLMExchangeExecution* root = new PLMExchangeExecution();
    RootDeleter guard{root};
    ASSERT_EQ(0, root->SetName(text));
    PLMExchangeSet* set = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
    // Switched on before the identifier is set; the search further down needs this index.
    ASSERT_EQ(0, set->InitOidAccess());
    PLMExchangeMetric* metric = new PLMExchangeMetric(set, PLM_EXCHANGE_METRIC_KIND);
    EXPECT_EQ(0, metric->SetKey(text));
    EXPECT_EQ(0, metric->SetNlsValue(narrow));
    EXPECT_EQ(0, metric->SetValue(text));
    EXPECT_EQ(0, metric->SetOid(narrow, 1));
    PLMExchangeOption* option = new PLMExchangeOption(set);
    EXPECT_EQ(0, option->SetFilteringTag(text));
    PLMExchangeNotification* notification = new PLMExchangeNotification(set);
    EXPECT_EQ(0, notification->SetNotification(8, text, text));
    PLMExchangeDataSource* source = new PLMExchangeDataSource(root);
    EXPECT_EQ(0, source->SetRepositoryType(text));
    PLMExchangeClassObject* cls = nullptr;
    ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, text, cls, source));
    EXPECT_EQ(0, (new PLMExchangeClassAttribute(cls))->SetName(text));
    PLMExchangeObject* object = new PLMExchangeObject(set);
    EXPECT_EQ(0, object->SetObjectClass(cls, 1));
    // The lookup has to match a name that was cleaned when it was declared, so the searched text
    // must go through the same cleaning.
    PLMExchangeAttribute* attribute = object->SearchAttributeByName(text);
    ASSERT_NE(nullptr, attribute);
    EXPECT_EQ(0, attribute->SetValue(text));
    // Found again under the same text, cleaned the same way.
    EXPECT_EQ(metric, set->SearchByOid(narrow));
    EXPECT_EQ(attribute, object->SearchAttributeByName(text));

    const std::string file = "hostile" + std::to_string(index++) + ".xml";
    const std::string path = _dir / file;
    // The hostile text serves as style-sheet path too, which puts it into the processing
    // instruction before the root element.
    ASSERT_EQ(0, root->SaveStreamAsFile(path.c_str(), 27, text, 1));
    const std::string written = ReadFile(path);
    ASSERT_TRUE(XmlWellFormed(path)) << written;
    // Line breaks and tabs inside values are references: every raw line is an element.
    EXPECT_EQ(std::string::npos, written.find('\r'));
    std::size_t start = 0;
    // A raw line break inside a value would cut its element in two: the first piece would not end
    // in ">" or the second would not start with "<". Leading tabs are indentation and are skipped.
    for (std::size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = written.substr(start, end - start);
      const std::size_t tag = line.find_first_not_of('\t');
      ASSERT_TRUE(tag != std::string::npos && line[tag] == '<' && line.back() == '>') << line;
    }
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_file(path.c_str(), pugi::parse_default | pugi::parse_pi));
    // Element paths with the attribute read from each. Together they cover the attributes given
    // the hostile text above.
    const std::vector<std::pair<const char*, const char*>> reads = {
        {"/Execution", "name"},
        {"/Execution/Set/Metric", "key"},
        {"/Execution/Set/Metric", "nls"},
        {"/Execution/Set/Metric", "value"},
        {"/Execution/Set/Metric", "oid"},
        {"/Execution/Set/Option", "tag"},
        {"/Execution/Set/Notification", "id"},
        {"/Execution/Set/Notification", "text"},
        {"/Execution/DataSource", "repository"},
        {"/Execution/DataSource/ClassObject", "name"},
        {"/Execution/DataSource/ClassObject/ClassAttribute", "name"},
        {"/Execution/Set/Object", "class"},
        {"/Execution/Set/Object/Attribute", "name"},
        {"/Execution/Set/Object/Attribute", "value"},
    };
    for (const auto& read : reads) {
      SCOPED_TRACE(std::string(read.first) + "/@" + read.second);
      // The parser turns references back into characters, so this compares the text a reader of
      // the file gets and not its escaped form.
      EXPECT_EQ(c.expected, parsed.select_node(read.first).node().attribute(read.second).value());
    }
    // The style-sheet instruction survives too, in one piece.
    const pugi::xml_node instruction = parsed.first_child();
    // The instruction is the first node because pugixml leaves out the XML declaration unless
    // asked for it.
    EXPECT_EQ(pugi::node_pi, instruction.type());
    EXPECT_STREQ("xml-stylesheet", instruction.name());
    // With the root element right behind it, the path cannot have ended the instruction early: a
    // raw "?>" in it would leave stray text between the two.
    EXPECT_EQ(instruction.next_sibling(), parsed.document_element());
  }
}

// Newlines, CR and tabs in values are character references in the file.
TEST_F(PLMExchangeTest, WhitespaceInValuesIsWrittenAsReferences) {
  new PLMExchangeMetric(_root, PLM_EXCHANGE_METRIC_KIND);
  static_cast<PLMExchangeMetric*>(_root->GetFirstChild())->SetKey("a\nb\r\nc\td");
  SaveAndParse();
  const std::string written = ReadFile(_dir / "report.xml");
  // CR and LF each get their own reference. Written raw, a parser would join the pair into one
  // line feed and then turn breaks and tabs in an attribute into spaces, so the value could not be
  // read back.
  EXPECT_NE(std::string::npos, written.find("key=\"a&#10;b&#13;&#10;c&#9;d\"")) << written;
  EXPECT_STREQ("a\nb\r\nc\td", _parsed.document_element().first_child().attribute("key").value());
}

// Values far longer than one output block keep their tabs and ">" whole.
TEST_F(PLMExchangeTest, LongValuesWithTabsAndGreaterThanSurviveBlockBoundaries) {
  std::string value;
  // Three rounds add "\t>", "x\t" and "&>", six characters that become 22 once escaped:
  // "&#9;&gt;", "x&#9;" and "&amp;&gt;". The 80,000 characters therefore put references at many
  // different offsets, some of them across the end of a block.
  for (int i = 0; i < 40000; ++i) value += i % 3 == 0 ? "\t>" : (i % 3 == 1 ? "x\t" : "&>");
  PLMExchangeSet* set = AddSet(_root, "S");
  // Five metrics with the value as key and as nls make ten long values in one file.
  for (int i = 0; i < 5; ++i) {
    AddMetric(set, "Long", value.c_str(), value.c_str());
  }
  SaveAndParse();
  const std::string written = ReadFile(_dir / "report.xml");
  // The writer's form of a tab is "&#9;", without the leading zero.
  EXPECT_EQ(std::string::npos, written.find("&#09;"));
  // Indentation tabs are followed by "<" or by another tab, so a tab before ">" could only come
  // from a value written raw.
  EXPECT_EQ(std::string::npos, written.find("\t>"));
  for (pugi::xml_node metric : _parsed.document_element().child("Set").children()) {
    EXPECT_EQ(value, metric.attribute("key").value());
    EXPECT_EQ(value, metric.attribute("nls").value());
  }
  // Text of this length must also come out the same whether it goes to a file or to memory.
  EXPECT_EQ(written, std::string(_root->SaveToString("Data\\QelXMLReporter.xsl").ConvertToChar()));
}

TEST_F(PLMExchangeTest, StyleSheetPathIsEscapedAndEmptyOneIsLeftOut) {
  _root->SetName("R");
  const std::string path = _dir / "styled.xml";
  // The backslash stays as it is in a style-sheet path, while the quote, the ampersand and the
  // angle brackets are escaped.
  ASSERT_EQ(0, _root->SaveStreamAsFile(path.c_str(), 27, "Data\\a\"b&c<d?>e.xsl", 1));
  const std::string written = ReadFile(path);
  // Finding it at position 0 means the file starts with exactly these lines.
  EXPECT_EQ(0u, written.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\a&quot;b&amp;c&lt;d?&gt;e.xsl\"?>\n"
                             "<Execution name=\"R\" />\n"))
      << written;
  EXPECT_TRUE(XmlWellFormed(path));

  // Saved over the same path, so the full comparison also shows that nothing of the longer file is
  // left behind.
  ASSERT_EQ(0, _root->SaveStreamAsFile(path.c_str(), 27, "", 1));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution name=\"R\" />\n", ReadFile(path));
}

// ------------------------------------------------------------- identifiers

TEST_F(PLMExchangeTest, SearchByOidFindsIdentifiedNodesBelow) {
  ASSERT_EQ(0, _root->InitOidAccess());
  ASSERT_EQ(0, _root->SetOid("75186", 1));
  PLMExchangeSet* objects = AddSet(_root, "ObjectSet");
  ASSERT_EQ(0, objects->InitOidAccess());
  PLMExchangeSet* inner = AddSet(objects, "Inner");  // no index of its own
  PLMExchangeObject* deep = new PLMExchangeObject(inner);
  // Two levels below objects and three below the root: one SetOid enters the node in both indexes,
  // past the set between them that has none.
  ASSERT_EQ(0, deep->SetOid("OID-1", 1));
  PLMExchangeObject* near = new PLMExchangeObject(objects);
  ASSERT_EQ(0, near->SetOid("OID-2", 1));

  EXPECT_EQ(deep, objects->SearchByOid("OID-1"));
  EXPECT_EQ(near, objects->SearchByOid("OID-2"));
  EXPECT_EQ(deep, _root->SearchByOid("OID-1"));  // every indexed ancestor knows it
  EXPECT_EQ(nullptr, objects->SearchByOid("OID-3"));
  // An empty identifier is never a key, so the search finds nothing, although some nodes have no
  // identifier.
  EXPECT_EQ(nullptr, objects->SearchByOid(""));
  EXPECT_EQ(nullptr, inner->SearchByOid("OID-1"));  // no index there
  EXPECT_EQ(nullptr, _root->SearchByOid("75186"));  // its own identifier is not below it
  EXPECT_STREQ("OID-1", deep->GetOid().ConvertToChar());
  // A node never given an identifier reads as empty text.
  EXPECT_STREQ("", inner->GetOid().ConvertToChar());
}

TEST_F(PLMExchangeTest, InitOidAccessIndexesIdentifiersGivenBefore) {
  PLMExchangeSet* group = AddSet(_root, "G");
  PLMExchangeSet* sub = AddSet(group, "Sub");
  PLMExchangeMetric* metric = new PLMExchangeMetric(sub, PLM_EXCHANGE_METRIC_KIND);
  // No index exists yet; the identifier is just kept on the node until one is made.
  ASSERT_EQ(0, metric->SetOid("M", 1));
  ASSERT_EQ(0, sub->SetOid("S", 1));
  EXPECT_EQ(nullptr, group->SearchByOid("M"));
  // Goes through what is already there, children and deeper nodes alike: the metric sits two
  // levels below the group.
  ASSERT_EQ(0, group->InitOidAccess());
  EXPECT_EQ(metric, group->SearchByOid("M"));
  EXPECT_EQ(sub, group->SearchByOid("S"));
  EXPECT_EQ(0, group->InitOidAccess());  // again: nothing changes
  EXPECT_EQ(metric, group->SearchByOid("M"));
}

TEST_F(PLMExchangeTest, IdentifierChangesAndSharedIdentifiers) {
  ASSERT_EQ(0, _root->InitOidAccess());
  PLMExchangeObject* a = new PLMExchangeObject(_root);
  PLMExchangeObject* b = new PLMExchangeObject(_root);
  PLMExchangeObject* c = new PLMExchangeObject(_root);
  ASSERT_EQ(0, a->SetOid("X", 1));
  ASSERT_EQ(0, b->SetOid("X", 1));
  ASSERT_EQ(0, c->SetOid("X", 1));
  // All three stand in line for "X" in the order they got it, and the search gives the front one.
  EXPECT_EQ(a, _root->SearchByOid("X"));  // the first wins

  // Has to take the node out of the line for "X" as well as enter it under "Y".
  ASSERT_EQ(0, a->SetOid("Y", 1));
  EXPECT_EQ(a, _root->SearchByOid("Y"));
  EXPECT_EQ(b, _root->SearchByOid("X"));  // the next one takes its place
  // Deletes the last in line while b is at the front. That c really left shows two steps later:
  // with b gone too, the search must find nothing and not a freed node.
  c->Delete();
  EXPECT_EQ(b, _root->SearchByOid("X"));
  b->Delete();
  EXPECT_EQ(nullptr, _root->SearchByOid("X"));

  // HasAttribute stays true afterwards: the attribute is present with empty text, and only the
  // index entry is gone.
  ASSERT_EQ(0, a->SetOid("", 1));  // no identifier any more, written empty
  EXPECT_EQ(nullptr, _root->SearchByOid("Y"));
  EXPECT_EQ(nullptr, _root->SearchByOid(""));
  EXPECT_TRUE(a->HasAttribute(PLM_EXCHANGE_ATTR_OID));
}

TEST_F(PLMExchangeTest, DeletedNodesLeaveEveryIndex) {
  ASSERT_EQ(0, _root->InitOidAccess());
  PLMExchangeSet* objects = AddSet(_root, "ObjectSet");
  ASSERT_EQ(0, objects->InitOidAccess());
  PLMExchangeSet* group = AddSet(objects, "Group");
  PLMExchangeObject* inside = new PLMExchangeObject(group);
  // Known to two indexes, that of objects and that of the root, so the deletion below must clear
  // it from both.
  ASSERT_EQ(0, inside->SetOid("IN", 1));
  PLMExchangeObject* kept = new PLMExchangeObject(objects);
  ASSERT_EQ(0, kept->SetOid("KEPT", 1));
  // Set after the identifier of its own child, so the order of naming is not the order of the
  // tree.
  ASSERT_EQ(0, group->SetOid("GROUP", 1));

  // Removes the group and everything in it from each index above. An entry left behind would make
  // a later search return freed memory.
  EXPECT_EQ(0, group->Delete());
  EXPECT_EQ(nullptr, objects->SearchByOid("IN"));
  EXPECT_EQ(nullptr, _root->SearchByOid("IN"));
  EXPECT_EQ(nullptr, _root->SearchByOid("GROUP"));
  EXPECT_EQ(kept, objects->SearchByOid("KEPT"));
  // A new node may reuse the memory of a deleted one: it is found only once identified.
  PLMExchangeObject* fresh = new PLMExchangeObject(objects);
  EXPECT_EQ(nullptr, _root->SearchByOid("IN"));
  ASSERT_EQ(0, fresh->SetOid("IN", 1));
  EXPECT_EQ(fresh, _root->SearchByOid("IN"));
}

// ----------------------------------------------------------- lookups by name

TEST_F(PLMExchangeTest, ScanChildrenByNameFindsFirstChildOfThatKindAndName) {
  // The children share names across kinds and within one kind, so a match needs both the kind and
  // the name.
  PLMExchangeSet* resource = AddSet(_root, "Resource");
  PLMExchangeMetric* first = AddMetric(resource, "Icon", "k1", "a.gif");
  AddMetric(resource, "Icon", "k2", "b.gif");
  PLMExchangeMetric* other = AddMetric(resource, "Other", nullptr, nullptr);
  PLMExchangeSet* set = AddSet(resource, "Icon");
  PLMExchangeSet* notScanned = AddSet(set, "Deep");
  PLMExchangeOption* option = new PLMExchangeOption(resource);
  option->SetName("Opt");

  struct Row {
    int kind;
    const char* name;
    PLMExchangeNode* expected;
  };
  // "Icon" gives the first metric or the set, depending on the kind. "Deep" is a grandchild and
  // not found from here, "Opt" exists only as an option, an empty name matches nothing, and no
  // child has kind 99.
  const Row rows[] = {
      {PLM_EXCHANGE_METRIC_KIND, "Icon", first}, {PLM_EXCHANGE_METRIC_KIND, "Other", other},
      {PLM_EXCHANGE_SET_KIND, "Icon", set},      {PLM_EXCHANGE_METRIC_KIND, "Missing", nullptr},
      {PLM_EXCHANGE_SET_KIND, "Deep", nullptr},  {PLM_EXCHANGE_METRIC_KIND, "Opt", nullptr},
      {PLM_EXCHANGE_METRIC_KIND, "", nullptr},   {99, "Icon", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + " " + row.name);
    EXPECT_EQ(row.expected, resource->ScanChildrenByName(row.kind, row.name, nullptr));
  }
  EXPECT_EQ(notScanned, set->ScanChildrenByName(PLM_EXCHANGE_SET_KIND, "Deep", nullptr));
  // With the first "Icon" metric gone, the second takes its place, recognised by its picture
  // b.gif.
  first->Delete();
  EXPECT_STREQ("b.gif",
               static_cast<PLMExchangeMetric*>(resource->ScanChildrenByName(PLM_EXCHANGE_METRIC_KIND, "Icon", nullptr))
                   ->GetNlsValue()
                   .ConvertToChar());
}

// ---------------------------------------------------------- object classes

TEST_F(PLMExchangeTest, ObjectAttributesComeFromTheClassAndAreMadeOnce) {
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(4, "Screw", cls, source));
  std::vector<PLMExchangeClassAttribute*> declared;
  // Enough names that a wrong answer at either end of the list shows in the checks of A0 and A299.
  for (int i = 0; i < 300; ++i) {
    declared.push_back(new PLMExchangeClassAttribute(cls));
    ASSERT_EQ(0, declared.back()->SetName(("A" + std::to_string(i)).c_str()));
  }
  EXPECT_EQ(declared[0], cls->FindAttribute("A0"));
  EXPECT_EQ(declared[299], cls->FindAttribute("A299"));
  EXPECT_EQ(nullptr, cls->FindAttribute("A300"));

  PLMExchangeObject* object = new PLMExchangeObject(_root);
  EXPECT_EQ(nullptr, object->SearchAttributeByName("A1"));  // no class yet
  ASSERT_EQ(0, object->SetObjectClass(cls, 1));
  EXPECT_EQ(cls, object->GetObjectClass());
  // A250 is looked up before A3 although it is declared later; the file must follow the order of
  // the lookups.
  PLMExchangeAttribute* a250 = object->SearchAttributeByName("A250");
  PLMExchangeAttribute* a3 = object->SearchAttributeByName("A3");
  ASSERT_NE(nullptr, a250);
  ASSERT_NE(nullptr, a3);
  EXPECT_EQ(a250, object->SearchAttributeByName("A250"));
  // A name the class does not declare gives null and makes no node: the object ends up with two
  // children only.
  EXPECT_EQ(nullptr, object->SearchAttributeByName("Undeclared"));
  a3->SetValue("three");
  a250->SetValue("two fifty");

  // A second object of the class has attributes of its own.
  PLMExchangeObject* twin = new PLMExchangeObject(_root);
  ASSERT_EQ(0, twin->SetObjectClass(cls, 1));
  EXPECT_NE(a3, twin->SearchAttributeByName("A3"));

  const pugi::xml_node execution = SaveAndParse();
  // Gives the first Object element, so the twin made later is not the one read here.
  const pugi::xml_node written = execution.child("Object");
  EXPECT_STREQ("Screw", written.attribute("class").value());
  EXPECT_EQ((std::vector<std::string>{"Attribute", "Attribute"}), ElementNames(written));  // in lookup order
  EXPECT_STREQ("A250", written.first_child().attribute("name").value());
  EXPECT_STREQ("two fifty", written.first_child().attribute("value").value());
  EXPECT_STREQ("three", written.last_child().attribute("value").value());
  // The class lists each declared attribute, while the object lists only the two that were looked
  // up.
  EXPECT_EQ("300", XPath("report.xml", "count(/Execution/DataSource/ClassObject/ClassAttribute)"));
}

TEST_F(PLMExchangeTest, ClassAttributeRenamedOrDeletedIsFoundUnderItsNameOnly) {
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, "C", cls, source));
  // Both attributes get the same name below, and the one named first is found.
  PLMExchangeClassAttribute* first = new PLMExchangeClassAttribute(cls);
  PLMExchangeClassAttribute* second = new PLMExchangeClassAttribute(cls);
  ASSERT_EQ(0, first->SetName("Same"));
  ASSERT_EQ(0, second->SetName("Same"));
  EXPECT_EQ(first, cls->FindAttribute("Same"));
  // Frees the shared name for the second attribute and makes the first reachable under its new
  // one.
  ASSERT_EQ(0, first->SetName("Renamed"));
  EXPECT_EQ(first, cls->FindAttribute("Renamed"));
  EXPECT_EQ(second, cls->FindAttribute("Same"));

  PLMExchangeObject* object = new PLMExchangeObject(_root);
  ASSERT_EQ(0, object->SetObjectClass(cls, 1));
  PLMExchangeAttribute* value = object->SearchAttributeByName("Renamed");
  ASSERT_NE(nullptr, value);
  value->Delete();  // a value deleted alone is made anew on the next lookup
  PLMExchangeAttribute* again = object->SearchAttributeByName("Renamed");
  ASSERT_NE(nullptr, again);
  // Being the first child and having no sibling, the new value has replaced the deleted one and
  // does not stand beside it.
  EXPECT_EQ(again, object->GetFirstChild());
  EXPECT_EQ(nullptr, again->GetNextSibling());

  // The object still has its value node for "Renamed", yet the lookup fails: it asks the class
  // first, and the class no longer declares the name.
  first->Delete();
  EXPECT_EQ(nullptr, cls->FindAttribute("Renamed"));
  EXPECT_EQ(nullptr, object->SearchAttributeByName("Renamed"));
  EXPECT_EQ(second, cls->FindAttribute("Same"));
}

// The reporter deletes data sources (with their classes) before the objects.
TEST_F(PLMExchangeTest, ObjectsOutliveTheirDeletedClass) {
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, "Gone", cls, source));
  (new PLMExchangeClassAttribute(cls))->SetName("Id");
  PLMExchangeSet* objects = AddSet(_root, "ObjectSet");
  // The middle object is deleted before the class and the outer two outlive it, which tries both
  // orders.
  std::vector<PLMExchangeObject*> made;
  for (int i = 0; i < 3; ++i) {
    made.push_back(new PLMExchangeObject(objects));
    ASSERT_EQ(0, made.back()->SetObjectClass(cls, 1));
    made.back()->SearchAttributeByName("Id")->SetValue(std::to_string(i).c_str());
  }
  made[1]->Delete();  // leaves the class's list of objects
  // Takes the class and its attribute along. The objects left must drop their pointer to it, or
  // the lookups below would read freed memory.
  source->Delete();
  for (PLMExchangeObject* object : {made[0], made[2]}) {
    EXPECT_EQ(nullptr, object->GetObjectClass());
    EXPECT_EQ(nullptr, object->SearchAttributeByName("Id"));
  }
  const pugi::xml_node execution = SaveAndParse();
  EXPECT_FALSE(execution.child("DataSource"));
  // The class name is still written although the class is gone, so the object does not depend on
  // the class for that text.
  EXPECT_STREQ("Gone", execution.child("Set").child("Object").attribute("class").value());
  // The last object is made[2], whose value is "2". Values already made stay below their object.
  EXPECT_STREQ("2", execution.child("Set").last_child().child("Attribute").attribute("value").value());
  // Deleting objects after their class must not reach back into it.
  objects->Delete();
}

TEST_F(PLMExchangeTest, CreateObjectClassNeedsADataSource) {
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, "C", cls, source));
  ASSERT_NE(nullptr, cls);  // a stale value, to be reset below
  // A failed call gives a negative status and also clears the pointer, so a caller who ignores the
  // status does not go on with the former class.
  EXPECT_LT(PLMExchangeReportService::CreateObjectClass(1, "C", cls, nullptr), 0);
  EXPECT_EQ(nullptr, cls);
  PLMExchangeDataSource* loose = new PLMExchangeDataSource(nullptr);
  // A source outside any tree is refused like a null one, and nothing is made below it.
  EXPECT_LT(PLMExchangeReportService::CreateObjectClass(1, "C", cls, loose), 0);
  EXPECT_EQ(nullptr, cls);
  EXPECT_EQ(nullptr, loose->GetFirstChild());
  // It belongs to no root, so the guard would not free it.
  loose->Delete();
}

// ---------------------------------------------------------------- deletion

TEST_F(PLMExchangeTest, DeletedSubtreeLeavesTheRestInOrder) {
  PLMExchangeSet* a = AddSet(_root, "A");
  PLMExchangeSet* b = AddSet(_root, "B");
  PLMExchangeSet* c = AddSet(_root, "C");
  PLMExchangeSet* d = AddSet(_root, "D");
  // Each of the four sets holds a set with one metric. Three are deleted and "E" has no children,
  // so one metric is left to count.
  for (PLMExchangeSet* set : {a, b, c, d}) {
    PLMExchangeSet* inner = AddSet(set, "Inner");
    AddMetric(inner, "M", "k", "n");
  }
  EXPECT_EQ(0, b->Delete());  // a middle child
  EXPECT_EQ(0, a->Delete());  // the first
  EXPECT_EQ(0, d->Delete());  // the last
  // After the three deletions C is both first and last child, so the links on either side of it
  // were mended.
  EXPECT_EQ(c, _root->GetFirstChild());
  EXPECT_EQ(nullptr, c->GetNextSibling());
  // Appending after the former last child is gone shows that the root's end of list moved back to
  // C.
  AddSet(_root, "E");  // still appended at the end
  const pugi::xml_node execution = SaveAndParse();
  std::vector<std::string> names;
  for (pugi::xml_node child : execution.children()) names.push_back(child.attribute("name").value());
  EXPECT_EQ((std::vector<std::string>{"C", "E"}), names);
  EXPECT_STREQ("k", execution.child("Set").child("Set").child("Metric").attribute("key").value());
  EXPECT_EQ("1", XPath("report.xml", "count(//Metric)"));
}

// A very deep chain is deleted and written without recursion.
TEST_F(PLMExchangeTest, DeepChainIsSavedAndDeletedWithoutRecursion) {
  PLMExchangeSet* top = AddSet(_root, "Top");
  PLMExchangeNode* n = top;
  // At 200,000 levels a function that called itself once per level could run out of stack.
  for (int i = 0; i < 200000; ++i) n = new PLMExchangeSet(n, PLM_EXCHANGE_SET_KIND);
  AddSet(_root, "After");
  EXPECT_EQ(0, top->Delete());
  // The sibling made after the chain is now the first child, so the deletion stopped at the end of
  // the subtree.
  EXPECT_EQ("After", std::string(_root->GetFirstChild()->GetName().ConvertToChar()));
  const pugi::xml_node execution = SaveAndParse();
  EXPECT_EQ(1u, ElementNames(execution).size());

  // This chain hangs from a root of its own, so deleting a whole tree is tried as well as deleting
  // a branch. No guard is needed, as the test deletes it itself.
  PLMExchangeExecution* other = new PLMExchangeExecution();
  n = other;
  for (int i = 0; i < 200000; ++i) n = new PLMExchangeSet(n, PLM_EXCHANGE_SET_KIND);
  EXPECT_EQ(0, other->Delete());
}

// ---------------------------------------------------------- detached nodes

TEST_F(PLMExchangeTest, DetachedNodesRefuseSettersAndDoNotCrash) {
  PLMExchangeMetric* loose = new PLMExchangeMetric(nullptr, PLM_EXCHANGE_METRIC_KIND);
  PLMExchangeOption* child = new PLMExchangeOption(loose);  // below a detached node: detached too
  PLMExchangeObject* object = new PLMExchangeObject(loose);
  // A class attribute without a class is detached in the same way as a metric without a parent.
  PLMExchangeClassAttribute* noClass = new PLMExchangeClassAttribute(nullptr);
  EXPECT_TRUE(loose->IsDetached());
  EXPECT_TRUE(child->IsDetached());
  EXPECT_EQ(loose, child->GetParent());

  // Each refused setter tells so by a negative status; the getters further down show that nothing
  // was kept.
  EXPECT_LT(loose->SetName("n"), 0);
  EXPECT_LT(loose->SetKey("k"), 0);
  EXPECT_LT(loose->SetNlsValue("n"), 0);
  EXPECT_LT(loose->SetValue("v"), 0);
  EXPECT_LT(loose->SetOid("o", 1), 0);
  EXPECT_LT(loose->InitOidAccess(), 0);
  EXPECT_LT(child->SetFilteringTag("t"), 0);
  EXPECT_LT(noClass->SetName("x"), 0);
  EXPECT_LT(object->SetObjectType(1), 0);
  EXPECT_LT(object->SetProperty(4, 1), 0);
  EXPECT_EQ(nullptr, object->SearchAttributeByName("x"));
  EXPECT_EQ(nullptr, loose->SearchByOid("o"));
  EXPECT_EQ(nullptr, loose->ScanChildrenByName(PLM_EXCHANGE_METRIC_KIND, "", nullptr));
  // Reading a detached node gives empty text, so callers need not check for a tree before they
  // read.
  EXPECT_TRUE(loose->GetName().IsEmpty());
  EXPECT_TRUE(loose->GetKey().IsEmpty());
  EXPECT_STREQ("", loose->GetOid().ConvertToChar());

  // A detached object may not take a class, nor a tree object a detached class.
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, "C", cls, source));
  // The class is a proper one here; the refusal comes from the object having no tree.
  EXPECT_LT(object->SetObjectClass(cls, 1), 0);
  PLMExchangeObject* attached = new PLMExchangeObject(_root);
  // The reverse case: the object is in a tree, but there is no class to take.
  EXPECT_LT(attached->SetObjectClass(nullptr, 1), 0);

  // The option and the object go with it. The class attribute had no parent, so it needs a Delete
  // of its own.
  EXPECT_EQ(0, loose->Delete());  // frees its detached children
  EXPECT_EQ(0, noClass->Delete());
  const pugi::xml_node execution = SaveAndParse();
  // Only the two nodes made in the tree are written, so none of the refused calls left a trace in
  // the document.
  EXPECT_EQ((std::vector<std::string>{"DataSource", "Object"}), ElementNames(execution));
}

// ------------------------------------------------------------------ saving

TEST_F(PLMExchangeTest, BackslashPathsAreWrittenAndRewritingLeavesNoTemporary) {
  const std::string folder = _dir / "out";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
  // The backslash must act as a folder separator. Taken as part of the name, it would put a file
  // called "out\report.xml" beside the folder and leave the folder empty.
  std::string windowsLike = folder + "\\report.xml";
  _root->SetName("First");
  ASSERT_EQ(0, _root->SaveStreamAsFile(windowsLike.c_str(), 27, "Data\\x.xsl", 1));
  _root->SetName("Second");
  // Saves over the first file; the listing below would show a temporary left by either save.
  ASSERT_EQ(0, _root->SaveStreamAsFile(windowsLike.c_str(), 27, "Data\\x.xsl", 1));
  EXPECT_EQ((std::vector<std::string>{"report.xml"}), FilesIn(folder));
  EXPECT_EQ("Second", XPath("out/report.xml", "string(/Execution/@name)"));
  struct stat st;
  ASSERT_EQ(0, ::stat((folder + "/report.xml").c_str(), &st));
  // The write bits of group and others are masked out because they depend on the umask: 0664 and
  // 0644 both come to 0644, while 0600 would fail the check.
  EXPECT_EQ(0644u, st.st_mode & 0777 & ~0022u);  // a plain file of the user, umask applied
}

TEST_F(PLMExchangeTest, SaveFailsIntoAMissingFolderOrOnAFolderName) {
  // The missing folder is not made on the way, as the next check shows.
  EXPECT_LT(_root->SaveStreamAsFile((_dir / "missing/report.xml").c_str(), 27, "Data\\x.xsl", 1), 0);
  EXPECT_FALSE(FileExists(_dir / "missing"));
  EXPECT_LT(_root->SaveStreamAsFile("", 27, "", 1), 0);
  EXPECT_LT(_root->SaveStreamAsFile((_dir / "").c_str(), 27, "", 1), 0);
  // A folder where the file should go stays as it is.
  const std::string folder = _dir / "taken";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(WriteFile(folder + "/inside", "x"));
  // Replacing the folder would lose what is in it, so the save fails and the file inside keeps its
  // text.
  EXPECT_LT(_root->SaveStreamAsFile(folder.c_str(), 27, "", 1), 0);
  EXPECT_EQ("x", ReadFile(folder + "/inside"));
  // Nothing may be left beside the folder either, so a failed save has to clear away its
  // temporary.
  EXPECT_EQ((std::vector<std::string>{"taken"}), FilesIn(_dir.path()));
}

TEST_F(PLMExchangeTest, ReadOnlyFolderKeepsTheOlderFile) {
  const std::string folder = _dir / "locked";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(WriteFile(folder + "/report.xml", "older"));
  // Without write permission on the folder no entry can be added or replaced in it, although the
  // file itself may be writable.
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
  tis_test::OpenToOthers(_dir.path());
  const std::string path = folder + "/report.xml";
  long status = 0;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&] { return static_cast<long>(_root->SaveStreamAsFile(path.c_str(), 27, "", 1)); }, status));
  // The status comes back through the variable, since the save runs inside RunUnprivileged.
  EXPECT_LT(status, 0);
  EXPECT_EQ("older", ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"report.xml"}), FilesIn(folder));
  // Permission bits do not hold root back, so the same save succeeds and there is a result to
  // check.
  if (IsRoot()) {
    // Root writes into read-only folders: the file is replaced whole.
    EXPECT_EQ(0, _root->SaveStreamAsFile(path.c_str(), 27, "", 1));
    // No style sheet and a root without name or children give the shortest document: the
    // declaration and one closed element.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Execution />\n", ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"report.xml"}), FilesIn(folder));
  }
}

// A write that fails half-way (file size limit, also for root) leaves the
// older file whole and no temporary behind.
TEST_F(PLMExchangeTest, FailedWriteKeepsTheOlderFileWhole) {
  const std::string path = _dir / "report.xml";
  ASSERT_TRUE(WriteFile(path, "older complete report"));
  PLMExchangeSet* set = AddSet(_root, "Big");
  // The keys alone come to 5,000 times 34 characters, about 170,000 bytes, well past the limit of
  // 65,536 set below.
  for (int i = 0; i < 5000; ++i) AddMetric(set, "Metric", "a key long enough to fill the file", "nls");

  struct sigaction ignore = {}, previous = {};
  // By default this signal ends the process when a write passes the size limit. Ignored, the write
  // fails with an error that the save can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &previous));
  rlimit old = {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  // A copy with only the soft limit lowered; the hard one stays, so the old value can be set again
  // without special rights.
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  // The status is only stored here. The checks wait until limit and signal are restored, so a
  // failing one cannot leave the limit on for later tests.
  const int status = _root->SaveStreamAsFile(path.c_str(), 27, "Data\\x.xsl", 1);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_LT(status, 0);
  EXPECT_EQ("older complete report", ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"report.xml"}), FilesIn(_dir.path()));
  // Without the limit the same tree is written.
  EXPECT_EQ(0, _root->SaveStreamAsFile(path.c_str(), 27, "Data\\x.xsl", 1));
  EXPECT_TRUE(XmlWellFormed(path));
  EXPECT_EQ("5000", XPath("report.xml", "count(//Metric)"));
}

// ------------------------------------------------------- depth and memory

// Attention: past 32 levels the indentation stays at 32 tabs; the document
// keeps every level.
TEST_F(PLMExchangeTest, DeepNestingIsIndentedAtMostThirtyTwoTabs) {
  // Each notification becomes the parent of the next, which puts N0 at level 1 and N39 at level 40
  // below the root.
  PLMExchangeNode* n = _root;
  for (int i = 0; i < 40; ++i) {
    PLMExchangeNotification* child = new PLMExchangeNotification(n);
    child->SetNotification(8, ("N" + std::to_string(i)).c_str(), "t");
    n = child;
  }
  SaveAndParse();
  const std::string written = ReadFile(_dir / "report.xml");
  std::vector<std::size_t> tabs;
  // Starts at the root element, so the XML declaration and the style-sheet line are not counted.
  std::size_t start = written.find("<Execution");
  for (std::size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
    // The tabs of a line are the distance from its start to its first character that is not a tab.
    tabs.push_back(written.find_first_not_of('\t', start) - start);
  }
  // A start tag per level, the deepest one closed at once, an end tag per
  // level above it.
  ASSERT_EQ(2u * 40u + 1u, tabs.size());
  for (std::size_t level = 0; level <= 40; ++level) {
    SCOPED_TRACE(level);
    // Level 31 gets 31 tabs, level 32 gets 32, and level 40 still gets 32.
    const std::size_t expected = level < 32 ? level : 32;
    EXPECT_EQ(expected, tabs[level]);
    if (level < 40) {
      EXPECT_EQ(expected, tabs[80 - level]);
    }
  }
  // The notification without another one inside is the innermost, so the cap on tabs did not cost
  // any nesting.
  EXPECT_EQ("N39", XPath("report.xml", "string(//Notification[not(Notification)]/@id)"));
}

// Names are shared between the nodes that carry them: a name lives as long
// as one of them, renaming one leaves the others as they were.
TEST_F(PLMExchangeTest, SharedNamesStayWithEveryNodeThatCarriesThem) {
  PLMExchangeDataSource* source = new PLMExchangeDataSource(_root);
  PLMExchangeClassObject* cls = nullptr;
  ASSERT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, "Part", cls, source));
  PLMExchangeClassAttribute* declared = new PLMExchangeClassAttribute(cls);
  ASSERT_EQ(0, declared->SetName("V_Name"));
  PLMExchangeObject* object = new PLMExchangeObject(_root);
  ASSERT_EQ(0, object->SetObjectClass(cls, 1));
  // Makes the value now, while the class attribute is still called "V_Name".
  ASSERT_NE(nullptr, object->SearchAttributeByName("V_Name"));
  // Two metrics with the same name and the same displayed value, so that each text has more than
  // one node relying on it.
  PLMExchangeMetric* first = AddMetric(_root, "Same", "k1", "Info.Same");
  PLMExchangeMetric* second = AddMetric(_root, "Same", "k2", "Info.Same");
  ASSERT_EQ(0, declared->SetName("Renamed"));  // the value keeps the name it was made with
  // Must give this metric a text of its own and not change the one the second still uses.
  ASSERT_EQ(0, first->SetName("Other"));
  source->Delete();                           // the class and its attribute go
  // Read after the rename and after the deletion of the source, so neither may have touched or
  // freed the name.
  EXPECT_TRUE(second->GetName() == "Same");
  const pugi::xml_node execution = SaveAndParse();
  // The class name outlives the class as long as the object needs it.
  EXPECT_STREQ("Part", execution.child("Object").attribute("class").value());
  EXPECT_STREQ("V_Name", execution.child("Object").child("Attribute").attribute("name").value());
  EXPECT_EQ("Other", XPath("report.xml", "string(/Execution/Metric[1]/@name)"));
  EXPECT_EQ("Same", XPath("report.xml", "string(/Execution/Metric[2]/@name)"));
  EXPECT_EQ("2", XPath("report.xml", "count(/Execution/Metric[@nls=\"Info.Same\"])"));
}

// A large tree deleted gives its blocks back: the model holds no more than
// before it was built (the one kept block of each size class aside).
TEST(PLMExchangeMemoryTest, DeletedTreesGiveTheirBlocksBack) {
  // Built before the count and kept until the end, so the blocks that a small tree needs are
  // already in the starting figure.
  PLMExchangeExecution* warmUp = new PLMExchangeExecution();
  AddMetric(warmUp, "M", "k", "n");
  const std::size_t before = plm_exchange_internal::BlocksHeld();
  // The starting figure is not taken again for the second round, so blocks that were never given
  // back would add up and pass the limit.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PLMExchangeExecution* root = new PLMExchangeExecution();
    for (int i = 0; i < 200; ++i) {
      PLMExchangeSet* set = AddSet(root, ("Group" + std::to_string(i)).c_str());
      for (int j = 0; j < 500; ++j) {
        // The keys run from "key 0" to "key 99999" without a repeat, so each needs its own text,
        // while the 500 metric names come back in each group.
        AddMetric(set, ("M" + std::to_string(j)).c_str(), ("key " + std::to_string(i * 500 + j)).c_str(), "n");
      }
    }
    // Counted while the tree is whole: the next check makes sure it really took new blocks, or the
    // check after the deletion would prove nothing.
    const std::size_t built = plm_exchange_internal::BlocksHeld();
    EXPECT_GE(built, before + 3);  // 100,000 metrics need several blocks
    root->Delete();
    // Back to what it held, but the one block kept for each size class that
    // only this tree used.
    EXPECT_LE(plm_exchange_internal::BlocksHeld(), before + 2) << built;
  }
  // Comes last, because deleting it earlier would change the number of blocks the rounds are
  // compared with.
  warmUp->Delete();
}
