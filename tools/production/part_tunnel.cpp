// Part 7: the long flight through a bending tunnel whose skin changes three
// times, lights running towards the camera inside it; each music pattern
// flies faster than the one before.

#include "parts.h"

#include <algorithm>

#include "kit/kit_math.h"

namespace vvz::production {

namespace {

V3 centre(double s) {
  return {18 * kit::sinD(s / 70) + 7 * kit::sinD(s / 31), 10 * kit::sinD(s / 53), s};
}

double tunnelRadius(double s) { return 7.5 + 1.5 * kit::sinD(s / 37); }

// The tunnel from s0 to s1, seen from inside.
Mesh tube(double s0, double s1, int rings, int around, int tileAround, int tileAlong) {
  Mesh m = surface(around, rings, true, false, tileAround, tileAlong, [&](double u, double v) {
    double s = s0 + (s1 - s0) * v;
    V3 t = normalized(centre(s + 0.5) - centre(s - 0.5));
    V3 up{0, 1, 0};
    V3 n = normalized(up - t * dot(t, up));
    V3 b = cross(t, n);
    double a = u * kit::kTwoPi;
    return centre(s) + (n * kit::cosD(a) + b * kit::sinD(a)) * tunnelRadius(s);
  });
  const MeshFace& f = m.faces[0];
  V3 normal = cross(m.points[f.b] - m.points[f.a], m.points[f.c] - m.points[f.a]);
  V3 out = m.points[f.a] - centre(s0);
  if (dot(normal, out) > 0) m.flip();
  return m;
}

}  // namespace

void buildTunnel(Production& p) {
  SceneBuilder s;
  const double P = kPatternSeconds, length = 5 * P;
  const double speeds[5] = {11, 15, 19, 24, 30};

  // Seen through the walls' normals: spokes around the view and a bright rim.
  Picture spokes = paint(128, 128, [](double u, double v) {
    double x = u * 2 - 1, y = v * 2 - 1, r = kit::sqrtD(x * x + y * y);
    double a = kit::atan2D(y, x);
    double s = 0.5 + 0.5 * kit::cosD(a * 12);
    Rgb c = mix(Rgb{8, 20, 60}, Rgb{40, 140, 230}, smoothstep(0.4, 0.95, s));
    return mix(c, Rgb{150, 230, 255}, smoothstep(0.9, 1.0, r) * smoothstep(0.6, 1.0, s) * 0.6);
  });
  std::string panels = p.tga("panels", spokes, 24, true);
  std::string swirl = p.jpeg("swirl", plasma(128, 802, {60, 0, 80}, {240, 60, 160}, {255, 220, 120}));
  std::string rustMap = p.jpeg("tunnelrust", rust(128, 803));
  double a = 0, b = 0;
  {
    double d = 0;
    for (double v : speeds) d += v * P;
    a = d * 0.36;
    b = d * 0.66;
  }
  double end = 0;
  for (double v : speeds) end += v * P;
  end += 200;

  Mesh skin1 = tube(-20, a, 40, 16, 2, 20);
  skin1.kind = 14;
  skin1.addMaterial(material(1, {255, 255, 255}, 0.2, 1.2, 0, panels));
  s.object(meshObject(p.object("tunnelpanels", skin1), {key(0, {0, 0, 0})}));
  Mesh skin2 = tube(a, b, 44, 16, 1, 1);
  skin2.kind = 13;
  skin2.addMaterial(material(1, {255, 255, 255}, 0, 1, 0, swirl));
  s.object(meshObject(p.object("tunnelswirl", skin2), {key(0, {0, 0, 0})}));
  Mesh skin3 = tube(b, end, 60, 16, 2, 20);
  skin3.kind = 10;
  skin3.addMaterial(material(1, {255, 255, 255}, 0.26, 1.2, 0, rustMap));
  s.object(meshObject(p.object("tunnelrust", skin3), {key(0, {0, 0, 0})}));

  // The camera's path: a key every half second along the centre line.
  std::vector<SCN_MotionKey> path;
  double dist = 0;
  for (int i = 0; i <= 80; ++i) {
    double t = length * i / 80;
    path.push_back(key(t, centre(dist) + V3{0, 0.6, 0}));
    int k = std::min(4, static_cast<int>(t / P));
    dist += speeds[k] * length / 80;
  }
  content::ScnCamera c;
  c.keys = path;
  c.lookAhead = 12;
  c.endBehaviour = kRunOn;  // the look-ahead past the last key follows the path on
  s.camera(c);

  // Lights ride with a null object that follows the camera; in its frame
  // they come from far ahead, pass the camera and start again.
  content::ScnObject riderObject = nullObject(path, kRunOn);
  riderObject.lookAhead = 12;  // turned along the path, so that its lights stay inside
  int32_t rider = s.object(riderObject);
  Rgb colours[3] = {{255, 240, 200}, {120, 200, 255}, {255, 120, 80}};
  for (int i = 0; i < 3; ++i) {
    double period = 1.6 + 0.5 * i;
    content::ScnLight l = pointLight(colours[i], 1.6, 45,
                                     {linearKey(0, {2.5 * (i - 1), 2.0 - 2 * i, 40}),
                                      linearKey(period, {2.5 * (i - 1), 2.0 - 2 * i, -8})},
                                     kRepeat);
    l.parent = rider;
    s.light(l);
  }
  p.scene("tunnel", s.write());
}

}  // namespace vvz::production
