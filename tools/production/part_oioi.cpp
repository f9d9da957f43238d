// Part 11, the finale: the name again in lit gold, ringed by one object of
// every kind, flares beating with the music, the picture wiping to white.

#include "parts.h"
#include "text.h"

#include "kit/kit_math.h"

namespace vvz::production {

namespace {

content::ScnObject ringObject(const std::string& member, int i, int count, double spin) {
  double a = kit::kTwoPi * i / count;
  V3 at{18 * kit::cosD(a), 6.5 * kit::sinD(a), 10 + 8 * kit::sinD(a)};
  return meshObject(member, spinKeys(spin, at, {0.5, 1, 0}, {a, a, 0}), kRepeat);
}

// One object of every drawer kind, turning in a ring behind the name.
void addEveryKind(Production& p, SceneBuilder& s, const SharedMaps& maps) {
  std::string env = p.tga("finaleenv", skyMap(64, {90, 140, 255}, {255, 220, 180}, {80, 30, 20}, {255, 255, 255}), 24, true);
  std::string tex = p.tga("finaletiles", tiles(64, 4, 1203, {30, 10, 10}, {240, 120, 40}, {250, 220, 120}), 16, true);
  std::string bump = p.tga("finalebump", bumpWaves(64, 1204), 15, false);
  struct Piece {
    Mesh mesh;
    int32_t kind;
    content::VecMaterial mat;
  };
  std::vector<Piece> pieces;
  pieces.push_back({torusKnot(2, 3, 2.4, 1.0, 0.55, 90, 6), 25, material(2, {255, 255, 255}, 0.5, 0.6, 0, env)});
  pieces.push_back({box({3, 3, 3}, 2), 22, material(1, {255, 255, 255}, 0.3, 1, 0.4, tex)});
  pieces.push_back({torus(2.2, 0.8, 24, 10), 23, material(2, {255, 255, 255}, 0.3, 1, 0.3, env)});
  pieces.push_back({uvSphere(2.6, 20, 10), 21, material(5, {255, 255, 255}, 0, 1, 0, "", bump)});
  pieces.push_back({box({4, 4, 0.4}, 1), 12, material(0, {80, 200, 255}, 0.4, 0.8, 0.4)});
  pieces.push_back({torus(2.2, 1.0, 24, 10), 14, material(1, {255, 255, 255}, 0.3, 1, 0, env)});
  pieces.push_back({uvSphere(2.4, 16, 8), 13, material(1, {255, 255, 255}, 0, 1, 0, env)});
  pieces.push_back({crystal(6, 1.6, 3.0, 1205), 5, material(0, {120, 255, 160}, 0.2, 1, 0)});
  pieces.push_back({box({3, 3, 3}, 2), 3, material(1, {255, 255, 255}, 0, 1, 0, tex)});
  pieces.push_back({cylinder(2, 2.5, 16, true), 10, material(1, {255, 255, 255}, 0.25, 1, 0, tex)});
  for (size_t i = 0; i < pieces.size(); ++i) {
    Mesh m = pieces[i].mesh;
    m.transform([](V3 v) { return v * 1.35; });
    m.kind = pieces[i].kind;
    m.addMaterial(pieces[i].mat);
    s.object(ringObject(p.object("finale" + std::to_string(i), m), static_cast<int>(i), 12, 3 + 0.4 * i));
  }
  // The mixed-material piece: flat, lit, environment-mapped and tinted faces.
  Mesh mixed = torus(3.1, 1.2, 24, 10);
  mixed.kind = 20;
  mixed.addMaterial(material(0, {255, 90, 60}, 0.2, 1, 0));
  mixed.addMaterial(material(1, {255, 255, 255}, 0.3, 1, 0, tex));
  mixed.addMaterial(material(2, {255, 255, 255}, 0.3, 1, 0, env));
  mixed.addMaterial(material(3, {120, 255, 200}, 0.3, 1, 0.5));
  for (size_t i = 0; i < mixed.faces.size(); ++i) mixed.faces[i].material = static_cast<int>(i / 20 == 5 ? 3 : i / 20 % 3);
  s.object(ringObject(p.object("finalemixed", mixed), 10, 12, 5));
  std::vector<V3> wave;
  for (int i = 0; i <= 40; ++i) wave.push_back({-3 + 0.15 * i, 1.2 * kit::sinD(i * 0.5), 0});
  Mesh band = ribbon(wave, 1.2, {0, 0, 1});
  band.kind = 24;
  band.addMaterial(material(1, {255, 255, 255}, 1, 0.3, 0, maps.streak));
  s.object(ringObject(p.object("finaleribbon", band), 11, 12, 4));

}

}  // namespace

void buildOioi(Production& p) {
  SharedMaps maps = sharedMaps(p);
  SceneBuilder s;
  const double P = kPatternSeconds, beat = P / 16;

  Picture sky = paint(128, 128, [](double u, double v) {
    double n = fbm(u * 4, v * 4, 4, 5, 0.5, 1201);
    return mix(Rgb{25, 8, 20}, Rgb{120, 40, 30}, smoothstep(0.35, 0.85, n));
  });
  s.object(meshObject(dome(p, "oioidome", p.jpeg("embers", sky), 150, 16, 8), turnKeys(P, 30, {}, {0, -1, 0}), kRunOn));

  Mask name = textMask({{"Vovevazer", 60}, {"KRW \xC2\xB7 VOP", 26}}, 384, 120);
  std::string goldMap = p.jpeg("finalegold", brushedMetal(128, 1202, {255, 200, 90}));
  Mesh letters = maskMesh(name, 24);
  letters.kind = 10;
  letters.addMaterial(material(1, {255, 255, 255}, 0.45, 0.9, 0, goldMap));
  s.object(meshObject(p.object("finaletitle", letters), {key(0, {0, 0, 0})}));

  addEveryKind(p, s, maps);

  // Beating flares: small owners that kick outwards on every beat.
  for (int i = 0; i < 4; ++i) {
    double a = kit::kTwoPi * (i + 0.5) / 4;
    V3 in{7 * kit::cosD(a), 4.5 * kit::sinD(a), -3}, out{9 * kit::cosD(a), 5.8 * kit::sinD(a), -6};
    s.object(nullObject({key(0, out), key(beat * 0.3, in), key(beat, out)}, kRepeat));
    s.flare("OFLR", i % 2 ? kFadeOffAxis : kOcclude, 0.07f, i % 2 ? maps.ring : maps.glowWarm);
  }

  // The camera ends straight before the name; a white card wipes up over it.
  Mesh white = card(14, 10);
  white.kind = 5;
  white.addMaterial(material(0, {255, 255, 255}, 1.0, 0, 0));
  s.object(meshObject(p.object("finalewhite", white),
                      {key(0, {0, -30, -27}), key(P - 0.7, {0, -30, -27}), key(P - 0.15, {0, 0, -27})}));
  int32_t eye = s.object(nullObject({key(0, {-12, 6, -38}), key(P, {0, 0, -30})}));

  s.light(pointLight({255, 230, 200}, 1.4, 70, {key(0, {-8, 10, -20})}));
  s.envelope("LINT", kRepeat, {valueKey(0, 1.8), valueKey(beat * 0.4, 0.9), valueKey(beat, 1.8)});
  s.light(pointLight({120, 170, 255}, 1.2, 60, orbitKeys({0, 0, 10}, 16, 2, P, 0, 8), kRepeat));
  s.envelope("LINT", kRepeat, {valueKey(0, 0.6), valueKey(beat * 0.5, 1.5), valueKey(beat, 0.6)});
  content::ScnLight spot;
  spot.type = 3;
  spot.intensity = 1.4f;
  spot.range = 80;
  spot.coneAngle = 0.6f;
  spot.edgeAngle = 0.25f;
  spot.target = eye;
  spot.keys = {key(0, {0, 1, 18})};
  s.light(spot);
  s.flare("LFLR", kFacing, 0.16f, maps.glowWhite);

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, 1, 6}), key(P, {0, 0, 0})}));
  c.keys = {key(0, {-12, 6, -38}), key(P * 0.5, {6, -2, -34}), key(P, {0, 0, -30})};
  s.camera(c);
  s.envelope("ZOOM", kHold, {valueKey(0, 2.5), valueKey(P * 0.6, 2.8), valueKey(P, 3.05)});
  p.scene("oioi", s.write());
}

}  // namespace vvz::production
