// Part 9: ribbons of light winding through the dark, and sparks whose flares
// flash up only while they face the camera.

#include "parts.h"

#include <cmath>

#include "kit/kit_math.h"

namespace vvz::production {

void buildA09(Production& p) {
  SharedMaps maps = sharedMaps(p);
  SceneBuilder s;
  const double P = kPatternSeconds;

  Picture night = paint(128, 128, [](double u, double v) {
    double n = fbm(u * 4, v * 4, 4, 5, 0.55, 1001);
    Rgb c = mix(Rgb{4, 6, 30}, Rgb{30, 20, 90}, smoothstep(0.4, 0.75, n));
    return mix(c, Rgb{90, 60, 160}, smoothstep(0.7, 0.9, fbm(u * 9, v * 9, 9, 2, 0.5, 1002)) * 0.5);
  });
  s.object(meshObject(dome(p, "a09dome", p.jpeg("nightsky", night), 150, 16, 8),
                      turnKeys(P, 60, {0, 0, 0}, {0, 1, 0}), kRunOn));

  // A glowing strip: bright along its middle, dark at its edges.
  Rgb neon[3] = {{60, 240, 255}, {255, 60, 220}, {255, 200, 60}};
  for (int r = 0; r < 6; ++r) {
    Rgb c = neon[r % 3];
    Picture strip = paint(64, 16, [&](double u, double v) {
      double across = 1 - std::abs(v - 0.5) * 2;
      double l = across * across * (0.6 + 0.4 * kit::sinD(u * 40 + r));
      return Rgb{c.r * l + 80 * across * across * across, c.g * l + 80 * across * across * across,
                 c.b * l + 80 * across * across * across};
    });
    std::string map = p.tga("ribbon" + std::to_string(r), strip, 24, r % 2 == 0);
    std::vector<V3> pts;
    for (int i = 0; i <= 84; ++i) {
      double t = kit::kTwoPi * i / 84;
      double k = 2 + r % 3, ph = r * 1.05;
      pts.push_back({(9 + 2 * r) * kit::cosD(t + ph), 5 * kit::sinD(k * t + ph) + (r - 2.5) * 1.2,
                     (9 + 2 * r) * kit::sinD(t + ph) * 0.8});
    }
    Mesh band = ribbon(pts, 1.6, {0, 1, 0});
    band.kind = 24;
    band.addMaterial(material(1, {255, 255, 255}, 1.0, 0.3, 0.0, map));
    s.object(meshObject(p.object("ribbon" + std::to_string(r), band),
                        turnKeys(P, P * (r % 2 ? 2 : 1.5), {0, 0, 0}, {0, r % 2 ? 1.0 : -1.0, 0}, {0.15 * r, 0, 0.1}),
                        kRunOn));
  }

  Mesh sparkMesh = crystal(5, 0.7, 1.3, 1003);
  sparkMesh.kind = 24;
  std::string sparkMap = p.tga("spark", flareGlow(32, {255, 255, 255}, {120, 200, 255}), 24, true);
  sparkMesh.addMaterial(material(1, {255, 255, 255}, 1.0, 0.0, 0.0, sparkMap));
  std::string sparkMember = p.object("spark", sparkMesh);
  for (int i = 0; i < 9; ++i) {
    double a = kit::kTwoPi * i / 9;
    V3 at{14 * kit::cosD(a), 3 * kit::sinD(a * 3), 14 * kit::sinD(a)};
    s.object(meshObject(sparkMember, spinKeys(1.2 + 0.3 * (i % 4), at, {0, 1, 0}, {0, a, 0}), kRepeat));
    s.flare("OFLR", i % 3 == 0 ? kFacing | kOcclude : kFacing, 0.13f, i % 2 ? maps.glowBlue : maps.streak);
  }
  s.light(pointLight({255, 255, 255}, 1.0, 80, {key(0, {0, 20, -10})}));

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, 0, 0})}));
  c.keys = orbitKeys({0, 0, 0}, 34, 6, 4 * P, 4.3, 16);
  c.keys.resize(5);
  c.keys[2].y -= 4;
  s.camera(c);
  p.scene("a09", s.write());
}

}  // namespace vvz::production
