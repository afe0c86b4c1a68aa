// Registry, customised severities, lookups and return codes of the error manager.
#include "QelErrorManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorsTestUtil.h"
#include "QelStatus.h"
#include "TestUtil.h"

using errors_test::ErrorLines;
using errors_test::Ints;
using errors_test::List;
using errors_test::NotifyingManager;
using errors_test::ToStrings;
using errors_test::TestInstall;
using errors_test::TestReport;
using tis_test::ScopedEnv;
using tis_test::TraceCapture;

namespace {

// Registers A (Error, 5, not customisable) and B (Warning, -6, customisable) in D.
void RegisterAB(QelErrorManager& manager) {
  manager.RegisterPossibleError(List({"A", "B"}), "D", List({"Error", "Warning"}), Ints({5, -6}),
                                Ints({0, 1}));
}

}  // namespace

// A fresh manager: three return codes 0, no HTML message, a trace line each way.
TEST(QelErrorManagerTest, FreshManagerHasNothing) {
  TraceCapture trace;
  {
    QelErrorManager manager;
    EXPECT_EQ(manager.GetErrorRC(), 0);
    EXPECT_EQ(manager.GetFatalRC(), 0);
    EXPECT_EQ(manager.GetFirstQelErrorRC(), 0);
    EXPECT_TRUE(manager.GetLastHTMLMessage().IsEmpty());
  }
  const std::vector<std::string> expected = {
      "LOG QelErrorManager:QelErrorManager",        "LOG QelErrorManager:GetErrorRC=0",
      "LOG QelErrorManager:GetFatalRC=0",           "LOG QelErrorManager:GetFirstQelErrorRC=0",
      "LOG QelErrorManager:~QelErrorManager",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
}

// A (Error, 5, 0) and B (Warning, -6, 1) in D fill the five lists in order.
TEST(QelErrorManagerTest, RegisterFillsParallelLists) {
  ScopedEnv unsetB("Warning_D_B", nullptr);
  QelErrorManager manager;
  TraceCapture trace;
  RegisterAB(manager);
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Names(manager)), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Domains(manager)), (std::vector<std::string>{"D", "D"}));
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Severities(manager)),
            (std::vector<std::string>{"Error", "Warning"}));
  EXPECT_EQ(QelErrorManagerTestPeer::ReturnCodes(manager).Items(), (std::vector<int>{5, -6}));
  EXPECT_EQ(QelErrorManagerTestPeer::Flags(manager).Items(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(trace.Contains("LOG QelErrorManager:RegisterPossibleError Add [2] errors from <D>"));
}

// Short severity, code and flag lists read as "", 0 and 0; longer ones are cut
// to the names, so the registry's lists stay parallel.
TEST(QelErrorManagerTest, RegisterUnequalListsStaysParallel) {
  QelErrorManager manager;
  manager.RegisterPossibleError(List({"A", "B", "C"}), "D", List({"Error"}), Ints({5, 6}), Ints({}));
  manager.RegisterPossibleError(List({"E"}), "D", List({"Fatal", "Error", "Warning"}), Ints({1, 2, 3}),
                                Ints({0, 1, 1}));
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Names(manager)),
            (std::vector<std::string>{"A", "B", "C", "E"}));
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Domains(manager)),
            (std::vector<std::string>{"D", "D", "D", "D"}));
  EXPECT_EQ(ToStrings(QelErrorManagerTestPeer::Severities(manager)),
            (std::vector<std::string>{"Error", "", "", "Fatal"}));
  EXPECT_EQ(QelErrorManagerTestPeer::ReturnCodes(manager).Items(), (std::vector<int>{5, 6, 0, 1}));
  EXPECT_EQ(QelErrorManagerTestPeer::Flags(manager).Items(), (std::vector<int>{0, 0, 0, 0}));

  QelUnicodeString domain, severity;
  int rc = -1, flag = -1;
  QelErrorManagerTestPeer::GetErrorInfo(manager, "C", domain, severity, rc, flag);
  EXPECT_EQ(domain, "D");
  EXPECT_TRUE(severity.IsEmpty());
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(flag, 0);
}

// IsaWarning follows the site's variable for customisable errors only.
TEST(QelErrorManagerTest, IsaWarningAppliesCustomisation) {
  struct Case {
    const char* variable;
    const char* value;  // null: unset
    const char* name;
    int expected;
  };
  const Case cases[] = {
      {"Warning_D_B", nullptr, "B", 1},   {"Warning_D_B", "Error", "B", 0},
      {"Warning_D_B", "Warning", "B", 1}, {"Warning_D_B", "Bogus", "B", 0},
      {"Warning_D_B", "", "B", 1},        {"Error_D_A", "Warning", "A", 0},
  };
  QelErrorManager manager;
  RegisterAB(manager);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)"));
    ScopedEnv env(c.variable, c.value);
    EXPECT_EQ(manager.IsaWarning(c.name), c.expected);
  }
}

