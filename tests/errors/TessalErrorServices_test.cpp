// The platform's own errors and raising a registered error by name, with the
// repository's catalogs.
#include "TessalErrorServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorsTestUtil.h"
#include "QelErrorManager.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

using errors_test::ErrorLines;
using errors_test::List;
using errors_test::ScopedHtmlReport;
using errors_test::ToStrings;
using errors_test::TestReport;
using tis_test::ScopedEnv;
using tis_test::TraceCapture;

namespace {

// Runs TessalErrorServices against a QelErrorManager and checks what comes out on each side: the
// registered table, the return codes, the notifications in the XML report and the trace lines. The
// fixture registers the TESSAL errors before each of its tests, and its Raise helper passes a name
// through SetErrorNotif, which looks the error up in the manager and writes the resulting code
// back to the caller. Tests that need a null manager, another domain or customisations set before
// registration are plain tests with their own setup. A reporter or trace capture has to exist
// before the call it observes.
struct Expected {
  // The lookup key. Codes can't serve as one, since 89 belongs to two entries and -89 to a third.
  const char* name;
  // The registered severity, which is also the first part of the notification id and of the
  // customisation variable, as in Error_TESSAL_LockedByAnotherUser.
  const char* severity;
  // The sign carries meaning: warnings are registered with negative codes, and 0 (InternalError)
  // leaves the caller's own code in force.
  int rc;
  // 1 when the site may change the severity through an environment variable, 0 when it is fixed.
  int flag;
};

// Order matters here: the registration test compares entry by entry, so a new error must be
// inserted at the position where it is registered.
const Expected kTessal[] = {
    {"ConnectionAborted", "Fatal", 9, 0},
    {"InvalidInputXML", "Fatal", 8, 0},
    {"InternalError", "Error", 0, 0},
    {"BatchServerTaskInvalid", "Fatal", 21, 0},
    {"BatchServerTransactionStartFailure", "Warning", -22, 1},
    {"XMLQueryMultipleResult", "Fatal", 83, 0},
    {"NonSupportedLateType", "Warning", -84, 0},
    {"LockedByAnotherUser", "Error", 85, 1},
    {"NoObjectsRetrieved", "Fatal", 86, 0},
    {"ObjectsNotRetrieved", "Warning", -87, 1},
    {"ObjectsNotOpened", "Error", 89, 0},
    {"SavedSearchNotOpened", "Warning", -89, 0},
    {"UlvStrRefinementSpecificationNotOpened", "Error", 89, 0},
};

class TessalErrorServicesTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so no test works on a manager
  // that lacks its errors.
  void SetUp() override { ASSERT_EQ(TessalErrorServices::RegisterAllErrors(&manager, "TESSAL"), QEL_S_OK); }

  // rc goes in as the caller's code and comes back as the code the error was raised with, so
  // callers that loop must set it again before each call.
  long Raise(const char* name, int& rc, const std::vector<std::string>& parameters = {}) {
    std::vector<QelUnicodeString> params;
    for (const std::string& p : parameters) params.emplace_back(p.c_str());
    // With no parameters the call gets a null pointer and a count of 0. Otherwise the pointer is
    // into params, which lives until the call has returned.
    return TessalErrorServices::SetErrorNotif(&manager, name, rc, List({}), List({}), List({}),
                                              params.empty() ? nullptr : params.data(),
                                              static_cast<int>(params.size()));
  }

  // Declared before manager so that the installation folder is already set when the manager is
  // built and when SetUp registers the errors; members are constructed in declaration order.
  ScopedEnv install{"QelInstallPath", TIS_SOURCE_DIR};
  QelErrorManager manager;
};

}  // namespace

