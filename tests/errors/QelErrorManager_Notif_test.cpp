// One notification: final severity, sign rule, catalog text, XML notification
// with its metrics, HTML fragment, trace lines and status.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorsTestUtil.h"
#include "QelErrorManager.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

using errors_test::ErrorLines;
using errors_test::List;
using errors_test::NotifyingManager;
using errors_test::ScopedHtmlReport;
using errors_test::TestInstall;
using errors_test::TestReport;
using tis_test::ScopedEnv;
using tis_test::TraceCapture;

namespace {

// The arguments of one SetNotif call, with the results it leaves.
struct Notif {
  QelUnicodeString severity;
  QelUnicodeString domain = "D";
  QelUnicodeString name;
  int customisable = 0;
  int rc = 0;
  PLMExchangeNode* node = nullptr;
  std::vector<QelUnicodeString> parameters;
  QelListValQelUnicodeString infoNames, infoKeys, infoValues;
  long status = -1;

  long Raise(NotifyingManager& manager) {
    status = manager.SetNotif(severity, domain, name, customisable, rc, node,
                              parameters.empty() ? nullptr : parameters.data(),
                              static_cast<int>(parameters.size()), infoNames, infoKeys, infoValues);
    return status;
  }
};

Notif Make(const char* severity, const char* name, int rc, int customisable = 0) {
  Notif n;
  n.severity = severity;
  n.name = name;
  n.rc = rc;
  n.customisable = customisable;
  return n;
}

const char kTableStart[] = "><BR><TABLE BORDERCOLOR=GRAY CELLPADDING=5 CELLSPACING=0 WIDTH=1400 BORDER=1 ";

class SetNotifTest : public ::testing::Test {
 protected:
  TestInstall install;
  NotifyingManager manager;
};

}  // namespace

// Errors and fatal errors end positive, warnings negative; an unknown
// severity becomes Fatal and keeps its sign.
TEST_F(SetNotifTest, SignRule) {
  struct Case {
    const char* severity;
    const char* name;
    int rcIn;
    int rcOut;
    const char* finalSeverity;
  };
  const Case cases[] = {
      {"Error", "A", -5, 5, "Error"},      {"Error", "A", 5, 5, "Error"},
      {"Fatal", "F", -9, 9, "Fatal"},      {"Fatal", "F", 9, 9, "Fatal"},
      {"Warning", "B", 5, -5, "Warning"},  {"Warning", "B", -5, -5, "Warning"},
      {"Warning", "B", 0, 0, "Warning"},   {"Severe", "X", -3, -3, "Fatal"},
      {"Severe", "X", 3, 3, "Fatal"},      {"Error", "A", -2147483647 - 1, 2147483647, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.severity) + " " + std::to_string(c.rcIn));
    Notif n = Make(c.severity, c.name, c.rcIn);
    EXPECT_EQ(n.Raise(manager), QEL_S_OK);
    EXPECT_EQ(n.rc, c.rcOut);
    EXPECT_EQ(n.severity, c.finalSeverity);
  }
}

// A fresh manager: Fatal -9 ends 9 and sets the three return codes to 9;
// Warning 5 ends -5 and leaves them alone.
TEST_F(SetNotifTest, FatalSetsAllReturnCodesWarningNone) {
  Notif warning = Make("Warning", "B", 5);
  warning.Raise(manager);
  EXPECT_EQ(warning.rc, -5);
  EXPECT_EQ(manager.GetErrorRC(), 0);
  EXPECT_EQ(manager.GetFatalRC(), 0);
  EXPECT_EQ(manager.GetFirstQelErrorRC(), 0);
  Notif fatal = Make("Fatal", "F", -9);
  fatal.Raise(manager);
  EXPECT_EQ(fatal.rc, 9);
  EXPECT_EQ(manager.GetErrorRC(), 9);
  EXPECT_EQ(manager.GetFatalRC(), 9);
  EXPECT_EQ(manager.GetFirstQelErrorRC(), 9);
}

