// Data providers with their credentials, objects and the global return code.
#include "QelMsgCatalog.h"
#include "XmlReporterTestSupport.h"

using namespace xml_reporter_test;

namespace {

class XmlReporterObjectsTest : public ReporterTest {};

// Reads the expected text from the catalog, so that the tests follow its wording and don't repeat
// it.
std::string ErrorText(const char* key) {
  return read_catalog(key, "QelErrorReporter", nullptr, 1, 0).ConvertToChar();
}

// Defines an input provider without credentials.
void AddInput(QelXMLReporter& reporter) {
  QelListValQelUnicodeString none;
  // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
  // without an input provider, and its AddObject calls return null.
  ASSERT_EQ(reporter.AddDataProviderInfo(1, "TravexXML", none, none), 0);
}

}  // namespace

TEST_F(XmlReporterObjectsTest, ProvidersAreDefinedOncePerDirection) {
  ReporterPtr reporter = Make();
  QelListValQelUnicodeString none;
  EXPECT_EQ(reporter->AddDataProviderInfo(2, "File", none, none), 0);
  // The direction decides, not the provider's name: TravexXML is refused with 1 as an output
  // because File already is the output, and is accepted as the input on the next line.
  EXPECT_EQ(reporter->AddDataProviderInfo(2, "TravexXML", none, none), 1);
  EXPECT_EQ(reporter->AddDataProviderInfo(1, "TravexXML", none, none), 0);
  EXPECT_EQ(reporter->AddDataProviderInfo(7, "File", none, none), 1) << "any type but 2 is the input";

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set sources = doc.select_nodes("/Execution/DataSource");
  ASSERT_EQ(sources.size(), 2u);
  // The sources stand in the order of the calls that succeeded, so the output provider comes
  // first.
  EXPECT_STREQ(sources[0].node().attribute("name").value(), "File Provider");
  EXPECT_STREQ(sources[0].node().attribute("repository").value(), "Out");
  EXPECT_STREQ(sources[1].node().attribute("name").value(), "TravexXML Provider");
  EXPECT_STREQ(sources[1].node().attribute("repository").value(), "In");
  EXPECT_FALSE(sources[0].node().child("Set")) << "no credentials, no credential group";

  const pugi::xml_node out =
      doc.select_node("/Execution/Set[@name='Resource']/Metric[@name='DataSourceOutputProvider']").node();
  EXPECT_STREQ(out.attribute("key").value(), "Output provider");
  EXPECT_STREQ(out.attribute("nls").value(), "DataSourceOutputProvider");
  const pugi::xml_node in =
      doc.select_node("/Execution/Set[@name='Resource']/Metric[@name='DataSourceInputProvider']").node();
  EXPECT_STREQ(in.attribute("key").value(), "Input provider");
  // The count takes in every metric of the Resource set, the two provider metrics among them. It
  // has to be adapted when a reporter gets more or fewer resources, and it would also rise if a
  // refused call left a metric behind.
  EXPECT_EQ(doc.select_nodes("/Execution/Set[@name='Resource']/Metric").size(), 17u);
}

