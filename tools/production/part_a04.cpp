// Part 3: a glass sphere and three glass slabs before a turning wall of
// green and magenta bands; the glass bends what lies behind it.

#include "parts.h"

#include <algorithm>

#include "kit/kit_math.h"

namespace vvz::production {

void buildA04(Production& p) {
  SceneBuilder s;
  const double pi = kit::kPi;

  Picture bands = paint(128, 128, [](double u, double v) {
    double w = fbm(u * 2, v * 2, 2, 3, 0.5, 401) * 2.0;
    double t = 0.5 + 0.5 * kit::sinD(2 * kit::kPi * (u * 6 + w));
    Rgb a{20, 150, 90}, b{240, 60, 170}, c{250, 240, 200};
    Rgb m = mix(a, b, smoothstep(0.3, 0.7, t));
    m = mix(m, c, smoothstep(0.92, 1.0, t) * 0.8);
    double gx = u * 4 - kit::floorD(u * 4), gy = v * 4 - kit::floorD(v * 4);
    double line = smoothstep(0.06, 0.025, std::min(std::min(gx, 1 - gx), std::min(gy, 1 - gy)));
    return mix(m, Rgb{10, 20, 40}, line * 0.85);
  });
  std::string bandMap = p.tga("bands", bands, 15, true);
  Mesh wall = insideCylinder(60, 110, 40, 8, 5, 2);
  wall.kind = 3;
  wall.addMaterial(material(1, {255, 255, 255}, 0, 1, 0, bandMap));
  s.object(meshObject(p.object("bandwall", wall),
                      {linearKey(0, {0, 0, 0}, {0, -0.12, 0.05}), linearKey(6.7, {0, 0, 0}, {0, 0.12, -0.05})}));

  std::string waves = p.tga("bumpwaves", bumpWaves(64, 402), 24, false);
  std::string cells = p.jpeg("bumpcells", bumpCells(64, 403), 92);
  Mesh ball = uvSphere(5.5, 28, 14, 2, 1);
  ball.kind = 21;
  ball.addMaterial(material(5, {255, 255, 255}, 0, 1, 0, "", waves));
  s.object(meshObject(p.object("glassball", ball), turnKeys(kPatternSeconds, 10, {0, 0, 0}, {0, 1, 0}), kRunOn));

  int32_t ring = s.object(nullObject(turnKeys(kPatternSeconds, 20, {0, 0, 0}, {0, -1, 0}), kRunOn));
  Mesh slab = box({6, 9, 0.8}, 2);
  slab.kind = 21;
  slab.addMaterial(material(5, {255, 255, 255}, 0, 1, 0, "", cells));
  std::string slabMember = p.object("glassslab", slab);
  for (int i = 0; i < 3; ++i) {
    double a = 2 * pi * i / 3;
    content::ScnObject o = meshObject(slabMember, {});
    o.parent = ring;
    V3 at{11 * kit::cosD(a), 0.8 * (i - 1), 11 * kit::sinD(a)};
    o.keys = {key(0, at, {0.1 * i, -a + pi / 2, 0.15}), key(6.7, at, {-0.1 * i, -a + pi / 2 + 0.8, -0.15})};
    s.object(o);
  }

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, 0, 0})}));
  c.keys = {key(0, {-10, 4, -30}), key(3.3, {0, 1, -27}), key(6.7, {10, -2, -29})};
  s.camera(c);
  p.scene("a04", s.write());
}

}  // namespace vvz::production
