// Part 0, the title: the name in gold letters before a violet nebula, the
// camera dollying in, two light flares passing behind the letters.

#include "parts.h"
#include "text.h"

#include "kit/kit_math.h"

namespace vvz::production {

void buildBilde(Production& p) {
  SharedMaps maps = sharedMaps(p);
  SceneBuilder s;

  Picture nebula = paint(128, 128, [](double u, double v) {
    double n = fbm(u * 3, v * 3, 3, 6, 0.55, 101);
    double m = fbm(u * 5 + 3, v * 5, 5, 4, 0.5, 102);
    Rgb deep{12, 6, 40}, violet{90, 30, 120}, rose{230, 110, 150};
    Rgb c = mix(deep, violet, smoothstep(0.35, 0.7, n));
    return mix(c, rose, smoothstep(0.62, 0.85, m) * 0.7);
  });
  std::string back = p.tga("nebula", nebula, 16, false);
  Mesh backdrop = card(100, 76);
  backdrop.kind = 3;
  backdrop.addMaterial(material(1, {255, 255, 255}, 0, 1, 0, back));
  s.object(meshObject(p.object("nebula", backdrop), {key(0, {0, 0, 26})}));

  Mask title = textMask({{"Vovevazer", 60}, {"KRW \xC2\xB7 VOP", 26}}, 384, 120);
  Picture gold = paint(256, 80, [](double u, double v) {
    double band = 0.5 + 0.5 * kit::cosD(v * 9.0);
    Rgb dark{150, 80, 20}, light{255, 225, 140};
    return mix(dark, light, band * (0.8 + 0.2 * fbm(u * 16, v * 4, 16, 3, 0.5, 7)));
  });
  std::string goldMap = p.tga("titlegold", gold, 24, true);
  Mesh letters = maskMesh(title, 24);
  letters.kind = 3;
  letters.addMaterial(material(1, {255, 255, 255}, 0, 1, 0, goldMap));
  s.object(meshObject(p.object("title", letters), {key(0, {0, 0, 0})}));

  // Two lights sweeping behind the letters, their flares hidden by the ink.
  s.light(pointLight({255, 220, 170}, 1, 100,
                     {key(0, {-22, 3.0, 2.5}), key(3.4, {2, 0.4, 2.5}), key(6.7, {24, -2.5, 2.5})}, kRunOn));
  s.flare("LFLR", kOcclude, 0.12f, maps.glowWarm);
  s.light(pointLight({170, 200, 255}, 1, 100,
                     {key(0, {20, -3.2, 4}), key(1.0, {17, -2.6, 4}), key(6.7, {-22, 1.5, 4})}, kRunOn));
  s.flare("LFLR", kOcclude | kFadeOffAxis, 0.09f, maps.glowBlue);

  content::ScnCamera c;
  int32_t aim = s.object(nullObject({key(0, {0, 0.6, 0}), key(6.7, {0, -0.2, 0})}));
  c.target = aim;
  c.keys = {key(0, {-6, 2.5, -46}), key(3.3, {-1.5, 1, -40}), key(6.7, {2.0, -0.5, -35})};
  c.zoom = 3.0f;
  s.camera(c);
  s.envelope("ZOOM", kHold, {valueKey(0, 2.8), valueKey(6.7, 3.3)});
  p.scene("bilde", s.write());
}

}  // namespace vvz::production
