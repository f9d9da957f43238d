// Meshes of the content toolkit: shared vertices, triangles with texture
// coordinates per corner, materials per mesh, written as object files.
//
//   using namespace vvz::kit;
//   Mesh knot = torusKnot(2, 3, 1.6, 0.5, 0.22, 200, 12);
//   knot.drawer = kDrawAddEnv;
//   knot.materials = {pictureMaterial("X:\\MAPS\\CHROME.TGA")};
//   rotate(knot, 0.3, 0, 0);
//   std::vector<uint8_t> file = knot.vecFile();
//
// Winding: a face's normal (b - a) x (c - a) points to its front, the side the
// drawers show; every generator turns it outward (inward where asked). Texture
// coordinates are per corner, so seams need no extra vertices: the faces on
// either side of a seam give the shared vertex u = 1 and u = 0. They stay in
// 0..1, since the fillers never wrap; a picture repeats by restarting the
// coordinates at cell boundaries (choose segment counts that are multiples of
// the repeat counts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/vec_writer.h"

namespace vvz::kit {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, Vec3 a) { return a * s; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec3 a);
// a / |a|, or (0, 0, 0) for a zero vector.
Vec3 normalize(Vec3 a);

struct Uv {
  double u = 0, v = 0;  // fractions of the picture: u across a row, v down the rows
};

struct MeshFace {
  int32_t v[3] = {0, 0, 0};
  Uv uv[3];
  int32_t material = 0;
};

// Object kinds: the drawer that shows the mesh.
enum : int32_t {
  kDrawNothing = 1,
  kDrawCopy = 3,        // CopyTexture
  kDrawFlat = 5,        // Flat, lit
  kDrawLit = 10,        // LitTexture
  kDrawTint = 12,       // TintBlend
  kDrawAffine = 13,     // AffineTexture, environment-mapped
  kDrawAffineLit = 14,  // AffineLitTexture, environment-mapped
  kDrawMixed = 20,      // each face by its material's kind (0 flat, 1 lit, 2 environment, 3 blend)
  kDrawGlass = 21,
  kDrawBlend = 22,
  kDrawBlendEnv = 23,
  kDrawAdd = 24,
  kDrawAddEnv = 25,
};

using Material = content::VecMaterial;

// A material without picture (Flat faces, or mixed-object kind 0).
Material flatMaterial(double r, double g, double b, double ambient = 0.12, double diffuse = 1.0);
// A material with one picture (name 1; kind 1). For mixed objects pass kind 1
// (lit texture), 2 (environment map, name 2) or 3 (blend).
Material pictureMaterial(const std::string& picture, double ambient = 0.12, double diffuse = 1.0, int8_t kind = 1);
// Glass: the bump picture is name 3 (kind 5).
Material glassMaterial(const std::string& bumpPicture, double transparency = 0.5);

struct Mesh {
  int32_t drawer = kDrawLit;
  std::vector<Vec3> vertices;
  std::vector<MeshFace> faces;
  std::vector<Material> materials;

  int32_t addVertex(Vec3 p);
  void addFace(int32_t a, int32_t b, int32_t c, Uv ua, Uv ub, Uv uc, int32_t material = 0);

  // The object file: positions rounded to single precision, coordinates
  // limited to 0..1; a mesh without materials gets one grey flat material.
  content::VecPlan plan() const;
  std::vector<uint8_t> vecFile() const;
};

// Transforms. Rotation as the scene's: Ry(heading) Rx(pitch) Rz(bank). A scale
// with an odd number of negative factors keeps the faces' fronts outside.
Mesh& translate(Mesh& m, Vec3 offset);
Mesh& scale(Mesh& m, Vec3 factors);
Mesh& rotate(Mesh& m, double pitch, double heading, double bank);
Vec3 rotateVector(Vec3 v, double pitch, double heading, double bank);
// Appends other's vertices, faces and materials (its faces keep their own
// materials, renumbered). With shareMaterials the faces of other use m's
// materials by the same index instead.
Mesh& merge(Mesh& m, const Mesh& other, bool shareMaterials = false);
// Turns every face over (front and back change places).
Mesh& flipFaces(Mesh& m);
// Joins vertices closer than tolerance in every coordinate (the first keeps
// its place), drops faces that become degenerate and vertices left unused.
Mesh& weld(Mesh& m, double tolerance = 1e-9);
// Every face gets material index `material`.
Mesh& setMaterial(Mesh& m, int32_t material);
// Planar coordinates per face, projected on the plane its normal is nearest
// to and scaled by the mesh's bounds: for faceted solids.
Mesh& projectUv(Mesh& m);

// The state of a surface, for tests and the builder's checks.
struct MeshCheck {
  size_t openEdges = 0;        // edges used by one face only
  size_t overusedEdges = 0;    // edges used more than twice
  size_t sameWayEdges = 0;     // edges two faces run the same way (winding flips)
  size_t degenerateFaces = 0;  // repeated corner or zero area
  size_t badIndices = 0;
  bool uvInRange = true;
  double volume = 0;  // signed: positive when the fronts face outward
  bool closed() const { return openEdges == 0 && overusedEdges == 0 && sameWayEdges == 0; }
};
MeshCheck checkMesh(const Mesh& m);
Vec3 faceNormal(const Mesh& m, const MeshFace& f);  // unnormalised
Vec3 faceCentre(const Mesh& m, const MeshFace& f);

}  // namespace vvz::kit