// The 13 errors of TESSAL, in table order.
TEST_F(TessalErrorServicesTest, RegistersTheThirteenErrors) {
  const QelListValQelUnicodeString& names = QelErrorManagerTestPeer::Names(manager);
  // Asserted rather than expected, because the loop below indexes 13 entries in five parallel
  // lists.
  ASSERT_EQ(names.Size(), 13);
  for (int i = 1; i <= 13; ++i) {
    // The manager's lists count from 1 and the table from 0, so names[1] is compared with
    // kTessal[0] and names[13] with kTessal[12].
    const Expected& e = kTessal[i - 1];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(names[i], e.name);
    EXPECT_EQ(QelErrorManagerTestPeer::Domains(manager)[i], "TESSAL");
    EXPECT_EQ(QelErrorManagerTestPeer::Severities(manager)[i], e.severity);
    EXPECT_EQ(QelErrorManagerTestPeer::ReturnCodes(manager)[i], e.rc);
    EXPECT_EQ(QelErrorManagerTestPeer::Flags(manager)[i], e.flag);
  }
}

// Every error has its text in the repository's catalog: raising each one
// succeeds (the customisable ones also with each customised severity).
TEST_F(TessalErrorServicesTest, EveryErrorHasItsCatalogText) {
  for (const Expected& e : kTessal) {
    SCOPED_TRACE(e.name);
    // Starts at 1, not 0: InternalError keeps the caller's code, and with 0 it would add no
    // notification, so its catalog text would not be exercised.
    int rc = 1;
    EXPECT_EQ(Raise(e.name, rc, {"p"}), QEL_S_OK);
    if (!e.flag) continue;
    // Built from the registered severity, not the customised one, for example
    // Warning_TESSAL_ObjectsNotRetrieved even when the value is Error.
    const std::string variable = std::string(e.severity) + "_TESSAL_" + e.name;
    for (const char* value : {"Error", "Fatal", "Warning"}) {
      SCOPED_TRACE(value);
      ScopedEnv env(variable.c_str(), value);
      // A new variable for each value, as the previous call has overwritten its own.
      int crc = 1;
      EXPECT_EQ(Raise(e.name, crc, {"p"}), QEL_S_OK);
    }
  }
}

// Null manager: failure, no trace line; lower-case domain: nothing, 0.
TEST(TessalErrorServicesRegisterTest, NullManagerAndOtherDomains) {
  TraceCapture trace;
  EXPECT_EQ(TessalErrorServices::RegisterAllErrors(nullptr, "TESSAL"), QEL_E_FAIL);
  EXPECT_TRUE(ErrorLines(trace).empty());
  QelErrorManager manager;
  // Drops whatever was traced so far, so that the comparison at the end sees the two registrations
  // alone.
  trace.Clear();
  // The domain is matched with its case, and a domain without errors still counts as success.
  EXPECT_EQ(TessalErrorServices::RegisterAllErrors(&manager, "tessal"), QEL_S_OK);
  EXPECT_EQ(TessalErrorServices::RegisterAllErrors(&manager, ""), QEL_S_OK);
  EXPECT_EQ(QelErrorManagerTestPeer::Names(manager).Size(), 0);
  const std::vector<std::string> expected = {
      "LOG TessalErrorServices:RegisterAllErrors for Domain <tessal>",
      "LOG TessalErrorServices:RegisterAllErrors for Domain <>",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
}

// Twice registers the 13 errors twice; lookups answer from the first.
TEST_F(TessalErrorServicesTest, RegisterTwiceAnswersFromFirst) {
  // Created after SetUp has run, so the first registration's lines are not among those compared.
  TraceCapture trace;
  EXPECT_EQ(TessalErrorServices::RegisterAllErrors(&manager, "TESSAL"), QEL_S_OK);
  const std::vector<std::string> expectedRegister = {
      "LOG QelErrorManager:RegisterPossibleError Add [13] errors from <TESSAL>",
      "LOG TessalErrorServices:RegisterAllErrors for Domain <TESSAL>",
  };
  EXPECT_EQ(ErrorLines(trace), expectedRegister);
  EXPECT_EQ(QelErrorManagerTestPeer::Names(manager).Size(), 26);
  // ToStrings gives a vector counted from 0, so index 13 is the fourteenth name: the first entry
  // of the second batch, after 0 to 12 from the first.
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Names(manager))[13], "ConnectionAborted");
  trace.Clear();
  QelUnicodeString domain, severity;
  // Both start at 0 so that 85 and 1 can only have come from the lookup.
  int rc = 0, flag = 0;
  QelErrorManagerTestPeer::GetErrorInfo(manager, "LockedByAnotherUser", domain, severity, rc, flag);
  EXPECT_EQ(rc, 85);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ErrorLines(trace),
            (std::vector<std::string>{"LOG QelErrorManager:GetErrorInfo <LockedByAnotherUser> found RC=85 Custo=1"}));
}

