// Flare pictures: glow, ring, streak and hexagon, centred, on black.

#include "kit/picture_flare.h"

#include "kit/kit_math.h"
#include "kit/noise.h"

namespace vvz::kit {

namespace {

// Calls shape(dx, dy) with dx, dy = −1…1 from the centre to the middle of
// each edge (so the border texels lie at ±1).
template <class F>
Picture centred(int32_t width, int32_t height, F shape) {
  Picture p(width, height);
  double hx = width > 1 ? (width - 1) * 0.5 : 0.5, hy = height > 1 ? (height - 1) * 0.5 : 0.5;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) p.set(x, y, shape((x - hx) / hx, (y - hy) / hy));
  return p;
}

// 1 at the centre, falling smoothly to 0 at radius 1 and beyond.
double window(double r) {
  if (r >= 1.0) return 0.0;
  double k = 1.0 - r * r;
  return k * k;
}

double wrapAngle(double a) {
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

}  // namespace

Picture flareGlow(int32_t size, const GlowStyle& style) {
  Random rng(style.seed);
  std::vector<double> angle, length;
  for (int32_t i = 0; i < style.rays; i++) {
    angle.push_back(kTwoPi * (i + 0.3 * rng.uniform()) / style.rays);
    length.push_back(0.6 + 0.4 * rng.uniform());
  }
  double rayWidth = 1.5 / (size * 0.5);  // about a texel and a half either side
  return centred(size, size, [&](double dx, double dy) {
    double r = sqrtD(dx * dx + dy * dy);
    double w = window(r);
    // A white-hot core with a short exponential bloom, so it has no rim.
    double hot = 0.75 * expD(-(r * r) / (style.core * style.core)) + 0.35 * expD(-r / (style.core * 1.5));
    double halo = style.halo * w * (0.3 + 0.7 * expD(-r * 3.0));
    double rays = 0;
    if (!angle.empty() && r > 0) {
      double a = atan2D(dy, dx);
      for (size_t i = 0; i < angle.size(); i++) {
        double across = r * wrapAngle(a - angle[i]);
        double along = 1.0 - r / length[i];
        if (along > 0) rays += expD(-(across * across) / (rayWidth * rayWidth)) * along * along;
      }
    }
    double light = (halo + 0.6 * rays * w) * 1.0;
    return style.colour * light + Colour{1, 1, 1} * (hot * w);
  });
}

Picture flareRing(int32_t size, double radius, double width, double chroma) {
  auto ring = [&](double r, double at) {
    double d = (r - at) / width;
    return expD(-d * d);
  };
  return centred(size, size, [&](double dx, double dy) {
    double r = sqrtD(dx * dx + dy * dy);
    double edge = 1.0 - smoothstep(0.9, 1.0, r);
    double fill = 0.05 * (1.0 - smoothstep(radius * 0.9, radius, r));
    double split = 0.04 * chroma * radius;
    Colour c{ring(r, radius + split), ring(r, radius), ring(r, radius - split)};
    return (c * 0.85 + Colour{fill, fill, fill}) * edge;
  });
}

Picture flareStreak(int32_t width, int32_t height, Colour colour) {
  double aspect = double(width) / height;
  return centred(width, height, [&](double dx, double dy) {
    double ax = dx < 0 ? -dx : dx;
    double along = (1.0 - ax) * (1.0 - ax) * (0.4 + 0.6 * expD(-ax * 3.0));
    double beam = expD(-(dy * dy) / 0.04) * along * (1.0 - dy * dy);
    double core = expD(-(dx * dx * aspect * aspect + dy * dy) / 0.08) * (1.0 - dy * dy) * (1.0 - ax);
    return colour * (1.2 * beam) + Colour{1, 1, 1} * (0.8 * core);
  });
}

Picture flareHexagon(int32_t size, Colour colour, double brightness) {
  constexpr double kApothem = 0.8, kSoft = 0.025;
  return centred(size, size, [&](double dx, double dy) {
    double ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Distance to the centre measured across the nearest side (flat top).
    double d = ax * 0.8660254037844386 + ay * 0.5;
    if (ay > d) d = ay;
    double inside = 1.0 - smoothstep(kApothem - kSoft, kApothem + kSoft, d);
    double rimD = (d - (kApothem - 0.045)) / 0.035;
    double rim = expD(-rimD * rimD) * inside;
    double q = d / kApothem;
    double light = brightness * (inside * (0.55 + 0.3 * q * q) + 0.6 * rim);
    return colour * light;
  });
}

}  // namespace vvz::kit
