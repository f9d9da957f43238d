// Solids made of a few flat faces or of a subdivided icosahedron: the
// geodesic sphere with its seam cut, the regular solids, crystals and gems.

#include <algorithm>
#include <cmath>
#include <map>

#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"

namespace vvz::kit {

namespace {

// Faces of a solid that is star-shaped about `centre` turned to face away
// from it.
void orientOutward(Mesh& m, Vec3 centre) {
  for (MeshFace& f : m.faces) {
    if (dot(faceNormal(m, f), faceCentre(m, f) - centre) < 0) {
      std::swap(f.v[1], f.v[2]);
      std::swap(f.uv[1], f.uv[2]);
    }
  }
}

Vec3 vertexMean(const Mesh& m) {
  Vec3 sum;
  for (const Vec3& v : m.vertices) sum = sum + v;
  return m.vertices.empty() ? sum : sum * (1.0 / double(m.vertices.size()));
}

// The unit icosahedron with a vertex at each pole; the rings are turned a
// little so that no vertex but the poles lies on the seam's plane (x = 0).
Mesh icosahedron() {
  Mesh m;
  const double y = 1.0 / sqrtD(5.0), r = 2.0 / sqrtD(5.0), step = kTwoPi / 5, turn = 0.1;
  m.addVertex({0, 1, 0});
  for (int k = 0; k < 5; k++) m.addVertex({r * sinD(turn + k * step), y, -r * cosD(turn + k * step)});
  for (int k = 0; k < 5; k++) {
    m.addVertex({r * sinD(turn + (k + 0.5) * step), -y, -r * cosD(turn + (k + 0.5) * step)});
  }
  m.addVertex({0, -1, 0});
  for (int k = 0; k < 5; k++) {
    int32_t u0 = 1 + k, u1 = 1 + (k + 1) % 5, l0 = 6 + k, l1 = 6 + (k + 1) % 5;
    m.addFace(0, u0, u1, {}, {}, {});
    m.addFace(u0, l0, u1, {}, {}, {});
    m.addFace(u1, l0, l1, {}, {}, {});
    m.addFace(11, l1, l0, {}, {}, {});
  }
  orientOutward(m, {});
  return m;
}

// Each face into four, the new corners pushed out to the unit sphere.
Mesh subdivide(const Mesh& in) {
  Mesh m;
  m.vertices = in.vertices;
  std::map<std::pair<int32_t, int32_t>, int32_t> middles;
  auto middle = [&](int32_t a, int32_t b) {
    auto key = std::minmax(a, b);
    auto it = middles.find(key);
    if (it != middles.end()) return it->second;
    int32_t i = m.addVertex(normalize(m.vertices[size_t(a)] + m.vertices[size_t(b)]));
    middles[key] = i;
    return i;
  };
  for (const MeshFace& f : in.faces) {
    int32_t a = f.v[0], b = f.v[1], c = f.v[2];
    int32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
    m.addFace(a, ab, ca, {}, {}, {});
    m.addFace(ab, b, bc, {}, {}, {});
    m.addFace(ca, bc, c, {}, {}, {});
    m.addFace(ab, bc, ca, {}, {}, {});
  }
  return m;
}

// Side of the seam plane: -1 (x < 0), +1, or 0 on the y axis (the poles).
int seamSide(Vec3 p) {
  if (std::fabs(p.x) < 1e-12 && std::fabs(p.z) < 1e-12) return 0;
  return p.x < 0 ? -1 : 1;
}

// Spherical coordinates with u = 0.5 at -z and the seam at +z; `side`
// chooses u = 0 or 1 for points on the seam itself.
Uv sphereUv(Vec3 p, int side) {
  double r = length(p);
  double u = 0.5 + atan2D(p.x, -p.z) / kTwoPi;
  if (std::fabs(p.x) < 1e-12 && p.z > 0) u = side < 0 ? 0.0 : 1.0;
  return {u, acosD(p.y / r) / kPi};
}

// Spherical coordinates for a polygon of one side of the seam; pole corners
// take the mean u of the others.
void addSphereFan(Mesh& out, const std::vector<int32_t>& poly, int side) {
  std::vector<Uv> uv;
  double sum = 0;
  int count = 0;
  for (int32_t v : poly) {
    uv.push_back(sphereUv(out.vertices[size_t(v)], side));
    if (seamSide(out.vertices[size_t(v)]) != 0) {
      sum += uv.back().u;
      count++;
    }
  }
  for (size_t k = 0; k < poly.size(); k++) {
    if (seamSide(out.vertices[size_t(poly[k])]) == 0 && count > 0) uv[k].u = sum / count;
  }
  for (size_t k = 1; k + 1 < poly.size(); k++) out.addFace(poly[0], poly[k], poly[k + 1], uv[0], uv[k], uv[k + 1]);
}

// Texture coordinates over the sphere; faces across the seam at the back are
// cut along it, so that each piece takes u from one side (shared cut
// corners keep the surface closed).
Mesh cutSeam(const Mesh& in) {
  Mesh out;
  out.vertices = in.vertices;
  std::map<std::pair<int32_t, int32_t>, int32_t> cuts;
  auto crossesBack = [&](int32_t a, int32_t b) {
    Vec3 p = out.vertices[size_t(a)], q = out.vertices[size_t(b)];
    if (seamSide(p) * seamSide(q) != -1) return false;
    double t = p.x / (p.x - q.x);
    return p.z + t * (q.z - p.z) > 0;
  };
  auto cut = [&](int32_t a, int32_t b) {
    auto key = std::minmax(a, b);
    auto it = cuts.find(key);
    if (it != cuts.end()) return it->second;
    Vec3 p = out.vertices[size_t(key.first)], q = out.vertices[size_t(key.second)];
    double t = p.x / (p.x - q.x);
    Vec3 x = p + (q - p) * t;
    x.x = 0;  // exactly on the seam
    int32_t i = out.addVertex(x);
    cuts[key] = i;
    return i;
  };
  for (const MeshFace& f : in.faces) {
    bool split = false;
    for (int k = 0; k < 3; k++) split = split || crossesBack(f.v[k], f.v[(k + 1) % 3]);
    if (!split) {
      int side = 0;
      for (int32_t v : f.v) side = side != 0 ? side : seamSide(out.vertices[size_t(v)]);
      addSphereFan(out, {f.v[0], f.v[1], f.v[2]}, side);
      continue;
    }
    for (int side : {-1, 1}) {
      std::vector<int32_t> poly;
      for (int k = 0; k < 3; k++) {
        int32_t a = f.v[k], b = f.v[(k + 1) % 3];
        int sa = seamSide(out.vertices[size_t(a)]);
        if (sa == side || sa == 0) poly.push_back(a);
        if (crossesBack(a, b)) poly.push_back(cut(a, b));
      }
      if (poly.size() >= 3) addSphereFan(out, poly, side);
    }
  }
  return out;
}

}  // namespace

Mesh geodesicSphere(double radius, int level) {
  Mesh m = icosahedron();
  for (int k = 0; k < level; k++) m = subdivide(m);
  m = cutSeam(m);
  for (Vec3& v : m.vertices) v = v * radius;
  return m;
}

Mesh solid(Solid kind, double radius) {
  Mesh m;
  if (kind == Solid::Icosahedron || kind == Solid::Dodecahedron) {
    Mesh ico = icosahedron();
    if (kind == Solid::Icosahedron) {
      m = ico;
    } else {
      // The dual: a corner at the middle of each face, a pentagon round each
      // corner of the icosahedron.
      for (const MeshFace& f : ico.faces) m.addVertex(normalize(faceCentre(ico, f)));
      for (int32_t c = 0; c < static_cast<int32_t>(ico.vertices.size()); c++) {
        Vec3 n = ico.vertices[size_t(c)];
        Vec3 e1 = normalize(cross(n, std::fabs(n.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0})), e2 = cross(n, e1);
        std::vector<std::pair<double, int32_t>> ring;
        for (size_t k = 0; k < ico.faces.size(); k++) {
          const MeshFace& f = ico.faces[k];
          if (f.v[0] != c && f.v[1] != c && f.v[2] != c) continue;
          Vec3 d = m.vertices[k] - n;
          ring.push_back({atan2D(dot(d, e2), dot(d, e1)), static_cast<int32_t>(k)});
        }
        std::sort(ring.begin(), ring.end());
        for (size_t k = 1; k + 1 < ring.size(); k++)
          m.addFace(ring[0].second, ring[k].second, ring[k + 1].second, {}, {}, {});
      }
    }
  } else if (kind == Solid::Octahedron) {
    for (Vec3 v : {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
      m.addVertex(v);
    }
    for (int32_t x : {0, 1})
      for (int32_t y : {2, 3})
        for (int32_t z : {4, 5}) m.addFace(x, y, z, {}, {}, {});
  } else {
    const double s = 1.0 / sqrtD(3.0);
    for (Vec3 v : {Vec3{1, 1, 1}, Vec3{1, -1, -1}, Vec3{-1, 1, -1}, Vec3{-1, -1, 1}}) m.addVertex(v * s);
    m.addFace(0, 1, 2, {}, {}, {});
    m.addFace(0, 1, 3, {}, {}, {});
    m.addFace(0, 2, 3, {}, {}, {});
    m.addFace(1, 2, 3, {}, {}, {});
  }
  for (Vec3& v : m.vertices) v = v * radius;
  orientOutward(m, {});
  return projectUv(m);
}

Mesh crystal(int sides, double radius, double bodyHeight, double tipHeight, uint32_t seed, double jitter) {
  // A small linear congruential generator: the same crystal from the same seed.
  uint32_t state = seed * 2654435761u + 1u;
  auto random = [&]() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;  // -1..1
  };
  Mesh m;
  m.addVertex({0, bodyHeight / 2 + tipHeight * (1 + jitter * random()), 0});
  for (int ring = 0; ring < 2; ring++) {
    double y = ring == 0 ? bodyHeight / 2 : -bodyHeight / 2;
    for (int k = 0; k < sides; k++) {
      double a = kTwoPi * (k + 0.3 * jitter * random()) / sides, r = radius * (1 + jitter * random());
      m.addVertex({r * sinD(a), y + bodyHeight * 0.25 * jitter * random(), -r * cosD(a)});
    }
  }
  int32_t bottom = m.addVertex({0, -bodyHeight / 2 - tipHeight * (1 + jitter * random()), 0});
  for (int k = 0; k < sides; k++) {
    int32_t t0 = 1 + k, t1 = 1 + (k + 1) % sides, b0 = t0 + sides, b1 = t1 + sides;
    m.addFace(0, t0, t1, {}, {}, {});
    m.addFace(t0, b0, b1, {}, {}, {});
    m.addFace(t0, b1, t1, {}, {}, {});
    m.addFace(bottom, b1, b0, {}, {}, {});
  }
  orientOutward(m, vertexMean(m));
  return projectUv(m);
}

Mesh gem(int sides, double radius, double crownHeight, double pavilionDepth, double tableRatio) {
  Mesh m;
  int32_t table = m.addVertex({0, crownHeight, 0});
  for (int ring = 0; ring < 2; ring++) {
    // The table's corners sit between the girdle's, as on a cut stone.
    double r = ring == 0 ? radius * tableRatio : radius, y = ring == 0 ? crownHeight : 0, shift = ring == 0 ? 0.5 : 0;
    for (int k = 0; k < sides; k++) {
      double a = kTwoPi * (k + shift) / sides;
      m.addVertex({r * sinD(a), y, -r * cosD(a)});
    }
  }
  int32_t point = m.addVertex({0, -pavilionDepth, 0});
  for (int k = 0; k < sides; k++) {
    int32_t t0 = 1 + k, t1 = 1 + (k + 1) % sides, g1 = t1 + sides, g0 = t0 + sides;
    m.addFace(table, t0, t1, {}, {}, {});
    m.addFace(t0, g1, t1, {}, {}, {});  // the girdle corner below, between t0 and t1
    m.addFace(t0, g0, g1, {}, {}, {});
    m.addFace(point, g1, g0, {}, {}, {});
  }
  orientOutward(m, {0, (crownHeight - pavilionDepth) * 0.25, 0});
  return projectUv(m);
}

}  // namespace vvz::kit