// ConnectionAborted: whatever the caller passes, Fatal 9 under the root, and
// the three return codes at 9.
TEST_F(TessalErrorServicesTest, ConnectionAbortedIsFatalNine) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  // One negative, one zero and one positive code: a registered code other than 0 replaces each of
  // them.
  for (int given : {-3, 0, 50}) {
    SCOPED_TRACE(given);
    int rc = given;
    EXPECT_EQ(Raise("ConnectionAborted", rc), QEL_S_OK);
    EXPECT_EQ(rc, 9);
  }
  EXPECT_EQ(manager.GetFatalRC(), 9);
  // A fatal error sets the error code too, not just the fatal one.
  EXPECT_EQ(manager.GetErrorRC(), 9);
  EXPECT_EQ(manager.GetFirstQelErrorRC(), 9);
  ASSERT_TRUE(report.Stream());
  const std::string notif = "/Execution/Notification[@id='Fatal_TESSAL_ConnectionAborted']";
  // The three raises of the loop give three notifications; equal ones are not merged.
  EXPECT_EQ(report.XPath("count(" + notif + ")"), "3");
  EXPECT_EQ(report.XPath("string(" + notif + "[1]/@type)"), "32");
  EXPECT_EQ(report.XPath("string(" + notif + "[1]/@text)"),
            "The connection to the server was aborted; the batch cannot go on.");
}

// InternalError keeps the caller's code: 0 adds nothing and records nothing,
// 12 raises an Error 12.
TEST_F(TessalErrorServicesTest, InternalErrorKeepsCallersCode) {
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  int zero = 0;
  // Success is returned although nothing is added, so a caller can't tell from the status that
  // code 0 was ignored.
  EXPECT_EQ(Raise("InternalError", zero, {"none"}), QEL_S_OK);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(manager.GetErrorRC(), 0);
  EXPECT_EQ(manager.GetFirstQelErrorRC(), 0);
  int twelve = 12;
  EXPECT_EQ(Raise("InternalError", twelve, {"disk full"}), QEL_S_OK);
  EXPECT_EQ(twelve, 12);
  EXPECT_EQ(manager.GetErrorRC(), 12);
  EXPECT_EQ(manager.GetFatalRC(), 0);
  ASSERT_TRUE(report.Stream());
  const std::string notif = "//Notification[@id='Error_TESSAL_InternalError']";
  // The search covers the whole report, so a count of 1 shows that the call with code 0 left
  // nothing in any group. The full path in the next check then places the remaining one under the
  // root.
  EXPECT_EQ(report.XPath("count(" + notif + ")"), "1");
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='Error_TESSAL_InternalError']/@type)"), "16");
  EXPECT_EQ(report.XPath("string(" + notif + "/@text)"), "An internal error occurred. disk full");
}

