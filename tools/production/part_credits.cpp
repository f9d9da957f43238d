// Part 1, the credits: three steel plates swing open like doors before a
// teal wall while a spot light sweeps over them, its cone widening.

#include "parts.h"

namespace vvz::production {

void buildCredits(Production& p) {
  Scene s(kFps);

  // Two by two copies of a 256-texel picture: about three pixels a texel at
  // 1280 x 960, soft enough to show no blocks.
  Picture wallPic = paint(256, 256, [](double u, double v) {
    double n = clouds(u * 4, v * 4, 201, {6, 0.5}, 4, 4);
    double g = clouds(u * 1, v * 24, 202, {2, 0.5}, 1, 24);
    return mix(colourOf(0x144650), colourOf(0x5aaaa5), clamp01(n * 0.7 + g * 0.5 - 0.1));
  });
  // Fine cells split in diamonds, so that the spot's soft edge falls
  // smoothly across the wall.
  GridSpec cells{42, 30, false, false, false, false, 2, 2, {}, true};
  Mesh wall = gridSurface(cells, [](int i, int j) { return Vec3{-28 + 56.0 * i / 42, 20 - 40.0 * j / 30, 0}; });
  wall.drawer = kDrawLit;
  wall.materials = {pictureMaterial(p.jpeg("tealwall", wallPic), 0.2, 0.85)};
  s.object(p.object("creditwall", wall)).key(0, {0, 0, 14});

  // The plates hang from a group that sways; each turns about its left edge.
  SceneObject& group = s.null().keys(
      {key(0, {0, 0, 0}, {0, -0.25, 0}), key(3.4, {0, 0, 0}, {0.04, 0.05, 0}), key(6.7, {0, 0, 0}, {0, 0.3, 0})});
  const char* roles[3] = {"code", "music", "graphics"};
  const char* names[3] = {"KRW", "VOP", "KRW \xC2\xB7 VOP"};
  BrushedMetalStyle steelStyle;
  steelStyle.base = colourOf(0xaabec8);
  // Twice the texels of the plates' size on screen at 320 x 240, so that the
  // letters keep their edges at 640 x 480 and above.
  Picture steel = brushedMetal(256, 96, 203, steelStyle);
  for (int i = 0; i < 3; ++i) {
    Picture plate = steel;
    TextStyle role;
    role.pixelSize = 26;
    role.colour = colourOf(0x143c5a);
    role.glowRadius = 4;
    role.glowColour = colourOf(0xfafaff);
    role.glowStrength = 1.2;
    TextStyle name = role;
    name.pixelSize = i == 2 ? 34 : 44;
    drawTextCentred(plate, p.font(false), roles[i], role, 128, 24);
    drawTextCentred(plate, p.font(true), names[i], name, 128, 62);
    // Narrow columns: the light changes mostly across a plate as it turns.
    Mesh slab = box(12, 4.5, 0.5, 16, 3, 1);
    slab.drawer = kDrawLit;
    slab.materials = {pictureMaterial(p.tga("credit" + std::to_string(i), plate, 24, i == 1), 0.48, 0.62)};
    double y = 5.6 - i * 5.6, t0 = 0.05 + i * 0.45;
    const double quarter = kPi / 2;
    s.object(p.object("creditplate" + std::to_string(i), slab))
        .parent(group)
        .pivot({-6, 0, 0})
        .keys({key(0, {-6, y, 0}, {0, -quarter, 0}), key(t0, {-6, y, 0}, {0, -quarter, 0}),
               key(t0 + 1.1, {-6, y, 0}, {0, 0.12, 0}), key(t0 + 1.6, {-6, y, 0}, {0, 0, 0}),
               key(5.6, {-6, y, 0}, {0, -0.05, 0}), key(6.7, {-6, y, -0.5}, {0, -0.5, 0})});
  }

  // A line over the frame's corner (the production's overlay): light
  // letters on black, which the overlay leaves out.
  Picture line = paint(168, 18, [](double, double) { return colourOf(0x000000); });
  TextStyle small;
  small.pixelSize = 12;
  small.colour = colourOf(0xc8f0eb);
  drawText(line, p.font(false), "a demo in twelve parts", small, 2, 13);
  p.tga("creditline", line, 24, true);

  // The spot sweeps from the upper left to the lower right and back. Faces
  // take their light flat, and a cone's falloff is steepest at its rim: a
  // faint narrow spot, fading from its axis, marks the cone, and a broad one
  // on the same aim gives most of the light, so that no rim steps from face
  // to face.
  SceneObject& aim =
      s.null().keys({key(0, {-2, 3, 10}), key(2.2, {-12, 6, 12}), key(4.4, {8, -5, 10}), key(6.7, {16, 2, 12})});
  s.spot({1.0, 0.93, 0.8}, 0.55, 90, 0.35, 0.12)
      .keys({key(0, {-4, 6, -24}), key(6.7, {4, 3, -24})})
      .target(aim)
      .coneAngle(envelope({{0, 0.26}, {3.3, 0.36}, {6.7, 0.46}}))
      .innerAngle(envelope({{0, 0.0}, {6.7, 0.0}}));
  s.spot({1.0, 0.93, 0.8}, 1.1, 90, 0.8, 0.8)
      .keys({key(0, {-4, 6, -24}), key(6.7, {4, 3, -24})})
      .target(aim)
      .coneAngle(envelope({{0, 0.6}, {6.7, 0.8}}))
      .innerAngle(envelope({{0, 0.0}, {6.7, 0.0}}));
  s.point(lightColour(0x3c78a0), 0.5, 60).key(0, {20, 10, -10});

  SceneObject& look = s.null().key(0, {0, 0.5, 0});
  s.camera().keys({key(0, {-8, 2, -34}, {}, kEase), key(6.7, {6, -1, -30}, {}, kEase)}).target(look);
  p.scene("credits", s);
}

}  // namespace vvz::production
