// The named conversions: their roundings, ties, saturation and wrapping.

#include <cfloat>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/numbers.h"

namespace {

// Checks the conversions from double to 32-bit integers, first against a table of expected results
// and then against std::nearbyint on a fixed random sequence.
TEST(NumbersTest, RoundingsAndTies) {
  struct Case {
    double v;
    int32_t nearest, toward, up, down;
  };
  // 0.49999999999999994 is the largest double below 0.5: adding 0.5 and flooring would wrongly
  // give 1.
  const Case cases[] = {
      {0.5, 0, 0, 1, 0},
      {1.5, 2, 1, 2, 1},
      {2.5, 2, 2, 3, 2},
      {-0.5, 0, 0, 0, -1},
      {-1.5, -2, -1, -1, -2},
      {-2.5, -2, -2, -2, -3},
      {0.49999999999999994, 0, 0, 1, 0},
      {2147483646.5, 2147483646, 2147483646, 2147483647, 2147483646},
      {1e300, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {-1e300, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
      {NAN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundNearest(c.v), c.nearest) << c.v;
    EXPECT_EQ(truncate(c.v), c.toward) << c.v;
    EXPECT_EQ(ceilToInt(c.v), c.up) << c.v;
    EXPECT_EQ(floorToInt(c.v), c.down) << c.v;
  }
  // Unsigned forms keep the low 32 bits of the integer.
  EXPECT_EQ(roundNearestU32(-1.0), 0xFFFFFFFFu);
  // 5.5 is a tie and goes to the even 6; the 2^32 falls out of the low 32 bits.
  EXPECT_EQ(roundNearestU32(4294967296.0 + 5.5), 6u);
  EXPECT_EQ(roundNearestU32(33554430.5), 33554430u);
}

TEST(NumbersTest, RoundNearestAgreesWithTheLibraryEverywhere) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-3e9, 3e9), narrow(-300, 300);
  for (int i = 0; i < 200000; i++) {
    double v = (i & 1) ? wide(rng) : narrow(rng);
    if (i % 3 == 0) v = std::floor(v) + 0.5;  // ties
    double r = std::nearbyint(v);
    // The limits are tested before the cast, because casting an out-of-range double to int32_t is
    // undefined.
    int32_t expected = r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r));
    ASSERT_EQ(roundNearest(v), expected) << v;
    // Going through int64_t makes negative values wrap modulo 2^32.
    ASSERT_EQ(roundNearestU32(v), static_cast<uint32_t>(static_cast<int64_t>(r))) << v;
  }
}

}  // namespace
