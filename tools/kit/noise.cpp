// Hashing, the random generator and lattice noise of the content toolkit;
// the picture generators and the terrain mesh call them.

#include "kit/noise.h"

#include <array>

#include "kit/kit_math.h"

namespace vvz::kit {

namespace {

// The lattice cell of a coordinate, wrapped into the period when there is one.
int32_t cellOf(double v) { return static_cast<int32_t>(floorD(v)); }

// The remainder operator takes the sign of i, so negative cells need the period added back: with
// period 8, cell -1 gives -1 and then 7. A period of 0 or less leaves the index alone.
int32_t wrap(int32_t i, int32_t period) {
  if (period <= 0) return i;
  int32_t m = i % period;
  return m < 0 ? m + period : m;
}

// Quintic fade: zero first and second derivatives at the lattice, so octave
// sums show no creases along the cell edges.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Divides by 2^32 - 1, so the top hash value maps to the upper end of [0, 1]; Random::uniform
// divides by 2^32 and stays below 1.
double unitOf(uint32_t h) { return double(h) * (1.0 / 4294967295.0); }

// Sixteen unit gradients evenly around the circle.
struct Gradients {
  std::array<double, 16> x{}, y{};
  Gradients() {
    for (int i = 0; i < 16; i++) {
      x[i] = cosD(kTwoPi * i / 16.0);
      y[i] = sinD(kTwoPi * i / 16.0);
    }
  }
};

// The table is built on the first call and only read afterwards.
const Gradients& gradients() {
  static const Gradients table;
  return table;
}

// (dx, dy) runs from the corner to the sample point. The top four hash bits pick one of the
// sixteen gradients.
double cornerDot(int32_t ix, int32_t iy, uint32_t seed, double dx, double dy) {
  uint32_t g = hashPoint(ix, iy, seed) >> 28;
  const Gradients& t = gradients();
  return t.x[g] * dx + t.y[g] * dy;
}

}  // namespace

// Each step can be undone, so different inputs give different hashes; 0 maps to 0.
uint32_t hashWord(uint32_t x) {
  // lowbias32: two multiply-xorshift rounds, good avalanche for lattice keys.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// The constant keeps seed 0 from entering as the hash's fixed point 0. Chaining the rounds, with y
// multiplied first, makes (x, y) and (y, x) different keys.
uint32_t hashPoint(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = hashWord(seed ^ 0x9e3779b9U);
  h = hashWord(h ^ static_cast<uint32_t>(x));
  return hashWord(h ^ (static_cast<uint32_t>(y) * 0x85ebca6bU));
}

// The state steps by an odd constant, so it passes through all 2^64 values before repeating. Every
// draw takes one step, so adding or reordering draws changes all later values.
uint32_t Random::next() {
  state_ += 0x9e3779b97f4a7c15ULL;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

double Random::uniform() { return double(next()) * (1.0 / 4294967296.0); }

double Random::range(double low, double high) { return low + (high - low) * uniform(); }

// Scales the 32-bit draw by n and keeps the high word: with n = 6, a draw of 2^31 gives 3.
int32_t Random::below(int32_t n) {
  return static_cast<int32_t>((static_cast<uint64_t>(next()) * static_cast<uint64_t>(n)) >> 32);
}

double valueNoise(double x, double y, uint32_t seed, int32_t periodX, int32_t periodY) {
  int32_t ix = cellOf(x), iy = cellOf(y);
  double fx = fade(x - ix), fy = fade(y - iy);
  // Only the hashed indices wrap; the fractions come from the unwrapped cell. At x = 7.5 with
  // period 8 the corners are 7 and 0.
  int32_t x0 = wrap(ix, periodX), x1 = wrap(ix + 1, periodX);
  int32_t y0 = wrap(iy, periodY), y1 = wrap(iy + 1, periodY);
  double a = lerp(unitOf(hashPoint(x0, y0, seed)), unitOf(hashPoint(x1, y0, seed)), fx);
  double b = lerp(unitOf(hashPoint(x0, y1, seed)), unitOf(hashPoint(x1, y1, seed)), fx);
  return lerp(a, b, fy);
}

double gradientNoise(double x, double y, uint32_t seed, int32_t periodX, int32_t periodY) {
  int32_t ix = cellOf(x), iy = cellOf(y);
  double dx = x - ix, dy = y - iy;
  int32_t x0 = wrap(ix, periodX), x1 = wrap(ix + 1, periodX);
  int32_t y0 = wrap(iy, periodY), y1 = wrap(iy + 1, periodY);
  double fx = fade(dx), fy = fade(dy);
  // Each offset is measured from its own corner, hence the - 1.0 for the right and the far
  // corners.
  double a = lerp(cornerDot(x0, y0, seed, dx, dy), cornerDot(x1, y0, seed, dx - 1.0, dy), fx);
  double b = lerp(cornerDot(x0, y1, seed, dx, dy - 1.0), cornerDot(x1, y1, seed, dx - 1.0, dy - 1.0), fx);
  // With unit gradients the sum stays within sqrt(1/2); scale it to [-1, 1].
  double n = lerp(a, b, fy) * 1.4142135623730951;
  // Rounding could carry the scaled sum slightly past the bound.
  return n > 1.0 ? 1.0 : (n < -1.0 ? -1.0 : n);
}

double fbm(NoiseKind kind, double x, double y, uint32_t seed, Octaves octaves, int32_t periodX, int32_t periodY) {
  double sum = 0, amplitude = 1, total = 0, frequency = 1;
  for (int32_t i = 0; i < octaves.count; i++) {
    uint32_t s = seed + 0x632be5abU * static_cast<uint32_t>(i);
    // The period grows with the frequency, 8, 16, 32 and so on, so each octave repeats over the
    // same stretch of x and y. A period of 0 stays 0.
    int32_t px = periodX * static_cast<int32_t>(frequency), py = periodY * static_cast<int32_t>(frequency);
    double n = kind == NoiseKind::Value ? valueNoise(x * frequency, y * frequency, s, px, py)
                                        : gradientNoise(x * frequency, y * frequency, s, px, py);
    sum += n * amplitude;
    total += amplitude;
    amplitude *= octaves.gain;
    frequency *= 2.0;
  }
  // With no octaves total is 0, and the result is 0 instead of a division by zero.
  return total > 0 ? sum / total : 0.0;
}

double turbulence(double x, double y, uint32_t seed, Octaves octaves, int32_t periodX, int32_t periodY) {
  double sum = 0, amplitude = 1, total = 0, frequency = 1;
  for (int32_t i = 0; i < octaves.count; i++) {
    uint32_t s = seed + 0x632be5abU * static_cast<uint32_t>(i);
    int32_t px = periodX * static_cast<int32_t>(frequency), py = periodY * static_cast<int32_t>(frequency);
    double n = gradientNoise(x * frequency, y * frequency, s, px, py);
    // Folding the negative half up leaves sharp valleys where the noise crosses zero.
    sum += (n < 0 ? -n : n) * amplitude;
    total += amplitude;
    amplitude *= octaves.gain;
    frequency *= 2.0;
  }
  return total > 0 ? sum / total : 0.0;
}

Cells cellNoise(double x, double y, uint32_t seed, int32_t periodX, int32_t periodY) {
  int32_t ix = cellOf(x), iy = cellOf(y);
  Cells c;
  double best = 1e30, second = 1e30;
  for (int32_t j = -1; j <= 1; j++) {
    for (int32_t i = -1; i <= 1; i++) {
      uint32_t h = hashPoint(wrap(ix + i, periodX), wrap(iy + j, periodY), seed);
      // The hash uses the wrapped cell but the position the unwrapped one, so distances stay right
      // across the seam. Rehashing gives x and y separate offsets.
      double px = ix + i + unitOf(hashWord(h)), py = iy + j + unitOf(hashWord(h ^ 0x5bd1e995U));
      double d = (px - x) * (px - x) + (py - y) * (py - y);
      if (d < best) {
        // The former nearest becomes the second: 0.5 and 0.9 followed by 0.3 leave 0.3 and 0.5.
        // Squared distances suffice here; the roots are taken once at the end.
        second = best;
        best = d;
        c.id = h;
      } else if (d < second) {
        second = d;
      }
    }
  }
  c.nearest = sqrtD(best);
  c.second = sqrtD(second);
  return c;
}

std::function<double(double, double)> terrainHeight(uint32_t seed, double featureSize, double height, Octaves octaves) {
  double inverse = featureSize > 0 ? 1.0 / featureSize : 1.0;
  // Captures by value, so the function outlives this call.
  return [=](double x, double z) { return height * fbm(NoiseKind::Gradient, x * inverse, z * inverse, seed, octaves); };
}

}  // namespace vvz::kit
