// Part 5: hills at dusk. The camera flies a look-ahead path over lit,
// textured terrain towards a low sun with its flare, faster as the build
// rises; a lantern light's reach grows with it.

#include "parts.h"

#include <algorithm>

#include "kit/kit_math.h"

namespace vvz::production {

static double hillHeight(double x, double z) {
  double n = fbm(x / 90 + 10, z / 90 + 10, 0, 4, 0.5, 601);
  return (n - 0.5) * 70;
}

void buildA06(Production& p) {
  SharedMaps maps = sharedMaps(p);
  SceneBuilder s;
  const double length = 2 * kPatternSeconds;

  Picture sky = paint(256, 128, [](double, double v) {
    // The dome's rows run from its top (v = 0) to its bottom.
    Rgb top{40, 20, 80}, mid{200, 90, 90}, horizon{255, 180, 90}, below{60, 30, 40};
    if (v < 0.5) return v < 0.3 ? mix(top, mid, v / 0.3) : mix(mid, horizon, (v - 0.3) / 0.2);
    return mix(horizon, below, smoothstep(0.5, 0.6, v));
  });
  std::string skyMap = p.jpeg("dusksky", sky);
  Mesh domeMesh = uvSphere(420, 24, 12);
  domeMesh.flip();
  domeMesh.kind = 3;
  domeMesh.addMaterial(material(1, {255, 255, 255}, 0, 1, 0, skyMap));
  s.object(meshObject(p.object("duskdome", domeMesh), {key(0, {0, -20, 0})}));

  std::string ground = p.jpeg("hills", terrainMap(128, 602), 85);
  Mesh land = plane(360, 360, 44, 44, 6, 6);
  land.transform([](V3 v) { return V3{v.x, hillHeight(v.x, v.z), v.z}; });
  land.kind = 10;
  land.addMaterial(material(1, {255, 255, 255}, 0.32, 1.1, 0, ground));
  s.object(meshObject(p.object("hills", land), {key(0, {0, 0, 0})}));

  // The path: along +z towards the sun, its keys closer in time as it goes.
  std::vector<SCN_MotionKey> path;
  std::vector<double> tops;
  const int keys = 9;
  for (int i = 0; i < keys; ++i) {
    double f = static_cast<double>(i) / (keys - 1);
    double z = -150 + 250 * f, x = 40 * kit::sinD(f * 5.0);
    double top = -1e9;
    for (double dz = -60; dz <= 60; dz += 5) {
      for (double dx = -20; dx <= 20; dx += 5) top = std::max(top, hillHeight(x + dx, z + dz));
    }
    tops.push_back(top);
    double t = length * (1 - (1 - f) * (1 - f) * 0.55 - 0.45 * (1 - f));
    path.push_back(key(t, {x, 0, z}));
  }
  // Heights eased between neighbours, so that the camera never climbs
  // steeply and its look-ahead stays near the horizon.
  for (int i = 0; i < keys; ++i) {
    double h = tops[i];
    if (i > 0) h = std::max(h, (tops[i] + tops[i - 1]) / 2);
    if (i + 1 < keys) h = std::max(h, (tops[i] + tops[i + 1]) / 2);
    path[i].y = static_cast<float>(h + 7);
  }
  path.front() = key(0, {path.front().x, path.front().y, path.front().z});
  content::ScnCamera c;
  c.keys = path;
  c.lookAhead = 40;
  c.endBehaviour = kRunOn;
  s.camera(c);

  // The sun's flare sits low ahead; its light comes from the left and above,
  // so that the slopes the camera sees are lit from the side.
  int32_t centre = s.object(nullObject({key(0, {190, -120, 360})}));
  content::ScnLight sun;
  sun.type = 1;
  sun.colour[0] = 1.0f;
  sun.colour[1] = 0.72f;
  sun.colour[2] = 0.45f;
  sun.intensity = 1.25f;
  sun.target = centre;
  sun.keys = {key(0, {-70, 30, 340})};
  s.light(sun);
  s.flare("LFLR", kOcclude, 0.9f, maps.glowWarm);

  content::ScnLight lantern = pointLight({255, 120, 200}, 1.2, 30, {}, kHold);
  for (size_t i = 0; i < path.size(); ++i) {
    SCN_MotionKey k = path[std::min(path.size() - 1, i + 1)];
    k.frame = path[i].frame;
    k.y -= 4;
    lantern.keys.push_back(k);
  }
  s.light(lantern);
  s.envelope("LRNG", kHold, {valueKey(0, 25), valueKey(length * 0.5, 45), valueKey(length, 90)});
  p.scene("a06", s.write());
}

}  // namespace vvz::production
