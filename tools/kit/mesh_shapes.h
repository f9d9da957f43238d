// Mesh generators: every shape a part needs, with shared vertices, fronts
// outward and seamless texture coordinates (see mesh.h for the conventions).
//
//   Mesh ball = uvSphere(1.0, 32, 16);                 // closed
//   Mesh floor = grid(20, 20, 16, 16, 4, 4);           // open, faces +y
//   SplinePath path({{0, 0, 0}, {0, 2, 20}, {8, 0, 40}}, false);
//   Mesh tunnel = tube(path, 240, 16, [](double t) { return 3 + t; }, true);
//   Mesh logo = extrude(outline, 0.3);                 // letters as solids
//
// Counts too small for a shape (fewer than 3 segments round a closed
// direction, say) throw std::invalid_argument. Sizes are full extents
// centred on the origin unless said otherwise. The
// default view (a camera on -z looking along +z) sees u to the right and v
// downward on planes, boxes and the front of spheres and cylinders.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/mesh.h"
#include "kit/outline.h"

namespace vvz::kit {

// A surface over a grid of nu x nv cells: point(i, j) for the vertex in
// column i (0..nu) and row j (0..nv). Faces face along dP/di x dP/dj. A
// wrapped direction shares its first and last vertex column (or row); a pole
// row is one vertex (its faces become triangles). The picture repeats
// repeatU and repeatV times across the grid, or rowV gives each row's v in
// picture repeats (nv + 1 values).
struct GridSpec {
  int nu = 1, nv = 1;
  bool wrapU = false, wrapV = false;
  bool poleV0 = false, poleV1 = false;
  double repeatU = 1, repeatV = 1;
  std::vector<double> rowV;
  // Cells split along alternate diagonals (a diamond pattern): where faces
  // take their light per face, a light's edge then crosses no stair of
  // parallel steps.
  bool alternate = false;
};
Mesh gridSurface(const GridSpec& grid, const std::function<Vec3(int i, int j)>& point);

// The coordinates of a cell from a to b (in picture repeats, b - a <= 1),
// restarted at the whole number below a: the picture repeats without wrapping.
void tileCell(double a, double b, double& ua, double& ub);

// Open surfaces.
Mesh plane(double width, double height, int nx = 1, int ny = 1, double repeatU = 1, double repeatV = 1);  // faces -z
Mesh grid(double sizeX, double sizeZ, int nx, int nz, double repeatU = 1, double repeatV = 1);            // faces +y
// Height field over sizeX x sizeZ: y = height(x, z); the far edge (+z) is v = 0.
Mesh terrain(double sizeX, double sizeZ, int nx, int nz, const std::function<double(double x, double z)>& height,
             double repeatU = 1, double repeatV = 1);

// Closed solids.
Mesh box(double sizeX, double sizeY, double sizeZ, int segments = 1);
// A box cut nx, ny, nz times along its axes: thin sides of a slab need no
// more rows than their thickness shows.
Mesh box(double sizeX, double sizeY, double sizeZ, int nx, int ny, int nz);
Mesh uvSphere(double radius, int segments, int rings, double repeatU = 1, double repeatV = 1);
// Subdivided icosahedron (20 x 4^level faces), the seam cut along the back.
Mesh geodesicSphere(double radius, int level);
// Surfaces of revolution about the y axis: profile points from the top down,
// radius 0 at an end makes a pole. v runs along the profile as given.
struct ProfilePoint {
  double radius, y, v;
};
Mesh lathe(const std::vector<ProfilePoint>& profile, int segments, double repeatU = 1);
Mesh cylinder(double radius, double height, int segments, int rings = 1, double repeatU = 1);
Mesh cone(double radius, double height, int segments, int rings = 1, double repeatU = 1);
// Ring in the x-z plane.
Mesh torus(double major, double minor, int segments, int sides, double repeatU = 1, double repeatV = 1);

// Frames along a sampled curve: tangent, normal and binormal per sample,
// turned as little as possible from sample to sample (for a closed curve the
// remaining twist is spread over the loop).
struct CurveFrame {
  Vec3 point, tangent, normal, binormal;
};
std::vector<CurveFrame> curveFrames(const std::vector<Vec3>& points, bool closed);
// A tube of `sides` around sampled centre points with a radius per sample;
// inside-facing for tunnels. u runs around, v along the tube.
Mesh sweep(const std::vector<CurveFrame>& frames, bool closed, int sides, const std::vector<double>& radii,
           bool inside = false, double repeatAround = 1, double repeatAlong = 1);

// (p, q) torus knot: winds p times around the y axis and q times through the
// ring of radius `major`, at distance `minor` from it, as a tube of radius `tube`.
Mesh torusKnot(int p, int q, double major, double minor, double tube, int segments, int sides, double repeatAround = 1,
               double repeatAlong = 1);

// A Catmull-Rom spline through points (closed: the last joins the first).
class SplinePath {
 public:
  SplinePath(std::vector<Vec3> points, bool closed);
  // t in 0..1 over the whole path, by parameter.
  Vec3 at(double t) const;
  // n + 1 points (n for a closed path) at equal distances along the path.
  std::vector<Vec3> samples(int n) const;
  // The path parameter that lies a fraction f (0..1) of the length along it.
  double atLength(double f) const;
  double length() const { return total; }
  bool closed() const { return loop; }

