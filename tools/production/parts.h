// What the part files share: keys placed in seconds, tracks that spin and
// orbit, materials by colour, sky domes, walls seen from inside and the
// flare pictures.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "production.h"

namespace vvz::production {

// Flare flag bits.
constexpr int32_t kOcclude = 1, kFadeOffAxis = 2, kFacing = 4;

// A key at a time in seconds; tension, continuity and bias for smooth paths.
SCN_MotionKey key(double seconds, Vec3 position, Rotation angles = {}, Tcb tcb = {});
SCN_MotionKey linearKey(double seconds, Vec3 position, Rotation angles = {});
// An envelope through (seconds, value) pairs.
Envelope envelope(const std::vector<std::pair<double, double>>& keys);

// Two linear keys from the start angles by turns x 2 pi per axis over period
// seconds: a steady spin, to be repeated.
std::vector<SCN_MotionKey> spinKeys(double period, Vec3 position, Vec3 turns, Rotation start = {});
// The same spin over the part's length alone (for spins slower than the
// part), to be run on past the last key.
std::vector<SCN_MotionKey> turnKeys(double length, double period, Vec3 position, Vec3 turns, Rotation start = {});
// An orbit in the x/z plane around centre: count keys over period.
std::vector<SCN_MotionKey> orbitKeys(Vec3 centre, double radius, double height, double period, double phase,
                                     int count = 8, bool clockwise = false);

// Octave gradient noise spread over 0..1 (clamped), for the parts' own
// pictures: periodic in px x py cells.
double clouds(double x, double y, uint32_t seed, Octaves octaves, int32_t px, int32_t py);

// Marble veins through a colour ramp, clouded by a colour where the clouds
// rise above `from` (128 x 128).
Picture veinedStone(uint32_t seed, const Ramp& veins, uint32_t cloud, double from, double amount);

// Colours written as 0xRRGGBB.
Vec3 lightColour(uint32_t rgb);
Material flat(uint32_t rgb, double ambient = 0.12, double diffuse = 1.0);
Material translucent(Material m, double transparency);

// An inside-out sphere around the origin with the picture on it (CopyTexture).
std::string dome(Production& p, const std::string& name, const std::string& picture, double radius, int segments = 16,
                 int rings = 8, int32_t drawer = kDrawCopy);
// A sky for large frames: an inside-out sphere of 16 x 8 faces (CopyTexture)
// with a picture that repeats both ways laid 4 times round and 4 times from
// top to bottom, each copy a quarter turn wide and 45 degrees high: a
// 512 x 256 picture gives 2048 texels round the horizon, under one texel a
// pixel at 320 x 240 (a picture that stays in the core's cache) and about
// five pixels a texel at 1280 x 960, where clouds this soft show no blocks.
std::string skyDome(Production& p, const std::string& name, const std::string& picture, double radius);
// A 512 x 256 picture for skyDome: colour(n, m) of two cloud fields over
// 0..1 that repeat with the picture, n in cells of 45 degrees, m in cells
// half as wide.
// Dark skies, whose clouds are fainter, take 384 x 192 (about six pixels a
// texel at 1280 x 960, a picture that the cache keeps at 320 x 240).
Picture skyPicture(uint32_t seed, const std::function<Colour(double n, double m)>& colour, int32_t width = 512);

// An upright open cylinder around the origin seen from inside, the picture
// repeated repeatU times around; rows rings up its height.
Mesh insideCylinder(double radius, double height, int segments, int rows, double repeatU, double repeatV = 1);

// Flare pictures that several parts use (made once).
struct SharedMaps {
  std::string glowWhite, glowWarm, glowBlue, ring, streak, hexagon;
};
SharedMaps sharedMaps(Production& p);

}  // namespace vvz::production
