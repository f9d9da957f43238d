// Part 5: hills at dusk. The camera flies a look-ahead path over lit,
// textured terrain towards a low sun with its flare, faster as the build
// rises; a lantern light's reach grows with it.

#include "parts.h"

#include <algorithm>

namespace vvz::production {

namespace {

double hillHeight(double x, double z) {
  double n = fbm(NoiseKind::Value, x / 90 + 10, z / 90 + 10, 601, {5, 0.5});
  return (n - 0.5) * 70;
}

// Cell edges from `from` on: each (to, step) pair runs the edges on to `to`
// in steps of `step`.
std::vector<double> edges(double from, const std::vector<std::pair<double, double>>& runs) {
  std::vector<double> e{from};
  for (const auto& [to, step] : runs) {
    while (e.back() < to - 1e-9) e.push_back(e.back() + step);
  }
  return e;
}

// The hills, 360 x 360 units: fine cells where the camera flies (the middle
// 120 across, the path's length along), coarser ones out to the sides and
// ahead towards the sun. Every 60 units, a whole picture, is a cell edge, so
// each face takes its picture's coordinates from where it lies.
Mesh hills() {
  std::vector<double> xs = edges(-180, {{-120, 30}, {-60, 10}, {60, 4}, {120, 10}, {180, 30}});
  std::vector<double> zs = edges(-180, {{-150, 15}, {120, 5}, {180, 10}});
  std::reverse(zs.begin(), zs.end());  // the far edge first, as rows run
  GridSpec cells{
      static_cast<int>(xs.size()) - 1, static_cast<int>(zs.size()) - 1, false, false, false, false, 1, 1, {}};
  Mesh m = gridSurface(cells, [&](int i, int j) { return Vec3{xs[i], hillHeight(xs[i], zs[j]), zs[j]}; });
  const double tile = 60;
  for (MeshFace& f : m.faces) {
    double x0 = 1e9, z1 = -1e9;
    for (int32_t k : f.v) {
      x0 = std::min(x0, static_cast<double>(m.vertices[k].x));
      z1 = std::max(z1, static_cast<double>(m.vertices[k].z));
    }
    double bu = floorD((x0 + 180) / tile + 1e-6), bv = floorD((180 - z1) / tile + 1e-6);
    for (int k = 0; k < 3; k++) {
      const Vec3& v = m.vertices[f.v[k]];
      f.uv[k] = {std::clamp((v.x + 180) / tile - bu, 0.0, 1.0), std::clamp((180 - v.z) / tile - bv, 0.0, 1.0)};
    }
  }
  return m;
}

// The ground's materials: meadow in the hollows, dry grass on the slopes,
// rock on the steep faces and the tops, each in its own dusk tint.
std::vector<Material> groundMaterials(Production& p) {
  auto ground = [&](const char* name, uint32_t seed, Ramp ramp) {
    NoiseStyle style;
    style.kind = NoiseKind::Value;
    style.scale = 4;
    style.octaves = {5, 0.55};
    style.contrast = 2.2;
    style.ramp = ramp;
    return pictureMaterial(p.jpeg(name, noisePicture(256, 256, seed, style), 85), 0.32, 1.1);
  };
  return {ground("meadow", 602, Ramp{{0.0, 0x1f3a14}, {0.5, 0x3f6a22}, {1.0, 0x7a9a3a}}),
          ground("drygrass", 603, Ramp{{0.0, 0x4a3a18}, {0.5, 0x8a7a36}, {1.0, 0xc0a060}}),
          ground("rock", 604, Ramp{{0.0, 0x3a2a24}, {0.5, 0x6a5040}, {1.0, 0x9a7c68}}),
          ground("heather", 605, Ramp{{0.0, 0x2a1c24}, {0.5, 0x58404a}, {1.0, 0x846a68}})};
}

}  // namespace

void buildA06(Production& p) {
  SharedMaps maps = sharedMaps(p);
  Scene s(kFps);
  const double length = 2 * kPatternSeconds;

  // Six copies round of a 512 x 1024 picture: smooth bands at 1280 x 960,
  // and thin streaks of cloud lit from below over the horizon.
  Picture sky = paint(512, 1024, [](double u, double v) {
    // The dome's rows run from its top (v = 0) to its bottom.
    Colour top = colourOf(0x281450), mid = colourOf(0xc85a5a), horizon = colourOf(0xffb45a);
    Colour c = v < 0.3 ? mix(top, mid, v / 0.3) : v < 0.5 ? mix(mid, horizon, (v - 0.3) / 0.2) : horizon;
    if (v >= 0.5) return mix(horizon, colourOf(0x3c1e28), smoothstep(0.5, 0.6, v));
    double streak = clouds(u * 2, v * 24, 607, {5, 0.5}, 2, 24);
    double band = smoothstep(0.22, 0.34, v) * (1 - smoothstep(0.42, 0.49, v));
    return mix(c, colourOf(0xffd2a0), smoothstep(0.55, 0.8, streak) * band * 0.55);
  });
  Mesh domeMesh = uvSphere(420, 24, 12, 6, 1);
  flipFaces(domeMesh);
  domeMesh.drawer = kDrawCopy;
  domeMesh.materials = {pictureMaterial(p.jpeg("dusksky", sky), 0, 1)};
  s.object(p.object("duskdome", domeMesh)).key(0, {0, -20, 0});

  // Each face takes its ground by height and steepness, and between them by
  // broad fields of noise, so that the grounds lie in patches, not specks.
  Mesh land = hills();
  land.drawer = kDrawLit;
  land.materials = groundMaterials(p);
  for (MeshFace& f : land.faces) {
    Vec3 n = normalize(faceNormal(land, f)), c = faceCentre(land, f);
    double field = fbm(NoiseKind::Value, c.x / 45, c.z / 45, 606, {3, 0.5});
    double steep = 1 - n.y, h = c.y + 10 * (field - 0.5);
    f.material = steep > 0.36 || h > 26 ? 2 : h > 10 ? 3 : field > 0.55 ? 1 : 0;
  }
  s.object(p.object("hills", land)).key(0, {0, 0, 0});

  // The path: along +z towards the sun, its keys closer in time as it goes.
  std::vector<SCN_MotionKey> path;
  std::vector<double> tops;
  const int keys = 9;
  for (int i = 0; i < keys; ++i) {
    double f = static_cast<double>(i) / (keys - 1);
    double z = -150 + 250 * f, x = 40 * sinD(f * 5.0);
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
  path.front().frame = 0;
  path.front().tension = 0.5;  // the flight starts slowly and gathers speed
  s.camera().keys(path).lookAhead(40).runOn();

  // The sun's flare sits low ahead; its light comes from the left and above,
  // so that the slopes the camera sees are lit from the side.
  SceneObject& centre = s.null().key(0, {190, -120, 360});
  s.distant({1.0, 0.72, 0.45}, 1.25).key(0, {-70, 30, 340}).target(centre).flare(maps.glowWarm, 0.9, kOcclude);

  std::vector<SCN_MotionKey> lantern;
  for (size_t i = 0; i < path.size(); ++i) {
    SCN_MotionKey k = path[std::min(path.size() - 1, i + 1)];
    k.frame = path[i].frame;
    k.y -= 4;
    lantern.push_back(k);
  }
  s.point(lightColour(0xff78c8), 1.2, 30).keys(lantern).range(envelope({{0, 25}, {length * 0.5, 45}, {length, 90}}));
  p.scene("a06", s);
}

}  // namespace vvz::production
