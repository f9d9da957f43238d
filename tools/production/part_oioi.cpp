// Part 11, the finale: the name again in extruded gold, ringed by one object
// of every kind, flares beating with the music, the picture wiping to white.

#include "parts.h"

namespace vvz::production {

namespace {

// Places slot i of count on an ellipse that leans back in depth: the sine that lifts a piece also
// pushes it away. With a count of 12, slot 3 sits at (0, 6.5, 18) and slot 9 at (0, -6.5, 2), so
// the centres stay behind the title at z 0. The slot's angle is also the starting pitch and
// heading, so that the pieces do not all start in one pose.
void ringObject(Scene& s, const std::string& member, int i, int count, double spin) {
  double a = kTwoPi * i / count;
  Vec3 at{18 * cosD(a), 6.5 * sinD(a), 10 + 8 * sinD(a)};
  s.object(member).keys(spinKeys(spin, at, {0.5, 1, 0}, {a, a, 0})).repeat();
}

// The mixed-material piece: flat, lit, environment-mapped and blended faces
// in bands round the ring.
Mesh mixedTorus(const std::string& tex, const std::string& env) {
  Mesh m = torus(3.1, 1.2, 24, 10);
  m.drawer = kDrawMixed;
  m.materials = {flat(0xff5a3c, 0.2), pictureMaterial(tex, 0.3, 1, 1), pictureMaterial(env, 0.3, 1, 2),
                 translucent(flat(0x78ffc8, 0.3), 0.5)};
  // translucent() sets the transparency alone, so the kind is set here by hand.
  m.materials[3].kind = 3;
  // Materials go round in runs of 20 faces: 0 to 19 take 0, 20 to 39 take 1, 40 to 59 take 2, then
  // 0 again. Run 5, faces 100 to 119, would come out as 2 and takes the blended material 3
  // instead.
  for (size_t i = 0; i < m.faces.size(); ++i) m.faces[i].material = static_cast<int>(i / 20 == 5 ? 3 : i / 20 % 3);
  return m;
}

// One object of every drawer kind, turning in a ring behind the name.
void addEveryKind(Production& p, Scene& s, const SharedMaps& maps) {
  SkyStyle bright;
  bright.sky = Ramp{{0.0, 0x5a8cff}, {1.0, 0xffdcb4}};
  bright.ground = Ramp{{0.0, 0x80402a}, {1.0, 0x501e14}};
  bright.sunSize = 0.25;
  std::string env = p.tga("finaleenv", skyEnvironment(64, 64, 1206, bright), 24, true);
  TileStyle warm;
  warm.tileA = colourOf(0xf07828);
  warm.tileB = colourOf(0xfadc78);
  warm.groutColour = colourOf(0x1e0a0a);
  std::string tex = p.tga("finaletiles", tiles(64, 64, 1203, warm), 16, true);
  std::string bump = p.tga("finalebump", bumpRipples(64, 64, 1204, 3, 12.0), 15, false);
  struct Piece {
    Mesh mesh;
    int32_t drawer;
    Material material;
  };
  // A piece's index here gives its slot in the ring, its member name and its spin. These ten fill
  // slots 0 to 9 of 12, and the mixed torus and the ribbon take 10 and 11, so an added piece needs
  // a larger count and new slots for those two.
  std::vector<Piece> pieces;
  pieces.push_back({torusKnot(2, 3, 2.4, 1.0, 0.55, 64, 6), kDrawAddEnv, pictureMaterial(env, 0.5, 0.6, 2)});
  pieces.push_back({box(3, 3, 3, 2), kDrawBlend, translucent(pictureMaterial(tex, 0.3, 1), 0.4)});
  pieces.push_back({torus(2.2, 0.8, 24, 10), kDrawBlendEnv, translucent(pictureMaterial(env, 0.3, 1, 2), 0.3)});
  pieces.push_back({uvSphere(2.6, 20, 10), kDrawGlass, glassMaterial(bump, 0)});
  pieces.push_back({box(4, 4, 0.4, 1), kDrawTint, translucent(flat(0x50c8ff, 0.4, 0.8), 0.4)});
  pieces.push_back({torus(2.2, 1.0, 24, 10), kDrawAffineLit, pictureMaterial(env, 0.3, 1)});
  pieces.push_back({uvSphere(2.4, 16, 8), kDrawAffine, pictureMaterial(env, 0, 1)});
  pieces.push_back({crystal(6, 1.6, 1.8, 0.6, 1205), kDrawFlat, flat(0x78ffa0, 0.2)});
  pieces.push_back({box(3, 3, 3, 2), kDrawCopy, pictureMaterial(tex, 0, 1)});
  pieces.push_back({cylinder(2, 2.5, 16), kDrawLit, pictureMaterial(tex, 0.25, 1)});
  for (size_t i = 0; i < pieces.size(); ++i) {
    Mesh m = pieces[i].mesh;
    scale(m, {1.35, 1.35, 1.35});
    m.drawer = pieces[i].drawer;
    m.materials = {pieces[i].material};
    // The period grows with the slot, from 3 seconds at slot 0 to 6.6 at slot 9, so that no two of
    // the ten turn at the same rate.
    ringObject(s, p.object("finale" + std::to_string(i), m), static_cast<int>(i), 12, 3 + 0.4 * i);
  }
  ringObject(s, p.object("finalemixed", mixedTorus(tex, env)), 10, 12, 5);
  std::vector<Vec3> wave;
  for (int i = 0; i <= 40; ++i) wave.push_back({-3 + 0.15 * i, 1.2 * sinD(i * 0.5), 0});
  Mesh band = ribbon(
      wave, false, [](double) { return 0.6; }, [](double) { return 0.0; }, true, 1);
  band.drawer = kDrawAdd;
  band.materials = {pictureMaterial(maps.streak, 1, 0.3)};
  ringObject(s, p.object("finaleribbon", band), 11, 12, 4);
}

}  // namespace

void buildOioi(Production& p) {
  SharedMaps maps = sharedMaps(p);
  Scene s(kFps);
  const double P = kPatternSeconds, beat = P / 16;

  Picture sky = skyPicture(
      1201,
      [](double n, double m) {
        return mix(colourOf(0x190814), colourOf(0x78281e), smoothstep(0.35, 0.85, n) * (0.8 + 0.4 * m));
      },
      384);
  s.object(skyDome(p, "oioidome", p.jpeg("embers", sky), 150)).keys(turnKeys(P, 30, {}, {0, -1, 0})).runOn();

  BrushedMetalStyle goldStyle;
  goldStyle.base = colourOf(0xffc85a);
  Mesh letters = textSolid(p.font(), {{"Vovevazer", 2.7}, {"KRW \xC2\xB7 VOP", 1.3}}, 0.37, 0.8);
  letters.drawer = kDrawLit;
  letters.materials = {pictureMaterial(p.jpeg("finalegold", brushedMetal(128, 128, 1202, goldStyle)), 0.45, 0.9)};
  s.object(p.object("finaletitle", letters)).key(0, {0, 0, 0});

  addEveryKind(p, s, maps);

  // Beating flares: small owners that kick outwards on every beat.
  for (int i = 0; i < 4; ++i) {
    double a = kTwoPi * (i + 0.5) / 4;
    Vec3 in{7 * cosD(a), 4.5 * sinD(a), -3}, out{9 * cosD(a), 5.8 * sinD(a), -6};
    // At `out` on the beat, at `in` 0.3 of a beat later, then slowly back; equal first and last
    // keys close the loop without a jump.
    s.null()
        .keys({key(0, out), key(beat * 0.3, in), key(beat, out)})
        .repeat()
        .flare(i % 2 ? maps.ring : maps.glowWarm, 0.07, i % 2 ? kFadeOffAxis : kOcclude);
  }

  // The camera ends straight before the name; a white card wipes up over it.
  Mesh white = plane(14, 10);
  white.drawer = kDrawFlat;
  // Full ambient and no diffuse keep the card white whatever the lights do.
  white.materials = {flat(0xffffff, 1.0, 0)};
  // The card waits 30 units below and rises from 0.7 to 0.15 seconds before the end. Its z of -27
  // lies 3 units before the camera's last key at z -30, so the two must be moved together.
  s.object(p.object("finalewhite", white))
      .keys({key(0, {0, -30, -27}), key(P - 0.7, {0, -30, -27}), key(P - 0.15, {0, 0, -27})});
  // Shares the first and last camera positions but not the middle key, so the spot behind the name
  // points at the camera only roughly in between. A change to the camera's ends belongs here too.
  SceneObject& eye = s.null().keys({key(0, {-12, 6, -38}), key(P, {0, 0, -30})});

  s.point(lightColour(0xffe6c8), 1.4, 70)
      .key(0, {-8, 10, -20})
      .intensity(envelope({{0, 1.8}, {beat * 0.4, 0.9}, {beat, 1.8}}).repeat());
  // This light peaks half way between beats, while the one above peaks on the beat, so the two
  // take turns.
  s.point(lightColour(0x78aaff), 1.2, 60)
      .keys(orbitKeys({0, 0, 10}, 16, 2, P, 0, 8))
      .repeat()
      .intensity(envelope({{0, 0.6}, {beat * 0.5, 1.5}, {beat, 0.6}}).repeat());
  s.spot({1, 1, 1}, 1.4, 80, 0.6, 0.25).key(0, {0, 1, 18}).target(eye).flare(maps.glowWhite, 0.16, kFacing);

  SceneObject& aim = s.null().keys({key(0, {0, 1, 6}), key(P, {0, 0, 0})});
  s.camera()
      .keys({key(0, {-12, 6, -38}, {}, kEase), key(P * 0.5, {6, -2, -34}), key(P, {0, 0, -30}, {}, kEase)})
      .target(aim)
      .zoom(envelope({{0, 2.5}, {P * 0.6, 2.8}, {P, 3.05}}));
  p.scene("oioi", s);
}

}  // namespace vvz::production