// ObjectsNotRetrieved goes under the ObjectSet group, as a Warning -87, or
// customised to Error as an Error 87 with the site's text.
TEST_F(TessalErrorServicesTest, WarningsGoUnderTheObjectSet) {
  struct Case {
    // Null leaves the variable unset, which gives the registered severity.
    const char* value;
    int rc;
    const char* type;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, -87, "8", "The objects X1 could not be retrieved and are left out of the process."},
      {"Error", 87, "16",
       "The objects X1 could not be retrieved and are left out of the process. Severity customized to Error by "
       "the site."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("Warning_TESSAL_ObjectsNotRetrieved", c.value);
    // A new report for each case, so that the notification of the first can't answer the queries
    // of the second.
    TestReport report;
    ASSERT_NE(report.get(), nullptr);
    int rc = 0;
    EXPECT_EQ(Raise("ObjectsNotRetrieved", rc, {"X1"}), QEL_S_OK);
    EXPECT_EQ(rc, c.rc);
    ASSERT_TRUE(report.Stream());
    // The id keeps its Warning prefix in both cases; customising changes the type, the code and
    // the text but neither the id nor the group.
    const std::string notif =
        "/Execution/Set[@name='ObjectSet']/Notification[@id='Warning_TESSAL_ObjectsNotRetrieved']";
    EXPECT_EQ(report.XPath("string(" + notif + "/@type)"), c.type);
    EXPECT_EQ(report.XPath("string(" + notif + "/@text)"), c.text);
    EXPECT_EQ(report.XPath("count(/Execution/Notification)"), "0");
  }
}

// The registered sign places the notification: an Error customised to
// Warning stays under the report root, with a negative code.
TEST_F(TessalErrorServicesTest, CustomisedWarningOfAnErrorStaysUnderRoot) {
  ScopedEnv env("Error_TESSAL_LockedByAnotherUser", "Warning");
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  int rc = 0;
  EXPECT_EQ(Raise("LockedByAnotherUser", rc, {"Part1"}), QEL_S_OK);
  // The registered 85 takes the sign of the customised severity and becomes -85.
  EXPECT_EQ(rc, -85);
  // A warning does not count as an error, even when the error was registered as one.
  EXPECT_EQ(manager.GetErrorRC(), 0);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='Error_TESSAL_LockedByAnotherUser']/@type)"), "8");
  EXPECT_EQ(report.XPath("count(//Set[@name='ObjectSet']/Notification)"), "0");
}

// An unregistered name: Fatal 8 under the root, the not-found sentence of
// catalog QelErrorReporter_, the failure status; the trace lines in order.
TEST_F(TessalErrorServicesTest, UnregisteredNameIsFatalEight) {
  ScopedHtmlReport html(1);
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  QelErrorManager small;
  // No errors belong to this domain, so the manager stays empty, which the trace below confirms
  // with "not found in 0 errors".
  TessalErrorServices::RegisterAllErrors(&small, "nothing");
  TraceCapture trace;
  int rc = -4;
  EXPECT_EQ(TessalErrorServices::SetErrorNotif(&small, "Nope", rc, List({}), List({}), List({}), nullptr, 0),
            QEL_E_FAIL);
  // Copied straight after the call, before the queries below can add lines of their own.
  const std::vector<std::string> lines = ErrorLines(trace);
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(small.GetFatalRC(), 8);
  // The key joins severity, domain and name with underscores. Both of the first two are empty for
  // an unknown name, which leaves "__Nope", and the catalog name ends in its underscore for the
  // same reason.
  const std::string sentence = "Error message '__Nope' cannot be found in QelErrorReporter_.QelNls file";
  const std::vector<std::string> expected = {
      "ENTER TessalErrorServices:SetErrorNotif Tag=<Nope> with 0 args",
      "WARNING QelErrorManager:GetErrorInfo <Nope> not found in 0 errors",
      "ENTER QelErrorManager:SetNotif <__Nope> in <QelErrorReporter_>",
      "WARNING QelErrorManager:SetNotif <__Nope> - unknown Severity ",
      "WARNING QelErrorManager:SetNotif Msg_Key <__Nope> NotFound",
      "LEAVE TessalErrorServices:SetErrorNotif RCCode=<8>",
  };
  EXPECT_EQ(lines, expected);
  const std::string message = small.GetLastHTMLMessage().ConvertToChar();
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(message.rfind("<BR><__Nope><BR><TABLE", 0), 0u) << message;
  EXPECT_NE(message.find("BGCOLOR=RED><TR><TD>Fatal</TD><TD></TD><TD>Nope</TD><TD>" + sentence + "</TD>"),
            std::string::npos);
  ASSERT_TRUE(report.Stream());
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='__Nope']/@type)"), "32");
  EXPECT_EQ(report.XPath("string(/Execution/Notification[@id='__Nope']/@text)"), sentence);
}

