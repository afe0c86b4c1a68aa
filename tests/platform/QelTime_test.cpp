#include <time.h>

#include <gtest/gtest.h>

#include <ctime>

#include "QelTime.h"
#include "TestUtil.h"

namespace {

// 2023-11-14 22:13:20 UTC, a Tuesday.
constexpr long long kMoment = 1700000000LL;

struct FormatCase {
  const char* format;
  const char* expected;
};

// Restores the English names and the real clock whatever a test did.
class QelTimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    QelTimeSetNamesForTest(nullptr, nullptr);
    QelTimeClearFixedNowForTest();
    QelClearCurrentTimeForTest();
  }
};

// Sets TZ for the life of the object; localtime_r reads it only through tzset.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : _env("TZ", zone) { ::tzset(); }
  ~ScopedZone() { ::tzset(); }

 private:
  tis_test::ScopedEnv _env;
};

}  // namespace

TEST_F(QelTimeTest, ConvertToStringFormatsDirectivesInUniversalTime) {
  const FormatCase cases[] = {
      {"%A", "Tuesday"},
      {"%a", "Tue"},
      {"%d", "14"},
      {"%B", "November"},
      {"%b %h", "Nov Nov"},
      {"%Y", "2023"},
      {"%H:%M:%S", "22:13:20"},
      {"%m", "11"},
      {"%j", "318"},
      {"%c", "Tue Nov 14 22:13:20 2023"},
      {"%^A", "TUESDAY"},
      {"%A, %d\t%B %Y at %H:%M:%S.", "Tuesday, 14\tNovember 2023 at 22:13:20."},
      {"100%%", "100%"},
      {"cut %", "cut %"},
      {"no directive", "no directive"},
      {"", ""},
      {"%Y \xE5\xB9\xB4 %B", "2023 \xE5\xB9\xB4 November"},
  };
  const QelTime moment(kMoment);
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_STREQ(c.expected, moment.ConvertToString(c.format, 1).ConvertToChar());
  }
}

TEST_F(QelTimeTest, ZoneZeroGivesLocalTime) {
  ScopedZone zone("EST5");
  const QelTime moment(kMoment);
  EXPECT_STREQ("17:13:20", moment.ConvertToString("%H:%M:%S", 0).ConvertToChar());
  EXPECT_STREQ("22:13:20", moment.ConvertToString("%H:%M:%S", 1).ConvertToChar());
  EXPECT_STREQ("22:13:20", moment.ConvertToString("%H:%M:%S", -3).ConvertToChar());
}

TEST_F(QelTimeTest, DefaultConstructorTakesNowOrTheFixedMoment) {
  const long long before = static_cast<long long>(std::time(nullptr));
  const long long now = QelTime().GetEpochSeconds();
  const long long after = static_cast<long long>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_GE(after, now);

  // The 6th, so that a day suffix other than the 1st/2nd/3rd one is chosen.
  QelTimeSetFixedNowForTest(1699228800LL);
  EXPECT_EQ(1699228800LL, QelTime().GetEpochSeconds());
  EXPECT_STREQ("06 Monday", QelTime().ConvertToString("%d %A", 1).ConvertToChar());
  QelTimeClearFixedNowForTest();
  EXPECT_GE(QelTime().GetEpochSeconds(), after);
}

TEST_F(QelTimeTest, NamesSeamInstallsOtherNamesAndNullRestoresEnglish) {
  const char* const weekdays[7] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  const char* const months[12] = {"janvier", "f\xC3\xA9vrier", "mars",      "avril",   "mai",      "juin",
                                  "juillet", "ao\xC3\xBBt",    "septembre", "octobre", "novembre", "d\xC3\xA9" "cembre"};
  QelTimeSetNamesForTest(weekdays, months);
  const QelTime moment(kMoment);
  EXPECT_STREQ("mardi 14 novembre", moment.ConvertToString("%A %d %B", 1).ConvertToChar());
  EXPECT_STREQ("mar nov", moment.ConvertToString("%a %b", 1).ConvertToChar());
  // 2023-02-01: a month name whose narrow form is longer than its characters.
  const QelUnicodeString february = QelTime(1675209600LL).ConvertToString("%B", 1);
  EXPECT_STREQ("f\xC3\xA9vrier", february.ConvertToChar());
  EXPECT_GT(february.GetLengthInByte(), february.GetLengthInChar());

  QelTimeSetNamesForTest(nullptr, months);
  EXPECT_STREQ("Tuesday novembre", moment.ConvertToString("%A %B", 1).ConvertToChar());
  QelTimeSetNamesForTest(nullptr, nullptr);
  EXPECT_STREQ("Tuesday November", moment.ConvertToString("%A %B", 1).ConvertToChar());
}

TEST_F(QelTimeTest, CurrentTimeCounterIsMonotonicAndHasASeam) {
  EXPECT_EQ(-1, QelGetCurrentTime(nullptr));
  QelCurrentTime first = {-1, -1};
  QelCurrentTime second = {-1, -1};
  ASSERT_EQ(0, QelGetCurrentTime(&first));
  ASSERT_EQ(0, QelGetCurrentTime(&second));
  EXPECT_EQ(0, first.reserved);
  const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(second.milliseconds) -
                                               static_cast<uint32_t>(first.milliseconds));
  EXPECT_GE(elapsed, 0);
  EXPECT_LT(elapsed, 10000);

  QelSetCurrentTimeForTest(12345);
  ASSERT_EQ(0, QelGetCurrentTime(&first));
  EXPECT_EQ(12345, first.milliseconds);
  QelSetCurrentTimeForTest(-7);
  ASSERT_EQ(0, QelGetCurrentTime(&first));
  EXPECT_EQ(-7, first.milliseconds);
}
