// The platform's global group and environment-variable list in the XML report.
#include <memory>
#include <string>
#include <vector>

#include "HtmlReportTestSupport.h"

using html_report_test::HtmlReportTest;
using html_report_test::HtmlTraceLines;
using html_report_test::ReporterPtr;
using html_report_test::Stream;
using html_report_test::XPath;

namespace {

// Checks what the HTML report services add to an XML report: one group shared across the process,
// with its notifications, and a list of environment variables. Tests call the static services,
// stream the reporter to a temporary file and query the result by XPath. The group lives in
// process-wide state but belongs to the report it was made in. That fixes the order of calls: make
// a reporter, create the group, add notifications, then stream.
constexpr const char* kGroup = "//Set[@name='GlobalEngineInformation']/Set[@name='TessalGlobalNode']";
// Matches the set at any depth, so these tests do not depend on where the list is nested in the
// report.
constexpr const char* kEnvGroup = "//Set[@name='EnvironmentVariable']";

// Every variable of the platform list, in its order, with its level's tag
// and its description.
struct Listed {
  const char* name;
  const char* tag;
  // Compared whole with the option's key attribute, so the trailing blank of "Keep the XML file "
  // counts. The text has to match what the installed catalog gives.
  const char* description;
};
// A row's place is part of the check: row n must come out as Option[n]. A change here also needs
// the literal count of 16 in the full-list test.
const Listed kPlatformVariables[] = {
    {"TESSAL_NoPLMIDStream", "Public", "Deactivate the stream of PLM identifiers written by the batch"},
    {"TESSALMapping_NoPLMIDStream", "Public", "Deactivate the stream of PLM identifiers in mapping"},
    {"TESSAL_PLMExternalId_Naming", "Public",
     "Define the naming rule of the PLM external identifiers of created objects"},
    {"TESSAL_NoDeleteSession", "Limited",
     "Deactivate ressource cleaning at the end of the process to avoid possible crash"},
    {"Tessal_NoBSFOnly", "Limited",
     "Activate capability to run a batch on XML file containing any minor revision  a family"},
    {"TESSAL_TimeProcessLog", "Limited", "Activate time process log to get times per operation and stacks"},
    {"TESSAL_AliveSession", "InternalTz", "Activate the BatchServer mode - DEPRECATED starting with Rundel"},
    {"TESSAL_Default_InputProvider", "Limited", "Define the default Input Provider"},
    {"TESSAL_Default_ReportDir", "Limited",
     "Define the directory to take into account for reports when not defined in the input XML file"},
    {"TESSAL_KEEP_XMLFile", "Limited", "Keep the XML file "},
    {"TESSAL_SSO_SUPPORT", "Limited", "Activate the asynchronous Tessal in external authentication"},
    {"TESSAL_DWS_Active", "Restricted", "ZiradiRudezizuz activation in Tessal platform"},
    {"TESSAL_ECA_Active", "Restricted", "Deprecated ECA (replaced by ECA) restoration in Tessal platform"},
    {"TESSAL_DEBUG", "InternalTz", "Activate certification or debug code in the Tessal platform"},
    {"TESSAL_DisableXmlSecurity", "InternalTz", "Disable XML security when running a Tessal"},
    {"QelError_Error_TESSAL_ObjectsNotOpened_Forced", "InternalTz", "Force error when opening objects"},
};

}  // namespace

// Starts each test with the listed variables unset. A value inherited from the shell that runs the
// tests would otherwise appear as an extra option and shift the positions.
class GlobalNodeTest : public HtmlReportTest {
 protected:
  void SetUp() override {
    HtmlReportTest::SetUp();
    for (const Listed& variable : kPlatformVariables) {
      // A null value stands for unset here, unlike the empty string used further down. A guard
      // local to a test body ends before these do, so the nested changes unwind in reverse order.
      _cleared.push_back(std::make_unique<tis_test::ScopedEnv>(variable.name, nullptr));
    }
  }

