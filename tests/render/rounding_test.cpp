// The named conversions the rasterizer relies on: their quick in-range paths
// give exactly what the library roundings give, saturated, on every input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/numbers.h"

namespace {

// Expects v already rounded to a whole number, so the cast drops nothing. The limits come first
// because casting an out-of-range double to int32_t is undefined; NaN fails both comparisons and
// needs its own test.
int32_t saturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
// Keeps the low 32 bits of a 64-bit conversion: -1 gives 0xFFFFFFFF, and the limits give
// 0xFFFFFFFF above and 0 below.
uint32_t wrapped(double v) {
  if (std::isnan(v)) return 0;
  // As a double this literal is 2^63, the first value int64_t cannot hold.
  if (v >= 9223372036854775807.0) return uint32_t(INT64_MAX);
  if (v <= -9223372036854775808.0) return uint32_t(INT64_MIN);
  return uint32_t(int64_t(v));
}

std::vector<double> cases() {
  std::vector<double> v = {0.0,
                           -0.0,
                           0.5,
                           -0.5,
                           1.5,
                           -1.5,
                           2.5,
                           -2.5,
                           0.49999999999999994,
                           -0.49999999999999994,
                           1e-300,
                           -1e-300,
                           7.0,
                           -7.0,
                           2147483646.5,
                           2147483647.0,
                           2147483647.4,
                           2147483647.5,
                           2147483647.6,
                           2147483648.0,
                           -2147483647.5,
                           -2147483648.0,
                           -2147483648.4,
                           -2147483648.5,
                           -2147483648.6,
                           -2147483649.0,
                           4294967295.5,
                           1e10,
                           -1e10,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; i++) {
    // Scales run from 2^-8 to 2^31, so values reach the edges of int32_t but not beyond.
    const double scale = std::ldexp(1.0, int(random() % 40) - 8);
    v.push_back((double(random() % 2000001) / 1000000.0 - 1.0) * scale);
    // Halves from -499.5 to 499.5.
    v.push_back(double(int64_t(random() % 1000) - 500) + 0.5);  // ties
  }
  return v;
}

TEST(RoundingTest, QuickPathsMatchTheLibraryRoundings) {
  for (double v : cases()) {
    SCOPED_TRACE(v);
    // In the default rounding mode ties go to even: 2.5 gives 2, and 2147483647.5 becomes
    // 2147483648, which saturates.
    ASSERT_EQ(roundNearest(v), saturated(std::nearbyint(v)));
    ASSERT_EQ(ceilToInt(v), saturated(std::ceil(v)));
    ASSERT_EQ(floorToInt(v), saturated(std::floor(v)));
    ASSERT_EQ(truncate(v), saturated(std::trunc(v)));
    ASSERT_EQ(ceilToU32(v), wrapped(std::ceil(v)));
  }
}

}  // namespace
