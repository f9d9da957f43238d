// Part 2: a chrome torus knot, environment-mapped and additive, turning over
// a floor of flat-shaded tiles lit by one warm point light.

#include "parts.h"

namespace vvz::production {

void buildA03(Production& p) {
  Scene s(kFps);
  StudioStyle warmStudio;
  warmStudio.horizon = colourOf(0x7a6452);
  std::string studio = p.tga("studio", studioEnvironment(128, 128, 301, warmStudio), 24, false);

  // A checker of two flat materials, face pair by face pair.
  Mesh floor = grid(120, 120, 24, 24);
  floor.drawer = kDrawFlat;
  floor.materials = {flat(0xff8c28, 0.08, 1.1), flat(0x3c1e14, 0.1, 1.0)};
  for (size_t k = 0; k < floor.faces.size(); ++k) {
    int q = static_cast<int>(k / 2), i = q % 24, j = q / 24;
    floor.faces[k].material = (i + j) & 1;
  }
  s.object(p.object("tilefloor", floor)).key(0, {0, -9, 0});

  // About 3,000 faces: a round silhouette at any distance the camera takes.
  Mesh knot = torusKnot(2, 3, 6.0, 2.4, 1.35, 150, 10);
  knot.drawer = kDrawAddEnv;
  knot.materials = {pictureMaterial(studio, 0.45, 0.7, 2)};
  s.object(p.object("chromeknot", knot))
      .keys(turnKeys(kPatternSeconds, 13.34, {0, 1, 0}, {0.5, 1, 0.25}, {0.3, 0, 0}))
      .runOn();

  s.point(lightColour(0xffbe78), 1.6, 60).keys(orbitKeys({0, 0, 0}, 14, 2, 6.67, 0.5, 8, true)).repeat();

  SceneObject& aim = s.null().keys({key(0, {0, -1.5, 0}), key(6.7, {0, 0, 0})});
  std::vector<SCN_MotionKey> path = orbitKeys({0, 0, 0}, 33, 12, 20, -2.0, 12);
  path.resize(5);                                  // a third of the orbit over the part
  path.front().tension = path.back().tension = 1;  // eased from and to rest
  s.camera().keys(path).target(aim).zoom(envelope({{0, 3.3}, {6.7, 2.9}}));
  p.scene("a03", s);
}

}  // namespace vvz::production
