// Part 4: translucent cubes orbiting a marble core, two coloured point lights
// with flares pulsing on the beat.

#include "parts.h"

namespace vvz::production {

// Builds the scene in three steps: pictures go into p and come back as names, materials and meshes
// refer to those names, and objects in s refer to the packed meshes. Cubes and chips each hang
// from a null object of their own, so one slow turn carries a whole ring while its pieces spin by
// themselves. The scene is handed to p last, once all its objects, lights and the camera are in
// it.
void buildA02(Production& p) {
  SharedMaps maps = sharedMaps(p);
  Scene s(kFps);
  const double beat = kPatternSeconds / 16;

  Picture sky = skyPicture(501, [](double n, double m) {
    // The weight runs from 0.25 to 0.75, so neither base colour shows pure before the pink is laid
    // over.
    Colour c = mix(colourOf(0x3c0a1e), colourOf(0x0f1446), 0.25 + 0.5 * smoothstep(0.25, 0.75, m));
    return mix(c, colourOf(0x8c285a), smoothstep(0.55, 0.8, n) * 0.6);
  });
  s.object(skyDome(p, "a02dome", p.jpeg("a02sky", sky), 200))
      .keys(turnKeys(kPatternSeconds, 40, {0, 0, 0}, {0, 1, 0}))
      .runOn();

  MarbleStyle redMarble;
  redMarble.light = colourOf(0xfadcd2);
  redMarble.cloud = colourOf(0xc8786e);
  redMarble.vein = colourOf(0x780a1e);
  redMarble.veinsX = 3;
  redMarble.veinsY = 2;
  redMarble.turbulence = 1.6;
  Mesh core = uvSphere(4.5, 24, 12, 2, 1);
  core.drawer = kDrawLit;
  core.materials = {pictureMaterial(p.jpeg("redmarble", marble(128, 128, 502, redMarble)), 0.25, 1.0)};
  s.object(p.object("a02core", core))
      .keys(turnKeys(kPatternSeconds, 12, {0, 0, 0}, {0, 1, 0.2}))
      .runOn()
      .flare(maps.glowWhite, 0.16, kOcclude | kFadeOffAxis);

  std::string plasmaMap = p.tga(
      "a02plasma", tinted(plasma(64, 64, 503), Ramp{{0.25, 0x283cdc}, {0.45, 0xc81428}, {0.65, 0xfac83c}}), 24, true);
  SkyStyle pink;
  pink.sky = Ramp{{0.0, 0x5078ff}, {1.0, 0xffc8dc}};
  pink.ground = Ramp{{0.0, 0x8c3c64}, {1.0, 0x3c0a28}};
  pink.sunSize = 0.2;
  pink.sun = colourOf(0xffffff);
  std::string env = p.tga("a02env", skyEnvironment(64, 64, 504, pink), 24, false);
  Mesh plain = box(3.6, 3.6, 3.6, 2);
  plain.drawer = kDrawBlend;
  plain.materials = {translucent(pictureMaterial(plasmaMap, 0.3, 1.0), 0.35)};
  Mesh shiny = box(3.2, 3.2, 3.2, 2);
  shiny.drawer = kDrawBlendEnv;
  shiny.materials = {translucent(pictureMaterial(env, 0.3, 1.0, 2), 0.3)};
  // Each mesh is packed once; the loop below puts four cubes on each name.
  std::string plainMember = p.object("a02cube", plain), shinyMember = p.object("a02shiny", shiny);

  // A whole turn takes twice the keyed length, so the ring makes half a turn and runs on. The loop
  // uses this reference while it adds objects, so it must stay valid as the scene grows.
  SceneObject& orbit =
      s.null().keys(turnKeys(kPatternSeconds, kPatternSeconds * 2, {0, 0, 0}, {0, 1, 0}, {0.35, 0, 0.1})).runOn();
  for (int i = 0; i < 8; ++i) {
    double a = kTwoPi * i / 8;
    // For i = 2, a is a quarter turn and the cube sits at (0, -1.5, 10). Neighbours are at least
    // 7.6 apart, more than their half diagonals together, so they clear each other however they
    // spin.
    Vec3 at{10 * cosD(a), 1.5 * sinD(3 * a), 10 * sinD(a)};
    s.object(i % 2 ? shinyMember : plainMember)
        .parent(orbit)
        .keys(spinKeys(3 + i * 0.4, at, {i % 2 ? 1.0 : -1.0, 1, 0.5}, {a, a, 0}))
        .repeat();
  }

  // Nearer the camera, small bright chips sweep the other way round on a
  // wider orbit, across the cubes and the core.
  Mesh chip = box(2.6, 2.6, 0.4, 1);
  chip.drawer = kDrawBlendEnv;
  chip.materials = {translucent(pictureMaterial(env, 0.4, 1.0, 2), 0.25)};
  std::string chipMember = p.object("a02chip", chip);
  SceneObject& sweep =
      s.null().keys(turnKeys(kPatternSeconds, kPatternSeconds * 1.4, {0, 0, 0}, {0, -1, 0}, {-0.2, 0.5, 0})).runOn();
  for (int i = 0; i < 7; ++i) {
    // Odd chips are pushed on by 0.4 radians, so the gaps alternate between about 1.3 and 0.5.
    double a = kTwoPi * i / 7 + 0.4 * (i % 2);
    // Radius 25 keeps the chips outside the cubes yet nearer the centre than the camera, whose
    // keys lie 31 or more away.
    Vec3 at{25 * cosD(a), 4.5 * sinD(2 * a + 1), 25 * sinD(a)};
    s.object(chipMember)
        .parent(sweep)
        .keys(spinKeys(1.1 + 0.2 * i, at, {1, i % 2 ? -1.0 : 1.0, 0.3}, {a, 0, a}))
        .repeat();
  }

  // The lights breathe on every beat.
  auto pulse = [&](double peak, double low) {
    // First and last values match, so the repeat has no jump. Passing the smaller value first, as
    // the second light does, makes it swell while the other fades.
    return envelope({{0, peak}, {beat * 0.35, low}, {beat, peak}}).repeat();
  };
  s.point(lightColour(0xff463c), 1.4, 40)
      .keys(orbitKeys({0, 0, 0}, 15, 4, kPatternSeconds, 0.3, 8))
      .repeat()
      .intensity(pulse(1.6, 0.7))
      .flare(maps.hexagon, 0.1, kOcclude);
  s.point(lightColour(0x466eff), 1.4, 40)
      .keys(orbitKeys({0, 0, 0}, 15, -4, kPatternSeconds, 3.4, 8, true))
      .repeat()
      .intensity(pulse(0.8, 1.6))
      .flare(maps.ring, 0.11, kOcclude | kFadeOffAxis);
  s.point(lightColour(0xfff0e6), 0.5, 80).key(0, {0, 30, -20});

  SceneObject& aim = s.null().key(0, {0, 0, 0});
  s.camera()
      .keys({key(0, {0, 9, -34}, {}, kEase), key(3.3, {-12, 3, -30}), key(6.7, {-22, -3, -22}, {}, kEase)})
      .target(aim);
  p.scene("a02", s);
}

}  // namespace vvz::production
