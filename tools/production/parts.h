// Helpers the part files share: tracks that spin, wander and orbit, null
// objects, sky domes.
#pragma once

#include <string>
#include <vector>

#include "production.h"

namespace vvz::production {

constexpr int32_t kRunOn = 0, kHold = 1, kRepeat = 2;
// Flare flag bits.
constexpr int32_t kOcclude = 1, kFadeOffAxis = 2, kFacing = 4;

// Two linear keys from angles 0 to turns x 2 pi per axis over period seconds,
// repeated: a steady spin.
std::vector<SCN_MotionKey> spinKeys(double period, V3 position, V3 turns, V3 start = {});
// The same spin over the part's length alone (for spins slower than the
// part), to be run on past the last key: a scene's keys end with its part.
std::vector<SCN_MotionKey> turnKeys(double length, double period, V3 position, V3 turns, V3 start = {});
// Smooth keys through points at the given times.
std::vector<SCN_MotionKey> pathKeys(const std::vector<double>& times, const std::vector<V3>& points,
                                    double tension = 0);
// An orbit in the x/z plane around centre: count keys over period, repeated.
std::vector<SCN_MotionKey> orbitKeys(V3 centre, double radius, double height, double period, double phase,
                                     int count = 8, bool clockwise = false);

content::ScnObject nullObject(std::vector<SCN_MotionKey> keys, int32_t end = kHold);
content::ScnObject meshObject(const std::string& member, std::vector<SCN_MotionKey> keys, int32_t end = kHold);
content::ScnLight pointLight(Rgb colour, double intensity, double range, std::vector<SCN_MotionKey> keys,
                             int32_t end = kHold);

// An inside-out sphere around the origin with the picture on it (CopyTexture).
std::string dome(Production& p, const std::string& name, const std::string& picture, double radius,
                 int segments = 16, int rings = 8, int32_t kind = 3);

// An upright cylinder around the origin seen from inside, the picture
// repeated tileU times around and tileV times up.
Mesh insideCylinder(double radius, double height, int segments, int rows, int tileU, int tileV);

}  // namespace vvz::production
