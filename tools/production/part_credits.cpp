// Part 1, the credits: three steel plates swing open like doors before a
// teal wall while a spot light sweeps over them, its cone widening.

#include "parts.h"
#include "text.h"

#include "kit/kit_math.h"

namespace vvz::production {

void buildCredits(Production& p) {
  SceneBuilder s;
  const double pi = kit::kPi;

  Picture wallPic = paint(128, 128, [](double u, double v) {
    double n = fbm(u * 4, v * 4, 4, 5, 0.5, 201);
    double g = fbm(u * 1, v * 24, 24, 3, 0.5, 202);
    return mix(Rgb{20, 70, 80}, Rgb{90, 170, 165}, clamp01(n * 0.7 + g * 0.5 - 0.1));
  });
  std::string wallMap = p.jpeg("tealwall", wallPic);
  Mesh wall = plane(90, 66, 40, 30, 3, 2);
  wall.transform([](V3 v) { return V3{v.x, v.z, 14 - v.y}; });  // upright, facing -z
  wall.kind = 10;
  wall.addMaterial(material(1, {255, 255, 255}, 0.12, 1.0, 0, wallMap));
  s.object(meshObject(p.object("creditwall", wall), {key(0, {0, 0, 0})}));

  // The plates hang from a group that sways; each turns about its left edge.
  int32_t group = s.object(nullObject(
      {key(0, {0, 0, 0}, {0, -0.25, 0}), key(3.4, {0, 0, 0}, {0.04, 0.05, 0}), key(6.7, {0, 0, 0}, {0, 0.3, 0})}));
  const char* roles[3] = {"code", "music", "graphics"};
  const char* names[3] = {"KRW", "VOP", "KRW \xC2\xB7 VOP"};
  Picture steel = brushedMetal(128, 203, {170, 190, 200});
  for (int i = 0; i < 3; ++i) {
    Mask m = textMask({{roles[i], 13, false}, {names[i], i == 2 ? 17 : 22, true}}, 128, 48);
    Picture back = paint(128, 48, [&](double u, double v) { return steel.get(static_cast<int>(u * 127), static_cast<int>(v * 127)); });
    Picture plate = paintText(m, back, {20, 60, 90}, {250, 250, 255});
    std::string map = p.tga("credit" + std::to_string(i), plate, 24, i == 1);
    Mesh slab = box({12, 4.5, 0.5}, 4);
    slab.kind = 10;
    slab.addMaterial(material(1, {255, 255, 255}, 0.3, 1.0, 0, map));
    content::ScnObject o = meshObject(p.object("creditplate" + std::to_string(i), slab), {});
    o.parent = group;
    o.pivot[0] = -6;
    double y = 5.6 - i * 5.6, t0 = 0.05 + i * 0.45;
    o.keys = {key(0, {-6, y, 0}, {0, -pi / 2, 0}), key(t0, {-6, y, 0}, {0, -pi / 2, 0}),
              key(t0 + 1.1, {-6, y, 0}, {0, 0.12, 0}), key(t0 + 1.6, {-6, y, 0}, {0, 0, 0}),
              key(5.6, {-6, y, 0}, {0, -0.05, 0}), key(6.7, {-6, y, -0.5}, {0, -0.5, 0})};
    o.endBehaviour = kHold;
    s.object(o);
  }

  // The spot sweeps from the upper left to the lower right and back.
  int32_t aim = s.object(nullObject({key(0, {-2, 3, 10}), key(2.2, {-12, 6, 12}), key(4.4, {8, -5, 10}),
                                     key(6.7, {16, 2, 12})}));
  content::ScnLight spot;
  spot.type = 3;
  spot.colour[0] = 1.0f;
  spot.colour[1] = 0.93f;
  spot.colour[2] = 0.8f;
  spot.intensity = 1.5f;
  spot.range = 90;
  spot.coneAngle = 0.35f;
  spot.edgeAngle = 0.12f;
  spot.target = aim;
  spot.keys = {key(0, {-4, 6, -24}), key(6.7, {4, 3, -24})};
  spot.endBehaviour = kHold;
  s.light(spot);
  s.envelope("LCON", kHold, {valueKey(0, kit::cosD(0.22)), valueKey(3.3, kit::cosD(0.32)), valueKey(6.7, kit::cosD(0.42))});
  s.envelope("LEDG", kHold, {valueKey(0, kit::cosD(0.05)), valueKey(6.7, kit::cosD(0.12))});
  s.light(pointLight({60, 120, 160}, 0.5, 60, {key(0, {20, 10, -10})}));

  content::ScnCamera c;
  int32_t look = s.object(nullObject({key(0, {0, 0.5, 0})}));
  c.target = look;
  c.keys = {key(0, {-8, 2, -34}), key(6.7, {6, -1, -30})};
  s.camera(c);
  p.scene("credits", s.write());
}

}  // namespace vvz::production
