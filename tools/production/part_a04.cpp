// Part 3: a glass sphere and three glass slabs before a turning wall of
// green and magenta squares; the glass bends what lies behind it.

#include "parts.h"

#include <algorithm>

namespace vvz::production {

void buildA04(Production& p) {
  Scene s(kFps);

  // A calm checker of soft green and magenta squares: bent edges show the glass.
  Picture squares = paint(512, 512, [](double u, double v) {
    int cx = static_cast<int>(u * 4), cy = static_cast<int>(v * 4);
    double n = clouds(u * 4, v * 4, 401, {6, 0.5}, 4, 4);
    Colour c = colourOf(((cx + cy) & 1) ? 0x148c5a : 0xe63ca0);
    c = mix(c, colourOf(0xfaf0d2), smoothstep(0.62, 0.8, n) * 0.5);
    double gx = u * 4 - cx, gy = v * 4 - cy;
    double edge = std::min(std::min(gx, 1 - gx), std::min(gy, 1 - gy));
    return mix(colourOf(0x0f142d), c, smoothstep(0.015, 0.05, edge));
  });
  Mesh wall = insideCylinder(60, 110, 40, 8, 4, 2);
  wall.drawer = kDrawCopy;
  wall.materials = {pictureMaterial(p.jpeg("bands", squares, 92), 0, 1)};
  s.object(p.object("bandwall", wall))
      .keys({linearKey(0, {0, 0, 0}, {0, -0.12, 0.05}), linearKey(6.7, {0, 0, 0}, {0, 0.12, -0.05})});

  // Gold stone: marble veins over ochre clouds.
  Picture goldMarble = veinedStone(404, Ramp{{0.2, 0x4a2006}, {0.75, 0xc88a30}, {1.0, 0xffe696}}, 0xa05a14, 0.45, 0.75);
  Mesh ringMesh = torus(9, 1.6, 40, 10, 4, 1);
  ringMesh.drawer = kDrawLit;
  ringMesh.materials = {pictureMaterial(p.jpeg("goldmarble", goldMarble), 0.3, 1.0)};
  s.object(p.object("a04ring", ringMesh))
      .keys(turnKeys(kPatternSeconds, 9, {0, 0, 12}, {0.5, 0, 1}, {1.2, 0, 0}))
      .runOn();
  s.point(lightColour(0xfff0dc), 1.4, 80).keys({key(0, {-10, 12, -14}), key(6.7, {10, 10, -14})});

  // Smooth ripples on the sphere bend the wall like a lens; the slabs' blocks
  // break it into cushions.
  std::string ripples = p.tga("bumpwaves", bumpRipples(128, 128, 402, 3, 40.0), 24, false);
  std::string blocks = p.jpeg("bumpcells", bumpBlocks(64, 64, 4, 4), 92);
  Mesh ball = uvSphere(5.6, 24, 12, 3, 2);
  ball.drawer = kDrawGlass;
  ball.materials = {glassMaterial(ripples, 0)};
  s.object(p.object("glassball", ball)).keys(turnKeys(kPatternSeconds, 10, {0, 0, 0}, {0, 1, 0})).runOn();

  SceneObject& ring = s.null().keys(turnKeys(kPatternSeconds, 20, {0, 0, 0}, {0, -1, 0})).runOn();
  Mesh slab = box(5, 7.5, 0.8, 2);
  slab.drawer = kDrawGlass;
  slab.materials = {glassMaterial(blocks, 0)};
  std::string slabMember = p.object("glassslab", slab);
  for (int i = 0; i < 3; ++i) {
    double a = kTwoPi * i / 3;
    Vec3 at{12 * cosD(a), 0.8 * (i - 1), 12 * sinD(a)};
    s.object(slabMember)
        .parent(ring)
        .keys({key(0, at, {0.1 * i, -a + kPi / 2, 0.15}), key(6.7, at, {-0.1 * i, -a + kPi / 2 + 0.8, -0.15})});
  }

  SceneObject& aim = s.null().key(0, {0, 0, 0});
  s.camera()
      .keys({key(0, {-9, 4, -28}, {}, kEase), key(3.3, {0, 1.5, -25}), key(6.7, {9, -1, -27}, {}, kEase)})
      .target(aim);
  p.scene("a04", s);
}

}  // namespace vvz::production
