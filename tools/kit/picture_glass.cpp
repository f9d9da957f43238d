// Bump pictures for glass: height fields written as grey.

#include "kit/picture_glass.h"

#include "kit/kit_math.h"
#include "kit/noise.h"

namespace vvz::kit {

namespace {

// Samples heightAt at texel centres and clamps the result to 0…1, so the height functions below
// may overshoot: peaks flatten instead of wrapping round.
template <class F>
Picture heights(int32_t width, int32_t height, F heightAt) {
  Picture p(width, height);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      double h = clamp01(heightAt((x + 0.5) / width, (y + 0.5) / height));
      p.set(x, y, {h, h, h});
    }
  return p;
}

double frac(double v) { return v - floorD(v); }

}  // namespace

Picture bumpNoise(int32_t width, int32_t height, uint32_t seed, int32_t scale, int32_t octaves) {
  // Rows of cells in proportion to the height, rounded: scale 4 on 128 × 64 gives 2.5, cut to 2.
  // It must stay whole and at least 1, as fbm takes it as the vertical repeat.
  int32_t sy = width > 0 ? static_cast<int32_t>(double(scale) * height / width + 0.5) : 1;
  if (sy < 1) sy = 1;
  return heights(width, height, [&](double u, double v) {
    return 0.5 + 0.9 * fbm(NoiseKind::Gradient, u * scale, v * sy, seed, {octaves, 0.5}, scale, sy);
  });
}

Picture bumpRipples(int32_t width, int32_t height, uint32_t seed, int32_t centres, double wavelength) {
  Random rng(seed);
  struct Centre {
    double u, v, phase;
  };
  std::vector<Centre> list;
  // Braced initialisers run left to right, so the draws go to u, v, phase in that order;
  // reordering them changes the picture for a given seed.
  for (int32_t i = 0; i < centres; i++) list.push_back({rng.uniform(), rng.uniform(), rng.uniform() * kTwoPi});
  double decay = (width < height ? width : height) * 0.3;
  return heights(width, height, [&](double u, double v) {
    double sum = 0;
    for (const Centre& c : list) {
      // Distance on the torus, so that rings cross the edges and come back.
      double du = u - c.u, dv = v - c.v;
      // Takes the shorter way round: 0.9 becomes −0.1.
      du -= floorD(du + 0.5);
      dv -= floorD(dv + 0.5);
      // Measured in texels, which keeps rings round on oblong pictures and makes wavelength a
      // texel count.
      double d = sqrtD(du * width * du * width + dv * height * dv * height);
      sum += cosD(kTwoPi * d / wavelength + c.phase) * expD(-d / decay);
    }
    // Dividing by the root of the count keeps contrast similar as centres are added; four divide
    // by 1.2. With no centres the picture is flat mid grey.
    return 0.5 + 0.5 * sum / (list.empty() ? 1.0 : 0.6 * sqrtD(double(list.size())));
  });
}

Picture bumpReeds(int32_t width, int32_t height, int32_t count) {
  return heights(width, height, [&](double u, double) {
    // t runs from −1 to just under 1 across each rib, so the root below stays real and traces a
    // half circle.
    double t = 2.0 * frac(u * count) - 1.0;
    return sqrtD(1.0 - t * t);
  });
}

Picture bumpBlocks(int32_t width, int32_t height, int32_t countX, int32_t countY) {
  return heights(width, height, [&](double u, double v) {
    double x = 2.0 * frac(u * countX) - 1.0, y = 2.0 * frac(v * countY) - 1.0;
    // Zero along every cell border, so neighbouring domes meet without a step.
    return (1.0 - x * x) * (1.0 - y * y);
  });
}

Picture bumpFrost(int32_t width, int32_t height, uint32_t seed) {
  // Grain cells span about two texels, with at least four cells each way on tiny pictures.
  int32_t fx = width / 2 < 4 ? 4 : width / 2, fy = height / 2 < 4 ? 4 : height / 2;
  return heights(width, height, [&](double u, double v) {
    double swell = fbm(NoiseKind::Gradient, u * 3, v * 3, seed, {3, 0.5}, 3, 3);
    double grain = valueNoise(u * fx, v * fy, seed + 1, fx, fy);
    return 0.5 + 0.35 * swell + 0.3 * (grain - 0.5);
  });
}

}  // namespace vvz::kit