 private:
  std::vector<Vec3> p;
  bool loop;
  std::vector<double> table;  // arc length at dense parameter steps
  double total = 0;
};

// A tube along a path: `rings` sections at equal distances, radius(f) with f
// the fraction of the length. The tunnel is inside = true. repeatAlong
// should divide rings.
Mesh tube(const SplinePath& path, int rings, int sides, const std::function<double(double f)>& radius,
          bool inside = false, double repeatAround = 1, double repeatAlong = 1);

// A flat strip along sampled points: halfWidth(f) on either side along the
// curve's normal, turned by twist(f) radians about the tangent. Both sides
// visible with doubleSided (the back faces get their own vertices).
Mesh ribbon(const std::vector<Vec3>& points, bool closed, const std::function<double(double f)>& halfWidth,
            const std::function<double(double f)>& twist, bool doubleSided = true, double repeatAlong = 1);

// Low-poly solids, centred, faces outward; textures projected per face.
enum class Solid { Tetrahedron, Octahedron, Icosahedron, Dodecahedron };
Mesh solid(Solid kind, double radius);
// A pointed crystal: a prism of `sides` with a pyramid at each end, its
// corners moved by up to `jitter` (a fraction) from a seed.
Mesh crystal(int sides, double radius, double bodyHeight, double tipHeight, uint32_t seed, double jitter = 0.15);
// A cut gem: table on top, crown, girdle, pavilion down to a point.
Mesh gem(int sides, double radius, double crownHeight, double pavilionDepth, double tableRatio = 0.55);

// Triangles of the filled outline (even-odd), holes included: indices into
// the points of all contours taken in order. Counter-clockwise (y up). The
// contours should hold no repeated points (extrude removes them first).
std::vector<std::array<int32_t, 3>> triangulate(const Outline& outline);
// The outline as a solid from z = -depth/2 (front, facing -z) to +depth/2.
// Caps take the picture over the outline's bounds; walls run along it.
Mesh extrude(const Outline& outline, double depth);

// A gear wheel's outline round the origin: `teeth` teeth from the root radius
// out by toothDepth, flanks eased so that the silhouette stays round, and a
// hole of holeRadius (0 for none). stepsPerTooth points per tooth.
Outline gearOutline(int teeth, double rootRadius, double toothDepth, double holeRadius = 0, int stepsPerTooth = 6);
// The gear as a solid of that depth along z (faces at -depth/2 and +depth/2).
Mesh gear(int teeth, double rootRadius, double toothDepth, double depth, double holeRadius = 0, int stepsPerTooth = 6);

}  // namespace vvz::kit
