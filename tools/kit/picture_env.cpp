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

double wrapAngle(double a) {
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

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

// Cloud density on a layer above the ground, seen along d (d.y > 0).
double cloudDensity(double px, double pz, uint32_t seed, double cover) {
  double n = fbm(NoiseKind::Value, px, pz, seed, {6, 0.55});
  double threshold = 0.62 - 0.3 * cover;
  return smoothstep(threshold, threshold + 0.22, n);
}

Colour skyColour(Direction d, uint32_t seed, const SkyStyle& s) {
  double e = elevationOf(d);
  Colour c;
  if (d.y >= 0) {
    c = s.sky(1.0 - e / (kPi / 2.0));
    if (d.y > 0.02) {
      double k = 1.4 / d.y;
      double px = d.x * k, pz = d.z * k;
      double density = cloudDensity(px, pz, seed, s.cover);
      // Lit tops and grey bellies: compare the density a little toward the
      // light; clouds thin out toward the horizon, where they crowd.
      double ahead = cloudDensity(px + 0.06, pz - 0.06, seed, s.cover);
      double shade = clamp01(0.55 + (density - ahead) * 2.5 - 0.35 * density);
      Colour cloud = mix(s.cloudShadow, s.cloud, shade);
      c = mix(c, cloud, density * smoothstep(0.02, 0.3, d.y) * 0.95);
    }
  } else {
    double t = -e / (kPi / 2.0);
    double n = fbm(NoiseKind::Value, d.x / -d.y * 3.0, d.z / -d.y * 3.0, seed + 17, {5, 0.5});
    c = s.ground(t) * (0.85 + 0.3 * n);
  }
  if (s.sunSize > 0) {
    Direction sun = fromAngles(s.sunHeading, s.sunElevation);
    double away = 1.0 - (d.x * sun.x + d.y * sun.y + d.z * sun.z);  // about angle² / 2
    double r2 = s.sunSize * s.sunSize * 0.5;
    c = mix(c, s.sun, 1.0 - smoothstep(r2 * 0.8, r2 * 1.2, away));
    c = c + s.sun * (0.35 * expD(-away / (r2 * 12.0)));
  }
  return c;
}

}  // namespace

Picture sky(int32_t width, int32_t height, uint32_t seed, const SkyStyle& style) {
  SkyStyle flat = style;
  flat.sunSize = 0;  // a flat panorama has no place for the sun's direction
  Picture p(width, height);
  for (int32_t y = 0; y < height; y++) {
    // Rows from 70 degrees up down to the horizon; columns all the way round,
    // so that the left and right edges meet.
    double e = 1.22 * (1.0 - (y + 0.5) / height);
    for (int32_t x = 0; x < width; x++) {
      p.set(x, y, skyColour(fromAngles(kTwoPi * x / width, e), seed, flat));
    }
  }
  return p;
}

Picture skyEnvironment(int32_t width, int32_t height, uint32_t seed, const SkyStyle& style) {
  return sampleSphere(width, height, [&](Direction d) { return skyColour(d, seed, style); });
}

Picture studioEnvironment(int32_t width, int32_t height, uint32_t seed, const StudioStyle& style) {
  return sampleSphere(width, height, [&](Direction d) {
    double h = headingOf(d), e = elevationOf(d);
    Colour c = e >= 0 ? mix(style.horizon, style.ceiling, smoothstep(0.0, 1.0, e / (kPi / 2.0)))
                      : mix(style.horizon, style.floor, smoothstep(0.0, 0.25, -e));
    // A faint mottle keeps the dark room from banding.
    c = c * (0.92 + 0.16 * valueNoise(h * 6.0, e * 6.0, seed));
    for (const SoftBox& b : style.boxes) {
      double dh = wrapAngle(h - b.heading) * cosD(e), de = e - b.elevation;
      double ah = dh < 0 ? -dh : dh, ae = de < 0 ? -de : de;
      constexpr double kSoft = 0.07;
      double mask = (1.0 - smoothstep(b.width * 0.5 - kSoft, b.width * 0.5 + kSoft, ah)) *
                    (1.0 - smoothstep(b.height * 0.5 - kSoft, b.height * 0.5 + kSoft, ae));
      double qh = 2.0 * dh / b.width, qe = 2.0 * de / b.height;
      double falloff = 0.8 + 0.2 * clamp01(1.0 - 0.5 * (qh * qh + qe * qe));
      c = c + b.colour * (mask * falloff);
    }
    return c;
  });
}

}  // namespace vvz::kit
