// Part 6: a machine of brass gears, chrome teeth and rusty arms in one
// hierarchy; the camera keeps its eye on the gear at the end of the arm.

#include "parts.h"

#include "kit/kit_math.h"

namespace vvz::production {

// A gear: brass faces (lit texture), chrome teeth (environment-mapped) and a
// tinted glass ring, one object of several materials.
static Mesh gear(int teeth, double radius, double depth, const std::string& brass, const std::string& chrome) {
  Mesh m = prism([&](double a) { return radius + 0.9 * smoothstep(-0.35, 0.35, kit::sinD(teeth * a)); },
                 teeth * 6, depth);
  m.kind = 20;
  m.addMaterial(material(1, {255, 255, 255}, 0.25, 1.0, 0, brass));
  m.addMaterial(material(2, {255, 255, 255}, 0.35, 0.8, 0, chrome));
  int caps = 2 * teeth * 6;
  for (size_t i = 0; i < m.faces.size(); ++i) m.faces[i].material = static_cast<int>(i) < caps ? 0 : 1;
  Mesh hub = cylinder(radius * 0.35, depth * 1.6, 16, true);
  int flat = m.addMaterial(material(0, {60, 200, 220}, 0.2, 1.0, 0));
  m.append(hub, flat);
  return m;
}

void buildA01(Production& p) {
  SceneBuilder s;
  const double len = kPatternSeconds / 2;

  Picture bg = paint(128, 64, [](double u, double v) {
    return mix(Rgb{10, 40, 55}, Rgb{40, 90, 100}, clamp01(fbm(u * 4, v * 2, 4, 4, 0.5, 701) * 1.2 - 0.1));
  });
  s.object(meshObject(dome(p, "a01dome", p.jpeg("a01sky", bg), 150, 16, 8), {key(0, {0, 0, 0})}));

  std::string brass = p.tga("brass", wood(128, 702, {150, 100, 30}, {240, 200, 90}), 24, true);
  std::string chrome = p.tga("chromeenv", studioMap(64, {230, 240, 255}), 16, true);
  std::string rustMap = p.jpeg("rust", rust(128, 703));

  Mesh base = cylinder(7, 2, 32, true);
  base.transform([](V3 v) { return V3{v.x, v.z, -v.y}; });
  base.kind = 5;
  base.addMaterial(material(0, {90, 110, 130}, 0.2, 1.0, 0));
  s.object(meshObject(p.object("a01base", base), {key(0, {0, -10, 0})}));

  // The shaft turns steadily; the arm swings up and stays; the small gear
  // spins at its end.
  Mesh shaftMesh = box({1.6, 10, 1.6}, 1);
  shaftMesh.kind = 10;
  shaftMesh.addMaterial(material(1, {255, 255, 255}, 0.25, 1.0, 0, rustMap));
  int32_t shaft = s.object(meshObject(p.object("a01shaft", shaftMesh),
                                      turnKeys(len, 14, {0, -4, 0}, {0, 1, 0}, {0, -0.5, 0}), kRunOn));

  Mesh armMesh = box({14, 1.4, 1.4}, 2);
  armMesh.kind = 10;
  armMesh.addMaterial(material(1, {255, 255, 255}, 0.25, 1.0, 0, rustMap));
  content::ScnObject arm = meshObject(p.object("a01arm", armMesh),
                                      {key(0, {0, 5, 0}, {0, 0, -0.5}), key(1.6, {0, 5, 0}, {0, 0, 0.35})}, kHold);
  arm.parent = shaft;
  arm.pivot[0] = -7;
  int32_t armIndex = s.object(arm);

  std::string gearMember = p.object("a01gear", gear(12, 3.2, 1.2, brass, chrome));
  content::ScnObject small = meshObject(gearMember, spinKeys(1.5, {7, 0, 0}, {0, 0, 1}), kRepeat);
  small.parent = armIndex;
  int32_t smallIndex = s.object(small);

  // A train of gears in one plane behind the arm: each turns the next.
  std::string bigMember = p.object("a01biggear", gear(20, 6.0, 1.6, brass, chrome));
  std::string midMember = p.object("a01midgear", gear(12, 3.4, 1.4, brass, chrome));
  s.object(meshObject(bigMember, turnKeys(len, 4, {0, 3, 9}, {0, 0, -1}), kRunOn));
  const double mesh = 6.0 + 3.4 + 1.0;
  for (int k = 0; k < 3; ++k) {
    double a = 0.3 + k * 2.1;
    V3 at{mesh * kit::cosD(a), 3 + mesh * kit::sinD(a), 9};
    s.object(meshObject(midMember, spinKeys(2.4, at, {0, 0, 1}, {0, 0, 0.26 * k}), kRepeat));
  }
  s.object(meshObject(gearMember, spinKeys(1.5, {-14, -6, 6}, {0, 0, -1}, {0.2, -0.4, 0}), kRepeat));

  s.light(pointLight({255, 220, 170}, 1.3, 70, {key(0, {-15, 14, -15}), key(len, {5, 16, -18})}));
  content::ScnLight fill;
  fill.type = 1;
  fill.colour[0] = 0.4f;
  fill.colour[1] = 0.7f;
  fill.colour[2] = 0.9f;
  fill.intensity = 0.6f;
  fill.keys = {key(0, {0, 0, 0}, {0.6, 2.4, 0})};
  s.light(fill);

  content::ScnCamera c;
  c.target = smallIndex;
  c.keys = {key(0, {-16, 6, -20}), key(len, {-2, 9, -24})};
  c.zoom = 2.8f;
  s.camera(c);
  p.scene("a01", s.write());
}

}  // namespace vvz::production
