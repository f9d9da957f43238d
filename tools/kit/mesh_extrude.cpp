// Filled outlines: triangulation by ear clipping (holes joined to their
// outer contour by bridges) and extrusion into solids, for logos and letters.

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"

namespace vvz::kit {

namespace {

// Turns flat outlines into triangles and solids. Contours are sorted by nesting depth, even ones
// filled and odd ones holes; each hole is spliced into its outer ring, and the resulting single
// ring is cut into triangles. Extrusion places the cleaned outline's points at two depths, uses
// one triangulation for both caps and adds two triangles per outline edge as walls. Points are
// numbered contour by contour in both steps, and this shared order is what lets caps and walls use
// the same vertices.
double cross2(Point2 a, Point2 b, Point2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Positive for a counter-clockwise contour, negative for a clockwise one: the unit square from (0,
// 0) through (1, 0) sums to 2 and gives 1.
double signedArea(const std::vector<Point2>& c) {
  double sum = 0;
  for (size_t i = 0; i < c.size(); i++) {
    const Point2 a = c[i], b = c[(i + 1) % c.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

bool inside(Point2 p, const std::vector<Point2>& c) {
  bool in = false;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
    // Counts the edges crossed by a ray towards +x; an odd count means inside. Comparing with > at
    // both ends counts a corner on the ray consistently and rules out level edges, so the division
    // never meets a zero.
    if ((c[i].y > p.y) != (c[j].y > p.y) && p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x) {
      in = !in;
    }
  }
  return in;
}

bool same(Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; }

// Segments ab and cd cross at a point inside both (touching ends do not count).
bool crossing(Point2 a, Point2 b, Point2 c, Point2 d) {
  double d1 = cross2(a, b, c), d2 = cross2(a, b, d), d3 = cross2(c, d, a), d4 = cross2(c, d, b);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Rings hold indices, not coordinates, so a bridge can repeat a point while the triangles still
// name the original vertex.
struct Flat {
  std::vector<Point2> points;                  // every contour's points, in order
  std::vector<std::vector<int32_t>> contours;  // global indices
};

// Joins a hole (clockwise) into the polygon (counter-clockwise) at a vertex
// the hole's rightmost point sees: no edge of the polygon or of the holes
// still to come crosses the bridge.
void bridge(const Flat& f, std::vector<int32_t>& poly, const std::vector<int32_t>& hole,
            const std::vector<std::vector<int32_t>>& later) {
  size_t m = 0;
  for (size_t k = 1; k < hole.size(); k++) {
    if (f.points[size_t(hole[k])].x > f.points[size_t(hole[m])].x) m = k;
  }
  const Point2 M = f.points[size_t(hole[m])];
  auto blocked = [&](Point2 V, const std::vector<int32_t>& ring) {
    for (size_t k = 0; k < ring.size(); k++) {
      Point2 a = f.points[size_t(ring[k])], b = f.points[size_t(ring[(k + 1) % ring.size()])];
      // Edges that meet an end of the bridge touch it there without blocking it. Comparing
      // coordinates also covers the copies left by earlier bridges.
      if (same(a, V) || same(b, V) || same(a, M) || same(b, M)) continue;
      if (crossing(M, V, a, b)) return true;
    }
    return false;
  };
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < poly.size(); k++) {
    Point2 V = f.points[size_t(poly[k])];
    // The hole has no point to the right of M, so a bridge going this way leads out of the hole.
    if (V.x < M.x) continue;
    double d = (V.x - M.x) * (V.x - M.x) + (V.y - M.y) * (V.y - M.y);
    // The distance is tested first because it is cheap and spares the edge scans for corners that
    // could not win.
    if (d >= bestDistance || blocked(V, poly) || blocked(V, hole)) continue;
    bool free = true;
    for (const auto& other : later) free = free && !blocked(V, other);
    if (!free) continue;
    best = k;
    bestDistance = d;
  }
  // The ring goes to the chosen corner, around the hole back to its start, and returns over the
  // same bridge. Polygon 0 1 2 3 with hole 4 5 6 7, joined from 1 to 6, becomes 0 1 6 7 4 5 6 1 2
  // 3: both ends of the bridge appear twice.
  std::vector<int32_t> joined(poly.begin(), poly.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  for (size_t k = 0; k <= hole.size(); k++) joined.push_back(hole[(m + k) % hole.size()]);
  joined.push_back(poly[best]);
  joined.insert(joined.end(), poly.begin() + static_cast<std::ptrdiff_t>(best) + 1, poly.end());
  poly = std::move(joined);
}

// Ear clipping of one counter-clockwise polygon (bridged holes included).
void clipEars(const Flat& f, std::vector<int32_t> poly, std::vector<std::array<int32_t, 3>>& out) {
  auto P = [&](int32_t i) { return f.points[size_t(i)]; };
  // Each round emits one triangle and removes one corner, so a ring of n corners gives n - 2
  // triangles; the 10 corners of a square with a bridged square hole give 8.
  while (poly.size() > 3) {
    const size_t n = poly.size();
    size_t chosen = n, fallback = 0;
    double fallbackCross = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < n && chosen == n; k++) {
      Point2 a = P(poly[(k + n - 1) % n]), b = P(poly[k]), c = P(poly[(k + 1) % n]);
      double turn = cross2(a, b, c);
      if (turn > fallbackCross) {
        fallbackCross = turn;
        fallback = k;
      }
      if (turn <= 0) continue;
      bool ear = true;
      for (size_t j = 0; j < n && ear; j++) {
        Point2 p = P(poly[j]);
        // Bridges repeat points, and the test below counts the triangle's border as inside, so a
        // corner's own copy would otherwise reject the ear.
        if (same(p, a) || same(p, b) || same(p, c)) continue;
        // Only reflex corners can reach into an ear.
        if (cross2(P(poly[(j + n - 1) % n]), p, P(poly[(j + 1) % n])) > 0) continue;
        ear = !(cross2(a, b, p) >= 0 && cross2(b, c, p) >= 0 && cross2(c, a, p) >= 0);
      }
      if (ear) chosen = k;
    }
    // Rounding can leave no clean ear: the most convex corner goes instead,
    // so that the clipping always ends.
    if (chosen == n) chosen = fallback;
    out.push_back({poly[(chosen + n - 1) % n], poly[chosen], poly[(chosen + 1) % n]});
    poly.erase(poly.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  if (poly.size() == 3) out.push_back({poly[0], poly[1], poly[2]});
}

// Nesting depth of each contour: how many others hold it.
std::vector<int> depths(const Outline& o) {
  std::vector<int> d(o.contours.size(), 0);
  for (size_t i = 0; i < o.contours.size(); i++)
    for (size_t j = 0; j < o.contours.size(); j++)
      if (i != j && inside(o.contours[i][0], o.contours[j])) d[i]++;
  return d;
}

// Consecutive repeated points and contours without area dropped.
Outline cleaned(const Outline& in) {
  Outline out;
  for (const auto& c : in.contours) {
    std::vector<Point2> kept;
    for (const Point2& p : c) {
      if (kept.empty() || !same(kept.back(), p)) kept.push_back(p);
    }
    while (kept.size() > 1 && same(kept.front(), kept.back())) kept.pop_back();
    if (kept.size() >= 3 && signedArea(kept) != 0) out.contours.push_back(kept);
  }
  return out;
}

}  // namespace

// Contours may run in either direction, as the rings are turned where needed. The outline is not
// cleaned here, and the returned indices count its points as given.
std::vector<std::array<int32_t, 3>> triangulate(const Outline& outline) {
  Flat f;
  for (const auto& c : outline.contours) {
    std::vector<int32_t> ring;
    for (const Point2& p : c) {
      ring.push_back(static_cast<int32_t>(f.points.size()));
      f.points.push_back(p);
    }
    f.contours.push_back(ring);
  }
  std::vector<int> depth = depths(outline);
  std::vector<double> area;
  for (const auto& c : outline.contours) area.push_back(signedArea(c));
  std::vector<std::array<int32_t, 3>> out;
  for (size_t o = 0; o < outline.contours.size(); o++) {
    if (depth[o] % 2 != 0) continue;
    std::vector<int32_t> poly = f.contours[o];
    if (area[o] < 0) std::reverse(poly.begin(), poly.end());
    // This contour's holes: one level deeper and inside it.
    std::vector<std::vector<int32_t>> holes;
    for (size_t h = 0; h < outline.contours.size(); h++) {
      // Depth alone is not enough: two separate letters each have holes at depth 1, and the inside
      // test gives each hole to its own letter.
      if (depth[h] != depth[o] + 1 || !inside(outline.contours[h][0], outline.contours[o])) continue;
      std::vector<int32_t> ring = f.contours[h];
      if (area[h] > 0) std::reverse(ring.begin(), ring.end());
      holes.push_back(ring);
    }
    auto maxX = [&](const std::vector<int32_t>& r) {
      double x = -std::numeric_limits<double>::infinity();
      for (int32_t i : r) x = std::max(x, f.points[size_t(i)].x);
      return x;
    };
    // The rightmost hole is joined first, so holes further left can bridge to its points once they
    // are part of the ring. Equal positions keep their input order, which keeps the result
    // repeatable.
    std::stable_sort(holes.begin(), holes.end(), [&](const auto& a, const auto& b) { return maxX(a) > maxX(b); });
    for (size_t h = 0; h < holes.size(); h++) {
      std::vector<std::vector<int32_t>> later(holes.begin() + static_cast<std::ptrdiff_t>(h) + 1, holes.end());
      bridge(f, poly, holes[h], later);
    }
    clipEars(f, poly, out);
  }
  return out;
}

// The solid is centred on z = 0, and a positive depth makes its faces point outward. Triangulation
// and walls must both use the cleaned outline, or their indices would not match.
Mesh extrude(const Outline& input, double depth) {
  const Outline outline = cleaned(input);
  Mesh m;
  Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  Point2 hi{-lo.x, -lo.y};
  std::vector<Point2> all;
  for (const auto& c : outline.contours) all.insert(all.end(), c.begin(), c.end());
  for (const Point2& p : all) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  const int32_t n = static_cast<int32_t>(all.size());
  for (const Point2& p : all) m.addVertex({p.x, p.y, -depth / 2});
  for (const Point2& p : all) m.addVertex({p.x, p.y, depth / 2});
  auto capUv = [&](int32_t i, bool back) {
    double u = hi.x > lo.x ? (all[size_t(i)].x - lo.x) / (hi.x - lo.x) : 0.5;
    double v = hi.y > lo.y ? (hi.y - all[size_t(i)].y) / (hi.y - lo.y) : 0.5;
    return Uv{back ? 1.0 - u : u, v};
  };
  for (const auto& t : triangulate(outline)) {
    // The triangles run counter-clockwise and so face +z; the cap at -depth / 2 swaps two corners
    // to face -z. The other cap mirrors u so that the picture is not reversed when seen from
    // behind.
    m.addFace(t[0], t[2], t[1], capUv(t[0], false), capUv(t[2], false), capUv(t[1], false));
    m.addFace(t[0] + n, t[1] + n, t[2] + n, capUv(t[0], true), capUv(t[1], true), capUv(t[2], true));
  }
  // Walls: outer contours run counter-clockwise and holes clockwise, so that
  // each wall faces away from the filled side.
  std::vector<int> depthOf = depths(outline);
  int32_t base = 0;
  for (size_t c = 0; c < outline.contours.size(); c++) {
    const auto& ring = outline.contours[c];
    const int32_t count = static_cast<int32_t>(ring.size());
    bool reversed = (depthOf[c] % 2 == 0) != (signedArea(ring) > 0);
    std::vector<int32_t> order;
    // A clockwise outer contour of 4 points starting at index 8 is walked as 11, 10, 9, 8; the
    // vertices themselves stay in place.
    for (int32_t k = 0; k < count; k++) order.push_back(base + (reversed ? count - 1 - k : k));
    // Holds one entry more than the ring has points, the last being the perimeter. A square of
    // side 2 gives 0, 2, 4, 6, 8, so u reaches exactly 1 on the closing edge, while the next wall
    // starts at 0 on the same vertices.
    std::vector<double> along{0};
    for (int32_t k = 0; k < count; k++) {
      Point2 a = all[size_t(order[size_t(k)])], b = all[size_t(order[size_t((k + 1) % count)])];
      along.push_back(along.back() + sqrtD((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)));
    }
    for (int32_t k = 0; k < count; k++) {
      int32_t p = order[size_t(k)], q = order[size_t((k + 1) % count)];
      double u0 = along[size_t(k)] / along.back(), u1 = along[size_t(k) + 1] / along.back();
      m.addFace(p, q, q + n, {u0, 0}, {u1, 0}, {u1, 1});
      m.addFace(p, q + n, p + n, {u0, 0}, {u1, 1}, {u0, 1});
    }
    base += count;
  }
  return m;
}

}  // namespace vvz::kit