TEST_F(XmlReporterObjectsTest, CredentialsAreStoredWithSecretsMaskedAndNeverTraced) {
  ReporterPtr reporter = Make();
  // The masked rows have password, pwd, token or secret somewhere in their name, in differing
  // case: "xPwd" ends with it, "Db.PASSWORD" has it in capitals. The mask has six stars whatever
  // the length of the value.
  const struct {
    const char* name;
    const char* value;
    const char* stored;  // null: not stored
  } table[] = {
      {"Authentification.User", "alice", "alice"},
      {"Authentification.Password", "s3cr3t-pass", "******"},
      {"xPwd", "pwd-value-1", "******"},
      {"Db.PASSWORD", "pwd-value-2", "******"},
      {"ApiToken", "tok-value-3", "******"},
      {"client_Secret", "sec-value-4", "******"},
      {"Sli", "sli-value", nullptr},
      {"", "empty-name-value", nullptr},
      {"Serv", "db.example.local", "db.example.local"},
  };
  QelListValQelUnicodeString names;
  QelListValQelUnicodeString values;
  for (const auto& row : table) {
    names.Append(row.name);
    values.Append(row.value);
  }
  // The capture has to be open before the provider is added, since that call writes the trace
  // lines looked for below.
  tis_test::TraceCapture trace;
  EXPECT_EQ(reporter->AddDataProviderInfo(1, "TravexXML", names, values), 0);

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node credentials = doc.select_node("/Execution/DataSource/Set[@name='Credential']").node();
  ASSERT_TRUE(credentials);
  EXPECT_STREQ(credentials.attribute("kind").value(), "6");
  std::vector<std::string> storedNames;
  for (const pugi::xml_node& option : credentials.children("Option")) storedNames.push_back(option.attribute("name").value());
  const std::vector<std::string> expectedNames = {"Authentification.User", "Authentification.Password", "xPwd",
                                                  "Db.PASSWORD", "ApiToken", "client_Secret", "Serv"};
  // Seven of the nine rows are left, in the order given. Comparing the whole list also shows that
  // the dropped rows have no node at all.
  EXPECT_EQ(storedNames, expectedNames);
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    if (!row.stored) continue;
    const pugi::xml_node option = credentials.find_child_by_attribute("Option", "name", row.name);
    EXPECT_STREQ(option.attribute("key").value(), row.name);
    EXPECT_STREQ(option.attribute("nls").value(), row.stored);
  }
  // The trace shows the same mask as the file. The user's line is there to prove that values are
  // traced, so that the search for secrets in the trace means something.
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:AddOptionInfo-<Authentification.Password>-<Authentification.Password>-<******>"));
  EXPECT_TRUE(trace.Contains("LOG QelXMLReporter:AddOptionInfo-<Authentification.User>-<Authentification.User>-<alice>"));
  const std::string text = trace.Text();
  // This reads the file written by StreamAndParse above, so it has to stay after that call. The
  // raw bytes are searched, which also covers places the XPath queries don't visit.
  const std::string file = tis_test::ReadFile(Dir() / "report.xml");
  // These are the values of the masked rows. A row added to the table with a masked value needs
  // its value here too, or its leak would go unnoticed.
  for (const char* secret : {"s3cr3t-pass", "pwd-value-1", "pwd-value-2", "tok-value-3", "sec-value-4"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_EQ(file.find(secret), std::string::npos);
  }
  EXPECT_EQ(file.find("sli-value"), std::string::npos);
  EXPECT_EQ(file.find("empty-name-value"), std::string::npos);
}

TEST_F(XmlReporterObjectsTest, UnequalCredentialListsStopTheProcess) {
  // In this style the child process starts the test program again and runs this test from its
  // beginning, which does not depend on the state of threads at a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The reporter is made inside the statement, so it exists only in the process that dies. Commas
  // outside parentheses would split the macro's arguments, hence one declaration per list. The
  // pattern is a regular expression matched against the error output, and its dots and parentheses
  // are escaped to match the text of the condition literally.
  EXPECT_DEATH(
      {
        ReporterPtr reporter = Make();
        QelListValQelUnicodeString names = List({"User", "Pwd"});
        QelListValQelUnicodeString values = List({"alice"});
        reporter->AddDataProviderInfo(1, "TravexXML", names, values);
      },
      "iCredentialName\\.Size\\(\\) == iCredentialValue\\.Size\\(\\)");
}

TEST_F(XmlReporterObjectsTest, ObjectNeedsAnInputProviderAndMatchingLists) {
  ReporterPtr reporter = Make();
  const QelListValQelUnicodeString names = List({"PLMExternalId", "V_Name"});
  const QelListValQelUnicodeString values = List({"P-1", "Part"});
  QelListValQelUnicodeString none;
  ASSERT_EQ(reporter->AddDataProviderInfo(2, "File", none, none), 0);
  tis_test::TraceCapture trace;
  EXPECT_EQ(reporter->AddObject("oid-1", "Part", "PLMCoreReference", names, values), nullptr)
      << "an output provider alone is not enough";
  AddInput(*reporter);
  // Two names against one value. Unlike the credential lists, which stop the process, unequal
  // lists here give a warning and a null result.
  EXPECT_EQ(reporter->AddObject("oid-1", "Part", "PLMCoreReference", names, List({"only one"})), nullptr);
  const std::vector<std::string> expected = {"WARNING QelXMLReporter:AddObject - No DATA Source",
                                             "WARNING QelXMLReporter:AddObject - Incompatible list of Attr"};
  std::vector<std::string> warnings;
  for (const std::string& line : ReporterLines(trace)) {
    // Adding the input provider may trace lines of its own, so only those that mention AddObject
    // are compared.
    if (line.find("AddObject") != std::string::npos) warnings.push_back(line);
  }
  EXPECT_EQ(warnings, expected);
  const pugi::xml_document doc = StreamAndParse(*reporter);
  // A refused call leaves nothing behind, neither the object nor the class it would have declared.
  EXPECT_FALSE(doc.select_node("//Object"));
  EXPECT_FALSE(doc.select_node("//ClassObject"));
}

