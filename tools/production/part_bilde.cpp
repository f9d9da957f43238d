// Part 0, the title: the name in extruded gold letters before a violet
// nebula, the camera dollying in, two lights sweeping behind the letters
// whose flares the letters hide as they pass.

#include "parts.h"

namespace vvz::production {

void buildBilde(Production& p) {
  SharedMaps maps = sharedMaps(p);
  Scene s(kFps);

  // Large, so that the nebula holds its soft edges at 1280 x 960: about two
  // pixels a texel there, under one at 320 x 240.
  Picture nebula = paint(768, 576, [](double u, double v) {
    double n = clouds(u * 3, v * 3, 101, {6, 0.55}, 3, 3);
    double m = clouds(u * 5 + 3, v * 5, 102, {4, 0.5}, 5, 5);
    Colour c = mix(colourOf(0x0a0422), colourOf(0x5a1e78), smoothstep(0.35, 0.7, n));
    return mix(c, colourOf(0xe66e96), smoothstep(0.62, 0.85, m) * 0.7);
  });
  Mesh backdrop = plane(100, 76);
  backdrop.drawer = kDrawCopy;
  backdrop.materials = {pictureMaterial(p.jpeg("nebula", nebula, 90), 0, 1)};
  s.object(p.object("nebula", backdrop)).key(0, {0, 0, 26});

  // Gold in bands across the letters; the lights passing behind and in front
  // of them pick out the bevels.
  Picture gold = paint(128, 64, [](double u, double v) {
    double band = 0.5 + 0.5 * cosD(v * 9.0);
    double grain = 0.5 + 0.5 * fbm(NoiseKind::Gradient, u * 16, v * 4, 7, {3, 0.5}, 16, 4);
    return mix(colourOf(0x965014), colourOf(0xffe18c), band * (0.8 + 0.2 * grain));
  });
  Mesh letters = textSolid(p.font(), {{"Vovevazer", 2.7}, {"KRW \xC2\xB7 VOP", 1.3}}, 0.33, 0.8);
  letters.drawer = kDrawLit;
  letters.materials = {pictureMaterial(p.tga("titlegold", gold, 24, true), 0.35, 1.0)};
  // The letters turn a little as the camera comes in, so that their depth reads.
  s.object(p.object("title", letters))
      .keys({key(0, {0, 0, 0}, {0.06, -0.18, 0}), key(6.7, {0, 0, 0}, {-0.02, 0.1, 0})});

  s.point(lightColour(0xffdcaa), 1.3, 60)
      .keys({key(0, {-22, 3.0, 2.5}), key(3.4, {2, 0.4, 2.5}), key(6.7, {24, -2.5, 2.5})})
      .runOn()
      .flare(maps.glowWarm, 0.12, kOcclude);
  s.point(lightColour(0xaac8ff), 1.1, 60)
      .keys({key(0, {20, -3.2, 4}), key(1.0, {17, -2.6, 4}), key(6.7, {-22, 1.5, 4})})
      .runOn()
      .flare(maps.glowBlue, 0.09, kOcclude | kFadeOffAxis);
  // A soft light from the front keeps the faces of the letters readable.
  s.point(lightColour(0xffe8c8), 0.9, 90).key(0, {-8, 10, -30});

  SceneObject& aim = s.null().keys({key(0, {0, 0.6, 0}), key(6.7, {0, -0.2, 0})});
  s.camera()
      .keys({key(0, {-6, 2.5, -46}, {}, kEase), key(3.3, {-1.5, 1, -40}), key(6.7, {2.0, -0.5, -35}, {}, kEase)})
      .target(aim)
      .zoom(envelope({{0, 2.8}, {6.7, 3.3}}));
  p.scene("bilde", s);
}

}  // namespace vvz::production
