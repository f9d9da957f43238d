// Part 6: a machine of brass gears, chrome teeth and rusty arms in one
// hierarchy; the camera keeps its eye on the gear at the end of the arm.

#include "parts.h"

#include <cmath>

namespace vvz::production {

namespace {

// A gear of three materials in one object: brass faces (lit texture), chrome
// teeth (environment-mapped) and a flat cyan hub.
Mesh brassGear(int teeth, double radius, double depth, const std::string& brass, const std::string& chrome,
               int stepsPerTooth = 6) {
  Mesh m = gear(teeth, radius, 0.9, depth, 0, stepsPerTooth);
  m.drawer = kDrawMixed;
  m.materials = {pictureMaterial(brass, 0.25, 1.0, 1), pictureMaterial(chrome, 0.35, 0.8, 2), flat(0x3cc8dc, 0.2)};
  for (MeshFace& f : m.faces) {
    Vec3 n = faceNormal(m, f);
    f.material = std::fabs(n.z) > std::fabs(n.x) + std::fabs(n.y) ? 0 : 1;
  }
  Mesh hub = cylinder(radius * 0.35, depth * 1.6, 16);
  rotate(hub, kPi / 2, 0, 0);
  setMaterial(hub, 2);
  return merge(m, hub, true);
}

// A train of meshing gears in one plane: each after the first sits at its
// angle from the one before, its turn as long as its teeth are many and the
// other way round. Turns slower than the part run on past its length, so
// that every key lies within it.
struct Wheel {
  std::string member;
  int teeth;
  double radius;
  double angle;  // from the wheel before, radians
};
void train(Scene& s, const std::vector<Wheel>& wheels, Vec3 first, double firstPeriod, double direction,
           double length) {
  Vec3 at = first;
  for (size_t k = 0; k < wheels.size(); ++k) {
    const Wheel& w = wheels[k];
    if (k > 0) {
      double d = wheels[k - 1].radius + w.radius + 1.0;
      at = at + Vec3{d * cosD(w.angle), d * sinD(w.angle), 0};
    }
    double period = firstPeriod * w.teeth / wheels[0].teeth;
    double turn = k % 2 ? -direction : direction;
    Rotation start{0, 0, 0.3 * static_cast<double>(k)};
    if (period > length) {
      s.object(w.member).keys(turnKeys(length, period, at, {0, 0, turn}, start)).runOn();
    } else {
      s.object(w.member).keys(spinKeys(period, at, {0, 0, turn}, start)).repeat();
    }
  }
}

// The same far off, flat shaded: brass faces, steel teeth, a cyan hub; teeth
// of four steps (the fewest), as sharp at their size, fewer faces to set up.
Mesh farGear(int teeth, double radius, double depth) {
  Mesh m = gear(teeth, radius, 0.9, depth, 0, 4);
  m.drawer = kDrawFlat;
  m.materials = {flat(0xc8963c, 0.2), flat(0x9aa6b4, 0.25), flat(0x3cc8dc, 0.2)};
  for (MeshFace& f : m.faces) {
    Vec3 n = faceNormal(m, f);
    f.material = std::fabs(n.z) > std::fabs(n.x) + std::fabs(n.y) ? 0 : 1;
  }
  Mesh hub = cylinder(radius * 0.35, depth * 1.6, 8);
  rotate(hub, kPi / 2, 0, 0);
  setMaterial(hub, 2);
  return merge(m, hub, true);
}

}  // namespace

void buildA01(Production& p) {
  Scene s(kFps);
  const double len = kPatternSeconds / 2;

  Picture bg = skyPicture(701, [](double n, double m) {
    return mix(colourOf(0x0a2837), colourOf(0x285a64), clamp01(n * 1.2 - 0.1 + (m - 0.5) * 0.3));
  });
  s.object(skyDome(p, "a01dome", p.jpeg("a01sky", bg), 150)).key(0, {0, 0, 0});

  BrushedMetalStyle brassStyle;
  brassStyle.base = colourOf(0xd8a040);
  brassStyle.streaks = 0.3;
  brassStyle.sheen = 0.2;
  std::string brass = p.tga("brass", brushedMetal(128, 128, 702, brassStyle), 24, true);
  StudioStyle cool;
  cool.horizon = colourOf(0x5a6a80);
  std::string chrome = p.tga("chromeenv", studioEnvironment(64, 64, 705, cool), 16, true);
  std::string rustMap = p.jpeg("rust", rust(128, 128, 703));

  Mesh base = cylinder(7, 2, 32);
  base.drawer = kDrawFlat;
  base.materials = {flat(0x5a6e82, 0.2)};
  s.object(p.object("a01base", base)).key(0, {0, -10, 0});

  // The shaft turns steadily; the arm swings up and stays; the small gear
  // spins at its end.
  Mesh shaftMesh = box(1.6, 10, 1.6, 1);
  shaftMesh.drawer = kDrawLit;
  shaftMesh.materials = {pictureMaterial(rustMap, 0.25, 1.0)};
  SceneObject& shaft =
      s.object(p.object("a01shaft", shaftMesh)).keys(turnKeys(len, 14, {0, -4, 0}, {0, 1, 0}, {0, -0.5, 0})).runOn();

  Mesh armMesh = box(14, 1.4, 1.4, 2);
  armMesh.drawer = kDrawLit;
  armMesh.materials = {pictureMaterial(rustMap, 0.25, 1.0)};
  SceneObject& arm = s.object(p.object("a01arm", armMesh))
                         .parent(shaft)
                         .pivot({-7, 0, 0})
                         .keys({key(0, {0, 5, 0}, {0, 0, -0.5}), key(1.6, {0, 5, 0}, {0, 0, 0.35})})
                         .hold();

  std::string gearMember = p.object("a01gear", brassGear(12, 3.2, 1.2, brass, chrome));
  SceneObject& small = s.object(gearMember).parent(arm).keys(spinKeys(1.5, {7, 0, 0}, {0, 0, 1})).repeat();

  // A train of gears in one plane behind the arm: each turns the next.
  std::string bigMember = p.object("a01biggear", brassGear(20, 6.0, 1.6, brass, chrome));
  std::string midMember = p.object("a01midgear", brassGear(12, 3.4, 1.4, brass, chrome));
  s.object(bigMember).keys(turnKeys(len, 4, {0, 3, 9}, {0, 0, -1})).runOn();
  const double mesh = 6.0 + 3.4 + 1.0;
  for (int k = 0; k < 3; ++k) {
    double a = 0.3 + k * 2.1;
    Vec3 at{mesh * cosD(a), 3 + mesh * sinD(a), 9};
    s.object(midMember).keys(spinKeys(2.4, at, {0, 0, 1}, {0, 0, 0.26 * k})).repeat();
  }
  s.object(gearMember).keys(spinKeys(1.5, {-14, -6, 6}, {0, 0, -1}, {0.2, -0.4, 0})).repeat();

  // Far behind, a great wheel drives a chain of smaller ones; a rod on the
  // wheel rocks a lever up and down.
  // The far wheels are small on screen and half hidden: flat shaded.
  std::string wheelMember = p.object("a01wheel", farGear(32, 9.5, 2.0));
  std::string pinionMember = p.object("a01pinion", farGear(8, 2.4, 1.2));
  std::string fifteenMember = p.object("a01gear15", farGear(15, 4.5, 1.4));
  std::string farMidMember = p.object("a01gear12", farGear(12, 3.4, 1.4));
  train(s,
        {{wheelMember, 32, 9.5, 0},
         {fifteenMember, 15, 4.5, 0.4},
         {pinionMember, 8, 2.4, -0.6},
         {farMidMember, 12, 3.4, 0.9}},
        {10, -9, 24}, 9, 1, len);
  Mesh leverMesh = box(16, 1.0, 1.0, 1);
  leverMesh.drawer = kDrawLit;
  leverMesh.materials = {pictureMaterial(rustMap, 0.25, 1.0)};
  s.object(p.object("a01lever", leverMesh))
      .pivot({-8, 0, 0})
      .keys({key(0, {-12, -2, 21}, {0, 0, 0.35}, kEase), key(len / 2, {-12, -2, 21}, {0, 0, -0.3}, kEase),
             key(len, {-12, -2, 21}, {0, 0, 0.35}, kEase)})
      .repeat();

  // Near the camera, a great gear at the frame's edge turns past it: the
  // machine seen through its own works.
  s.object(bigMember).keys(spinKeys(3, {-23, -13, -7}, {0, 0, -1})).repeat();

  s.point(lightColour(0xffdcaa), 1.3, 70).keys({key(0, {-15, 14, -15}), key(len, {5, 16, -18})});
  s.distant({0.4, 0.7, 0.9}, 0.6).key(0, {0, 0, 0}, {0.6, 2.4, 0});

  s.camera().keys({key(0, {-16, 6, -20}, {}, kEase), key(len, {-2, 9, -24}, {}, kEase)}).target(small).zoom(2.8);
  p.scene("a01", s);
}

}  // namespace vvz::production
