// Deterministic sine, cosine, arc tangent, exponent and logarithm from
// polynomials; see kit_math.h for why the C library is not used.

#include "kit/kit_math.h"

#include <cmath>

namespace vvz::kit {

namespace {

// pi/2 split in two parts so that x - k*pi/2 keeps its low bits for the k a
// content generator uses (|x| up to a few thousand radians).
constexpr double kHalfPiHi = 1.57079632673412561417e+00;
constexpr double kHalfPiLo = 6.07710050650619224932e-11;

// Taylor series on |r| <= pi/4; the terms beyond these are below 1e-17.
double sinPoly(double r) {
  double r2 = r * r;
  double term = r, sum = r;
  for (int n = 1; n <= 11; ++n) {
    term = -term * r2 / double((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double cosPoly(double r) {
  double r2 = r * r;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 11; ++n) {
    term = -term * r2 / double((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// The quadrant and the remainder of x over pi/2; nearbyint is exact.
double reduce(double x, long& quadrant) {
  // Not-a-number and infinities have no quadrant; they stay what they are.
  if (!std::isfinite(x) || std::fabs(x) > 1e15) {
    quadrant = 0;
    return x != x ? x : 0.0 * x;
  }
  double k = std::nearbyint(x / (kPi / 2.0));
  quadrant = static_cast<long>(k) & 3;
  return (x - k * kHalfPiHi) - k * kHalfPiLo;
}

}  // namespace

double sinD(double x) {
  long q;
  double r = reduce(x, q);
  switch (q) {
    case 0: return sinPoly(r);
    case 1: return cosPoly(r);
    case 2: return -sinPoly(r);
    default: return -cosPoly(r);
  }
}

double cosD(double x) {
  long q;
  double r = reduce(x, q);
  switch (q) {
    case 0: return cosPoly(r);
    case 1: return -sinPoly(r);
    case 2: return -cosPoly(r);
    default: return sinPoly(r);
  }
}

double tanD(double x) { return sinD(x) / cosD(x); }

double sqrtD(double x) { return std::sqrt(x); }

double floorD(double x) { return std::floor(x); }

double atanD(double x) {
  // atan(x) = pi/2 - atan(1/x) for |x| > 1, and two halvings of the angle
  // (atan(x) = 2 atan(x / (1 + sqrt(1 + x^2)))) bring |x| below 0.21, where
  // the series converges quickly.
  bool negative = x < 0;
  if (negative) x = -x;
  bool inverted = x > 1.0;
  if (inverted) x = 1.0 / x;
  x = x / (1.0 + std::sqrt(1.0 + x * x));
  x = x / (1.0 + std::sqrt(1.0 + x * x));
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 14; ++n) {
    term = -term * x2;
    sum += term / double(2 * n + 1);
  }
  sum *= 4.0;
  if (inverted) sum = kPi / 2.0 - sum;
  return negative ? -sum : sum;
}

double atan2D(double y, double x) {
  if (x > 0) return atanD(y / x);
  if (x < 0) return y >= 0 ? atanD(y / x) + kPi : atanD(y / x) - kPi;
  if (y > 0) return kPi / 2.0;
  if (y < 0) return -kPi / 2.0;
  return 0.0;
}

double acosD(double x) {
  if (x >= 1.0) return 0.0;
  if (x <= -1.0) return kPi;
  return atan2D(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double expD(double x) {
  // e^x = 2^k * e^r with |r| <= ln2/2; 2^k by ldexp is exact.
  constexpr double kLn2 = 0.693147180559945309417;
  double k = std::nearbyint(x / kLn2);
  double r = x - k * kLn2;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term = term * r / double(n);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

namespace {

double logD(double x) {
  // x = m * 2^e with m in [sqrt(1/2), sqrt(2)); log m from the series of
  // atanh: log m = 2 atanh((m - 1) / (m + 1)).
  int e;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  double s = (m - 1.0) / (m + 1.0), s2 = s * s, term = s, sum = s;
  for (int n = 1; n <= 20; ++n) {
    term *= s2;
    sum += term / double(2 * n + 1);
  }
  return 2.0 * sum + double(e) * 0.693147180559945309417;
}

}  // namespace

double powD(double x, double y) {
  if (x <= 0.0) return 0.0;
  return expD(y * logD(x));
}

}  // namespace vvz::kit
