// Seeded hashing, a small random generator and lattice noise for the content
// toolkit: value and gradient noise, their octave sums (fBm), turbulence and
// cell (Voronoi) noise, all optionally periodic so that pictures wrap without
// seams, and a height function for terrain.
//
//   vvz::kit::Random rng(7);  double r = rng.uniform();          // [0, 1)
//   double n = vvz::kit::gradientNoise(x, y, seed, 8, 8);        // [-1, 1], wraps every 8 cells
//   double f = vvz::kit::fbm(vvz::kit::NoiseKind::Gradient, x, y, seed, {5, 0.5}, 8, 8);
//   auto height = vvz::kit::terrainHeight(seed, 40.0, 12.0);     // double(double x, double z)
//
// Everything is computed with + - * / on doubles and integer hashing, so the
// results are the same bytes on every machine.
#pragma once

#include <cstdint>
#include <functional>

namespace vvz::kit {

// A well-mixed 32-bit hash of one word, and of a lattice point with a seed.
uint32_t hashWord(uint32_t x);
uint32_t hashPoint(int32_t x, int32_t y, uint32_t seed);

// splitmix64: small, fast and the same everywhere; no std:: distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t next();
  double uniform();                       // [0, 1)
  double range(double low, double high);  // [low, high)
  int32_t below(int32_t n);               // 0 … n - 1, n > 0

 private:
  uint64_t state_;
};

// Noise on the integer lattice: x and y are in cells. A period p > 0 makes the
// noise repeat every p cells in that direction; 0 leaves it unbounded.
double valueNoise(double x, double y, uint32_t seed, int32_t periodX = 0, int32_t periodY = 0);     // [0, 1]
double gradientNoise(double x, double y, uint32_t seed, int32_t periodX = 0, int32_t periodY = 0);  // [-1, 1]

enum class NoiseKind { Value, Gradient };

struct Octaves {
  int32_t count = 5;
  double gain = 0.5;  // amplitude of each octave relative to the one before
};

// Octave sum with lacunarity 2 (so every octave keeps the period), divided by
// the sum of the amplitudes: value fBm lies in [0, 1], gradient fBm in [-1, 1].
double fbm(NoiseKind kind, double x, double y, uint32_t seed, Octaves octaves, int32_t periodX = 0,
           int32_t periodY = 0);
// The octave sum of |gradient noise|, normalised the same way: [0, 1].
double turbulence(double x, double y, uint32_t seed, Octaves octaves, int32_t periodX = 0, int32_t periodY = 0);

// Cell noise: one feature point per cell; nearest and second-nearest
// distances (in cells) and a hash of the nearest cell.
struct Cells {
  double nearest = 0;
  double second = 0;
  uint32_t id = 0;
};
Cells cellNoise(double x, double y, uint32_t seed, int32_t periodX = 0, int32_t periodY = 0);

// A terrain height function over the ground plane: gradient fBm with features
// about featureSize units across, heights in [-height, height].
std::function<double(double, double)> terrainHeight(uint32_t seed, double featureSize, double height,
                                                    Octaves octaves = {5, 0.5});

}  // namespace vvz::kit
