// Procedural pictures: gradient noise and the materials built from it.

#include "picture.h"

#include <algorithm>
#include <cmath>

#include "kit/kit_math.h"
#include "mesh.h"

namespace vvz::production {

using kit::cosD;
using kit::kTwoPi;
using kit::sinD;
using kit::sqrtD;

// t is not clamped: outside 0 to 1 the colour runs past a or b, and is cut to range only when
// stored by set().
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Clamping comes before the cast because converting a negative double to unsigned is undefined.
// Adding 0.5 rounds: 254.6 is stored as 255.
static uint32_t channel(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// There is no bounds check, so x and y must lie inside the picture. The cast comes first so that
// the product is not computed in int.
void Picture::set(int x, int y, Rgb c) {
  texels[static_cast<size_t>(y) * width + x] = channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

Rgb Picture::get(int x, int y) const {
  uint32_t t = texels[static_cast<size_t>(y) * width + x];
  return {static_cast<double>(t >> 16 & 255), static_cast<double>(t >> 8 & 255), static_cast<double>(t & 255)};
}

Picture paint(int w, int h, const std::function<Rgb(double, double)>& f) {
  Picture p;
  p.width = w;
  p.height = h;
  p.texels.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    // Sampling at texel centres keeps u and v strictly between 0 and 1; tiles() relies on this to
    // keep its cell numbers below count.
    for (int x = 0; x < w; ++x) p.set(x, y, f((x + 0.5) / w, (y + 0.5) / h));
  }
  return p;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The edges may be given in falling order: smoothstep(0.3, 0.0, r) is 1 at r = 0 and 0 from r =
// 0.3 on, as the flares use it. Equal edges would divide by zero.
double smoothstep(double a, double b, double x) {
  double t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

// The remainder of a negative number is negative in C++, hence the second step: -1 with period 4
// becomes 3. Period 0 turns wrapping off.
static int wrap(int i, int period) { return period > 0 ? ((i % period) + period) % period : i; }

double noise(double x, double y, int period, uint32_t seed) {
  int ix = static_cast<int>(kit::floorD(x)), iy = static_cast<int>(kit::floorD(y));
  double fx = x - ix, fy = y - iy;
  auto grad = [&](int cx, int cy, double dx, double dy) {
    // The hash of the wrapped corner picks a unit direction, so corner 0 and corner `period` get
    // the same one and opposite edges meet.
    double a = kTwoPi * hash01(static_cast<uint32_t>(wrap(cx, period)), static_cast<uint32_t>(wrap(cy, period)), seed);
    return cosD(a) * dx + sinD(a) * dy;
  };
  // This curve has zero slope and zero curvature at both ends, which hides creases along the cell
  // borders.
  auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  double n00 = grad(ix, iy, fx, fy), n10 = grad(ix + 1, iy, fx - 1, fy);
  double n01 = grad(ix, iy + 1, fx, fy - 1), n11 = grad(ix + 1, iy + 1, fx - 1, fy - 1);
  double u = fade(fx), v = fade(fy);
  double a = n00 + (n10 - n00) * u, b = n01 + (n11 - n01) * u;
  // With unit gradients the blend stays within 0.7071 either way, so the same factor brings it to
  // 0.5 either way. At lattice points the result is exactly 0.5.
  return clamp01(0.5 + 0.7071 * (a + (b - a) * v));
}

// The period doubles along with the coordinates, so every octave still tiles. Dividing by the
// summed weights (1.9375 for five octaves at gain 0.5) keeps the result in 0 to 1. Octaves must be
// at least 1.
double fbm(double x, double y, int period, int octaves, double gain, uint32_t seed) {
  double sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += noise(x, y, period, seed + 31u * o) * weight;
    total += weight;
    weight *= gain;
    x *= 2;
    y *= 2;
    period *= 2;
  }
  return sum / total;
}

Picture valueNoise(int size, int period, uint32_t seed, Rgb dark, Rgb light) {
  return paint(size, size, [&](double u, double v) {
    return mix(dark, light, smoothstep(0.2, 0.8, fbm(u * period, v * period, period, 5, 0.5, seed)));
  });
}

Picture marble(int size, uint32_t seed, Rgb vein, Rgb base) {
  return paint(size, size, [&](double u, double v) {
    double t = fbm(u * 4, v * 4, 4, 5, 0.55, seed);
    // Two whole waves across u keep the picture tileable; the noise shifts them by up to 2.5
    // waves, which bends the veins.
    double s = 0.5 + 0.5 * sinD(kTwoPi * (u * 2 + t * 2.5));
    // The small term keeps the base of the power above zero. The exponent lifts mid values (0.5
    // becomes about 0.78), leaving narrow veins in a wide base.
    return mix(vein, base, kit::powD(s + 1e-9, 0.35));
  });
}

Picture wood(int size, uint32_t seed, Rgb dark, Rgb light) {
  return paint(size, size, [&](double u, double v) {
    // Period 0 means no wrapping, so this picture does not tile.
    double n = fbm(u * 2, v * 8, 0, 4, 0.5, seed);
    double rings = (u - 0.5) * 14 + n * 4;
    // The fractional part makes a sawtooth: each ring lightens gradually, then drops back to dark
    // at its edge. floorD keeps it right for negative rings: -2.3 gives 0.7.
    double t = rings - kit::floorD(rings);
    double grain = fbm(u * 32, v * 2, 0, 2, 0.5, seed + 7) * 0.3;
    return mix(dark, light, clamp01(smoothstep(0.0, 0.8, t) * 0.8 + grain));
  });
}

Picture brushedMetal(int size, uint32_t seed, Rgb tint) {
  return paint(size, size, [&](double u, double v) {
    // Noise cells are 32 times longer along u than along v, which draws them out into streaks.
    double streak = fbm(u * 2, v * 64, 64, 3, 0.6, seed);
    double broad = fbm(u * 3, v * 3, 3, 2, 0.5, seed + 5);
    double l = 0.55 + 0.35 * streak + 0.15 * broad;
    return Rgb{tint.r * l, tint.g * l, tint.b * l};
  });
}

Picture plasma(int size, uint32_t seed, Rgb a, Rgb b, Rgb c) {
  double ph = hash01(seed) * kTwoPi;
  return paint(size, size, [&](double u, double v) {
    double s = sinD(kTwoPi * u * 2 + ph) + sinD(kTwoPi * v * 3 + ph * 2) + sinD(kTwoPi * (u + v) * 2 + ph * 3) +
               sinD(kTwoPi * (u - v) + ph * 5);
    // Four sines sum to between -4 and 4, so t stays in 0 to 1. At t = 0.75 the colour is halfway
    // from b to c.
    double t = 0.5 + s / 8;
    return t < 0.5 ? mix(a, b, t * 2) : mix(b, c, (t - 0.5) * 2);
  });
}

Picture tiles(int size, int count, uint32_t seed, Rgb grout, Rgb tileA, Rgb tileB) {
  return paint(size, size, [&](double u, double v) {
    double x = u * count, y = v * count;
    int cx = static_cast<int>(x), cy = static_cast<int>(y);
    double fx = x - cx, fy = y - cy;
    // Distance to the nearest side as a fraction of the tile: below 0.03 is pure grout, above 0.09
    // pure tile.
    double edge = std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy));
    Rgb t = ((cx + cy) & 1) ? tileA : tileB;
    double shade = 0.85 + 0.15 * hash01(cx, cy, seed) + 0.1 * (fbm(u * 8, v * 8, 8, 3, 0.5, seed) - 0.5);
    t = {t.r * shade, t.g * shade, t.b * shade};
    double bevel = smoothstep(0.03, 0.09, edge);
    return mix(grout, t, bevel);
  });
}

Picture rust(int size, uint32_t seed) {
  return paint(size, size, [&](double u, double v) {
    double n = fbm(u * 4, v * 4, 4, 6, 0.6, seed);
    double spots = smoothstep(0.45, 0.6, fbm(u * 6, v * 6, 6, 4, 0.5, seed + 3));
    Rgb metal{120, 110, 100}, rusty{150, 70, 25}, dark{70, 30, 15};
    // The dark stain covers metal and rust alike, but never by more than 70 percent.
    return mix(mix(metal, rusty, spots), dark, smoothstep(0.5, 0.8, n) * 0.7);
  });
}

Picture gradient(int w, int h, Rgb top, Rgb bottom) {
  return paint(w, h, [&](double, double v) { return mix(top, bottom, v); });
}

// The environment map is indexed by the normal's camera-space x and y: row v
// holds y = 2v - 1, so the top rows are the normals that point down.
Picture skyMap(int size, Rgb zenith, Rgb horizon, Rgb ground, Rgb sun) {
  return paint(size, size, [&](double u, double v) {
    double nx = u * 2 - 1, ny = v * 2 - 1;
    // Positive ny is up, so the zenith colour fills the later rows and the ground the first ones.
    Rgb c = ny > 0 ? mix(horizon, zenith, smoothstep(0, 0.9, ny)) : mix(horizon, ground, smoothstep(0, 0.3, -ny));
    double cloud = fbm(u * 5, v * 5, 5, 4, 0.5, 11);
    if (ny > 0.05) c = mix(c, Rgb{250, 250, 255}, smoothstep(0.55, 0.75, cloud) * 0.5);
    double d = sqrtD((nx + 0.35) * (nx + 0.35) + (ny - 0.45) * (ny - 0.45));
    // Falling edges again: full sun within 0.03 of its centre, fading out at 0.2.
    return mix(c, sun, smoothstep(0.2, 0.03, d));
  });
}

Picture studioMap(int size, Rgb tint) {
  return paint(size, size, [&](double u, double v) {
    double nx = u * 2 - 1, ny = v * 2 - 1;
    double l = 0.12 + 0.15 * (ny + 1);
    auto panel = [&](double x0, double x1, double y0, double y1) {
      // The distance to the nearest side is negative outside the panel, which gives 0; inside, the
      // light rises over a rim 0.05 wide.
      return smoothstep(0, 0.05, std::min(std::min(nx - x0, x1 - nx), std::min(ny - y0, y1 - ny)));
    };
    l += panel(-0.75, -0.35, 0.1, 0.8) * 0.9 + panel(0.3, 0.85, -0.2, 0.25) * 0.7 + panel(-0.2, 0.2, -0.9, -0.6) * 0.4;
    return Rgb{tint.r * l, tint.g * l, tint.b * l};
  });
}

Picture bumpWaves(int size, uint32_t seed) {
  return paint(size, size, [&](double u, double v) {
    double h = 0.5 + 0.25 * sinD(kTwoPi * (u * 3 + 0.3 * fbm(u * 3, v * 3, 3, 3, 0.5, seed))) +
               0.25 * sinD(kTwoPi * v * 2);
    return Rgb{h * 255, h * 255, h * 255};
  });
}

Picture bumpCells(int size, uint32_t seed) {
  return paint(size, size, [&](double u, double v) {
    const int n = 5;
    double best = 9;
    // Going one cell beyond each side lets points from the opposite edge count: cell -1 uses the
    // hash of cell 4 but keeps its own position, so the cells tile.
    for (int cy = -1; cy <= n; ++cy) {
      for (int cx = -1; cx <= n; ++cx) {
        uint32_t wx = static_cast<uint32_t>((cx + n) % n), wy = static_cast<uint32_t>((cy + n) % n);
        double px = (cx + hash01(wx, wy, seed)) / n, py = (cy + hash01(wx, wy, seed + 1)) / n;
        best = std::min(best, (px - u) * (px - u) + (py - v) * (py - v));
      }
    }
    // Squared distances suffice for the comparison, so the root is taken once. Scaled to cells,
    // height reaches full white at about 0.77 of a cell from the nearest point.
    double h = clamp01(sqrtD(best) * n * 1.3);
    return Rgb{h * 255, h * 255, h * 255};
  });
}

// 1 at the middle of each side and about 1.41 in the corners, so a falloff ending at 1 leaves the
// corners black.
static double radius(double u, double v) { return sqrtD((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 2; }

Picture flareGlow(int size, Rgb core, Rgb halo) {
  return paint(size, size, [&](double u, double v) {
    double r = radius(u, v);
    double h = clamp01(1 - r);
    Rgb c = mix(Rgb{}, halo, h * h);
    return mix(c, core, smoothstep(0.3, 0.0, r));
  });
}

Picture flareRing(int size, Rgb colour) {
  return paint(size, size, [&](double u, double v) {
    double r = radius(u, v);
    // The ring is brightest at 0.78 and gone 0.12 either side, ending at 0.9, inside the border.
    double ring = smoothstep(0.12, 0.0, std::abs(r - 0.78)) + 0.15 * clamp01(1 - r);
    return Rgb{colour.r * ring, colour.g * ring, colour.b * ring};
  });
}

Picture flareStreak(int size, Rgb colour) {
  return paint(size, size / 4, [&](double u, double v) {
    double dx = std::abs(u - 0.5) * 2, dy = std::abs(v - 0.5) * 2;
    double l = clamp01(1 - dx) * clamp01(1 - dx) * smoothstep(1.0, 0.0, dy) + smoothstep(0.25, 0.0, dx * dx + dy * dy);
    l = clamp01(l);
    return Rgb{colour.r * l, colour.g * l, colour.b * l};
  });
}

Picture flareHexagon(int size, Rgb colour) {
  return paint(size, size, [&](double u, double v) {
    double x = std::abs(u - 0.5) * 2, y = std::abs(v - 0.5) * 2;
    // Mirroring into one quadrant leaves two half-planes to test, a slanted side and the flat top;
    // the larger distance decides. Light fades out between 0.8 and 0.9.
    double d = std::max(x * 0.8660254 + y * 0.5, y);
    double l = smoothstep(0.9, 0.8, d) * (0.35 + 0.4 * d * d);
    return Rgb{colour.r * l, colour.g * l, colour.b * l};
  });
}

Picture terrainMap(int size, uint32_t seed) {
  return paint(size, size, [&](double u, double v) {
    double n = fbm(u * 8, v * 8, 8, 5, 0.5, seed);
    double g = fbm(u * 32, v * 32, 32, 2, 0.5, seed + 9);
    Rgb grass{70, 110, 45}, dry{150, 130, 70}, rock{110, 95, 85};
    Rgb c = mix(grass, dry, smoothstep(0.4, 0.65, n));
    return mix(c, rock, smoothstep(0.6, 0.75, g) * 0.6);
  });
}

Picture scaled(const Picture& p, double factor) {
  Picture out = p;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      Rgb c = p.get(x, y);
      // set() rounds and clamps each result, so factors above 1 saturate: 200 times 1.5 is stored
      // as 255.
      out.set(x, y, {c.r * factor, c.g * factor, c.b * factor});
    }
  }
  return out;
}

}  // namespace vvz::production
