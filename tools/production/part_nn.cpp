// Part 8, the breakdown: a calm hall of marble columns; tinted glass panels
// slide slowly across it in amber, cyan and rose.

#include "parts.h"

#include "kit/kit_math.h"

namespace vvz::production {

void buildNn(Production& p) {
  SceneBuilder s;
  const double length = 2 * kPatternSeconds;

  std::string marbleMap = p.jpeg("whitemarble", marble(128, 901, {120, 110, 130}, {245, 240, 230}));
  std::string floorMap = p.tga("hallfloor", tiles(128, 4, 902, {40, 35, 30}, {200, 190, 170}, {150, 120, 100}), 24, true);
  Picture wallPic = paint(128, 128, [](double u, double v) {
    return mix(Rgb{60, 50, 70}, Rgb{130, 110, 120}, fbm(u * 4, v * 4, 4, 4, 0.5, 903));
  });
  // The walls and the ceiling keep to the dusk of the hall: unlit, darker.
  std::string shadeMap = p.jpeg("hallshade", scaled(wallPic, 0.55));

  Mesh floor = plane(40, 160, 8, 32, 2, 8);
  floor.kind = 10;
  floor.addMaterial(material(1, {255, 255, 255}, 0.2, 1.0, 0, floorMap));
  s.object(meshObject(p.object("hallfloor", floor), {key(0, {0, -6, 40})}));
  Mesh ceiling = plane(60, 160, 6, 16, 2, 6);
  ceiling.flip();
  ceiling.kind = 3;
  ceiling.addMaterial(material(1, {255, 255, 255}, 0, 1.0, 0, shadeMap));
  s.object(meshObject(p.object("hallceiling", ceiling), {key(0, {0, 14, 40})}));
  Mesh wall = insideCylinder(26, 20, 24, 2, 6, 1);
  wall.transform([](V3 v) { return V3{v.x, v.y, v.z * 3.5}; });
  wall.kind = 3;
  wall.addMaterial(material(1, {255, 255, 255}, 0, 1.0, 0, shadeMap));
  s.object(meshObject(p.object("hallwall", wall), {key(0, {0, 4, 40})}));

  Mesh column = cylinder(1.4, 20, 16, false);
  column.transform([](V3 v) { return V3{v.x, v.z, -v.y}; });
  column.kind = 10;
  column.addMaterial(material(1, {255, 255, 255}, 0.22, 1.0, 0, marbleMap));
  std::string columnMember = p.object("column", column);
  for (int i = 0; i < 8; ++i) {
    for (int side = -1; side <= 1; side += 2) {
      s.object(meshObject(columnMember, {key(0, {side * 9.0, 4, i * 14.0})}));
    }
  }

  Rgb tints[3] = {{255, 170, 40}, {40, 220, 255}, {255, 80, 140}};
  for (int i = 0; i < 3; ++i) {
    Mesh panel = box({7.5, 11, 0.3}, 1);
    panel.kind = 12;
    panel.addMaterial(material(0, tints[i], 0.35, 0.8, 0.45));
    std::string member = p.object("tintpanel" + std::to_string(i), panel);
    double z = 10 + i * 16, y = 1 + i;
    double from = i % 2 ? 16 : -16;
    s.object(meshObject(member, {key(0, {from, y, z}, {0, 0.3 * (i - 1), 0}),
                                 key(length, {-from * 0.8, y + 1, z}, {0, -0.3 * (i - 1), 0.05})}));
  }

  s.light(pointLight({255, 220, 180}, 1.3, 70, {key(0, {0, 8, 5}), key(length, {0, 8, 60})}));
  content::ScnLight sky;
  sky.type = 1;
  sky.colour[0] = 0.6f;
  sky.colour[1] = 0.65f;
  sky.colour[2] = 0.8f;
  sky.intensity = 0.7f;
  sky.keys = {key(0, {0, 0, 0}, {1.0, 0.6, 0})};
  s.light(sky);

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, 2, 30}), key(length, {-2, 3, 80})}));
  c.keys = {key(0, {4, 3, -18}), key(length, {-1, 5, 20})};
  s.camera(c);
  p.scene("nn", s.write());
}

}  // namespace vvz::production