// The customised severity is the variable's value when not empty, with its trace line.
TEST(QelErrorManagerTest, CustomizedSeverityTakesAnyNonEmptyValue) {
  QelErrorManager manager;
  TraceCapture trace;
  {
    ScopedEnv env("Warning_D_B", "Whatever");
    EXPECT_EQ(QelErrorManagerTestPeer::Customized(manager, "B", "Warning", "D"), "Whatever");
  }
  {
    ScopedEnv env("Warning_D_B", nullptr);
    EXPECT_EQ(QelErrorManagerTestPeer::Customized(manager, "B", "Warning", "D"), "Warning");
  }
  const std::vector<std::string> expected = {
      "LOG QelErrorManager:GetCustomizedSeverity <B> returns <Whatever>",
      "LOG QelErrorManager:GetCustomizedSeverity <B> returns <Warning>",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
}

// With a current reporter, a customisation that changes the severity is
// recorded as a public environment variable; the declared severity is not.
TEST(QelErrorManagerTest, RegisterRecordsCustomisationInReport) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  struct Case {
    const char* value;
    bool recorded;
  };
  const Case cases[] = {{"Error", true}, {"Bogus", true}, {"Warning", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("Warning_D_B", c.value);
    ScopedEnv notCustomisable("Error_D_A", "Fatal");
    TestReport report;
    ASSERT_NE(report.get(), nullptr);
    QelErrorManager manager;
    RegisterAB(manager);
    ASSERT_TRUE(report.Stream());
    const std::string options = "//Set[@name='EnvironmentVariable']/Option";
    EXPECT_EQ(report.XPath("count(" + options + "[@name='Error_D_A'])"), "0");
    if (!c.recorded) {
      EXPECT_EQ(report.XPath("count(" + options + "[@name='Warning_D_B'])"), "0");
      continue;
    }
    const std::string b = options + "[@name='Warning_D_B']";
    EXPECT_EQ(report.XPath("count(" + b + ")"), "1");
    EXPECT_EQ(report.XPath("string(" + b + "/@nls)"), c.value);
    EXPECT_EQ(report.XPath("string(" + b + "/@tag)"), "Public");
    EXPECT_EQ(report.XPath("string(" + b + "/@key)"),
              std::string("Severity customized to ") + c.value + " by the site");
  }
}

// Without a reporter at registration nothing is recorded, but the
// customisation still acts later.
TEST(QelErrorManagerTest, RegisterWithoutReporterStillCustomises) {
  ASSERT_EQ(QelXMLReporter::GetCurrentXMLReporter(), nullptr);
  ScopedEnv env("Warning_D_B", "Error");
  QelErrorManager manager;
  RegisterAB(manager);
  EXPECT_EQ(manager.IsaWarning("B"), 0);
}

// An unregistered name: one not-found line, one line per registered error,
// then the empty answer with return code 8.
TEST(QelErrorManagerTest, UnregisteredNameListsEveryError) {
  QelErrorManager manager;
  RegisterAB(manager);
  TraceCapture trace;
  EXPECT_EQ(manager.IsaWarning("Z"), 0);
  const std::vector<std::string> expected = {
      "WARNING QelErrorManager:GetErrorInfo <Z> not found in 2 errors",
      "WARNING QelErrorManager:GetErrorInfo - declared Error [1]=<A>",
      "WARNING QelErrorManager:GetErrorInfo - declared Error [2]=<B>",
      "LOG QelErrorManager:IsaWarning <Z> returns 0",
  };
  EXPECT_EQ(ErrorLines(trace), expected);

  QelUnicodeString domain("x"), severity("y");
  int rc = 0, flag = 1;
  QelErrorManagerTestPeer::GetErrorInfo(manager, "Z", domain, severity, rc, flag);
  EXPECT_TRUE(domain.IsEmpty());
  EXPECT_TRUE(severity.IsEmpty());
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(flag, 0);
}

// A name registered twice answers from its first registration; the listing
// still shows both entries.
TEST(QelErrorManagerTest, NameRegisteredTwiceAnswersFirst) {
  QelErrorManager manager;
  manager.RegisterPossibleError(List({"A"}), "D", List({"Warning"}), Ints({-5}), Ints({0}));
  manager.RegisterPossibleError(List({"A", "Q"}), "E", List({"Fatal", "Error"}), Ints({7, 3}), Ints({1, 0}));
  TraceCapture trace;
  QelUnicodeString domain, severity;
  int rc = 0, flag = 0;
  QelErrorManagerTestPeer::GetErrorInfo(manager, "A", domain, severity, rc, flag);
  EXPECT_EQ(domain, "D");
  EXPECT_EQ(severity, "Warning");
  EXPECT_EQ(rc, -5);
  EXPECT_EQ(flag, 0);
  QelErrorManagerTestPeer::GetErrorInfo(manager, "Q", domain, severity, rc, flag);
  EXPECT_EQ(domain, "E");
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(manager.IsaWarning("A"), 1);
  QelErrorManagerTestPeer::GetErrorInfo(manager, "None", domain, severity, rc, flag);
  const std::vector<std::string> expected = {
      "LOG QelErrorManager:GetErrorInfo <A> found RC=-5 Custo=0",
      "LOG QelErrorManager:GetErrorInfo <Q> found RC=3 Custo=0",
      "LOG QelErrorManager:GetErrorInfo <A> found RC=-5 Custo=0",
      "LOG QelErrorManager:IsaWarning <A> returns 1",
      "WARNING QelErrorManager:GetErrorInfo <None> not found in 3 errors",
      "WARNING QelErrorManager:GetErrorInfo - declared Error [1]=<A>",
      "WARNING QelErrorManager:GetErrorInfo - declared Error [2]=<A>",
      "WARNING QelErrorManager:GetErrorInfo - declared Error [3]=<Q>",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
}

// Each return code keeps the first nonzero code of its kind; ResetErrorRC
// clears the error return code only, and warnings touch none.
TEST(QelErrorManagerTest, ReturnCodesAcrossReset) {
  TestInstall install;
  NotifyingManager manager;
  struct Step {
    const char* severity;  // null: ResetErrorRC
    int rc;
    int errorRC, fatalRC, firstRC;
  };
  const Step steps[] = {
      {"Warning", -3, 0, 0, 0}, {"Error", 5, 5, 0, 5},  {"Fatal", -9, 5, 9, 5}, {nullptr, 0, 0, 9, 5},
      {"Warning", 4, 0, 9, 5},  {"Error", -7, 7, 9, 5}, {"Fatal", 11, 7, 9, 5}, {nullptr, 0, 0, 9, 5},
      {"Fatal", 12, 12, 9, 5},
  };
  int index = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(++index));
    if (s.severity) {
      QelUnicodeString severity(s.severity);
      int rc = s.rc;
      manager.SetNotif(severity, "D", "F", 0, rc, nullptr, nullptr, 0, List({}), List({}), List({}));
    } else {
      manager.ResetErrorRC();
    }
    EXPECT_EQ(manager.GetErrorRC(), s.errorRC);
    EXPECT_EQ(manager.GetFatalRC(), s.fatalRC);
    EXPECT_EQ(manager.GetFirstQelErrorRC(), s.firstRC);
  }
}

