// Part 10: a cluster of low-poly crystals, flat shaded under a red point
// light, a green distant light and a blue spot light.

#include "parts.h"

#include "kit/kit_math.h"

namespace vvz::production {

void buildA08(Production& p) {
  SceneBuilder s;
  const double P = kPatternSeconds;

  Picture haze = paint(128, 64, [](double u, double v) {
    return mix(Rgb{25, 20, 35}, Rgb{70, 60, 80}, clamp01(fbm(u * 4, v * 2, 4, 4, 0.5, 1101) * 1.3 - 0.2));
  });
  s.object(meshObject(dome(p, "a08dome", p.tga("haze", haze, 16, false), 160, 16, 8), {key(0, {0, 0, 0})}));

  Mesh ground = plane(120, 120, 16, 16, 1, 1);
  ground.kind = 5;
  ground.addMaterial(material(0, {70, 66, 80}, 0.08, 1.0, 0));
  for (size_t i = 0; i < ground.points.size(); ++i) {
    V3& v = ground.points[i];
    v.y = 1.2 * (hash01(static_cast<uint32_t>(i), 5, 1102) - 0.5);
  }
  s.object(meshObject(p.object("a08ground", ground), {key(0, {0, -6, 0})}));

  int32_t cluster = s.object(nullObject(turnKeys(P, 4 * P, {0, 0, 0}, {0, 1, 0}), kRunOn));
  for (int i = 0; i < 13; ++i) {
    double a = kit::kTwoPi * i / 13 * 2.4, r = i == 0 ? 0 : 3 + 1.1 * i;
    double h = i == 0 ? 9 : 6.5 - 0.3 * i;
    Mesh m = crystal(5 + i % 3, 1.4 + 0.15 * (13 - i) * 0.3, h, 1103 + i);
    m.kind = 5;
    Rgb tint = i % 3 == 0 ? Rgb{235, 235, 245} : i % 3 == 1 ? Rgb{220, 240, 255} : Rgb{255, 235, 240};
    m.addMaterial(material(0, tint, 0.06, 1.0, 0));
    content::ScnObject o = meshObject(p.object("crystal" + std::to_string(i), m), {});
    V3 at{r * kit::cosD(a), -6 + h * 0.45, r * kit::sinD(a)};
    o.keys = {key(0, at, {0.25 * kit::sinD(i), a, 0.3 * kit::cosD(i * 2.0)})};
    o.parent = cluster;
    s.object(o);
  }

  s.light(pointLight({255, 60, 40}, 1.5, 40, orbitKeys({0, 2, 0}, 12, 3, P, 0, 8), kRepeat));
  content::ScnLight sun;
  sun.type = 1;
  sun.colour[0] = 0.25f;
  sun.colour[1] = 1.0f;
  sun.colour[2] = 0.45f;
  sun.intensity = 0.8f;
  sun.keys = {linearKey(0, {0, 0, 0}, {0.7, 0, 0}), linearKey(P, {0, 0, 0}, {0.7, kit::kPi, 0})};
  sun.endBehaviour = kRunOn;
  s.light(sun);
  content::ScnLight spot;
  spot.type = 3;
  spot.colour[0] = 0.3f;
  spot.colour[1] = 0.45f;
  spot.colour[2] = 1.0f;
  spot.intensity = 1.8f;
  spot.range = 70;
  spot.coneAngle = 0.45f;
  spot.edgeAngle = 0.2f;
  spot.target = s.object(nullObject({key(0, {-6, -4, -3}), key(P / 2, {6, -2, 4}), key(P, {-6, -4, -3})}, kRepeat));
  spot.keys = {key(0, {-14, 22, -18})};
  s.light(spot);

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, -1, 0})}));
  c.keys = {key(0, {-20, 7, -26}), key(P / 2, {-6, 4, -30}), key(P, {12, 9, -24})};
  s.camera(c);
  p.scene("a08", s.write());
}

}  // namespace vvz::production
