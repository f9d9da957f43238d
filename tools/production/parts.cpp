// Tracks, materials and pieces that several parts use.

#include "parts.h"

namespace vvz::production {

// Parts give times in seconds and the scene's keys count in frames; frameAt converts here, in
// linearKey and in envelope, so callers never pass frames.
SCN_MotionKey key(double seconds, Vec3 position, Rotation angles, Tcb tcb) {
  return motion(frameAt(seconds), position, angles, tcb);
}

SCN_MotionKey linearKey(double seconds, Vec3 position, Rotation angles) {
  return motion(frameAt(seconds), position, angles, Tcb{0, 0, 0, true});
}

Envelope envelope(const std::vector<std::pair<double, double>>& keys) {
  Envelope e;
  for (const auto& [seconds, value] : keys) e.key(frameAt(seconds), value);
  return e;
}

// The sum is not wrapped to one circle: a whole turn wrapped would give the start angles again,
// and the two keys of a spin would be equal.
static Rotation turned(Rotation r, Vec3 turns, double fraction) {
  return {r.pitch + turns.x * kTwoPi * fraction, r.heading + turns.y * kTwoPi * fraction,
          r.bank + turns.z * kTwoPi * fraction};
}

std::vector<SCN_MotionKey> spinKeys(double period, Vec3 position, Vec3 turns, Rotation start) {
  return {linearKey(0, position, start), linearKey(period, position, turned(start, turns, 1))};
}

// Ends at the part's length with only the share of the turn done by then: a length of 15 and a
// period of 30 add half of `turns`.
std::vector<SCN_MotionKey> turnKeys(double length, double period, Vec3 position, Vec3 turns, Rotation start) {
  return {linearKey(0, position, start), linearKey(length, position, turned(start, turns, length / period))};
}

std::vector<SCN_MotionKey> orbitKeys(Vec3 centre, double radius, double height, double period, double phase, int count,
                                     bool clockwise) {
  std::vector<SCN_MotionKey> keys;
  // The loop includes count, so a count of 8 gives nine keys 45 degrees apart, the last back on
  // the first point for a repeat to join. count must be at least 1, as it divides.
  for (int i = 0; i <= count; ++i) {
    double a = phase + (clockwise ? -1 : 1) * kTwoPi * i / count;
    keys.push_back(key(period * i / count, centre + Vec3{radius * cosD(a), height, radius * sinD(a)}));
  }
  return keys;
}

double clouds(double x, double y, uint32_t seed, Octaves octaves, int32_t px, int32_t py) {
  // The noise is stretched about 0.5 and clipped: 0.25 gives 0.7, and anything beyond 0.625 either
  // way ends at 0 or 1. For a picture that tiles, px and py must equal the cells that x and y
  // span.
  return clamp01(0.5 + 0.8 * fbm(NoiseKind::Gradient, x, y, seed, octaves, px, py));
}

Picture veinedStone(uint32_t seed, const Ramp& veins, uint32_t cloud, double from, double amount) {
  Picture stone = tinted(marble(128, 128, seed), veins);
  Colour c = colourOf(cloud);
  return paint(128, 128, [&](double u, double v) {
    double n = clouds(u * 4, v * 4, seed + 1, {5, 0.5}, 4, 4);
    // Turns u and v back into texels of the marble, so 128 must match its size, and u and v must
    // stay below 1.
    Colour base = colourOf(stone.at(static_cast<int32_t>(u * 128), static_cast<int32_t>(v * 128)));
    // Clouding starts at `from`, is full 0.35 above it and never exceeds `amount`: with 0.5 and
    // 0.6, an n of 0.675 mixes in 0.3 of the cloud colour.
    return mix(base, c, smoothstep(from, from + 0.35, n) * amount);
  });
}

Vec3 lightColour(uint32_t rgb) {
  Colour c = colourOf(rgb);
  return {c.r, c.g, c.b};
}

Material flat(uint32_t rgb, double ambient, double diffuse) {
  Colour c = colourOf(rgb);
  return flatMaterial(c.r, c.g, c.b, ambient, diffuse);
}

// Takes its material by value, so the caller's own stays as it was.
Material translucent(Material m, double transparency) {
  m.transparency = static_cast<float>(transparency);
  return m;
}

std::string dome(Production& p, const std::string& name, const std::string& picture, double radius, int segments,
                 int rings, int32_t drawer) {
  Mesh m = uvSphere(radius, segments, rings);
  flipFaces(m);
  m.drawer = drawer;
  m.materials = {pictureMaterial(picture, 0.3, 1.0)};
  return p.object(name, m);
}

std::string skyDome(Production& p, const std::string& name, const std::string& picture, double radius) {
  Mesh m = uvSphere(radius, 16, 8, 4, 4);
  flipFaces(m);
  m.drawer = kDrawCopy;
  m.materials = {pictureMaterial(picture, 0.3, 1.0)};
  return p.object(name, m);
}

Picture skyPicture(uint32_t seed, const std::function<Colour(double n, double m)>& colour, int32_t width) {
  return paint(width, width / 2, [&](double u, double v) {
    // Each field's span equals its period, so the edges meet when skyDome repeats the picture. The
    // second field takes the next seed, so that its clouds do not follow the first's.
    return colour(clouds(u * 2, v, seed, {6, 0.5}, 2, 1), clouds(u * 4, v * 2, seed + 1, {5, 0.5}, 4, 2));
  });
}

Mesh insideCylinder(double radius, double height, int segments, int rows, double repeatU, double repeatV) {
  std::vector<ProfilePoint> profile;
  for (int j = 0; j <= rows; ++j) {
    double f = static_cast<double>(j) / rows;
    // Runs from the top edge down, rows + 1 points in all: height 20 in 2 rows gives y 10, 0 and
    // -10, with the picture's v growing from 0 to repeatV.
    profile.push_back({radius, height * (0.5 - f), f * repeatV});
  }
  Mesh m = lathe(profile, segments, repeatU);
  return flipFaces(m);
}

// Parts that call this hand in the same six names with the same styles, so a changed style here
// shows in the flares of each of them.
SharedMaps sharedMaps(Production& p) {
  SharedMaps m;
  GlowStyle white{colourOf(0xd0d8ff), 0.1, 0.5, 0, 1};
  GlowStyle warm{colourOf(0xffa040), 0.1, 0.5, 6, 2};
  GlowStyle blue{colourOf(0x3c8cff), 0.1, 0.5, 0, 3};
  m.glowWhite = p.tga("glow", flareGlow(64, white), 24, true);
  m.glowWarm = p.tga("glowwarm", flareGlow(64, warm), 24, false);
  m.glowBlue = p.tga("glowblue", flareGlow(64, blue), 24, true);
  m.ring = p.tga("ring", flareRing(64), 24, true);
  m.streak = p.tga("streak", flareStreak(128, 32, colourOf(0xffe6c8)), 24, false);
  m.hexagon = p.tga("hexagon", flareHexagon(64, colourOf(0xffaa5a)), 24, true);
  return m;
}

}  // namespace vvz::production
