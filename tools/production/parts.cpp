// Tracks and pieces that several parts use.

#include "parts.h"

#include "kit/kit_math.h"

namespace vvz::production {

using kit::cosD;
using kit::kTwoPi;
using kit::sinD;

std::vector<SCN_MotionKey> spinKeys(double period, V3 position, V3 turns, V3 start) {
  return {linearKey(0, position, start),
          linearKey(period, position, start + turns * kTwoPi)};
}

std::vector<SCN_MotionKey> turnKeys(double length, double period, V3 position, V3 turns, V3 start) {
  return {linearKey(0, position, start), linearKey(length, position, start + turns * (kTwoPi * length / period))};
}

std::vector<SCN_MotionKey> pathKeys(const std::vector<double>& times, const std::vector<V3>& points, double tension) {
  std::vector<SCN_MotionKey> keys;
  for (size_t i = 0; i < times.size(); ++i) keys.push_back(key(times[i], points[i], {}, tension));
  return keys;
}

std::vector<SCN_MotionKey> orbitKeys(V3 centre, double radius, double height, double period, double phase,
                                     int count, bool clockwise) {
  std::vector<SCN_MotionKey> keys;
  for (int i = 0; i <= count; ++i) {
    double a = phase + (clockwise ? -1 : 1) * kTwoPi * i / count;
    keys.push_back(key(period * i / count, centre + V3{radius * cosD(a), height, radius * sinD(a)}));
  }
  return keys;
}

content::ScnObject nullObject(std::vector<SCN_MotionKey> keys, int32_t end) {
  content::ScnObject o;
  o.keys = std::move(keys);
  o.endBehaviour = end;
  return o;
}

content::ScnObject meshObject(const std::string& member, std::vector<SCN_MotionKey> keys, int32_t end) {
  content::ScnObject o = nullObject(std::move(keys), end);
  o.name = member;
  return o;
}

content::ScnLight pointLight(Rgb colour, double intensity, double range, std::vector<SCN_MotionKey> keys,
                             int32_t end) {
  content::ScnLight l;
  l.type = 2;
  l.colour[0] = static_cast<float>(colour.r / 255);
  l.colour[1] = static_cast<float>(colour.g / 255);
  l.colour[2] = static_cast<float>(colour.b / 255);
  l.intensity = static_cast<float>(intensity);
  l.range = static_cast<float>(range);
  l.keys = std::move(keys);
  l.endBehaviour = end;
  return l;
}

std::string dome(Production& p, const std::string& name, const std::string& picture, double radius, int segments,
                 int rings, int32_t kind) {
  Mesh m = uvSphere(radius, segments, rings);
  m.flip();
  m.kind = kind;
  m.addMaterial(material(1, {255, 255, 255}, 0.3, 1.0, 0, picture));
  return p.object(name, m);
}

Mesh insideCylinder(double radius, double height, int segments, int rows, int tileU, int tileV) {
  Mesh m = surface(segments, rows, true, false, tileU, tileV, [&](double u, double v) {
    double a = -u * kTwoPi;
    return V3{radius * cosD(a), (0.5 - v) * height, radius * sinD(a)};
  });
  const MeshFace& f = m.faces[0];
  V3 n = cross(m.points[f.b] - m.points[f.a], m.points[f.c] - m.points[f.a]);
  if (dot(n, m.points[f.a]) > 0) m.flip();
  return m;
}

}  // namespace vvz::production
