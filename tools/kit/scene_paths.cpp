// Paths for cameras and objects: keys through points, orbits and dollies,
// and the rotation that looks from one point at another.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/kit_math.h"
#include "kit/scene.h"

namespace vvz::kit {

namespace {

// The angle a plus whole turns that lies nearest to `near`, so that a track
// turns the short way between keys.
double unwrap(double a, double near) { return a + kTwoPi * floorD((near - a) / kTwoPi + 0.5); }

}  // namespace

Rotation lookAt(Vec3 from, Vec3 to) {
  Vec3 d = to - from;
  Rotation r;
  r.heading = atan2D(d.x, d.z);
  r.pitch = -atan2D(d.y, sqrtD(d.x * d.x + d.z * d.z));
  return r;
}

std::vector<SCN_MotionKey> throughPoints(const std::vector<Vec3>& points, int32_t from, int32_t to, bool evenSpeed,
                                         Tcb tcb) {
  if (points.size() < 2 || to <= from) throw std::invalid_argument("throughPoints: two points and a span needed");
  std::vector<double> along{0};
  for (size_t k = 1; k < points.size(); k++) {
    along.push_back(along.back() + (evenSpeed ? length(points[k] - points[k - 1]) : 1.0));
  }
  std::vector<SCN_MotionKey> keys;
  int32_t last = from - 1;
  for (size_t k = 0; k < points.size(); k++) {
    double f = along.back() > 0 ? along[k] / along.back() : double(k) / double(points.size() - 1);
    int32_t frame = from + static_cast<int32_t>(floorD(f * (to - from) + 0.5));
    frame = std::max(frame, last + 1);  // key frames must increase
    keys.push_back(motion(frame, points[k], {}, tcb));
    last = frame;
  }
  return keys;
}

std::vector<SCN_MotionKey> orbit(Vec3 centre, double radius, double height, double start, double turns, int32_t from,
                                 int32_t to, int keysPerTurn) {
  int segments = std::max(2, static_cast<int>(std::ceil(std::fabs(turns) * keysPerTurn)));
  std::vector<SCN_MotionKey> keys;
  double heading = 0;
  for (int k = 0; k <= segments; k++) {
    double a = start + kTwoPi * turns * k / segments;
    Vec3 p = centre + Vec3{radius * sinD(a), height, -radius * cosD(a)};
    Rotation r = lookAt(p, centre);
    heading = k == 0 ? r.heading : unwrap(r.heading, heading);
    r.heading = heading;
    int32_t frame = from + static_cast<int32_t>(floorD(double(to - from) * k / segments + 0.5));
    keys.push_back(motion(frame, p, r));
  }
  return keys;
}

std::vector<SCN_MotionKey> dolly(Vec3 a, Vec3 b, int32_t from, int32_t to, Rotation facing, bool ease) {
  Tcb t = ease ? kEase : Tcb{};
  return {motion(from, a, facing, t), motion(to, b, facing, t)};
}

}  // namespace vvz::kit
