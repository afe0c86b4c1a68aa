// Exact trace lines of representative operations.
#include "XmlReporterTestSupport.h"

using namespace xml_reporter_test;

namespace {

// Adds nothing to ReporterTest but a suite name of its own; the fixed clock and host name come
// from the base.
class XmlReporterTraceTest : public ReporterTest {};

}  // namespace

TEST_F(XmlReporterTraceTest, ContentOperations) {
  ReporterPtr reporter = Make();
  // Fetched before the capture starts, because the lookup writes a trace line itself, as the later
  // one for "Warnings" does.
  PLMExchangeSet* objects = reporter->GetXMLReporterSpecificNode("");
  tis_test::TraceCapture trace;
  reporter->AddOptionInfo("Mode", "Run mode", "Full");
  reporter->AddEnvVarInfo("TESSAL_X", "Some variable", "on", 3);
  // Without a node the notification goes to the default one; the next call passes a node, and the
  // trace then says "existing node".
  reporter->AddNotification(16, "Error_Infra_E1", "Broken");
  reporter->AddNotification(8, "Warning_Infra_W1", "Odd", objects);
  reporter->GetXMLReporterSpecificNode("Warnings");
  reporter->AddResourceInfo("Extra", "Extra key", "extra.gif", 1);
  reporter->AddMetricInfo("Read", "Objects read", "42", 0);
  // The whole list is compared, so an extra or reordered reporter line fails as well as a changed
  // one. The environment variable's line shows its value and its type with a label, but leaves out
  // the key "Some variable", whereas the option's line shows all three parts.
  const std::vector<std::string> expected = {
      "LOG QelXMLReporter:AddOptionInfo-<Mode>-<Run mode>-<Full>",
      "LOG QelXMLReporter:AddEnvVarInfo-<TESSAL_X>-<on> of type [3-InternalTz]",
      "ENTER QelXMLReporter:AddNotification <Error_Infra_E1> of type=<16> on default node",
      "LEAVE QelXMLReporter:AddNotification OK on <Error_Infra_E1>",
      "ENTER QelXMLReporter:AddNotification <Warning_Infra_W1> of type=<8> on existing node",
      "LEAVE QelXMLReporter:AddNotification OK on <Warning_Infra_W1>",
      "LOG QelXMLReporter:GetXMLReporterSpecificNode <Warnings>",
      "LOG QelXMLReporter:AddResourceInfo-<Extra-Extra key>-<extra.gif>",
      "LOG QelXMLReporter:AddMetricInfo-<Read-Objects read>-<42>",
  };
  EXPECT_EQ(ReporterLines(trace), expected);
}

TEST_F(XmlReporterTraceTest, ProviderObjectSearchAndReturnCode) {
  ReporterPtr reporter = Make();
  // The two lists are parallel: "Authentification.User" goes with "alice" and "Sli" with "x". Both
  // count in "with 2 credentials", but only the first gives an option line.
  QelListValQelUnicodeString names = List({"Authentification.User", "Sli"});
  QelListValQelUnicodeString values = List({"alice", "x"});
  tis_test::TraceCapture trace;
  reporter->AddDataProviderInfo(1, "TravexXML", names, values);
  // The same provider again: the call returns at "already defined", and no resource or option line
  // is repeated.
  reporter->AddDataProviderInfo(1, "TravexXML", names, values);
  reporter->AddObject("P-1", "Part", "PLMCoreReference", List({"PLMExternalId"}), List({"P-1"}));
  reporter->SearchByOIDfromObject("P-1");
  // No object has this identifier, so the search ends in a warning instead of the "find Node"
  // line.
  reporter->SearchByOIDfromObject("P-2");
  // The code is padded to four characters, so 12 is traced as "  12". The call also writes the
  // GlobalReturnCodeIcon resource again, now with the error icon in place of the process icon set
  // at construction.
  reporter->AddGlobalReturnCodeInfo(12, "Error");
  const std::vector<std::string> expected = {
      "ENTER QelXMLReporter:AddDataProviderInfo <TravexXML> of Type=1 with 2 credentials",
      "LOG QelXMLReporter:AddResourceInfo-<DataSourceInputProvider-Input provider>-<DataSourceInputProvider>",
      "LOG QelXMLReporter:AddOptionInfo-<Authentification.User>-<Authentification.User>-<alice>",
      "LEAVE QelXMLReporter:AddDataProviderInfo OK",
      "ENTER QelXMLReporter:AddDataProviderInfo <TravexXML> of Type=1 with 2 credentials",
      "LEAVE QelXMLReporter:AddDataProviderInfo already defined",
      "ENTER QelXMLReporter:AddObject - Object Name <Part> of Type <PLMCoreReference>",
      "LOG QelXMLReporter:AddObject - Create ClasseObject of type 1 <PLMCoreReference> with 1 attributes",
      "LEAVE QelXMLReporter:AddObject ",
      "LOG QelXMLReporter:SearchByOIDfromObject <P-1> find Node=<>",
      "WARNING QelXMLReporter:SearchByOIDfromObject <P-2> doesn't find any Node",
      "ENTER QelXMLReporter:AddGlobalReturnCodeInfo for IER=12 & Severity= <Error>",
      "LOG QelXMLReporter:AddMetricInfo-<GlobalReturnCode-Error return code>-<  12>",
      "LOG QelXMLReporter:AddResourceInfo-<GlobalReturnCodeIcon-GlobalReturnCodeIcon>-<Infra_Icon_Error.gif>",
      "LEAVE QelXMLReporter:AddGlobalReturnCodeInfo for IER=12 & Severity= <Error>",
  };
  EXPECT_EQ(ReporterLines(trace), expected);
}