  // The caller owns the reporter, and resetting the pointer is how a test ends a report's life.
  // Making one is also what gives CreateTessalXMLGlobalNode a current reporter to work on.
  static ReporterPtr Make(const char* name = "UnitBatch") { return ReporterPtr(QelXMLReporter::CreateFactory(name)); }

 private:
  // Held as a member because the guards must outlast SetUp and cover the whole test body.
  std::vector<std::unique_ptr<tis_test::ScopedEnv>> _cleared;
};

// --------------------------------------------------------- the global group

TEST_F(GlobalNodeTest, CreateWithoutCurrentReporterFails) {
  // Checks the precondition first: with a current reporter left over, the create call below would
  // succeed and the test would say nothing.
  ASSERT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
  EXPECT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_E_INVALIDARG);
  // The refused call leaves no group behind, which is why the add that follows fails as well.
  EXPECT_FALSE(TessalHtmReportServicesTestPeer::HasGlobalNode());
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "Id", "Text"), QEL_E_FAIL);
}

TEST_F(GlobalNodeTest, AddBeforeCreateFails) {
  ReporterPtr reporter = Make();
  // A current reporter is not enough, since adding does not create the group on demand.
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "Id", "Text"), QEL_E_FAIL);
}

// One group, made by the first call; the second call writes no trace line.
TEST_F(GlobalNodeTest, CreateMakesOneGroupOnce) {
  ReporterPtr reporter = Make();
  tis_test::TraceCapture trace;
  EXPECT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  EXPECT_EQ(HtmlTraceLines(trace), (std::vector<std::string>{
                                       "ENTER TessalHtmReportServices:CreateTessalXMLGlobalNode",
                                       "LEAVE TessalHtmReportServices:CreateTessalXMLGlobalNode",
                                   }));
  // Drops the first call's two lines, so that the check below concerns the second call alone.
  trace.Clear();
  EXPECT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  // Both calls return QEL_S_OK, so the missing ENTER and LEAVE lines are what tell the repeated
  // call from the one that made the group.
  EXPECT_TRUE(HtmlTraceLines(trace).empty());

  const std::string file = Stream(*reporter, Dir(), "report.xml");
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(tis_test::XmlWellFormed(file));
  // Counts over the whole document, so a second group under any matching parent would show as 2.
  EXPECT_EQ(XPath(file, std::string("count(") + kGroup + ")"), "1");
  EXPECT_EQ(XPath(file, std::string(kGroup) + "/@oid"), "TessalGlobalNode");
}

// Notifications land under the group, in order, with their texts as given.
TEST_F(GlobalNodeTest, NotificationsAreStreamedUnderTheGroup) {
  ReporterPtr reporter = Make();
  ASSERT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(8, "FirstId", "Careful"), QEL_S_OK);
  // These characters must be escaped in the file for it to be well formed. XPath gives them back
  // unescaped, so the comparison below is with the raw text.
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(32, "SecondId", "Stop <now> & \"then\""), QEL_S_OK);

  const std::string file = Stream(*reporter, Dir(), "report.xml");
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(tis_test::XmlWellFormed(file));
  const std::string group = kGroup;
  EXPECT_EQ(XPath(file, "count(" + group + "/Notification)"), "2");
  EXPECT_EQ(XPath(file, group + "/Notification[1]/@id"), "FirstId");
  EXPECT_EQ(XPath(file, group + "/Notification[1]/@type"), "8");
  EXPECT_EQ(XPath(file, group + "/Notification[1]/@text"), "Careful");
  EXPECT_EQ(XPath(file, group + "/Notification[2]/@id"), "SecondId");
  EXPECT_EQ(XPath(file, group + "/Notification[2]/@type"), "32");
  EXPECT_EQ(XPath(file, group + "/Notification[2]/@text"), "Stop <now> & \"then\"");
}

