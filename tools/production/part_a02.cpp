// Part 4: translucent cubes orbiting a marble core, two coloured point lights
// with flares pulsing on the beat.

#include "parts.h"

#include "kit/kit_math.h"

namespace vvz::production {

void buildA02(Production& p) {
  SharedMaps maps = sharedMaps(p);
  SceneBuilder s;
  const double pi = kit::kPi, beat = kPatternSeconds / 16;

  Picture sky = paint(128, 128, [](double u, double v) {
    double n = fbm(u * 4, v * 4, 4, 5, 0.5, 501);
    return mix(mix(Rgb{60, 10, 30}, Rgb{15, 20, 70}, v), Rgb{140, 40, 90}, smoothstep(0.55, 0.8, n) * 0.6);
  });
  s.object(meshObject(dome(p, "a02dome", p.jpeg("a02sky", sky), 200, 20, 10),
                      turnKeys(kPatternSeconds, 40, {0, 0, 0}, {0, 1, 0}), kRunOn));

  std::string marbleMap = p.jpeg("redmarble", marble(128, 502, {120, 10, 30}, {250, 220, 210}));
  Mesh core = uvSphere(4.5, 24, 12, 2, 1);
  core.kind = 10;
  core.addMaterial(material(1, {255, 255, 255}, 0.25, 1.0, 0, marbleMap));
  s.object(meshObject(p.object("a02core", core), turnKeys(kPatternSeconds, 12, {0, 0, 0}, {0, 1, 0.2}), kRunOn));
  s.flare("OFLR", kOcclude | kFadeOffAxis, 0.16f, maps.glowWhite);

  std::string plasmaMap = p.tga("a02plasma", plasma(64, 503, {200, 20, 40}, {250, 200, 60}, {40, 60, 220}), 24, true);
  std::string env = p.tga("a02env", skyMap(64, {80, 120, 255}, {255, 200, 220}, {60, 10, 40}, {255, 255, 255}), 24, false);
  Mesh plain = box({3.6, 3.6, 3.6}, 2);
  plain.kind = 22;
  plain.addMaterial(material(1, {255, 255, 255}, 0.3, 1.0, 0.35, plasmaMap));
  Mesh shiny = box({3.2, 3.2, 3.2}, 2);
  shiny.kind = 23;
  shiny.addMaterial(material(2, {255, 255, 255}, 0.3, 1.0, 0.3, env));
  std::string plainMember = p.object("a02cube", plain), shinyMember = p.object("a02shiny", shiny);

  int32_t orbit = s.object(nullObject(turnKeys(kPatternSeconds, kPatternSeconds * 2, {0, 0, 0}, {0, 1, 0}, {0.35, 0, 0.1}), kRunOn));
  for (int i = 0; i < 8; ++i) {
    double a = 2 * pi * i / 8;
    V3 at{10 * kit::cosD(a), 1.5 * kit::sinD(3 * a), 10 * kit::sinD(a)};
    content::ScnObject o = meshObject(i % 2 ? shinyMember : plainMember,
                                      spinKeys(3 + i * 0.4, at, {i % 2 ? 1.0 : -1.0, 1, 0.5}, {a, a, 0}), kRepeat);
    o.parent = orbit;
    s.object(o);
  }

  // The lights breathe on every beat.
  auto pulse = [&](double peak, double low) {
    return std::vector<SCN_EnvelopeKey>{valueKey(0, peak), valueKey(beat * 0.35, low), valueKey(beat, peak)};
  };
  s.light(pointLight({255, 70, 60}, 1.4, 40, orbitKeys({0, 0, 0}, 15, 4, kPatternSeconds, 0.3, 8), kRepeat));
  s.envelope("LINT", kRepeat, pulse(1.6, 0.7));
  s.flare("LFLR", kOcclude, 0.1f, maps.hexagon);
  s.light(pointLight({70, 110, 255}, 1.4, 40, orbitKeys({0, 0, 0}, 15, -4, kPatternSeconds, 3.4, 8, true), kRepeat));
  s.envelope("LINT", kRepeat, pulse(0.8, 1.6));
  s.flare("LFLR", kOcclude | kFadeOffAxis, 0.11f, maps.ring);
  s.light(pointLight({255, 240, 230}, 0.5, 80, {key(0, {0, 30, -20})}));

  content::ScnCamera c;
  c.target = s.object(nullObject({key(0, {0, 0, 0})}));
  c.keys = {key(0, {0, 9, -34}), key(3.3, {-12, 3, -30}), key(6.7, {-22, -3, -22})};
  s.camera(c);
  p.scene("a02", s.write());
}

}  // namespace vvz::production