// A customisable Warning -87 customised to Error ends an Error 87 and takes
// the site's text; unset, the text of ".LongHelp.Custo" is tried first;
// values that name no severity fall back to the error key's text.
TEST_F(SetNotifTest, CustomisedSeverityAndMessageKey) {
  struct Case {
    const char* name;
    const char* value;  // null: unset
    int customisable;
    const char* finalSeverity;
    int rcOut;
    const char* text;
  };
  const Case cases[] = {
      {"B", "Error", 1, "Error", 87, "B customised to Error"},
      {"B", "Fatal", 1, "Fatal", 87, "Text of B"},
      {"B", "Warning", 1, "Warning", -87, "Text of B"},
      {"B", "Bogus", 1, "Warning", -87, "Text of B"},
      {"B", nullptr, 1, "Warning", -87, "Text of B"},
      {"C", nullptr, 1, "Warning", -87, "C without customisation"},
      {"C", "", 1, "Warning", -87, "C without customisation"},
      {"B", "Error", 0, "Warning", -87, "Text of B"},
  };
  ScopedHtmlReport html(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(unset)") + " custo " +
                 std::to_string(c.customisable));
    ScopedEnv env((std::string("Warning_D_") + c.name).c_str(), c.value);
    NotifyingManager fresh;
    Notif n = Make("Warning", c.name, -87, c.customisable);
    EXPECT_EQ(n.Raise(fresh), QEL_S_OK);
    EXPECT_EQ(n.severity, c.finalSeverity);
    EXPECT_EQ(n.rc, c.rcOut);
    const std::string message = fresh.GetLastHTMLMessage().ConvertToChar();
    EXPECT_NE(message.find(std::string("<TD>") + c.text + "</TD></TR>"), std::string::npos) << message;
    const bool counts = std::string(c.finalSeverity) != "Warning";
    EXPECT_EQ(fresh.GetErrorRC(), counts ? 87 : 0);
    EXPECT_EQ(fresh.GetFirstQelErrorRC(), counts ? 87 : 0);
    EXPECT_EQ(fresh.GetFatalRC(), std::string(c.finalSeverity) == "Fatal" ? 87 : 0);
  }
}

// The customisation and its message key show in the trace; a
// non-customisable error never reads the variable.
TEST_F(SetNotifTest, CustomisationTraceLines) {
  ScopedEnv env("Warning_D_B", "Error");
  TraceCapture trace;
  Notif custom = Make("Warning", "B", -87, 1);
  custom.Raise(manager);
  Notif plain = Make("Warning", "B", -87, 0);
  plain.Raise(manager);
  const std::vector<std::string> expected = {
      "LOG QelErrorManager:SetNotif <Warning_D_B> find custo=<Error>",
      "ENTER QelErrorManager:SetNotif <Warning_D_B> in <QelErrorReporter_D>",
      "LEAVE QelErrorManager:SetNotif <B customised to Error>",
      "ENTER QelErrorManager:SetNotif <Warning_D_B> in <QelErrorReporter_D>",
      "LEAVE QelErrorManager:SetNotif <Text of B>",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
}

// An unknown severity: its warning line, Fatal, type 32, codes recorded.
TEST_F(SetNotifTest, UnknownSeverityBecomesFatal) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  TraceCapture trace;
  Notif n = Make("Severe", "X", -3);
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  const std::vector<std::string> lines = ErrorLines(trace);
  EXPECT_EQ(n.severity, "Fatal");
  EXPECT_EQ(n.rc, -3);
  EXPECT_EQ(manager.GetFatalRC(), -3);
  EXPECT_EQ(manager.GetErrorRC(), -3);
  const std::vector<std::string> expected = {
      "ENTER QelErrorManager:SetNotif <Severe_D_X> in <QelErrorReporter_D>",
      "WARNING QelErrorManager:SetNotif <Severe_D_X> - unknown Severity ",
      "LEAVE QelErrorManager:SetNotif <Text of X>",
  };
  EXPECT_EQ(lines, expected);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='Severe_D_X']/@type)"), "32");
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='Severe_D_X']/@text)"), "Text of X");
}

// Parameters enter the text; a null array counts as none.
TEST_F(SetNotifTest, ParametersEnterTheText) {
  ScopedHtmlReport html(1);
  Notif with = Make("Error", "A", 1);
  with.parameters = {QelUnicodeString("P1"), QelUnicodeString("unused")};
  EXPECT_EQ(with.Raise(manager), QEL_S_OK);
  EXPECT_NE(std::string(manager.GetLastHTMLMessage().ConvertToChar()).find("<TD>Text of A P1</TD>"),
            std::string::npos);
  QelUnicodeString severity("Error");
  int rc = 1;
  EXPECT_EQ(manager.SetNotif(severity, "D", "A", 0, rc, nullptr, nullptr, 3, List({}), List({}), List({})),
            QEL_S_OK);
  EXPECT_NE(std::string(manager.GetLastHTMLMessage().ConvertToChar()).find("<TD>Text of A </TD>"),
            std::string::npos);
}

