// Part 2: a chrome torus knot, environment-mapped and additive, turning over
// a floor of flat-shaded tiles lit by one warm point light.

#include "parts.h"

#include "kit/kit_math.h"

namespace vvz::production {

void buildA03(Production& p) {
  SceneBuilder s;
  std::string studio = p.tga("studio", studioMap(128, {255, 235, 210}), 24, false);

  Mesh floor = plane(120, 120, 24, 24, 1, 1);
  floor.kind = 5;
  floor.materials = {material(0, {255, 140, 40}, 0.08, 1.1, 0), material(0, {60, 30, 20}, 0.1, 1.0, 0)};
  for (size_t k = 0; k < floor.faces.size(); ++k) {
    int q = static_cast<int>(k / 2), i = q % 24, j = q / 24;
    floor.faces[k].material = (i + j) & 1;
  }
  s.object(meshObject(p.object("tilefloor", floor), {key(0, {0, -9, 0})}));

  Mesh knot = torusKnot(2, 3, 6.0, 2.4, 1.35, 200, 10);
  knot.kind = 25;
  knot.addMaterial(material(2, {255, 255, 255}, 0.45, 0.7, 0, studio));
  content::ScnObject k = meshObject(p.object("chromeknot", knot),
                                    turnKeys(kPatternSeconds, 13.34, {0, 1, 0}, {0.5, 1, 0.25}, {0.3, 0, 0}), kRunOn);
  s.object(k);

  s.light(pointLight({255, 190, 120}, 1.6, 60, orbitKeys({0, 0, 0}, 14, 2, 6.67, 0.5, 8, true), kRepeat));

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, -1.5, 0}), key(6.7, {0, 0, 0})}));
  c.keys = orbitKeys({0, 0, 0}, 33, 12, 20, -2.0, 12);
  c.keys.resize(5);  // a third of the orbit over the part
  s.camera(c);
  s.envelope("ZOOM", kHold, {valueKey(0, 3.3), valueKey(6.7, 2.9)});
  p.scene("a03", s.write());
}

}  // namespace vvz::production