TEST_F(XmlReporterObjectsTest, ObjectTypesFollowTheTypeName) {
  ReporterPtr reporter = Make();
  AddInput(*reporter);
  // The type name has to match exactly, case included: "plmcorereference" gets 0 just like the
  // unknown "Document".
  const struct {
    const char* typeName;
    const char* type;
  } table[] = {{"PLMCoreReference", "1"},   {"PLMCoreRepReference", "5"}, {"PLMCoreInstance", "4"},
               {"PLMCoreRepInstance", "6"}, {"plmcorereference", "0"},    {"Document", "0"}};
  QelListValQelUnicodeString none;
  int index = 0;
  for (const auto& row : table) {
    const std::string id = "oid-" + std::to_string(index++);
    EXPECT_NE(reporter->AddObject(id.c_str(), row.typeName, row.typeName, none, none), nullptr);
  }
  const pugi::xml_document doc = StreamAndParse(*reporter);
  // The second loop counts from 0 again to build the same ids, oid-0 to oid-5, that the first loop
  // gave to the rows.
  index = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.typeName);
    const std::string id = "oid-" + std::to_string(index++);
    const pugi::xml_node object =
        doc.select_node(("/Execution/Set[@name='ObjectSet']/Object[@oid='" + id + "']").c_str()).node();
    ASSERT_TRUE(object);
    EXPECT_STREQ(object.attribute("type").value(), row.type);
    EXPECT_STREQ(object.attribute("property").value(), "4");
    EXPECT_STREQ(object.attribute("class").value(), row.typeName);
    EXPECT_FALSE(object.attribute("name")) << "the name names the class";
  }
  // Every object has a class of its own under the input provider.
  EXPECT_EQ(doc.select_nodes("/Execution/DataSource[@repository='In']/ClassObject").size(), 6u);
}

TEST_F(XmlReporterObjectsTest, AttributesAreDeclaredByTheClassAndValuedOnTheObject) {
  ReporterPtr reporter = Make();
  AddInput(*reporter);
  const QelListValQelUnicodeString names = List({"PLMExternalId", "V_Name", "V_description"});
  // The last value is empty on purpose: the object has to keep an Attribute node for it.
  const QelListValQelUnicodeString values = List({"P-100", "Bracket", ""});
  PLMExchangeObject* object = reporter->AddObject("P-100-oid", "Bracket class", "PLMCoreReference", names, values);
  ASSERT_NE(object, nullptr);
  PLMExchangeSet* app = reporter->CreateApplicativeGlobalNode("Elsewhere");
  // With a set as last argument the object goes under that set and not under ObjectSet. Its type
  // name "Other" is not a known one, so type 0 is expected below.
  PLMExchangeObject* placed = reporter->AddObject("in-app", "Elsewhere class", "Other", names, values, app);
  ASSERT_NE(placed, nullptr);

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node cls =
      doc.select_node("/Execution/DataSource/ClassObject[@name='Bracket class']").node();
  ASSERT_TRUE(cls);
  EXPECT_STREQ(cls.attribute("type").value(), "1");
  const std::vector<std::string> declared = {"ClassAttribute:PLMExternalId", "ClassAttribute:V_Name",
                                             "ClassAttribute:V_description"};
  // Each entry pairs the element with its name, so this checks that the class has nothing but
  // these declarations, in the order of the names list.
  EXPECT_EQ(ChildNames(cls), declared);

  const pugi::xml_node obj = doc.select_node("/Execution/Set[@name='ObjectSet']/Object[@oid='P-100-oid']").node();
  ASSERT_TRUE(obj);
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const pugi::xml_node& a : obj.children("Attribute")) {
    attributes.emplace_back(a.attribute("name").value(), a.attribute("value").value());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"PLMExternalId", "P-100"}, {"V_Name", "Bracket"}, {"V_description", ""}};
  // Comparing pairs in order shows that each name kept its own value, which looking them up one at
  // a time would not show for the order.
  EXPECT_EQ(attributes, expected);
  EXPECT_TRUE(doc.select_node(
      "/Execution/Set[@name='GlobalEngineInformation']/Set[@name='Elsewhere']/Object[@oid='in-app'][@type='0']"));
}

