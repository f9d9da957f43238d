// Procedural pictures of the production: noise with octaves and the
// materials made from it, environment maps, bump and flare pictures. Every
// generator is a pure function of its arguments (no library maths).
//
//   Picture rock = marble(128, 128, 7, {40, 30, 90}, {230, 220, 255});
//   production.tga("marble.tga", rock, 24, true);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vvz::production {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0 to 255
};
Rgb mix(Rgb a, Rgb b, double t);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> texels;  // 0x00RRGGBB, top row first
  void set(int x, int y, Rgb c);
  Rgb get(int x, int y) const;
};

// f(u, v) with u, v from 0 to 1 (texel centres) gives the colour.
Picture paint(int w, int h, const std::function<Rgb(double, double)>& f);

// Gradient noise, 0 to 1, tileable with the period in lattice cells.
double noise(double x, double y, int period, uint32_t seed);
// Octaves of noise, each twice as fine and gain times as strong; 0 to 1.
double fbm(double x, double y, int period, int octaves, double gain, uint32_t seed);
double clamp01(double v);
double smoothstep(double a, double b, double x);

Picture valueNoise(int size, int period, uint32_t seed, Rgb dark, Rgb light);
Picture marble(int size, uint32_t seed, Rgb vein, Rgb base);
Picture wood(int size, uint32_t seed, Rgb dark, Rgb light);
Picture brushedMetal(int size, uint32_t seed, Rgb tint);
Picture plasma(int size, uint32_t seed, Rgb a, Rgb b, Rgb c);
Picture tiles(int size, int count, uint32_t seed, Rgb grout, Rgb tileA, Rgb tileB);
Picture rust(int size, uint32_t seed);
Picture gradient(int w, int h, Rgb top, Rgb bottom);
Picture skyMap(int size, Rgb zenith, Rgb horizon, Rgb ground, Rgb sun);
Picture studioMap(int size, Rgb tint);
Picture bumpWaves(int size, uint32_t seed);
Picture bumpCells(int size, uint32_t seed);
Picture flareGlow(int size, Rgb core, Rgb halo);
Picture flareRing(int size, Rgb colour);
Picture flareStreak(int size, Rgb colour);
Picture flareHexagon(int size, Rgb colour);
Picture terrainMap(int size, uint32_t seed);

// Multiplies every texel by a factor (for dimmer copies).
Picture scaled(const Picture& p, double factor);

}  // namespace vvz::production
