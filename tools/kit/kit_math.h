// Deterministic maths for the content toolkit: what ends up in a file must be
// the same bytes on every machine, so sine, cosine and the like are computed
// here from + - * / alone (IEEE double, no contraction) instead of the C
// library, whose last bits differ between versions.
//
//   double s = vvz::kit::sinD(angle), c = vvz::kit::cosD(angle);
//   double a = vvz::kit::atan2D(y, x), r = vvz::kit::sqrtD(v);  // sqrt is exact in IEEE
#pragma once

namespace vvz::kit {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

double sinD(double x);
double cosD(double x);
double tanD(double x);
double atanD(double x);
double atan2D(double y, double x);
double acosD(double x);
double expD(double x);
double powD(double x, double y);  // x > 0
double sqrtD(double x);           // correctly rounded, hence the same everywhere
double floorD(double x);

}  // namespace vvz::kit