TEST_F(XmlReporterObjectsTest, SearchByOidFindsObjectsThroughTheIndex) {
  ReporterPtr reporter = Make();
  AddInput(*reporter);
  QelListValQelUnicodeString none;
  PLMExchangeObject* a = reporter->AddObject("A-1", "A", "PLMCoreReference", none, none);
  PLMExchangeObject* b = reporter->AddObject("B-2", "B", "PLMCoreInstance", none, none);
  PLMExchangeSet* app = reporter->CreateApplicativeGlobalNode("App");
  PLMExchangeObject* c = reporter->AddObject("C-3", "C", "PLMCoreInstance", none, none, app);
  ASSERT_TRUE(a && b && c);

  // The pointers are compared, so the search has to return the very object that AddObject returned
  // and not an equal one.
  EXPECT_EQ(reporter->SearchByOIDfromObject("A-1"), a);
  EXPECT_EQ(reporter->SearchByOIDfromObject("B-2"), b);
  EXPECT_EQ(reporter->SearchByOIDfromObject("C-3"), nullptr) << "not under ObjectSet";
  // A search covers one set: ObjectSet when no set is given, otherwise the given one. "C-3" is
  // therefore found only with app, and "A-1" is not found with it, as there is no falling back to
  // ObjectSet.
  EXPECT_EQ(reporter->SearchByOIDfromObject("C-3", app), c);
  EXPECT_EQ(reporter->SearchByOIDfromObject("A-1", app), nullptr);
  EXPECT_EQ(reporter->SearchByOIDfromObject("missing"), nullptr);
  EXPECT_EQ(reporter->SearchByOIDfromObject(""), nullptr);
}

TEST_F(XmlReporterObjectsTest, ReturnCodeValueTextAndIconFollowCodeAndSeverity) {
  // The value is padded on the left to four characters, so 12 gives "  12", while 12345 keeps its
  // five digits. The text follows the severity only for a code above 0 and an exact "Error" or
  // "Fatal"; 0 with "Fatal" and -4 with "Error" get the plain text. The icon follows the code
  // alone: error above 0, otherwise success, so "Warning" with 8 has the error icon.
  const struct {
    int code;
    const char* severity;
    const char* value;
    const char* textKey;
    const char* icon;
  } table[] = {
      {0, "Fatal", "   0", "Info.ErrorInfra.ReturnCode", "Infra_Icon_Success.gif"},
      {8, "Warning", "   8", "Info.ErrorInfra.ReturnCode", "Infra_Icon_Error.gif"},
      {12, "Error", "  12", "Info.ErrorInfra.ErrorReturnCode", "Infra_Icon_Error.gif"},
      {3, "Fatal", "   3", "Info.ErrorInfra.FatalReturnCode", "Infra_Icon_Error.gif"},
      {3, "fatal", "   3", "Info.ErrorInfra.ReturnCode", "Infra_Icon_Error.gif"},
      {-4, "Error", "  -4", "Info.ErrorInfra.ReturnCode", "Infra_Icon_Success.gif"},
      {12345, "Error", "12345", "Info.ErrorInfra.ErrorReturnCode", "Infra_Icon_Error.gif"},
  };
  // The loop takes its expected texts from the same catalog. This one literal shows that the
  // catalog is really read, as two failed lookups could otherwise compare equal.
  EXPECT_EQ(ErrorText("Info.ErrorInfra.ErrorReturnCode"), "Error return code");
  for (const auto& row : table) {
    SCOPED_TRACE(std::to_string(row.code) + " " + row.severity);
    // Each row needs a fresh reporter, since a later return code updates the metric of an earlier
    // one.
    ReporterPtr reporter = Make();
    EXPECT_EQ(reporter->AddGlobalReturnCodeInfo(row.code, row.severity), 0);
    const pugi::xml_document doc = StreamAndParse(*reporter);
    const pugi::xml_node metric =
        doc.select_node("/Execution/Set/Set[@name='ExecutionMetrics']/Metric[@name='GlobalReturnCode']").node();
    EXPECT_STREQ(metric.attribute("nls").value(), row.value);
    EXPECT_EQ(metric.attribute("key").value(), ErrorText(row.textKey));
    EXPECT_STREQ(
        doc.select_node("/Execution/Set[@name='Resource']/Metric[@name='GlobalReturnCodeIcon']/@nls").attribute().value(),
        row.icon);
  }
}

