/*
 * Sets the shared HTML report switch to 1, 7 and 0 in turn and reads each number back unchanged, 7
 * included.
 */
#include <gtest/gtest.h>

#include "DLCDev.h"

TEST(DLCDevTest, HtmlReportSwitchKeepsTheLastValueSet) {
  EXPECT_EQ(0, DLCDev::IsHTMLReportActive());  // every test that sets it puts 0 back
  DLCDev::SetHTMLReportActive(1);
  EXPECT_EQ(1, DLCDev::IsHTMLReportActive());
  DLCDev::SetHTMLReportActive(7);
  EXPECT_EQ(7, DLCDev::IsHTMLReportActive());
  DLCDev::SetHTMLReportActive(0);
  EXPECT_EQ(0, DLCDev::IsHTMLReportActive());
}
