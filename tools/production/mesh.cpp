// Mesh generators of the production: parametric grids, solids and strips.

#include "mesh.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "kit/kit_math.h"

namespace vvz::production {

using kit::cosD;
using kit::kPi;
using kit::kTwoPi;
using kit::sinD;

// Builds indexed triangle meshes in double precision and converts them to a content plan of
// floats. Smooth shapes, planes and box sides sample a function over the grid made by surface(),
// while prisms, crystals, cards and ribbons list their points and faces directly. Faces index the
// shared points, so steps that merge or append points must renumber the faces as well. Closed
// shapes are first wound consistently, then turned outwards as a whole.
double length(V3 a) { return kit::sqrtD(dot(a, a)); }

// A zero vector stays zero instead of dividing by zero, which happens for example when
// neighbouring path points coincide.
V3 normalized(V3 a) {
  double l = length(a);
  return l > 0 ? a * (1.0 / l) : V3{0, 0, 0};
}

// Unsigned arithmetic wraps, so the same inputs give the same value everywhere. Dividing by 2^32
// keeps the result below 1.
double hash01(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<double>(h) / 4294967296.0;
}

int32_t Mesh::addMaterial(const content::VecMaterial& m) {
  materials.push_back(m);
  return static_cast<int32_t>(materials.size()) - 1;
}

void Mesh::append(const Mesh& other, int32_t materialOffset) {
  // Taken before the insertion, since it is the index that other's first point will get.
  int32_t base = static_cast<int32_t>(points.size());
  points.insert(points.end(), other.points.begin(), other.points.end());
  for (MeshFace f : other.faces) {
    f.a += base;
    f.b += base;
    f.c += base;
    f.material += materialOffset;
    faces.push_back(f);
  }
}

void Mesh::setMaterial(int32_t material) {
  for (MeshFace& f : faces) f.material = material;
}

// Exchanging two corners reverses the winding; their texture coordinate pairs must move with them
// or the picture would twist.
static void flipFace(MeshFace& f) {
  std::swap(f.b, f.c);
  std::swap(f.uv[2], f.uv[4]);
  std::swap(f.uv[3], f.uv[5]);
}

void Mesh::flip() {
  for (MeshFace& f : faces) flipFace(f);
}

void Mesh::transform(const std::function<V3(V3)>& f) {
  for (V3& p : points) p = f(p);
}

// Points are compared as floats because plan() writes floats, so points that differ only in double
// precision also merge. The first of each group is kept at full precision, and remap leads every
// old index to its new one.
void Mesh::weld() {
  std::map<std::tuple<float, float, float>, int32_t> seen;
  std::vector<int32_t> remap(points.size());
  std::vector<V3> kept;
  for (size_t i = 0; i < points.size(); ++i) {
    auto key = std::make_tuple(static_cast<float>(points[i].x), static_cast<float>(points[i].y),
                               static_cast<float>(points[i].z));
    auto it = seen.find(key);
    if (it == seen.end()) {
      it = seen.emplace(key, static_cast<int32_t>(kept.size())).first;
      kept.push_back(points[i]);
    }
    remap[i] = it->second;
  }
  points = std::move(kept);
  std::vector<MeshFace> out;
  for (MeshFace f : faces) {
    f.a = remap[f.a];
    f.b = remap[f.b];
    f.c = remap[f.c];
    if (f.a != f.b && f.b != f.c && f.a != f.c) out.push_back(f);
  }
  faces = std::move(out);
}

// Sums the signed tetrahedra between the origin and each face. The sign tells the winding only for
// a closed surface whose faces all turn the same way.
double Mesh::signedVolume() const {
  double v = 0;
  for (const MeshFace& f : faces) v += dot(points[f.a], cross(points[f.b], points[f.c]));
  return v / 6.0;
}

// Flips all faces or none, so it cannot repair a mesh of mixed winding.
void Mesh::orientOutwards() {
  if (signedVolume() < 0) flip();
}

content::VecPlan Mesh::plan() const {
  content::VecPlan p;
  p.kind = kind;
  for (const V3& v : points) {
    p.vertices.push_back({static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
  }
  for (const MeshFace& f : faces) {
    content::VecFace out{f.a, f.b, f.c, {}, f.material};
    for (int i = 0; i < 6; ++i) out.uv[i] = std::clamp(f.uv[i], 0.0f, 1.0f);
    p.faces.push_back(out);
  }
  p.materials = materials;
  return p;
}

// The texture coordinate of grid line i of n when the picture repeats tile
// times: the face starting at line i runs from base to base + step.
static void gridUv(int i, int n, int tile, float& u0, float& u1) {
  // With n = 12 and tile = 3, a repeat spans 4 cells, and cell 5 runs from 0.25 to 0.5. The last
  // cell of a repeat ends at 1, not 0, which works because coordinates belong to faces rather than
  // points.
  int per = std::max(1, n / std::max(1, tile));
  int k = i % per;
  u0 = static_cast<float>(k) / static_cast<float>(per);
  u1 = static_cast<float>(k + 1) / static_cast<float>(per);
}

Mesh surface(int nu, int nv, bool wrapU, bool wrapV, int tileU, int tileV,
             const std::function<V3(double, double)>& f) {
  Mesh m;
  int cu = wrapU ? nu : nu + 1;
  int cv = wrapV ? nv : nv + 1;
  for (int j = 0; j < cv; ++j) {
    for (int i = 0; i < cu; ++i) m.points.push_back(f(static_cast<double>(i) / nu, static_cast<double>(j) / nv));
  }
  // In a wrapped direction the line after the last maps back to the first; otherwise the modulo
  // changes nothing, as there is one more line than cells.
  auto at = [&](int i, int j) { return (j % cv) * cu + (i % cu); };
  for (int j = 0; j < nv; ++j) {
    float v0, v1;
    gridUv(j, nv, tileV, v0, v1);
    for (int i = 0; i < nu; ++i) {
      float u0, u1;
      gridUv(i, nu, tileU, u0, u1);
      int p00 = at(i, j), p10 = at(i + 1, j), p01 = at(i, j + 1), p11 = at(i + 1, j + 1);
      m.faces.push_back({p00, p01, p10, {u0, v0, u0, v1, u1, v0}, 0});
      m.faces.push_back({p10, p01, p11, {u1, v0, u0, v1, u1, v1}, 0});
    }
  }
  m.weld();
  return m;
}

Mesh uvSphere(double radius, int segments, int rings, int tileU, int tileV) {
  Mesh m = surface(segments, rings, true, false, tileU, tileV, [&](double u, double v) {
    double a = u * kTwoPi, b = v * kPi;
    return V3{radius * sinD(b) * cosD(a), radius * cosD(b), radius * sinD(b) * sinD(a)};
  });
  m.orientOutwards();
  return m;
}

Mesh torus(double major, double minor, int nu, int nv, int tileU, int tileV) {
  Mesh m = surface(nu, nv, true, true, tileU, tileV, [&](double u, double v) {
    double a = u * kTwoPi, b = v * kTwoPi;
    double r = major + minor * cosD(b);
    return V3{r * cosD(a), minor * sinD(b), r * sinD(a)};
  });
  m.orientOutwards();
  return m;
}

Mesh torusKnot(int p, int q, double R, double r, double tube, int nu, int nv, int tileU, int tileV) {
  auto curve = [&](double t) {
    double a = p * t, b = q * t;
    double w = R + r * cosD(b);
    return V3{w * cosD(a), r * sinD(b), w * sinD(a)};
  };
  Mesh m = surface(nu, nv, true, true, tileU, tileV, [&](double u, double v) {
    double t = u * kTwoPi, e = 1e-4;
    V3 c = curve(t);
    V3 tangent = normalized(curve(t + e) - curve(t - e));
    // The centre of the torus's tube at this angle gives a reference direction. Removing its
    // tangent part leaves a normal across the curve. The reference depends on t alone, so the
    // frame returns to itself after a full turn and the tube closes without a twist.
    V3 core{R * cosD(p * t), 0, R * sinD(p * t)};
    V3 ref = c - core;
    V3 n = normalized(ref - tangent * dot(tangent, ref));
    V3 b = cross(tangent, n);
    double a = v * kTwoPi;
    return c + (n * cosD(a) + b * sinD(a)) * tube;
  });
  m.orientOutwards();
  return m;
}

// Not passed to orientOutwards, because a flat sheet through the origin has zero volume; the
// grid's own winding already faces +y.
Mesh plane(double width, double depth, int nx, int nz, int tileX, int tileZ) {
  return surface(nx, nz, false, false, tileX, tileZ, [&](double u, double v) {
    return V3{(u - 0.5) * width, 0, (v - 0.5) * depth};
  });
}

Mesh card(double width, double height) {
  Mesh m;
  double w = width / 2, h = height / 2;
  m.points = {{-w, h, 0}, {w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
  // Seen from -z: top left, top right, bottom left, bottom right.
  m.faces.push_back({0, 1, 2, {0, 0, 1, 0, 0, 1}, 0});
  m.faces.push_back({1, 3, 2, {1, 0, 1, 1, 0, 1}, 0});
  // A flat card has no volume to orient by, so the first face's normal is tested instead. Width 4
  // and height 3 give a normal of z = -12, which is kept.
  if (dot(cross(m.points[1] - m.points[0], m.points[2] - m.points[0]), V3{0, 0, -1}) < 0) m.flip();
  return m;
}

Mesh box(V3 size, int divisions, int tile) {
  Mesh m;
  V3 h = size * 0.5;
  // Each side a card turned into place; the box is convex, so every face is
  // turned to face away from the centre.
  auto side = [&](V3 o, V3 du, V3 dv) {
    Mesh s = surface(divisions, divisions, false, false, tile, tile, [&](double u, double v) {
      return o + du * (u - 0.5) + dv * (v - 0.5);
    });
    m.append(s);
  };
  side({0, 0, -h.z}, {size.x, 0, 0}, {0, -size.y, 0});
  side({0, 0, h.z}, {-size.x, 0, 0}, {0, -size.y, 0});
  side({-h.x, 0, 0}, {0, 0, -size.z}, {0, -size.y, 0});
  side({h.x, 0, 0}, {0, 0, size.z}, {0, -size.y, 0});
  side({0, h.y, 0}, {size.x, 0, 0}, {0, 0, size.z});
  side({0, -h.y, 0}, {size.x, 0, 0}, {0, 0, -size.z});
  // Joins the edges where sides meet; each face keeps its own texture coordinates, so the pictures
  // stay separate.
  m.weld();
  for (MeshFace& f : m.faces) {
    V3 c = (m.points[f.a] + m.points[f.b] + m.points[f.c]) * (1.0 / 3.0);
    V3 n = cross(m.points[f.b] - m.points[f.a], m.points[f.c] - m.points[f.a]);
    if (dot(n, c) < 0) flipFace(f);
  }
  return m;
}

Mesh cylinder(double radius, double height, int segments, bool caps) {
  // The prism is oriented while still closed, so the tube keeps facing outwards after its caps are
  // removed. Each segment adds one front and one back triangle, hence 2 * segments.
  Mesh m = prism([&](double) { return radius; }, segments, height);
  // The caps are the prism's first faces.
  if (!caps) m.faces.erase(m.faces.begin(), m.faces.begin() + 2 * segments);
  return m;
}

Mesh prism(const std::function<double(double)>& radius, int segments, double depth) {
  Mesh m;
  double hz = depth / 2;
  m.points.push_back({0, 0, -hz});
  m.points.push_back({0, 0, hz});
  for (int k = 0; k < segments; ++k) {
    double a = kTwoPi * k / segments, r = radius(a);
    m.points.push_back({r * cosD(a), r * sinD(a), -hz});
    m.points.push_back({r * cosD(a), r * sinD(a), hz});
  }
  // Points 0 and 1 are the cap centres, and the rim alternates front and back from 2. With 6
  // segments the last pair is 12 and 13, and its neighbour wraps to 2 and 3.
  auto front = [](int k) { return 2 + 2 * k; };
  auto back = [](int k) { return 3 + 2 * k; };
  auto capUv = [&](int k, float* uv) {
    double a = kTwoPi * k / segments;
    uv[0] = static_cast<float>(0.5 + 0.5 * cosD(a));
    uv[1] = static_cast<float>(0.5 - 0.5 * sinD(a));
  };
  for (int k = 0; k < segments; ++k) {
    int n = (k + 1) % segments;
    MeshFace f{0, front(k), front(n), {0.5f, 0.5f}, 0};
    capUv(k, f.uv + 2);
    capUv(n, f.uv + 4);
    m.faces.push_back(f);
    // The back cap lists its rim in reverse so that its winding agrees with the front and the
    // sides, as orientOutwards needs.
    MeshFace g{1, back(n), back(k), {0.5f, 0.5f}, 0};
    capUv(n, g.uv + 2);
    capUv(k, g.uv + 4);
    m.faces.push_back(g);
  }
  for (int k = 0; k < segments; ++k) {
    int n = (k + 1) % segments;
    float u0 = static_cast<float>(k) / segments, u1 = static_cast<float>(k + 1) / segments;
    m.faces.push_back({front(n), front(k), back(k), {u1, 0, u0, 0, u0, 1}, 0});
    m.faces.push_back({front(n), back(k), back(n), {u1, 0, u0, 1, u1, 1}, 0});
  }
  m.orientOutwards();
  return m;
}

Mesh crystal(int sides, double radius, double height, uint32_t seed) {
  Mesh m;
  m.points.push_back({0, height, 0});
  m.points.push_back({0, -height * 0.55, 0});
  for (int k = 0; k < sides; ++k) {
    // The jitter stays below 0.35 of a step, so waist corners keep their order around the axis.
    // The last hash argument gives angle, radius and height separate values.
    double a = kTwoPi * (k + 0.35 * hash01(seed, k, 1)) / sides;
    double r = radius * (0.75 + 0.25 * hash01(seed, k, 2));
    double y = height * 0.25 * (hash01(seed, k, 3) - 0.5);
    m.points.push_back({r * cosD(a), y, r * sinD(a)});
  }
  for (int k = 0; k < sides; ++k) {
    int a = 2 + k, b = 2 + (k + 1) % sides;
    m.faces.push_back({0, a, b, {0.5f, 0, 0, 1, 1, 1}, 0});
    m.faces.push_back({1, b, a, {0.5f, 1, 1, 0, 0, 0}, 0});
  }
  m.orientOutwards();
  return m;
}

Mesh ribbon(const std::vector<V3>& path, double width, V3 up) {
  Mesh m;
  int n = static_cast<int>(path.size());
  for (int i = 0; i < n; ++i) {
    // The direction comes from both neighbours; at the ends the clamped index leaves a one-sided
    // difference. It must not be parallel to up, or the ribbon's two edges coincide there.
    V3 t = normalized(path[std::min(i + 1, n - 1)] - path[std::max(i - 1, 0)]);
    V3 side = normalized(cross(t, up)) * (width / 2);
    m.points.push_back(path[i] - side);
    m.points.push_back(path[i] + side);
  }
  for (int i = 0; i + 1 < n; ++i) {
    float u0 = static_cast<float>(i) / (n - 1), u1 = static_cast<float>(i + 1) / (n - 1);
    int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
    // Each piece gets two triangles and the same two reversed, sharing points, so it shows from
    // both sides. A path of fewer than two points yields no faces.
    m.faces.push_back({a, c, b, {u0, 0, u1, 0, u0, 1}, 0});
    m.faces.push_back({b, c, d, {u0, 1, u1, 0, u1, 1}, 0});
    m.faces.push_back({a, b, c, {u0, 0, u0, 1, u1, 0}, 0});
    m.faces.push_back({b, d, c, {u0, 1, u1, 1, u1, 0}, 0});
  }
  return m;
}

}  // namespace vvz::production
