// Tests of the toolkit's noise: the ranges each kind claims, the periods that
// make pictures wrap, the random generator's bounds, and the terrain height.

#include <gtest/gtest.h>

#include <cmath>

#include "kit/noise.h"

namespace {

using namespace vvz::kit;

TEST(Noise, EveryKindStaysInItsRangeAndRepeatsAtItsPeriod) {
  Random rng(42);
  double lowV = 1, highV = 0, lowG = 1, highG = -1;
  for (int i = 0; i < 20000; i++) {
    double x = rng.range(-50, 50), y = rng.range(-50, 50);
    double v = valueNoise(x, y, 3), g = gradientNoise(x, y, 3);
    lowV = std::min(lowV, v), highV = std::max(highV, v);
    lowG = std::min(lowG, g), highG = std::max(highG, g);
    double fv = fbm(NoiseKind::Value, x, y, 3, {6, 0.5}), fg = fbm(NoiseKind::Gradient, x, y, 3, {6, 0.5});
    double t = turbulence(x, y, 3, {6, 0.5});
    ASSERT_TRUE(fv >= 0 && fv <= 1) << fv;
    ASSERT_TRUE(fg >= -1 && fg <= 1) << fg;
    ASSERT_TRUE(t >= 0 && t <= 1) << t;
    Cells c = cellNoise(x, y, 3);
    ASSERT_LE(c.nearest, c.second);
    ASSERT_LT(c.nearest, 1.5);
    // Periodic forms: shifting by the period (and by whole octave periods)
    // gives the same value, to rounding.
    ASSERT_NEAR(valueNoise(x, y, 3, 4, 6), valueNoise(x + 4, y - 6, 3, 4, 6), 1e-9);
    ASSERT_NEAR(gradientNoise(x, y, 3, 4, 6), gradientNoise(x - 8, y + 12, 3, 4, 6), 1e-9);
    ASSERT_NEAR(fbm(NoiseKind::Gradient, x, y, 3, {5, 0.5}, 3, 2),
                fbm(NoiseKind::Gradient, x + 3, y + 2, 3, {5, 0.5}, 3, 2), 1e-9);
    ASSERT_NEAR(cellNoise(x, y, 3, 5, 5).nearest, cellNoise(x + 5, y + 5, 3, 5, 5).nearest, 1e-9);
  }
  EXPECT_GE(lowV, 0.0);
  EXPECT_LE(highV, 1.0);
  EXPECT_GE(lowG, -1.0);
  EXPECT_LE(highG, 1.0);
  // And the ranges are used, not just respected.
  EXPECT_LT(lowV, 0.1);
  EXPECT_GT(highV, 0.9);
  EXPECT_LT(lowG, -0.6);
  EXPECT_GT(highG, 0.6);
}

TEST(Noise, IsZeroOrFixedOnTheLatticeAndDependsOnTheSeed) {
  // Gradient noise vanishes at lattice points; value noise is the corner's hash.
  EXPECT_EQ(gradientNoise(3.0, -7.0, 1), 0.0);
  EXPECT_EQ(valueNoise(2.0, 5.0, 1), valueNoise(2.0, 5.0, 1));
  EXPECT_NE(valueNoise(2.5, 5.5, 1), valueNoise(2.5, 5.5, 2));
  EXPECT_NE(hashPoint(1, 2, 0), hashPoint(2, 1, 0));
}

TEST(Noise, RandomNumbersStayInTheirBoundsAndRepeatFromTheSeed) {
  Random a(7), b(7), c(8);
  EXPECT_EQ(a.next(), b.next());
  EXPECT_NE(a.next(), c.next());
  int counts[5] = {};
  for (int i = 0; i < 10000; i++) {
    double u = a.uniform();
    ASSERT_TRUE(u >= 0 && u < 1);
    int k = a.below(5);
    ASSERT_TRUE(k >= 0 && k < 5);
    counts[k]++;
    double r = a.range(-2, 3);
    ASSERT_TRUE(r >= -2 && r < 3);
  }
  for (int k : counts) EXPECT_NEAR(k, 2000, 200);
}

TEST(Noise, TerrainHeightIsSmoothAndWithinItsHeight) {
  auto height = terrainHeight(9, 20.0, 5.0);
  double low = 0, high = 0;
  for (int z = -100; z <= 100; z += 2)
    for (int x = -100; x <= 100; x += 2) {
      double h = height(x, z);
      ASSERT_LE(std::abs(h), 5.0);
      low = std::min(low, h), high = std::max(high, h);
      // Neighbours a tenth of a unit apart differ by a small amount: no steps.
      ASSERT_LT(std::abs(height(x + 0.1, z) - h), 0.2);
    }
  EXPECT_GT(high - low, 3.0);
  EXPECT_EQ(height(12.5, -3.25), terrainHeight(9, 20.0, 5.0)(12.5, -3.25));
}

}  // namespace
