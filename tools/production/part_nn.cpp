// Part 8, the breakdown: a calm hall of marble columns; tinted glass panels
// slide slowly across it in amber, cyan and rose.

#include "parts.h"

namespace vvz::production {

void buildNn(Production& p) {
  Scene s(kFps);
  const double length = 2 * kPatternSeconds;

  // White stone with violet veins and lavender clouding.
  Picture stone = veinedStone(901, Ramp{{0.2, 0x4a3a6a}, {0.8, 0xc8bed6}, {1.0, 0xf5f0e6}}, 0x8a76a8, 0.5, 0.6);
  std::string marbleMap = p.jpeg("whitemarble", stone);
  TileStyle hall;
  hall.tileA = colourOf(0xc8beaa);
  hall.tileB = colourOf(0x967864);
  hall.groutColour = colourOf(0x28231e);
  std::string floorMap = p.tga("hallfloor", tiles(128, 128, 902, hall), 15, true);
  // The walls and the ceiling keep to the dusk of the hall: unlit, darker.
  Picture shade = paint(256, 256, [](double u, double v) {
    double n = clouds(u * 4, v * 4, 903, {5, 0.5}, 4, 4);
    return mix(colourOf(0x3c3246), colourOf(0x826e78), n) * 0.55;
  });
  std::string shadeMap = p.jpeg("hallshade", shade);

  Mesh floor = grid(40, 160, 8, 32, 2, 8);
  floor.drawer = kDrawLit;
  floor.materials = {pictureMaterial(floorMap, 0.2, 1.0)};
  s.object(p.object("hallfloor", floor)).key(0, {0, -6, 40});
  Mesh ceiling = grid(60, 160, 6, 16, 2, 6);
  flipFaces(ceiling);
  ceiling.drawer = kDrawCopy;
  ceiling.materials = {pictureMaterial(shadeMap, 0, 1.0)};
  s.object(p.object("hallceiling", ceiling)).key(0, {0, 14, 40});
  Mesh wall = insideCylinder(26, 20, 24, 2, 6);
  scale(wall, {1, 1, 3.5});
  wall.drawer = kDrawCopy;
  wall.materials = {pictureMaterial(shadeMap, 0, 1.0)};
  s.object(p.object("hallwall", wall)).key(0, {0, 4, 40});

  // Every visible side of a column is a tall, narrow quad: two short runs
  // on each of its rows. The near columns keep twelve sides, round under
  // their smooth shading; those the camera never comes near are a few
  // pixels wide, and fewer sides keep them as round at their size.
  const int sides[8] = {12, 12, 12, 12, 10, 8, 8, 8};
  std::string columnMembers[3];
  for (int k = 0; k < 3; ++k) {
    Mesh column = cylinder(1.4, 20, k == 0 ? 12 : k == 1 ? 10 : 8);
    column.drawer = kDrawLit;
    column.materials = {pictureMaterial(marbleMap, 0.22, 1.0)};
    columnMembers[k] = p.object(k == 0 ? "column" : "column" + std::to_string(k), column);
  }
  for (int i = 0; i < 8; ++i) {
    const std::string& member = columnMembers[sides[i] == 12 ? 0 : sides[i] == 10 ? 1 : 2];
    for (int side = -1; side <= 1; side += 2) s.object(member).key(0, {side * 9.0, 4, i * 14.0});
  }

  const uint32_t tints[3] = {0xffaa28, 0x28dcff, 0xff508c};
  for (int i = 0; i < 3; ++i) {
    Mesh panel = box(7.5, 11, 0.3, 1);
    panel.drawer = kDrawTint;
    panel.materials = {translucent(flat(tints[i], 0.35, 0.8), 0.45)};
    double z = 10 + i * 16, y = 1 + i;
    double from = i % 2 ? 16 : -16;
    s.object(p.object("tintpanel" + std::to_string(i), panel))
        .keys({key(0, {from, y, z}, {0, 0.3 * (i - 1), 0}),
               key(length, {-from * 0.8, y + 1, z}, {0, -0.3 * (i - 1), 0.05})});
  }

  // One more crosses the hall close before the camera early on, gone to the
  // side before the camera passes.
  Mesh near = box(7.5, 11, 0.3, 1);
  near.drawer = kDrawTint;
  near.materials = {translucent(flat(0x8cff78, 0.35, 0.8), 0.5)};
  s.object(p.object("tintpanel3", near))
      .keys({key(0, {-17, 3, -7}, {0, -0.4, 0}, kEase), key(0.6, {-15, 3, -7}, {0, -0.35, 0}),
             key(3.6, {16, 2.5, -7}, {0, 0.3, 0.04}), key(length, {19, 2.5, -7}, {0, 0.4, 0.04}, kEase)});

  s.point(lightColour(0xffdcb4), 1.3, 70).keys({key(0, {0, 8, 5}), key(length, {0, 8, 60})});
  s.distant({0.6, 0.65, 0.8}, 0.7).key(0, {0, 0, 0}, {1.0, 0.6, 0});

  SceneObject& aim = s.null().keys({key(0, {0, 2, 30}), key(length, {-2, 3, 80})});
  s.camera().keys({key(0, {4, 3, -18}, {}, kEase), key(length, {-1, 5, 20}, {}, kEase)}).target(aim);
  p.scene("nn", s);
}

}  // namespace vvz::production
