// The matrix toolkit: identity, product, rotation from pitch, heading and bank,
// and the full-circle angle. Used by the scene evaluation and the flares.

#include "scene/mtx.h"

#include <cmath>

#include "engine/numbers.h"

namespace {

// Single-precision pi, as the angle routine works entirely in floats.
constexpr float kPi = 3.14159274f;

}  // namespace

void MTX_Identity(Matrix34& out) {
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 4; c++) out.m[r][c] = (r == c) ? 1.0f : 0.0f;
  }
}

void MTX_Multiply(const Matrix34& a, const Matrix34& b, Matrix34& out) {
  // Built in a local first: out may be a or b.
  Matrix34 r;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    // The implied fourth row (0, 0, 0, 1) of b carries a's translation.
    r.m[i][3] = a.m[i][0] * b.m[0][3] + a.m[i][1] * b.m[1][3] + a.m[i][2] * b.m[2][3] + a.m[i][3];
  }
  out = r;
}

void MTX_Rotation(Matrix34& out, float pitch, float heading, float bank) {
  float sp = sinSingle(pitch), cp = cosSingle(pitch);
  float sh = sinSingle(heading), ch = cosSingle(heading);
  float sb = sinSingle(bank), cb = cosSingle(bank);
  // Ry(heading) * Rx(pitch) * Rz(bank) written out.
  out.m[0][0] = sp * sb * sh + cb * ch;
  out.m[0][1] = cb * sp * sh - sb * ch;
  out.m[0][2] = cp * sh;
  out.m[1][0] = sb * cp;
  out.m[1][1] = cb * cp;
  out.m[1][2] = -sp;
  out.m[2][0] = sp * sb * ch - cb * sh;
  out.m[2][1] = cb * sp * ch + sb * sh;
  out.m[2][2] = cp * ch;
}

void MTX_RotateVector(float v[3], float pitch, float heading, float bank) {
  Matrix34 r;
  MTX_Rotation(r, pitch, heading, bank);
  float x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; i++) v[i] = r.m[i][0] * x + r.m[i][1] * y + r.m[i][2] * z;
}

float MTX_Angle(float a, float b) {
  // Comparisons with 0 treat -0 as 0, which is what the quadrant tests want.
  if (a == 0.0f && b == 0.0f) return 0.0f;
  float r = (b == 0.0f) ? kPi / 2.0f : atanSingle(std::fabs(a / b));
  if (a >= 0.0f && b < 0.0f) return kPi - r;
  if (a < 0.0f && b > 0.0f) return 2.0f * kPi - r;
  if (a < 0.0f && b <= 0.0f) return kPi + r;
  return r;
}
