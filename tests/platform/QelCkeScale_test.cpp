#include <gtest/gtest.h>

#include "QelCkeScale.h"

// Scales are stored by value in models and reports: the numbers must not move.
TEST(QelCkeScaleTest, ValuesAreThoseStoredInModels) {
  EXPECT_EQ(1, static_cast<int>(QelNormalScale));
  EXPECT_EQ(2, static_cast<int>(LargeScale));
  EXPECT_EQ(3, static_cast<int>(ExtraLargeScale));
  EXPECT_EQ(4, static_cast<int>(QelSmallScale));
}
