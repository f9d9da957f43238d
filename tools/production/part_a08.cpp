// Part 10: a cluster of low-poly crystals, flat shaded under a red point
// light, a green distant light and a blue spot light.

#include "parts.h"

namespace vvz::production {

void buildA08(Production& p) {
  Scene s(kFps);
  const double P = kPatternSeconds;

  Picture haze = skyPicture(
      1101,
      [](double n, double m) {
        return mix(colourOf(0x191423), colourOf(0x463c50), clamp01(n * 1.3 - 0.2 + (m - 0.5) * 0.25));
      },
      384);
  s.object(skyDome(p, "a08dome", p.jpeg("haze", haze), 160)).key(0, {0, 0, 0});

  // Uneven ground: every vertex lifted or lowered a little by a hash.
  Mesh ground = grid(120, 120, 16, 16);
  ground.drawer = kDrawFlat;
  ground.materials = {flat(0x46425a, 0.08)};
  for (size_t i = 0; i < ground.vertices.size(); ++i) {
    ground.vertices[i].y = 1.2 * (hashWord(static_cast<uint32_t>(i) * 2654435761u + 1102u) / 4294967295.0 - 0.5);
  }
  s.object(p.object("a08ground", ground)).key(0, {0, -6, 0});

  SceneObject& cluster = s.null().keys(turnKeys(P, 4 * P, {0, 0, 0}, {0, 1, 0})).runOn();
  for (int i = 0; i < 13; ++i) {
    double a = kTwoPi * i / 13 * 2.4, r = i == 0 ? 0 : 3 + 1.1 * i;
    double h = i == 0 ? 9 : 6.5 - 0.3 * i;
    Mesh m = crystal(5 + i % 3, 1.4 + 0.15 * (13 - i) * 0.3, h * 0.8, h * 0.4, 1103 + i);
    m.drawer = kDrawFlat;
    m.materials = {flat(i % 3 == 0 ? 0xebebf5 : i % 3 == 1 ? 0xdcf0ff : 0xffebf0, 0.06)};
    Vec3 at{r * cosD(a), -6 + h * 0.45, r * sinD(a)};
    s.object(p.object("crystal" + std::to_string(i), m))
        .parent(cluster)
        .key(0, at, {0.25 * sinD(i), a, 0.3 * cosD(i * 2.0)});
  }

  // Splinters drift round the cluster the other way, between it and the
  // camera and behind it, rising and falling.
  for (int i = 0; i < 6; ++i) {
    Mesh m = crystal(4 + i % 2, 0.8, 2.4, 1.2, 1120 + i);
    m.drawer = kDrawFlat;
    m.materials = {flat(i % 2 ? 0xc8dcff : 0xffe6f0, 0.08)};
    double a = kTwoPi * i / 6, r = 15 + 4 * (i % 3);
    std::vector<SCN_MotionKey> keys;
    for (int k = 0; k <= 8; ++k) {
      double t = P * k / 8, b = a - kTwoPi * 0.35 * k / 8;
      keys.push_back(key(t, {r * cosD(b), -1 + 2.5 * sinD(b * 2 + i) + (i % 3) * 1.5, r * sinD(b)},
                         {0.9 * k + i, 0.6 * k, 0.4 * i}));
    }
    s.object(p.object("splinter" + std::to_string(i), m)).keys(keys).runOn();
  }

  s.point(lightColour(0xff3c28), 1.5, 40).keys(orbitKeys({0, 2, 0}, 12, 3, P, 0, 8)).repeat();
  s.distant({0.25, 1.0, 0.45}, 0.8)
      .keys({linearKey(0, {0, 0, 0}, {0.7, 0, 0}), linearKey(P, {0, 0, 0}, {0.7, kPi, 0})})
      .runOn();
  SceneObject& spotAim = s.null().keys({key(0, {-6, -4, -3}), key(P / 2, {6, -2, 4}), key(P, {-6, -4, -3})}).repeat();
  s.spot({0.3, 0.45, 1.0}, 1.8, 70, 0.45, 0.2).key(0, {-14, 22, -18}).target(spotAim);

  SceneObject& aim = s.null().key(0, {0, -1, 0});
  s.camera()
      .keys({key(0, {-20, 7, -26}, {}, kEase), key(P / 2, {-6, 4, -30}), key(P, {12, 9, -24}, {}, kEase)})
      .target(aim);
  p.scene("a08", s);
}

}  // namespace vvz::production