// A key no catalog holds: the not-found sentence, the failure status, no
// leave line; the notification and the HTML are still made.
TEST_F(SetNotifTest, MissingTextGivesNotFoundSentence) {
  ScopedHtmlReport html(1);
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  TraceCapture trace;
  Notif n = Make("Error", "Missing", 4);
  EXPECT_EQ(n.Raise(manager), QEL_E_FAIL);
  const std::string sentence = "Error message 'Error_D_Missing' cannot be found in QelErrorReporter_D.QelNls file";
  const std::vector<std::string> expected = {
      "ENTER QelErrorManager:SetNotif <Error_D_Missing> in <QelErrorReporter_D>",
      "WARNING QelErrorManager:SetNotif Msg_Key <Error_D_Missing> NotFound",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
  EXPECT_NE(std::string(manager.GetLastHTMLMessage().ConvertToChar()).find("<TD>" + sentence + "</TD>"),
            std::string::npos);
  EXPECT_EQ(manager.GetErrorRC(), 4);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='Error_D_Missing']/@text)"), sentence);
}

// A customised message key missing under both keys: the sentence names the
// customised key, and the catalog of an unknown domain is named as built.
TEST_F(SetNotifTest, MissingTextNamesTheMessageKey) {
  ScopedEnv env("Warning_Nowhere_M", "Error");
  ScopedHtmlReport html(1);
  Notif n = Make("Warning", "M", -1, 1);
  n.domain = "Nowhere";
  EXPECT_EQ(n.Raise(manager), QEL_E_FAIL);
  EXPECT_EQ(n.severity, "Error");
  EXPECT_NE(std::string(manager.GetLastHTMLMessage().ConvertToChar())
                .find("<TD>Error message 'Warning_Nowhere_M.LongHelp.CustoError' cannot be found in "
                      "QelErrorReporter_Nowhere.QelNls file</TD>"),
            std::string::npos);
}

// Info lists of 1, 1 and 2 entries with a reporter: Fatal, the internal-issue
// sentence, the failure status; the notification is still added and the
// return codes keep what the first severity gave them.
TEST_F(SetNotifTest, UnequalInfoListsAreAnInternalIssue) {
  ScopedHtmlReport html(1);
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  TraceCapture trace;
  Notif n = Make("Error", "A", 5);
  n.parameters = {QelUnicodeString("P1")};
  n.infoNames = List({"N1"});
  n.infoKeys = List({"K1"});
  n.infoValues = List({"v1", "v2"});
  EXPECT_EQ(n.Raise(manager), QEL_E_FAIL);
  const std::vector<std::string> lines = ErrorLines(trace);
  EXPECT_EQ(n.severity, "Fatal");
  EXPECT_EQ(n.rc, 5);
  EXPECT_EQ(manager.GetErrorRC(), 5);
  EXPECT_EQ(manager.GetFatalRC(), 0);
  const std::string text = "Text of A P1  Internal issue: Incoherent additonnal info size list for error 'Error_D_A'";
  const std::vector<std::string> expected = {
      "ENTER QelErrorManager:SetNotif <Error_D_A> in <QelErrorReporter_D>",
      "WARNING QelErrorManager:SetNotif Invalid List Size InfoName (1) / InfoKey (1) / InfoValue (2)",
  };
  EXPECT_EQ(lines, expected);

  ASSERT_TRUE(report.Stream());
  const std::string notif = "/Execution/Notification[@id='Error_D_A']";
  EXPECT_EQ(report.XPath("string(" + notif + "/@type)"), "32");
  EXPECT_EQ(report.XPath("string(" + notif + "/@text)"), text);
  // Every info value gives its metric; the missing name and key read as empty.
  EXPECT_EQ(report.XPath("count(" + notif + "/Metric)"), "2");
  EXPECT_EQ(report.XPath("string(" + notif + "/Metric[1]/@key)"), "v1");
  EXPECT_EQ(report.XPath("string(" + notif + "/Metric[1]/@name)"), "N1");
  EXPECT_EQ(report.XPath("string(" + notif + "/Metric[1]/@nls)"), "K1");
  EXPECT_EQ(report.XPath("string(" + notif + "/Metric[2]/@key)"), "v2");
  EXPECT_EQ(report.XPath("string(" + notif + "/Metric[2]/@name)"), "");
  EXPECT_EQ(report.XPath("string(" + notif + "/Metric[2]/@nls)"), "");

  // The HTML lines follow the info names.
  const std::string expectedHtml = std::string("<BR><Error_D_A") + kTableStart +
                                   "BGCOLOR=RED><TR><TD>Fatal</TD><TD>D</TD><TD>A</TD><TD>" + text +
                                   "</TD></TR><TR><TD>&nbsp;</TD><TD COLSPAN=3>\nv1<br>\n</TD></TR>\n"
                                   "</TABLE>\n</Error_D_A>";
  EXPECT_EQ(std::string(manager.GetLastHTMLMessage().ConvertToChar()), expectedHtml);
}

