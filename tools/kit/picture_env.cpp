// Skies and environment maps: a colour for every direction, sampled either
// as a panorama (the flat sky) or through the reflection of the view ray in
// a mirror sphere (the environment maps).

#include "kit/picture_env.h"

#include "kit/kit_math.h"
#include "kit/noise.h"

namespace vvz::kit {

namespace {

struct Direction {
  double x, y, z;  // y up; heading 0 looks along −z, back at the camera
};

Direction fromAngles(double heading, double elevation) {
  double c = cosD(elevation);
  return {sinD(heading) * c, sinD(elevation), -cosD(heading) * c};
}

double headingOf(Direction d) { return atan2D(d.x, -d.z); }
double elevationOf(Direction d) { return atan2D(d.y, sqrtD(d.x * d.x + d.z * d.z)); }

// What a mirror at texel (x, y) of a sphere map reflects: the camera looks
// along +z, the normal faces it (nz < 0), and the row grows with ny.
Direction reflectedAt(int32_t x, int32_t y, int32_t width, int32_t height) {
  double nx = (x + 0.5) / width * 2.0 - 1.0, ny = (y + 0.5) / height * 2.0 - 1.0;
  double rr = nx * nx + ny * ny;
  double nz = 0;
  if (rr >= 1.0) {
    // Past the rim (where the drawers' limits land) keep the rim's colour.
    double k = 1.0 / sqrtD(rr);
    nx *= k;
    ny *= k;
  } else {
    nz = -sqrtD(1.0 - rr);
  }
  return {-2.0 * nz * nx, -2.0 * nz * ny, 1.0 - 2.0 * nz * nz};
}

template <class F>
Picture sampleSphere(int32_t width, int32_t height, F colourOfDirection) {
  Picture p(width, height);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) p.set(x, y, colourOfDirection(reflectedAt(x, y, width, height)));
  return p;
}

// Cloud density at a point of the cloud layer, in noise cells; a period
// above 0 repeats the layer along x.
double cloudDensity(double px, double pz, uint32_t seed, double cover, int32_t period) {
  double n = fbm(NoiseKind::Value, px, pz, seed, {7, 0.5}, period, 0);
  double threshold = 0.62 - 0.25 * cover;
  return smoothstep(threshold, threshold + 0.3, n);
}

// A cloud over the sky colour: thin edges white, thick middles grey, and the
// side away from the light (toward +pz) darker.
Colour overCloud(Colour skyC, double px, double pz, uint32_t seed, const SkyStyle& s, int32_t period, double fadeIn) {
  double density = cloudDensity(px, pz, seed, s.cover, period);
  if (density <= 0) return skyC;
  double lit = cloudDensity(px, pz - 0.08, seed, s.cover, period);
  double shade = clamp01(1.0 - 0.5 * density * density + 1.2 * (density - lit));
  Colour cloud = mix(s.cloudShadow, s.cloud, shade);
  return mix(skyC, cloud, density * fadeIn * 0.95);
}

Colour groundColour(Direction d, uint32_t seed, const SkyStyle& s) {
  double t = -elevationOf(d) / (kPi / 2.0);
  double n = fbm(NoiseKind::Value, d.x / -d.y * 3.0, d.z / -d.y * 3.0, seed + 17, {5, 0.5});
  return s.ground(t) * (0.85 + 0.3 * n);
}

Colour withSun(Colour c, Direction d, const SkyStyle& s) {
  if (s.sunSize <= 0) return c;
  Direction sun = fromAngles(s.sunHeading, s.sunElevation);
  double away = 1.0 - (d.x * sun.x + d.y * sun.y + d.z * sun.z);  // about angle² / 2
  double r2 = s.sunSize * s.sunSize * 0.5;
  c = mix(c, s.sun, 1.0 - smoothstep(r2 * 0.8, r2 * 1.2, away));
  return c + s.sun * (0.35 * expD(-away / (r2 * 12.0)));
}

// The sky seen along d: above the horizon the gradient with the cloud layer
// (a plane above the ground, so clouds crowd toward the horizon), below it
// the ground.
Colour skyColour(Direction d, uint32_t seed, const SkyStyle& s) {
  if (d.y < 0) return withSun(groundColour(d, seed, s), d, s);
  Colour c = s.sky(1.0 - elevationOf(d) / (kPi / 2.0));
  if (d.y > 0.02) {
    double k = 0.5 / d.y;
    c = overCloud(c, d.x * k, d.z * k, seed, s, 0, smoothstep(0.02, 0.3, d.y));
  }
  return withSun(c, d, s);
}

}  // namespace

