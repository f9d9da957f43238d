// Part 9: ribbons of light winding through the dark, and sparks whose flares
// flash up only while they face the camera.

#include "parts.h"

#include <cmath>

namespace vvz::production {

// Paints and packs one strip and one closed band for each of six ribbons, then sets nine sparks
// that share a single mesh among them. Everything but the light adds its own slow turn or spin,
// and the camera sweeps a quarter circle outside it all.
void buildA09(Production& p) {
  SharedMaps maps = sharedMaps(p);
  Scene s(kFps);
  const double P = kPatternSeconds;

  Picture night = skyPicture(
      1001,
      [](double n, double m) {
        Colour c = mix(colourOf(0x04061e), colourOf(0x1e145a), smoothstep(0.4, 0.75, n));
        return mix(c, colourOf(0x5a3ca0), smoothstep(0.7, 0.9, m) * 0.5);
      },
      384);
  s.object(skyDome(p, "a09dome", p.jpeg("nightsky", night), 150)).keys(turnKeys(P, 60, {0, 0, 0}, {0, 1, 0})).runOn();

  // A glowing strip: bright along its middle (across is u), dark at its edges.
  const uint32_t neon[3] = {0x3cf0ff, 0xff3cdc, 0xffc83c};
  for (int r = 0; r < 6; ++r) {
    Colour c = colourOf(neon[r % 3]);
    Picture strip = paint(16, 64, [&](double u, double v) {
      double across = 1 - std::fabs(u - 0.5) * 2;
      // Both terms reach zero at the edges, and black adds nothing when drawn additively, so the
      // band has no hard border. At u = 0.25, across is 0.5, the colour is at most a quarter and
      // the white about 0.04.
      double l = across * across * (0.6 + 0.4 * sinD(v * 40 + r));
      double white = 0.31 * across * across * across;
      return c * l + Colour{white, white, white};
    });
    std::string map = p.tga("ribbon" + std::to_string(r), strip, r % 2 == 0 ? 24 : 16, r % 2 == 0);
    std::vector<Vec3> pts;
    for (int i = 0; i < 84; ++i) {
      double t = kTwoPi * i / 84;
      // k must stay whole (2, 3 or 4), so that the height returns to its start when t completes
      // its turn. The path leaves out that repeated end point.
      double k = 2 + r % 3, ph = r * 1.05;
      pts.push_back(
          {(9 + 2 * r) * cosD(t + ph), 5 * sinD(k * t + ph) + (r - 2.5) * 1.2, (9 + 2 * r) * sinD(t + ph) * 0.8});
    }
    Mesh band = ribbon(
        pts, true, [](double) { return 0.8; }, [](double) { return 0.0; }, true, 6);
    band.drawer = kDrawAdd;
    band.materials = {pictureMaterial(map, 1.0, 0.3)};
    s.object(p.object("ribbon" + std::to_string(r), band))
        .keys(turnKeys(P, P * (r % 2 ? 2 : 1.5), {0, 0, 0}, {0, r % 2 ? 1.0 : -1.0, 0}, {0.15 * r, 0, 0.1}))
        .runOn();
  }

  Mesh sparkMesh = crystal(5, 0.7, 0.8, 0.5, 1003);
  sparkMesh.drawer = kDrawAdd;
  GlowStyle sparkGlow;
  sparkGlow.colour = colourOf(0x78c8ff);
  sparkMesh.materials = {pictureMaterial(p.tga("spark", flareGlow(32, sparkGlow), 24, true), 1.0, 0.0)};
  std::string sparkMember = p.object("spark", sparkMesh);
  for (int i = 0; i < 9; ++i) {
    double a = kTwoPi * i / 9;
    // Three times the angle steps by a third of a turn, so heights cycle through 0, 2.6 and -2.6.
    Vec3 at{14 * cosD(a), 3 * sinD(a * 3), 14 * sinD(a)};
    // Four different periods and a start angle for each spark keep the flashes from coming
    // together.
    s.object(sparkMember)
        .keys(spinKeys(1.2 + 0.3 * (i % 4), at, {0, 1, 0}, {0, a, 0}))
        .repeat()
        .flare(i % 2 ? maps.glowBlue : maps.streak, 0.13, i % 3 == 0 ? kFacing | kOcclude : kFacing);
  }
  s.point(lightColour(0xffffff), 1.0, 80).key(0, {0, 20, -10});

  SceneObject& aim = s.null().key(0, {0, 0, 0});
  std::vector<SCN_MotionKey> path = orbitKeys({0, 0, 0}, 34, 6, 4 * P, 4.3, 16);
  // Four of sixteen steps remain, a quarter of an orbit timed at 4 * P, so the move lasts P. Cut
  // before the tension is set, since back() must be the last key kept.
  path.resize(5);
  // The middle key dips, so the camera sinks and rises again.
  path[2].y -= 4;
  path.front().tension = path.back().tension = 1;  // eased from and to rest
  s.camera().keys(path).target(aim);
  p.scene("a09", s);
}

}  // namespace vvz::production