// Once the report that holds the group is gone, nothing is added to it; the
// next report gets a group of its own.
TEST_F(GlobalNodeTest, DestroyedReportLeavesTheGroupAndTheNextReportGetsItsOwn) {
  ReporterPtr first = Make("First");
  ASSERT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  ASSERT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "Before", "in first"), QEL_S_OK);
  // The group ends with its report while the static state of the services lives on. The next add
  // has to notice that and fail.
  first.reset();

  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "Orphan", "nowhere"), QEL_E_FAIL);

  // A new reporter, possibly at the same address as the first.
  ReporterPtr second = Make("Second");
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "Early", "nowhere"), QEL_E_FAIL);
  tis_test::TraceCapture trace;
  EXPECT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  // ENTER and LEAVE are both there, so this call made a new group instead of returning early as a
  // repeated call does.
  EXPECT_EQ(HtmlTraceLines(trace).size(), 2u);
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "After", "in second"), QEL_S_OK);

  const std::string file = Stream(*second, Dir(), "second.xml");
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(tis_test::XmlWellFormed(file));
  const std::string group = kGroup;
  EXPECT_EQ(XPath(file, "count(" + group + ")"), "1");
  // Leaves just "After": "Before" went with the first report, and "Orphan" and "Early" were
  // refused.
  EXPECT_EQ(XPath(file, "count(" + group + "/Notification)"), "1");
  EXPECT_EQ(XPath(file, group + "/Notification/@id"), "After");
}

// While the report that holds the group lives, a later report adds its
// notifications there and gets no group of its own.
TEST_F(GlobalNodeTest, GroupStaysWithItsLivingReport) {
  ReporterPtr first = Make("First");
  ASSERT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  ReporterPtr second = Make("Second");
  // Succeeds without making anything, because the first report still holds the group. The zero
  // count in the second file confirms it.
  EXPECT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
  EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, "Late", "in first"), QEL_S_OK);

  tis_test::TempDir other("htmlrep2");
  const std::string firstFile = Stream(*first, Dir(), "first.xml");
  const std::string secondFile = Stream(*second, other, "second.xml");
  ASSERT_FALSE(firstFile.empty());
  ASSERT_FALSE(secondFile.empty());
  EXPECT_EQ(XPath(firstFile, std::string(kGroup) + "/Notification/@id"), "Late");
  EXPECT_EQ(XPath(secondFile, std::string("count(") + kGroup + ")"), "0");
}

// ------------------------------------------------- the environment list

TEST_F(GlobalNodeTest, EnvVarListWithNullReporterReturnsOne) {
  // A null reporter gets a code of its own, distinct from the QEL_S_OK of an empty list and from
  // the QEL_E_INVALIDARG of the group's create call.
  EXPECT_EQ(TessalHtmReportServices::AddTessalEnvVarList(nullptr), QEL_S_FALSE);
}

TEST_F(GlobalNodeTest, EnvVarListWithNothingSetAddsNothing) {
  ReporterPtr reporter = Make();
  tis_test::TraceCapture trace;
  EXPECT_EQ(TessalHtmReportServices::AddTessalEnvVarList(reporter.get()), QEL_S_OK);
  EXPECT_TRUE(HtmlTraceLines(trace).empty());
  const std::string file = Stream(*reporter, Dir(), "report.xml");
  ASSERT_FALSE(file.empty());
  // Gives 0 whether the set is missing or present without children, so the test leaves that choice
  // open.
  EXPECT_EQ(XPath(file, std::string("count(") + kEnvGroup + "/*)"), "0");
}