// Without a reporter the lengths are not compared; more names than values
// read the missing values as empty lines of the HTML.
TEST_F(SetNotifTest, UnequalInfoListsWithoutReporterAreNotChecked) {
  ASSERT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
  ScopedHtmlReport html(1);
  Notif n = Make("Warning", "B", -6);
  n.infoNames = List({"N1", "N2", "N3"});
  n.infoValues = List({"v1"});
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  EXPECT_EQ(n.severity, "Warning");
  const std::string expectedHtml = std::string("<BR><Warning_D_B") + kTableStart +
                                   "BGCOLOR=YELLOW><TR><TD>Warning</TD><TD>D</TD><TD>B</TD><TD>Text of B"
                                   "</TD></TR><TR><TD>&nbsp;</TD><TD COLSPAN=3>\nv1\n\n\n</TD></TR>\n"
                                   "</TABLE>\n</Warning_D_B>";
  EXPECT_EQ(std::string(manager.GetLastHTMLMessage().ConvertToChar()), expectedHtml);
}

// Paragraph and line-break tags become line ends; each line is one metric
// holding the line as key, the info key as NLS value and the info name. The
// same with the trace on (the split then writes its own trace lines).
TEST_F(SetNotifTest, InfoValuesBecomeOneMetricPerLine) {
  struct Case {
    const char* value;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a<P>b</P>", {"a", "b", ""}},
      {"single", {"single"}},
      {"", {""}},
      {"x<BR>y</BR>z", {"x", "y", "z"}},
      {"<B>bold</B> text", {"<B>bold<B> text"}},
      {"low<br>case<p>kept", {"low", "case<p>kept"}},
      {"\xC3\xA9t\xC3\xA9<P>\xE2\x82\xAC</P>", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", ""}},
      {"<br><br>", {"", "", ""}},
      {"</P></BR>", {"", "", ""}},
  };
  for (const bool traced : {false, true}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (traced ? " (trace on)" : ""));
    std::unique_ptr<TraceCapture> trace(traced ? new TraceCapture() : nullptr);
    TestReport report;
    ASSERT_NE(report.get(), nullptr);
    NotifyingManager fresh;
    Notif n = Make("Error", "A", 5);
    n.infoNames = List({"Detail"});
    n.infoKeys = List({"Info.Key"});
    n.infoValues = List({c.value});
    EXPECT_EQ(n.Raise(fresh), QEL_S_OK);
    ASSERT_TRUE(report.Stream());
    const std::string notif = "/Execution/Notification[@id='Error_D_A']";
    EXPECT_EQ(report.XPath("count(" + notif + "/Metric)"), std::to_string(c.lines.size()));
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string metric = notif + "/Metric[" + std::to_string(i + 1) + "]";
      EXPECT_EQ(report.XPath("string(" + metric + "/@key)"), c.lines[i]) << metric;
      EXPECT_EQ(report.XPath("string(" + metric + "/@name)"), "Detail");
      EXPECT_EQ(report.XPath("string(" + metric + "/@nls)"), "Info.Key");
    }
    if (trace) {
      EXPECT_TRUE(trace->Contains("ENTER TessalString:SplitaString with Separator <<br>>")) << trace->Text();
    }
  }
  }
}

// Several info items keep their order, each with its own name and key.
TEST_F(SetNotifTest, SeveralInfoItemsKeepTheirOrder) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  Notif n = Make("Fatal", "F", 2);
  n.infoNames = List({"First", "Second"});
  n.infoKeys = List({"K.1", "K.2"});
  n.infoValues = List({"one<P>two", "three"});
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  ASSERT_TRUE(report.Stream());
  const std::string metrics = "/Execution/Notification[@id='Fatal_D_F']/Metric";
  EXPECT_EQ(report.XPath("count(" + metrics + ")"), "3");
  const char* expected[][3] = {{"one", "First", "K.1"}, {"two", "First", "K.1"}, {"three", "Second", "K.2"}};
  for (int i = 0; i < 3; ++i) {
    const std::string m = metrics + "[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(report.XPath("string(" + m + "/@key)"), expected[i][0]);
    EXPECT_EQ(report.XPath("string(" + m + "/@name)"), expected[i][1]);
    EXPECT_EQ(report.XPath("string(" + m + "/@nls)"), expected[i][2]);
  }
}

