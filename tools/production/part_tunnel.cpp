// Part 7: the long flight through a bending tunnel whose skin changes three
// times, lights running towards the camera inside it; each music pattern
// flies faster than the one before.

#include "parts.h"

#include <algorithm>

namespace vvz::production {

namespace {

Vec3 centre(double s) { return {18 * sinD(s / 70) + 7 * sinD(s / 31), 10 * sinD(s / 53), s}; }

double tunnelRadius(double s) { return 7.5 + 1.5 * sinD(s / 37); }

// Rings a fixed distance apart over the whole length, so that the skins
// meet edge to edge: each skin is a run of the same frames.
constexpr double kRingStep = 6.0;

Mesh skin(const std::vector<CurveFrame>& frames, const std::vector<double>& radii, size_t from, size_t to,
          double repeatAlong) {
  std::vector<CurveFrame> f(frames.begin() + static_cast<std::ptrdiff_t>(from),
                            frames.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  std::vector<double> r(radii.begin() + static_cast<std::ptrdiff_t>(from),
                        radii.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  return sweep(f, false, 16, r, true, 2, repeatAlong);
}

}  // namespace

void buildTunnel(Production& p) {
  Scene s(kFps);
  const double P = kPatternSeconds, length = 5 * P;
  const double speeds[5] = {11, 15, 19, 24, 30};
  double flight = 0;
  for (double v : speeds) flight += v * P;

  // Three walls, each a picture that reads as a surface under the moving
  // lights: blue steel panels, a violet plasma skin, rusted iron.
  TileStyle panelStyle;
  panelStyle.countX = 4;
  panelStyle.countY = 2;
  panelStyle.grout = 0.04;
  panelStyle.bevel = 0.1;
  panelStyle.tileA = colourOf(0x5a7ab4);
  panelStyle.tileB = colourOf(0x3c5a96);
  panelStyle.groutColour = colourOf(0x0a1028);
  // The near walls fill the frame: 256 texels a picture keep the panels'
  // lines and grime smooth at 1280 x 960.
  Picture plates = tiles(256, 256, 801, panelStyle);
  Picture grimy = paint(256, 256, [&](double u, double v) {
    double grime = clouds(u * 8, v * 8, 804, {5, 0.5}, 8, 8);
    return colourOf(plates.at(static_cast<int32_t>(u * 256), static_cast<int32_t>(v * 256))) * (0.7 + 0.45 * grime);
  });
  std::string panels = p.tga("panels", grimy, 24, true);
  Ramp violet{{0.0, 0x2a0046}, {0.5, 0xd0308c}, {1.0, 0xffd078}};
  std::string swirl = p.jpeg("swirl", tinted(plasma(128, 128, 802, {0.0, 2, 1.0}), violet));
  // The rust is the fastest stretch, where the frame blurs: 128 texels.
  std::string rustMap = p.jpeg("tunnelrust", rust(128, 128, 803));

  std::vector<Vec3> points;
  std::vector<double> radii;
  for (double d = -20; d <= flight + 200; d += kRingStep) {
    points.push_back(centre(d));
    radii.push_back(tunnelRadius(d));
  }
  std::vector<CurveFrame> frames = curveFrames(points, false);
  // The skins change at about a third and two thirds of the flight, on
  // whole repeats of the picture (four rings each).
  auto ringAt = [&](double d) { return static_cast<size_t>((d + 20) / kRingStep / 4) * 4; };
  size_t a = ringAt(flight * 0.36), b = ringAt(flight * 0.66), end = (points.size() - 1) / 4 * 4;
  struct Wall {
    const char* name;
    std::string picture;
    size_t from, to;
  };
  // The camera's path: a key every half second along the centre line; the
  // distance flown at each key tells when each stretch of wall is near.
  std::vector<SCN_MotionKey> path;
  std::vector<double> flown;
  double dist = 0;
  for (int i = 0; i <= 80; ++i) {
    double t = length * i / 80;
    path.push_back(key(t, centre(dist) + Vec3{0, 0.6, 0}));
    flown.push_back(dist);
    int k = std::min(4, static_cast<int>(t / P));
    dist += speeds[k] * length / 80;
  }
  // The look-ahead past the last key follows the path on.
  s.camera().keys(path).lookAhead(12).runOn();

  // The walls in stretches of kStretch rings, each in place only from when
  // the camera is kSight short of it until it has flown past; else parked
  // far behind the camera, where none of it is drawn. Stretches further
  // ahead hide behind the bends and would only cost time.
  constexpr size_t kStretch = 8;
  constexpr double kSight = 320, kPast = 18, kFrame = 1.0 / kFps;
  auto timeAt = [&](double d) {  // the first key time at which the camera has flown d
    for (size_t i = 0; i < flown.size(); ++i)
      if (flown[i] >= d) return length * static_cast<double>(i) / 80;
    return length + 1;
  };
  const Vec3 parked{0, 0, -5000};
  for (const Wall& w :
       {Wall{"tunnelpanels", panels, 0, a}, Wall{"tunnelswirl", swirl, a, b}, Wall{"tunnelrust", rustMap, b, end}}) {
    for (size_t from = w.from, n = 0; from < w.to; from += kStretch, ++n) {
      size_t to = std::min(from + kStretch, w.to);
      Mesh m = skin(frames, radii, from, to, static_cast<double>(to - from) / 4);
      m.drawer = kDrawLit;
      m.materials = {pictureMaterial(w.picture, 0.22, 1.2)};
      double near = -20 + kRingStep * static_cast<double>(from), far = -20 + kRingStep * static_cast<double>(to);
      double in = std::max(0.0, timeAt(near - kSight) - 0.5), out = timeAt(far + kPast) + 0.5;
      std::vector<SCN_MotionKey> keys;
      if (in > 0) keys.insert(keys.end(), {linearKey(0, parked), linearKey(in - kFrame, parked)});
      keys.push_back(linearKey(in, {0, 0, 0}));
      if (out < length) keys.insert(keys.end(), {linearKey(out, {0, 0, 0}), linearKey(out + kFrame, parked)});
      s.object(p.object(std::string(w.name) + std::to_string(n), m)).keys(keys);
    }
  }

  // Lights ride with a null object that follows the camera, turned along the
  // path so that they stay inside; in its frame they come from far ahead,
  // pass the camera and start again.
  SceneObject& rider = s.null().keys(path).lookAhead(12).runOn();
  const uint32_t colours[3] = {0xfff0c8, 0x78c8ff, 0xff7850};
  for (int i = 0; i < 3; ++i) {
    double period = 1.6 + 0.5 * i;
    s.point(lightColour(colours[i]), 1.6, 45)
        .parent(rider)
        .keys({linearKey(0, {2.5 * (i - 1), 2.0 - 2 * i, 40}), linearKey(period, {2.5 * (i - 1), 2.0 - 2 * i, -8})})
        .repeat();
  }
  p.scene("tunnel", s);
}

}  // namespace vvz::production