TEST_F(XmlReporterObjectsTest, ReturnCodeIsOneMetricUpdatedByLaterCalls) {
  ReporterPtr reporter = Make();
  reporter->AddGlobalReturnCodeInfo(12, "Error");
  // The second code is lower than the first and still wins: the last call counts, not the worst
  // code. The icon has to go back from error to success with it.
  reporter->AddGlobalReturnCodeInfo(0, "Error");
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xpath_node_set metrics = doc.select_nodes("//Metric[@name='GlobalReturnCode']");
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_STREQ(metrics[0].node().attribute("nls").value(), "   0");
  EXPECT_EQ(doc.select_nodes("//Metric[@name='GlobalReturnCodeIcon']").size(), 1u);
  EXPECT_STREQ(doc.select_node("//Metric[@name='GlobalReturnCodeIcon']").node().attribute("nls").value(),
               "Infra_Icon_Success.gif");
}

TEST_F(XmlReporterObjectsTest, ReturnIconsCanBeReplaced) {
  ReporterPtr reporter = Make();
  // The capture starts after Make, so that nothing traced while the reporter is made gets into the
  // list, which is compared as a whole and in the order of the calls.
  tis_test::TraceCapture trace;
  EXPECT_EQ(reporter->SetGlobalReturnIcon(1, "Mine_Success.gif"), 0);
  EXPECT_EQ(reporter->SetGlobalReturnIcon(2, "Mine_Error.gif"), 0);
  EXPECT_EQ(reporter->SetGlobalReturnIcon(3, "Mine_Warning.gif"), 0);
  EXPECT_EQ(reporter->SetGlobalReturnIcon(4, "Mine_Process.gif"), 0);
  // The known icons are 1 to 4, so 5 and 0 test both sides of the range. Each gives a warning and
  // QEL_E_FAIL.
  EXPECT_EQ(reporter->SetGlobalReturnIcon(5, "Ignored.gif"), QEL_E_FAIL);
  EXPECT_EQ(reporter->SetGlobalReturnIcon(0, "Ignored.gif"), QEL_E_FAIL);
  const std::vector<std::string> expected = {
      "LOG QelXMLReporter:SetGlobalReturnIcon - SuccessIcon=Mine_Success.gif",
      "LOG QelXMLReporter:SetGlobalReturnIcon - ErrorIcon=Mine_Error.gif",
      "LOG QelXMLReporter:SetGlobalReturnIcon - WarningIcon=Mine_Warning.gif",
      "LOG QelXMLReporter:SetGlobalReturnIcon - ProcessIcon=Mine_Process.gif",
      "WARNING QelXMLReporter:SetGlobalReturnIcon - icon value 5 unknown",
      "WARNING QelXMLReporter:SetGlobalReturnIcon - icon value 0 unknown",
  };
  EXPECT_EQ(ReporterLines(trace), expected);

  // Code 0 shows the success icon and code 2 below the error icon. The warning and process icons
  // are checked only through their trace lines.
  reporter->AddGlobalReturnCodeInfo(0, "Error");
  std::string path = Stream(*reporter);
  const std::string icon = "/Execution/Set[@name='Resource']/Metric[@name='GlobalReturnCodeIcon']/@nls";
  EXPECT_EQ(XPathString(path, icon), "Mine_Success.gif");
  reporter->AddGlobalReturnCodeInfo(2, "Error");
  // The same reporter streams a second time to the same path, so the query has to see the new icon
  // in the rewritten file.
  ASSERT_EQ(reporter->StreamReporterAsFile(), 0);
  EXPECT_EQ(XPathString(path, icon), "Mine_Error.gif");
}