// Empty info names: no metrics, no HTML info row, values untouched.
TEST_F(SetNotifTest, NoInfoNamesNoMetrics) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  Notif n = Make("Error", "A", 5);
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("count(/Execution/Notification[@id='Error_D_A'])"), "1");
  EXPECT_EQ(report.XPath("count(/Execution/Notification[@id='Error_D_A']/Metric)"), "0");
}

// The node given receives the notification.
TEST_F(SetNotifTest, NotificationGoesUnderTheGivenNode) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  Notif n = Make("Warning", "B", -6);
  n.node = report.get()->GetXMLReporterSpecificNode("");
  ASSERT_NE(n.node, nullptr);
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("string(/Execution/Set[@name='ObjectSet']/Notification[@id='Warning_D_B']/@type)"),
            "8");
  EXPECT_EQ(report.XPath("count(/Execution/Notification)"), "0");
}

// Return code 0: no XML notification and no length check, but the HTML
// fragment is built while the HTML report is active.
TEST_F(SetNotifTest, ZeroReturnCodeAddsNoNotification) {
  ScopedHtmlReport html(1);
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  Notif n = Make("Error", "A", 0);
  n.parameters = {QelUnicodeString("P1")};
  n.infoNames = List({"N1"});
  n.infoValues = List({"a<P>b"});
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  EXPECT_EQ(n.severity, "Error");
  EXPECT_EQ(manager.GetErrorRC(), 0);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("count(//Notification)"), "0");
  const std::string expectedHtml = std::string("<BR><Error_D_A") + kTableStart +
                                   "BGCOLOR=RED><TR><TD>Error</TD><TD>D</TD><TD>A</TD><TD>Text of A P1"
                                   "</TD></TR><TR><TD>&nbsp;</TD><TD COLSPAN=3>\na<P>b\n</TD></TR>\n"
                                   "</TABLE>\n</Error_D_A>";
  EXPECT_EQ(std::string(manager.GetLastHTMLMessage().ConvertToChar()), expectedHtml);
}

// The exact fragments: one with info lines (rewritten after the metrics),
// one without; the last HTML message stays while the HTML report is off.
TEST_F(SetNotifTest, HtmlFragmentExactAndKeptWhileInactive) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  const std::string withInfo = std::string("<BR><Error_D_A") + kTableStart +
                               "BGCOLOR=RED><TR><TD>Error</TD><TD>D</TD><TD>A</TD><TD>Text of A P1"
                               "</TD></TR><TR><TD>&nbsp;</TD><TD COLSPAN=3>\na<br>b<br><br>\n"
                               "</TD></TR>\n</TABLE>\n</Error_D_A>";
  const std::string withoutInfo = std::string("<BR><Warning_D_B") + kTableStart +
                                  "BGCOLOR=YELLOW><TR><TD>Warning</TD><TD>D</TD><TD>B</TD><TD>Text of B"
                                  "</TD></TR></TABLE>\n</Warning_D_B>";
  {
    ScopedHtmlReport html(1);
    Notif n = Make("Error", "A", 5);
    n.parameters = {QelUnicodeString("P1")};
    n.infoNames = List({"Detail"});
    n.infoKeys = List({"K"});
    n.infoValues = List({"a<P>b</P>"});
    EXPECT_EQ(n.Raise(manager), QEL_S_OK);
    EXPECT_EQ(std::string(manager.GetLastHTMLMessage().ConvertToChar()), withInfo);

    Notif w = Make("Warning", "B", -6);
    EXPECT_EQ(w.Raise(manager), QEL_S_OK);
    EXPECT_EQ(std::string(manager.GetLastHTMLMessage().ConvertToChar()), withoutInfo);
  }
  {
    ScopedHtmlReport html(0);
    Notif f = Make("Fatal", "F", 3);
    EXPECT_EQ(f.Raise(manager), QEL_S_OK);
    EXPECT_EQ(std::string(manager.GetLastHTMLMessage().ConvertToChar()), withoutInfo);
  }
  {
    ScopedHtmlReport html(0);
    NotifyingManager fresh;
    Notif f = Make("Fatal", "F", 3);
    f.Raise(fresh);
    EXPECT_TRUE(fresh.GetLastHTMLMessage().IsEmpty());
  }
}

// Without a reporter nothing is added anywhere, and the call still succeeds.
TEST_F(SetNotifTest, NoReporterNoNotification) {
  ASSERT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
  Notif n = Make("Fatal", "F", 3);
  n.infoNames = List({"N"});
  n.infoKeys = List({"K"});
  n.infoValues = List({"a<P>b"});
  EXPECT_EQ(n.Raise(manager), QEL_S_OK);
  EXPECT_EQ(manager.GetFatalRC(), 3);
}
