// Part 3: a glass sphere and three glass slabs before a turning wall of
// green and magenta bands; the glass bends what lies behind it.

#include "parts.h"

#include <algorithm>

#include "kit/kit_math.h"

namespace vvz::production {

void buildA04(Production& p) {
  SceneBuilder s;
  const double pi = kit::kPi;

  // A calm checker of soft green and magenta squares: bent edges show the glass.
  Picture bands = paint(128, 128, [](double u, double v) {
    int cx = static_cast<int>(u * 4), cy = static_cast<int>(v * 4);
    double n = fbm(u * 4, v * 4, 4, 4, 0.5, 401);
    Rgb a{20, 140, 90}, b{230, 60, 160};
    Rgb c = ((cx + cy) & 1) ? a : b;
    c = mix(c, Rgb{250, 240, 210}, smoothstep(0.62, 0.8, n) * 0.5);
    double gx = u * 4 - cx, gy = v * 4 - cy;
    double edge = std::min(std::min(gx, 1 - gx), std::min(gy, 1 - gy));
    return mix(Rgb{15, 20, 45}, c, smoothstep(0.015, 0.05, edge));
  });
  std::string bandMap = p.tga("bands", bands, 15, true);
  Mesh wall = insideCylinder(60, 110, 40, 8, 4, 2);
  wall.kind = 3;
  wall.addMaterial(material(1, {255, 255, 255}, 0, 1, 0, bandMap));
  s.object(meshObject(p.object("bandwall", wall),
                      {linearKey(0, {0, 0, 0}, {0, -0.12, 0.05}), linearKey(6.7, {0, 0, 0}, {0, 0.12, -0.05})}));

  std::string ringMap = p.jpeg("goldmarble", marble(128, 404, {140, 70, 10}, {255, 230, 150}));
  Mesh ringMesh = torus(9, 1.6, 48, 12, 4, 1);
  ringMesh.kind = 10;
  ringMesh.addMaterial(material(1, {255, 255, 255}, 0.3, 1.0, 0, ringMap));
  s.object(meshObject(p.object("a04ring", ringMesh),
                      turnKeys(kPatternSeconds, 9, {0, 0, 12}, {0.5, 0, 1}, {1.2, 0, 0}), kRunOn));
  s.light(pointLight({255, 240, 220}, 1.4, 80, {key(0, {-10, 12, -14}), key(6.7, {10, 10, -14})}));

  std::string waves = p.tga("bumpwaves", bumpWaves(64, 402), 24, false);
  std::string cells = p.jpeg("bumpcells", bumpCells(64, 403), 92);
  Mesh ball = uvSphere(5.6, 24, 12, 3, 2);
  ball.kind = 21;
  ball.addMaterial(material(5, {255, 255, 255}, 0, 1, 0, "", waves));
  s.object(meshObject(p.object("glassball", ball), turnKeys(kPatternSeconds, 10, {0, 0, 0}, {0, 1, 0}), kRunOn));

  int32_t ring = s.object(nullObject(turnKeys(kPatternSeconds, 20, {0, 0, 0}, {0, -1, 0}), kRunOn));
  Mesh slab = box({5, 7.5, 0.8}, 2);
  slab.kind = 21;
  slab.addMaterial(material(5, {255, 255, 255}, 0, 1, 0, "", cells));
  std::string slabMember = p.object("glassslab", slab);
  for (int i = 0; i < 3; ++i) {
    double a = 2 * pi * i / 3;
    content::ScnObject o = meshObject(slabMember, {});
    o.parent = ring;
    V3 at{12 * kit::cosD(a), 0.8 * (i - 1), 12 * kit::sinD(a)};
    o.keys = {key(0, at, {0.1 * i, -a + pi / 2, 0.15}), key(6.7, at, {-0.1 * i, -a + pi / 2 + 0.8, -0.15})};
    s.object(o);
  }

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, 0, 0})}));
  c.keys = {key(0, {-9, 4, -28}), key(3.3, {0, 1.5, -25}), key(6.7, {9, -1, -27})};
  s.camera(c);
  p.scene("a04", s.write());
}

}  // namespace vvz::production
