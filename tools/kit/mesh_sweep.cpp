// Shapes swept along curves: curve frames, tubes, the torus knot, the
// spline path of tunnels and camera flights, and ribbons.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"

namespace vvz::kit {

namespace {

// Any unit vector at right angles to t.
Vec3 perpendicular(Vec3 t) {
  double ax = std::fabs(t.x), ay = std::fabs(t.y), az = std::fabs(t.z);
  // Crossing with the axis along which t is shortest keeps the product well away from zero. For t
  // = (0, 0, 1) that is x, and the result is (0, 1, 0).
  Vec3 axis = (ax <= ay && ax <= az) ? Vec3{1, 0, 0} : (ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
  return normalize(cross(t, axis));
}

// The direction between the two neighbours, or along the single end chord of an open curve. Adding
// n before subtracting 1 keeps the unsigned index from wrapping below zero at i = 0.
Vec3 tangentAt(const std::vector<Vec3>& p, bool closed, size_t i) {
  size_t n = p.size();
  if (closed) return normalize(p[(i + 1) % n] - p[(i + n - 1) % n]);
  if (i == 0) return normalize(p[1] - p[0]);
  if (i == n - 1) return normalize(p[n - 1] - p[n - 2]);
  return normalize(p[i + 1] - p[i - 1]);
}

// Carries a normal to the next tangent: the smallest turn that keeps it at
// right angles.
Vec3 carry(Vec3 normal, Vec3 tangent) {
  Vec3 n = normalize(normal - tangent * dot(normal, tangent));
  // A normal parallel to the new tangent leaves nothing after the projection, so a fresh one is
  // chosen.
  return length(n) > 0 ? n : perpendicular(tangent);
}

}  // namespace

std::vector<CurveFrame> curveFrames(const std::vector<Vec3>& points, bool closed) {
  if (points.size() < (closed ? 3u : 2u)) throw std::invalid_argument("curveFrames: too few points");
  std::vector<CurveFrame> f(points.size());
  for (size_t i = 0; i < points.size(); i++) {
    f[i].point = points[i];
    f[i].tangent = tangentAt(points, closed, i);
    // Each normal is carried from the one before, so the frames must be filled in order.
    f[i].normal = i == 0 ? perpendicular(f[0].tangent) : carry(f[i - 1].normal, f[i].tangent);
    f[i].binormal = cross(f[i].tangent, f[i].normal);
  }
  if (closed) {
    // Carried once round, the normal comes back turned by `twist` about the
    // first tangent; each frame takes back its share of the turn.
    Vec3 back = carry(f.back().normal, f[0].tangent);
    // The sine and cosine of the turn go in together, which gives the angle its sign about the
    // tangent.
    double twist = atan2D(dot(cross(f[0].normal, back), f[0].tangent), dot(f[0].normal, back));
    for (size_t i = 1; i < f.size(); i++) {
      // With four frames and a twist of 0.4, frames 1 to 3 turn back by 0.1, 0.2 and 0.3; the step
      // from the last to frame 0 takes the final 0.1.
      double a = -twist * double(i) / double(f.size());
      // The rotation needs the old binormal, so that is rebuilt only afterwards.
      f[i].normal = normalize(f[i].normal * cosD(a) + f[i].binormal * sinD(a));
      f[i].binormal = cross(f[i].tangent, f[i].normal);
    }
  }
  return f;
}

Mesh sweep(const std::vector<CurveFrame>& frames, bool closed, int sides, const std::vector<double>& radii, bool inside,
           double repeatAround, double repeatAlong) {
  if (radii.size() != frames.size()) throw std::invalid_argument("sweep: one radius per frame");
  GridSpec s;
  s.nu = sides;
  // A closed sweep has a row of cells after every frame, the last leading back to frame 0. An open
  // one has one row fewer and gets no caps at its ends.
  s.nv = static_cast<int>(frames.size()) - (closed ? 0 : 1);
  s.wrapU = true;
  s.wrapV = closed;
  s.repeatU = repeatAround;
  s.repeatV = repeatAlong;
  Mesh m = gridSurface(s, [&](int i, int j) {
    const CurveFrame& f = frames[size_t(j)];
    double theta = kTwoPi * i / sides, r = radii[size_t(j)];
    return f.point + (f.normal * cosD(theta) + f.binormal * sinD(theta)) * r;
  });
  if (inside) flipFaces(m);
  return m;
}

Mesh torusKnot(int p, int q, double major, double minor, double tube, int segments, int sides, double repeatAround,
               double repeatAlong) {
  std::vector<Vec3> centre;
  // Stops one step short of the full turn, since the closed sweep joins the last point to the
  // first. That fits because whole p and q bring the curve back to its start.
  for (int k = 0; k < segments; k++) {
    double phi = kTwoPi * k / segments;
    double r = major + minor * cosD(q * phi);
    centre.push_back({r * sinD(p * phi), -minor * sinD(q * phi), -r * cosD(p * phi)});
  }
  return sweep(curveFrames(centre, true), true, sides, std::vector<double>(centre.size(), tube), false, repeatAround,
               repeatAlong);
}

SplinePath::SplinePath(std::vector<Vec3> points, bool closed) : p(std::move(points)), loop(closed) {
  if (p.size() < (loop ? 3u : 2u)) throw std::invalid_argument("SplinePath: too few points");
  // Arc length by dense chords: enough for even spacing at a glance.
  constexpr int kStepsPerSegment = 64;
  int segments = static_cast<int>(loop ? p.size() : p.size() - 1);
  int steps = segments * kStepsPerSegment;
  // Entry k holds the length up to t = k / steps. Four points on an open path give 3 segments, 192
  // steps and 193 entries.
  table.push_back(0);
  Vec3 last = at(0);
  for (int k = 1; k <= steps; k++) {
    Vec3 next = at(double(k) / steps);
    // The qualified name is needed because the member length() hides the vector function here.
    total += vvz::kit::length(next - last);
    table.push_back(total);
    last = next;
  }
}

Vec3 SplinePath::at(double t) const {
  const int n = static_cast<int>(p.size());
  const int segments = loop ? n : n - 1;
  double x = std::clamp(t, 0.0, 1.0) * segments;
  // At t = 1 the floor would name a segment past the end; the limit keeps the last segment with f
  // = 1. With three segments, t = 0.5 gives k = 1 and f = 0.5.
  int k = std::min(static_cast<int>(floorD(x)), segments - 1);
  double f = x - k;
  // Open ends continue their last chord, so the path starts and ends moving
  // towards its neighbours.
  auto point = [&](int i) {
    if (loop) return p[size_t(((i % n) + n) % n)];
    if (i < 0) return p[0] * 2.0 - p[1];
    if (i >= n) return p[size_t(n - 1)] * 2.0 - p[size_t(n - 2)];
    return p[size_t(i)];
  };
  Vec3 a = point(k - 1), b = point(k), c = point(k + 1), d = point(k + 2);
  double f2 = f * f, f3 = f2 * f;
  // At f = 0 this reduces to b and at f = 1 to c, so the curve passes through the given points.
  return (b * 2.0 + (c - a) * f + (a * 2.0 - b * 5.0 + c * 4.0 - d) * f2 + (b * 3.0 - a - c * 3.0 + d) * f3) * 0.5;
}

double SplinePath::atLength(double f) const {
  double target = std::clamp(f, 0.0, 1.0) * total;
  // The search relies on the table never decreasing, which holds as it sums chord lengths. For a
  // table of 0, 2, 6 and f = 0.5 the target is 3: a quarter into the second step, so the result is
  // 1.25 / 2 = 0.625.
  auto it = std::lower_bound(table.begin(), table.end(), target);
  if (it == table.begin()) return 0;
  if (it == table.end()) return 1;
  size_t k = size_t(it - table.begin());
  double span = table[k] - table[k - 1];
  double within = span > 0 ? (target - table[k - 1]) / span : 0;
  return (double(k - 1) + within) / double(table.size() - 1);
}

std::vector<Vec3> SplinePath::samples(int n) const {
  if (n < 1) throw std::invalid_argument("SplinePath::samples: at least one step");
  std::vector<Vec3> out;
  // A closed path leaves out the fraction 1, which would repeat its first point.
  for (int k = 0; k < (loop ? n : n + 1); k++) out.push_back(at(atLength(double(k) / n)));
  return out;
}

Mesh tube(const SplinePath& path, int rings, int sides, const std::function<double(double)>& radius, bool inside,
          double repeatAround, double repeatAlong) {
  std::vector<Vec3> centre = path.samples(rings);
  std::vector<double> radii;
  // These are the same fractions that samples uses, so each radius belongs to its centre. On a
  // closed path the fraction 1 is not asked for.
  for (size_t k = 0; k < centre.size(); k++) radii.push_back(radius(double(k) / rings));
  return sweep(curveFrames(centre, path.closed()), path.closed(), sides, radii, inside, repeatAround, repeatAlong);
}

Mesh ribbon(const std::vector<Vec3>& points, bool closed, const std::function<double(double)>& halfWidth,
            const std::function<double(double)>& twist, bool doubleSided, double repeatAlong) {
  std::vector<CurveFrame> frames = curveFrames(points, closed);
  const int n = static_cast<int>(frames.size());
  GridSpec s;
  s.nu = 1;
  s.nv = closed ? n : n - 1;
  s.wrapV = closed;
  s.repeatV = repeatAlong;
  Mesh m = gridSurface(s, [&](int i, int j) {
    const CurveFrame& f = frames[size_t(j)];
    // On a closed ribbon the last row joins row 0 column by column, so the twist round the loop
    // should come to whole turns; a half turn would make the last cells cross over.
    double along = double(j) / s.nv, a = twist(along);
    Vec3 side = f.normal * cosD(a) + f.binormal * sinD(a);
    // Column 0 gives -1 and column 1 gives +1, the two edges of the strip.
    return f.point + side * (halfWidth(along) * (2 * i - 1));
  });
  if (doubleSided) {
    // Copied while m still holds the front alone, because the merge then adds to m.
    Mesh back = m;
    merge(m, flipFaces(back), true);
  }
  return m;
}

}  // namespace vvz::kit
