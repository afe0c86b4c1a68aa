/*
 * Runs QelFatalErrorSimple in child processes and checks that it ends them and that its text
 * reaches both stderr and the trace.
 */
#include <gtest/gtest.h>

#include "QelFatalError.h"
#include "TestUtil.h"

TEST(QelFatalErrorDeathTest, WritesTheTextToStderrAndAborts) {
  EXPECT_DEATH(QelFatalErrorSimple("iCredentialName.Size() == iCredentialValue.Size()"),
               "iCredentialName\\.Size\\(\\) == iCredentialValue\\.Size\\(\\)");
  // A null text must still end the process; the empty pattern accepts any output.
  EXPECT_DEATH(QelFatalErrorSimple(nullptr), "");
}

TEST(QelFatalErrorDeathTest, WritesTheTextToTheTrace) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's trace file
  tis_test::TraceCapture trace;
  EXPECT_DEATH(QelFatalErrorSimple("broken precondition <%s>"), "broken precondition <%s>");
  // The <%s> comes out as written, so the text is not used as a format.
  EXPECT_EQ(std::vector<std::string>{"ERROR broken precondition <%s>"}, trace.Lines());
}