// The trace of one successful call, in order.
TEST_F(TessalErrorServicesTest, TraceOfOneCall) {
  ScopedEnv env("Error_TESSAL_LockedByAnotherUser", "Warning");
  TraceCapture trace;
  int rc = 0;
  EXPECT_EQ(Raise("LockedByAnotherUser", rc, {"Part1"}), QEL_S_OK);
  EXPECT_EQ(rc, -85);
  // The lookup comes before the customisation, and the message is built last. The code turns from
  // 85 in the lookup line to -85 in the final one.
  const std::vector<std::string> expected = {
      "ENTER TessalErrorServices:SetErrorNotif Tag=<LockedByAnotherUser> with 1 args",
      "LOG QelErrorManager:GetErrorInfo <LockedByAnotherUser> found RC=85 Custo=1",
      "LOG QelErrorManager:SetNotif <Error_TESSAL_LockedByAnotherUser> find custo=<Warning>",
      "ENTER QelErrorManager:SetNotif <Error_TESSAL_LockedByAnotherUser> in <QelErrorReporter_TESSAL>",
      "LEAVE QelErrorManager:SetNotif <The object Part1 is locked by another user and cannot be modified. "
      "Severity customized to Warning by the site.>",
      "LEAVE TessalErrorServices:SetErrorNotif RCCode=<-85>",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
  EXPECT_EQ(manager.GetErrorRC(), 0);
}

// A null manager: failure, the caller's code untouched, one warning line.
TEST(TessalErrorServicesNotifTest, NullManagerLeavesCodeAlone) {
  TraceCapture trace;
  // An arbitrary value, neither 0 nor the error's own 9, so that any write to it would show.
  int rc = 42;
  EXPECT_EQ(TessalErrorServices::SetErrorNotif(nullptr, "ConnectionAborted", rc, List({}), List({}), List({}),
                                               nullptr, 0),
            QEL_E_FAIL);
  EXPECT_EQ(rc, 42);
  EXPECT_EQ(ErrorLines(trace), (std::vector<std::string>{"WARNING TessalErrorServices:SetErrorNotif KO for error "
                                                         "<ConnectionAborted> - null QelErrorManager"}));
}

// With a reporter, registration records the site's customisations of TESSAL.
TEST(TessalErrorServicesRegisterTest, RegistrationRecordsCustomisations) {
  // The fixture can't be used here: its SetUp registers before the test body runs, and the
  // variables and the reporter must be in place before registration.
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  ScopedEnv a("Warning_TESSAL_BatchServerTransactionStartFailure", "Fatal");
  ScopedEnv b("Error_TESSAL_LockedByAnotherUser", "Error");
  ScopedEnv c("Warning_TESSAL_ObjectsNotRetrieved", "Error");
  ScopedEnv d("Warning_TESSAL_NonSupportedLateType", "Error");
  TestReport report;
  ASSERT_NE(report.get(), nullptr);
  QelErrorManager manager;
  EXPECT_EQ(TessalErrorServices::RegisterAllErrors(&manager, "TESSAL"), QEL_S_OK);
  ASSERT_TRUE(report.Stream());
  const std::string options = "//Set[@name='EnvironmentVariable']/Option[contains(@name,'_TESSAL_')]";
  // Four variables are set and two are recorded. LockedByAnotherUser is set to the severity it
  // already has, and NonSupportedLateType has flag 0 and can't be customised.
  EXPECT_EQ(report.XPath("count(" + options + ")"), "2");
  EXPECT_EQ(report.XPath("string(" + options + "[1]/@name)"), "Warning_TESSAL_BatchServerTransactionStartFailure");
  EXPECT_EQ(report.XPath("string(" + options + "[1]/@nls)"), "Fatal");
  EXPECT_EQ(report.XPath("string(" + options + "[2]/@name)"), "Warning_TESSAL_ObjectsNotRetrieved");
  EXPECT_EQ(report.XPath("string(" + options + "[2]/@key)"), "Severity customized to Error by the site");
}