Picture sky(int32_t width, int32_t height, uint32_t seed, const SkyStyle& style) {
  Picture p(width, height);
  constexpr int32_t kAround = 4;  // cloud cells once round the horizon
  for (int32_t y = 0; y < height; y++) {
    // Rows from 70 degrees up down to the horizon. The clouds lie on a band
    // that wraps left to right; rows nearer the horizon see farther along it.
    double e = 1.22 * (1.0 - (y + 0.5) / height);
    double se = sinD(e);
    Colour base = style.sky(1.0 - e / (kPi / 2.0));
    double t = (y + 0.5) / height;
    double depth = 1.8 * kAround * double(height) / width * (t + 0.8 * t * t * t);
    for (int32_t x = 0; x < width; x++) {
      double px = kAround * double(x) / width;
      p.set(x, y, overCloud(base, px, depth, seed, style, kAround, smoothstep(0.0, 0.12, se)));
    }
  }
  return p;
}

Picture skyEnvironment(int32_t width, int32_t height, uint32_t seed, const SkyStyle& style) {
  return sampleSphere(width, height, [&](Direction d) { return skyColour(d, seed, style); });
}

Picture studioEnvironment(int32_t width, int32_t height, uint32_t seed, const StudioStyle& style) {
  // Each box lies on the plane that touches the unit sphere at its centre
  // direction, spanned by the directions of growing heading and elevation.
  struct Frame {
    Direction centre, side, up;
  };
  std::vector<Frame> frames;
  for (const SoftBox& b : style.boxes) {
    double sh = sinD(b.heading), ch = cosD(b.heading), se = sinD(b.elevation), ce = cosD(b.elevation);
    frames.push_back({{sh * ce, se, -ch * ce}, {ch, 0.0, sh}, {-se * sh, ce, se * ch}});
  }
  return sampleSphere(width, height, [&](Direction d) {
    double h = headingOf(d), e = elevationOf(d);
    Colour c = e >= 0 ? mix(style.horizon, style.ceiling, smoothstep(0.0, 1.0, e / (kPi / 2.0)))
                      : mix(style.horizon, style.floor, smoothstep(0.0, 0.25, -e));
    // A faint mottle keeps the dark room from banding.
    c = c * (0.92 + 0.16 * valueNoise(h * 6.0, e * 6.0, seed));
    for (size_t i = 0; i < style.boxes.size(); i++) {
      const SoftBox& b = style.boxes[i];
      const Frame& f = frames[i];
      // (a, q): where the ray meets the box's plane, about radians near it.
      double facing = d.x * f.centre.x + d.y * f.centre.y + d.z * f.centre.z;
      if (facing <= 0.05) continue;
      double a = (d.x * f.side.x + d.z * f.side.z) / facing;
      double q = (d.x * f.up.x + d.y * f.up.y + d.z * f.up.z) / facing;
      double aa = a < 0 ? -a : a, aq = q < 0 ? -q : q;
      constexpr double kSoft = 0.06;
      double mask = (1.0 - smoothstep(b.width * 0.5 - kSoft, b.width * 0.5 + kSoft, aa)) *
                    (1.0 - smoothstep(b.height * 0.5 - kSoft, b.height * 0.5 + kSoft, aq));
      double qh = 2.0 * a / b.width, qe = 2.0 * q / b.height;
      double falloff = 0.8 + 0.2 * clamp01(1.0 - 0.5 * (qh * qh + qe * qe));
      c = c + b.colour * (mask * falloff);
    }
    return c;
  });
}

}  // namespace vvz::kit