// The accessors trace the values they return.
TEST(QelErrorManagerTest, AccessorsTraceTheirValue) {
  TestInstall install;
  NotifyingManager manager;
  QelUnicodeString severity("Fatal");
  int rc = 4;
  manager.SetNotif(severity, "D", "F", 0, rc, nullptr, nullptr, 0, List({}), List({}), List({}));
  TraceCapture trace;
  manager.GetErrorRC();
  manager.GetFatalRC();
  manager.GetFirstQelErrorRC();
  manager.ResetErrorRC();
  manager.GetErrorRC();
  const std::vector<std::string> expected = {
      "LOG QelErrorManager:GetErrorRC=4", "LOG QelErrorManager:GetFatalRC=4",
      "LOG QelErrorManager:GetFirstQelErrorRC=4", "LOG QelErrorManager:ResetErrorRC",
      "LOG QelErrorManager:GetErrorRC=0",
  };
  EXPECT_EQ(ErrorLines(trace), expected);
}

// A batch may derive from the manager and delete it through the base.
TEST(QelErrorManagerTest, DerivedManagerDeletedThroughBase) {
  struct Derived : QelErrorManager {
    explicit Derived(bool* flag) : destroyed(flag) {}
    ~Derived() override { *destroyed = true; }
    bool* destroyed;
  };
  bool destroyed = false;
  {
    std::unique_ptr<QelErrorManager> manager = std::make_unique<Derived>(&destroyed);
    RegisterAB(*manager);
  }
  EXPECT_TRUE(destroyed);
}
