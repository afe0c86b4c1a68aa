/*
 * Checks the version level, the internal and external version names, and the system information.
 * Expected values are taken from their sources at run time, namely the project's CMakeLists.txt,
 * gethostname and uname, so the tests stay right when the version or the machine changes. Two test
 * hooks, a forced failure and a substitute host name, outlast a single call, so the fixture resets
 * both after each test.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "QelVersion.h"
#include "TestUtil.h"

namespace {

// The major and minor numbers of the project's version, from its CMakeLists.txt.
bool ProjectVersion(int& major, int& minor, int& patch) {
  // Kept in a named variable because the match results point into this text; a temporary would be
  // gone before they are read.
  const std::string text = tis_test::ReadFile(std::string(TIS_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch match;
  // The three numbers must follow the project name in this exact form. Without a match the
  // arguments stay untouched and the caller's assertion fails.
  if (!std::regex_search(text, match, std::regex("project\\(TessalInfraServices VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)")))
    return false;
  major = std::stoi(match[1]);
  minor = std::stoi(match[2]);
  patch = std::stoi(match[3]);
  return true;
}

class QelVersionTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so a forced failure or host name cannot reach
  // the next test in the same process.
  void TearDown() override {
    QelVersionSetLevelInfoFailureForTest(false);
    QelSetHostNameForTest(nullptr);
  }
};

}  // namespace

TEST_F(QelVersionTest, LevelInfoGivesTheProjectVersionAndBuildDate) {
  int major = 0, minor = 0, patch = 0;
  ASSERT_TRUE(ProjectVersion(major, minor, patch));
  int version = -1, release = -1, servicePack = -1, hotFix = -1;
  QelUnicodeString buildDate;
  ASSERT_EQ(0, QelGetMorviaLevelInfo(version, release, servicePack, hotFix, buildDate));
  EXPECT_EQ(major, version);
  EXPECT_EQ(minor, release);
  EXPECT_EQ(patch, servicePack);
  EXPECT_EQ(0, hotFix);
  // The day always takes two characters, a one-digit day being padded with a space, which is why
  // the pattern allows a space there.
  EXPECT_TRUE(std::regex_match(std::string(buildDate.ConvertToChar()),
                               std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}")))
      << buildDate.ConvertToChar();
}

TEST_F(QelVersionTest, LevelInfoFailureSeamLeavesArgumentsUnchanged) {
  QelVersionSetLevelInfoFailureForTest(true);
  // Four different values, so an argument that was overwritten or swapped with another shows.
  int version = -1, release = -2, servicePack = -3, hotFix = -4;
  QelUnicodeString buildDate("unchanged");
  EXPECT_EQ(-1, QelGetMorviaLevelInfo(version, release, servicePack, hotFix, buildDate));
  EXPECT_EQ(-1, version);
  EXPECT_EQ(-2, release);
  EXPECT_EQ(-3, servicePack);
  EXPECT_EQ(-4, hotFix);
  EXPECT_TRUE(buildDate == "unchanged");
  // Switching the failure off must bring the normal result back at once.
  QelVersionSetLevelInfoFailureForTest(false);
  EXPECT_EQ(0, QelGetMorviaLevelInfo(version, release, servicePack, hotFix, buildDate));
}

TEST_F(QelVersionTest, CurrentVersionIsTheInternalNameOfTheLevel) {
  int version = 0, release = 0, servicePack = 0, hotFix = 0;
  QelUnicodeString buildDate;
  ASSERT_EQ(0, QelGetMorviaLevelInfo(version, release, servicePack, hotFix, buildDate));
  // Built from the reported level: version 3, release 1 would give "MorviaV3R1" inside and "Morvia
  // V3 Release 1" outside.
  const std::string expected = "MorviaV" + std::to_string(version) + "R" + std::to_string(release);
  EXPECT_STREQ(expected.c_str(), VersionManagement::GetCurrentVersion().ConvertToChar());
  const std::string external = "Morvia V" + std::to_string(version) + " Release " + std::to_string(release);
  EXPECT_STREQ(external.c_str(),
               VersionManagement::GetExternalVersion(VersionManagement::GetCurrentVersion(), 2).ConvertToChar());
}

TEST_F(QelVersionTest, ExternalVersionNamesInternalNamesAndKeepsOtherTexts) {
  struct Case {
    const char* internal;
    const char* external;
  };
  // Only a complete match is translated; missing digits, a trailing x or a small first letter
  // leave the text as it is. The number 99999999999 has the right form but exceeds a 32-bit int,
  // and is kept too.
  const Case cases[] = {
      {"MorviaV1R0", "Morvia V1 Release 0"},
      {"MorviaV12R34", "Morvia V12 Release 34"},
      {"MorviaV1", "MorviaV1"},
      {"MorviaV1R", "MorviaV1R"},
      {"MorviaVR1", "MorviaVR1"},
      {"MorviaV1R0x", "MorviaV1R0x"},
      {"MorviaV1X0", "MorviaV1X0"},
      {"morviaV1R0", "morviaV1R0"},
      {"MorviaV99999999999R0", "MorviaV99999999999R0"},
      {"Other", "Other"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internal);
    // The second argument makes no difference for these names: 2 and 1 must give the same text.
    EXPECT_STREQ(c.external, VersionManagement::GetExternalVersion(c.internal, 2).ConvertToChar());
    EXPECT_STREQ(c.external, VersionManagement::GetExternalVersion(c.internal, 1).ConvertToChar());
  }
}

TEST_F(QelVersionTest, SystemInfoGivesHostNameFirstThenTheSystem) {
  char host[256] = {};
  // The last byte is held back and stays zero, so the name is terminated even if gethostname cuts
  // it off.
  ASSERT_EQ(0, ::gethostname(host, sizeof host - 1));
  struct utsname names;
  ASSERT_EQ(0, ::uname(&names));
  QelListValQelUnicodeString fields;
  // The list must be emptied before it is filled, or it would have five entries instead of four.
  fields.Append("stale");
  ASSERT_EQ(0, QelGetSystemInfo(fields));
  ASSERT_EQ(4, fields.Size());
  EXPECT_STREQ(host, fields[1].ConvertToChar());
  EXPECT_STREQ(names.sysname, fields[2].ConvertToChar());
  EXPECT_STREQ(names.release, fields[3].ConvertToChar());
  EXPECT_STREQ(names.machine, fields[4].ConvertToChar());

  QelSetHostNameForTest("build-host-7");
  ASSERT_EQ(0, QelGetSystemInfo(fields));
  EXPECT_STREQ("build-host-7", fields[1].ConvertToChar());
  // Null ends the substitution, and the next call gives the real host name again.
  QelSetHostNameForTest(nullptr);
  ASSERT_EQ(0, QelGetSystemInfo(fields));
  EXPECT_STREQ(host, fields[1].ConvertToChar());
}
