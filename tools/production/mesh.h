// Meshes for the production: shared vertices, faces with their own texture
// coordinates (so a seam or a tiled picture needs no extra vertices), and the
// generators the parts are made of. Everything in double, written as floats.
//
//   Mesh knot = torusKnot(2, 3, 6.0, 2.0, 0.8, 240, 12);
//   knot.kind = 25;  knot.addMaterial(chrome);
//   production.object("knot", knot);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "content/vec_writer.h"

namespace vvz::production {

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a);
V3 normalized(V3 a);

struct MeshFace {
  int32_t a, b, c;
  float uv[6];
  int32_t material;
};

struct Mesh {
  int32_t kind = 10;
  std::vector<V3> points;
  std::vector<MeshFace> faces;
  std::vector<content::VecMaterial> materials;

  int32_t addMaterial(const content::VecMaterial& m);
  // Appends other's points and faces; its faces keep material index
  // materialOffset + their own (other's materials are not copied).
  void append(const Mesh& other, int32_t materialOffset = 0);
  void setMaterial(int32_t material);
  void flip();  // turns every face over
  void transform(const std::function<V3(V3)>& f);
  // Merges points at the same float position and drops faces that collapse.
  void weld();
  // Turns every face so that a closed surface faces outwards.
  void orientOutwards();
  double signedVolume() const;
  content::VecPlan plan() const;
};

// A grid of (nu + 1) x (nv + 1) samples of f(u, v), u and v from 0 to 1;
// wrapped directions reuse the first row of points. The picture repeats
// tileU x tileV times (nu and nv should be multiples). Faces are wound so
// that (dP/dv x dP/du) faces outwards; flip for the other side.
Mesh surface(int nu, int nv, bool wrapU, bool wrapV, int tileU, int tileV, const std::function<V3(double, double)>& f);

Mesh uvSphere(double radius, int segments, int rings, int tileU = 1, int tileV = 1);
Mesh torus(double major, double minor, int nu, int nv, int tileU = 1, int tileV = 1);
// A tube of radius tube around the (p, q) torus knot on a torus of radii R, r.
Mesh torusKnot(int p, int q, double R, double r, double tube, int nu, int nv, int tileU = 1, int tileV = 1);
Mesh box(V3 size, int divisions = 1, int tile = 1);  // centred on the origin
Mesh plane(double width, double depth, int nx, int nz, int tileX, int tileZ);  // y = 0, facing +y
Mesh cylinder(double radius, double height, int segments, bool caps);  // along z
// A closed, star-shaped prism: outline radius r(angle) in x/y, extruded in z.
Mesh prism(const std::function<double(double)>& radius, int segments, double depth);
// A low-poly crystal: a bipyramid of n sides with a jittered waist.
Mesh crystal(int sides, double radius, double height, uint32_t seed);
// A flat quad in x/y facing -z (towards a camera that looks along +z).
Mesh card(double width, double height);
// A ribbon along a path, both sides, width w.
Mesh ribbon(const std::vector<V3>& path, double width, V3 up);

// Hash of integers for deterministic jitter: 0 to 1.
double hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0);

}  // namespace vvz::production
