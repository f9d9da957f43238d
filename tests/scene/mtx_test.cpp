// The matrix toolkit: the full-circle angle, the rotation order and products
// whose output is one of their inputs.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "scene/mtx.h"

namespace {

// Checks the matrix functions against independent sums: quadrant angles against known values and
// atan2, a combined rotation against the product of its single turns, and a product against
// applying its two matrices to a point in turn. Random inputs come from generators with fixed
// seeds, so a failure repeats. A small helper starts from the identity, on which MTX_Rotation then
// works.
constexpr float kPi = 3.14159274f;

Matrix34 rotation(float p, float h, float b) {
  Matrix34 m;
  MTX_Identity(m);
  MTX_Rotation(m, p, h, b);
  return m;
}

TEST(MtxTest, AngleQuadrants) {
  struct Case {
    float a, b, expected;
  };
  // Signed zeros are included because atan2(-0, -1) is -pi, while the expected angle here is +pi.
  const Case cases[] = {
      {0, 0, 0},
      {-0.0f, 0, 0},
      {0, -0.0f, 0},
      {1, 0, kPi / 2},
      {-1, 0, kPi + kPi / 2},
      {0, -1, kPi},
      {-0.0f, -1, kPi},
      {0, 1, 0},
      {2, 2, std::atan(1.0f)},
      {2, -2, kPi - std::atan(1.0f)},
      {-2, -2, kPi + std::atan(1.0f)},
      {-2, 2, 2 * kPi - std::atan(1.0f)},
  };
  for (const Case& c : cases) EXPECT_EQ(MTX_Angle(c.a, c.b), c.expected) << c.a << ", " << c.b;
  // Agrees with atan2 brought into [0, 2pi).
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int i = 0; i < 200; i++) {
    float a = u(rng), b = u(rng);
    double ref = std::atan2(double(a), double(b));
    // atan2 answers in -pi to pi; a negative answer moves up a full turn, so -0.5 becomes about
    // 5.78.
    if (ref < 0) ref += 2 * M_PI;
    EXPECT_NEAR(MTX_Angle(a, b), ref, 2e-6) << a << ", " << b;
  }
}

TEST(MtxTest, RotationIsHeadingThenPitchThenBank) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-4, 4);
  for (int i = 0; i < 50; i++) {
    float p = u(rng), h = u(rng), b = u(rng);
    Matrix34 whole = rotation(p, h, b), parts = rotation(0, h, 0), step = rotation(p, 0, 0);
    // Builds heading * pitch * bank by multiplying on the right, with parts as both input and
    // output.
    MTX_Multiply(parts, step, parts);
    step = rotation(0, 0, b);
    MTX_Multiply(parts, step, parts);
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 4; c++) EXPECT_NEAR(whole.m[r][c], parts.m[r][c], 1e-6);
  }
  // Heading pi/2 turns +z to +x; the translation column is left alone.
  Matrix34 m;
  MTX_Identity(m);
  m.m[0][3] = 4;
  m.m[2][3] = -2;
  // The translation is set before the rotation, so a rotation that touched the fourth column would
  // change 4 or -2.
  MTX_Rotation(m, 0, kPi / 2, 0);
  EXPECT_NEAR(m.m[0][2], 1, 1e-7);
  EXPECT_NEAR(m.m[2][2], 0, 1e-7);
  EXPECT_EQ(m.m[0][3], 4);
  EXPECT_EQ(m.m[1][3], 0);
  EXPECT_EQ(m.m[2][3], -2);

  float v[3] = {0, 0, 1};
  MTX_RotateVector(v, 0.3f, 1.1f, -0.4f);
  Matrix34 r = rotation(0.3f, 1.1f, -0.4f);
  // Rotating (0, 0, 1) picks out the third column of the matrix. The match must be exact, not
  // merely close.
  for (int k = 0; k < 3; k++) EXPECT_EQ(v[k], r.m[k][2]);
}

TEST(MtxTest, MultiplyComposesAndMayOverwriteAnInput) {
  Matrix34 a = rotation(0.2f, -0.7f, 1.3f), b = rotation(-1.0f, 0.4f, 0.1f);
  a.m[0][3] = 1;
  a.m[1][3] = 2;
  a.m[2][3] = 3;
  b.m[0][3] = -5;
  b.m[2][3] = 0.5f;
  Matrix34 out;
  MTX_Multiply(a, b, out);
  // Works on copies, so a and b stay intact for the point check below. Each side is overwritten
  // once, the left factor and then the right.
  Matrix34 intoA = a, intoB = b;
  MTX_Multiply(intoA, b, intoA);
  MTX_Multiply(a, intoB, intoB);
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 4; c++) {
      EXPECT_EQ(intoA.m[r][c], out.m[r][c]);
      EXPECT_EQ(intoB.m[r][c], out.m[r][c]);
    }
  }
  // (A * B) p == A (B p) for a point.
  const float p[3] = {0.5f, -2, 7};
  float bp[3], abp[3];
  for (int r = 0; r < 3; r++) bp[r] = b.m[r][0] * p[0] + b.m[r][1] * p[1] + b.m[r][2] * p[2] + b.m[r][3];
  for (int r = 0; r < 3; r++) abp[r] = a.m[r][0] * bp[0] + a.m[r][1] * bp[1] + a.m[r][2] * bp[2] + a.m[r][3];
  for (int r = 0; r < 3; r++) {
    EXPECT_NEAR(out.m[r][0] * p[0] + out.m[r][1] * p[1] + out.m[r][2] * p[2] + out.m[r][3], abp[r], 1e-5);
  }
}

}  // namespace