// Every variable set: all listed in order, with description, value and tag.
TEST_F(GlobalNodeTest, EnvVarListListsEverySetVariableInOrder) {
  std::vector<std::unique_ptr<tis_test::ScopedEnv>> set;
  for (const Listed& variable : kPlatformVariables) {
    // Puts the name into the value, such as "v-TESSAL_DEBUG", so that a value listed under the
    // wrong variable is caught.
    set.push_back(std::make_unique<tis_test::ScopedEnv>(variable.name, (std::string("v-") + variable.name).c_str()));
  }
  ReporterPtr reporter = Make();
  EXPECT_EQ(TessalHtmReportServices::AddTessalEnvVarList(reporter.get()), QEL_S_OK);
  const std::string file = Stream(*reporter, Dir(), "report.xml");
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(tis_test::XmlWellFormed(file));
  const std::string group = kEnvGroup;
  EXPECT_EQ(XPath(file, "count(" + group + "/Option)"), "16");
  int position = 1;
  for (const Listed& variable : kPlatformVariables) {
    SCOPED_TRACE(variable.name);
    // XPath positions start at 1, so the first row is looked up as Option[1] and the last as
    // Option[16].
    const std::string option = group + "/Option[" + std::to_string(position++) + "]";
    EXPECT_EQ(XPath(file, option + "/@name"), variable.name);
    EXPECT_EQ(XPath(file, option + "/@key"), variable.description);
    EXPECT_EQ(XPath(file, option + "/@nls"), std::string("v-") + variable.name);
    EXPECT_EQ(XPath(file, option + "/@tag"), variable.tag);
  }
}

// Empty values are left out, like unset ones.
TEST_F(GlobalNodeTest, EnvVarListSkipsEmptyAndUnsetVariables) {
  // The empty variables are rows 1 and 14 of the table, the set ones rows 3 and 12, so skipping is
  // tried both before and after a listed row.
  tis_test::ScopedEnv emptyA("TESSAL_NoPLMIDStream", "");
  tis_test::ScopedEnv setA("TESSAL_PLMExternalId_Naming", "Rule1");
  tis_test::ScopedEnv emptyB("TESSAL_DEBUG", "");
  tis_test::ScopedEnv setB("TESSAL_DWS_Active", "1");
  ReporterPtr reporter = Make();
  EXPECT_EQ(TessalHtmReportServices::AddTessalEnvVarList(reporter.get()), QEL_S_OK);
  const std::string file = Stream(*reporter, Dir(), "report.xml");
  ASSERT_FALSE(file.empty());
  const std::string group = kEnvGroup;
  EXPECT_EQ(XPath(file, "count(" + group + "/Option)"), "2");
  // Row 3 becomes the first option and row 12 the second: skipped variables leave no gap.
  EXPECT_EQ(XPath(file, group + "/Option[1]/@name"), "TESSAL_PLMExternalId_Naming");
  EXPECT_EQ(XPath(file, group + "/Option[1]/@nls"), "Rule1");
  EXPECT_EQ(XPath(file, group + "/Option[1]/@tag"), "Public");
  EXPECT_EQ(XPath(file, group + "/Option[2]/@name"), "TESSAL_DWS_Active");
  EXPECT_EQ(XPath(file, group + "/Option[2]/@tag"), "Restricted");
}

// A catalog without the description gives an empty key.
TEST_F(GlobalNodeTest, EnvVarListWithoutCatalogTextHasEmptyDescription) {
  tis_test::TempDir install("install");
  // Replaces the fixture's installation folder with an empty one until the end of the test, so no
  // description can be found.
  tis_test::ScopedEnv path("QelInstallPath", install.path().c_str());
  tis_test::ScopedEnv set("TESSALMapping_NoPLMIDStream", "yes");
  ReporterPtr reporter = Make();
  EXPECT_EQ(TessalHtmReportServices::AddTessalEnvVarList(reporter.get()), QEL_S_OK);
  const std::string file = Stream(*reporter, Dir(), "report.xml");
  ASSERT_FALSE(file.empty());
  const std::string option = std::string(kEnvGroup) + "/Option";
  EXPECT_EQ(XPath(file, "count(" + option + ")"), "1");
  // The string value of a missing attribute is empty too. Counting it first proves that key is
  // written, with nothing in it.
  EXPECT_EQ(XPath(file, "count(" + option + "/@key)"), "1");
  EXPECT_EQ(XPath(file, option + "/@key"), "");
  EXPECT_EQ(XPath(file, option + "/@nls"), "yes");
}
