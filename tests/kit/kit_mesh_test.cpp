// The mesh generators: closed or open as intended, fronts outward, texture
// coordinates inside the picture and continuous across edges, the same bytes
// on every run; and the object files load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "engine/messages.h"
#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"
#include "scene/vec.h"
#include "support/support.h"

namespace {

using namespace vvz::kit;

// Builds meshes with the kit's generators and measures them, mostly through checkMesh, which
// counts open, overused and wrongly turned edges and gives the volume. The table of closed shapes
// feeds both the watertightness test and the texture seam test, while open surfaces, tunnels and
// ribbons have tests of their own. Expected volumes and areas come from formulas, so they do not
// depend on how a generator cuts its faces. The last tests fix the bytes of a written object file
// and load one through VEC_Load.
struct Shape {
  const char* name;
  std::function<Mesh()> make;
  bool starShaped;  // every face looks away from the origin
};

// The directions are mixed on purpose: outer contour and hole turn the same way, so only the
// nesting can tell a hole from a filled part. The repeated points must not upset the
// triangulation.
Outline squareWithHoleAndIsland() {
  Outline o;
  o.contours.push_back({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}});                    // outer, counter-clockwise
  o.contours.push_back({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});                    // hole, same direction
  o.contours.push_back({{-0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}, {0.4, -0.4}});    // island, clockwise
  o.contours.push_back({{3, 0}, {4, 0}, {4, 0}, {3.5, 1}, {3.2, 0.5}, {3, 0}});  // a second letter, repeated points
  return o;
}

// A letter "B" of sorts: a plate with two round holes, as a font gives them
// (outer clockwise, holes counter-clockwise), points close together.
Outline plateWithTwoRoundHoles() {
  Outline o;
  o.contours.push_back({{0, 0}, {0, 3}, {2, 3}, {2.2, 1.5}, {2, 0}});
  // Radius 0.5 around x = 1 keeps both holes inside the plate and apart: they cover y from 0.25 to
  // 1.25 and from 1.75 to 2.75. The first point is not repeated at the end.
  for (double cy : {0.75, 2.25}) {
    std::vector<Point2> hole;
    for (int k = 0; k < 40; k++) hole.push_back({1 + 0.5 * cosD(kTwoPi * k / 40), cy + 0.5 * sinD(kTwoPi * k / 40)});
    o.contours.push_back(hole);
  }
  return o;
}

// starShaped is false where some faces look towards the origin, as on the inner side of a torus.
// The seam test picks its shapes by these names, so a name changed here must change there too.
const Shape kClosed[] = {
    {"box", [] { return box(2, 1, 3, 3); }, true},
    {"boxCutPerAxis", [] { return box(12, 4.5, 0.5, 6, 6, 1); }, true},
    {"uvSphere", [] { return uvSphere(1.5, 24, 12, 2, 1); }, true},
    {"geodesic0", [] { return geodesicSphere(1, 0); }, true},
    {"geodesic3", [] { return geodesicSphere(2, 3); }, true},
    {"cylinder", [] { return cylinder(1, 2, 20, 3); }, true},
    {"cone", [] { return cone(1, 2, 20, 2); }, true},
    {"torus", [] { return torus(2, 0.5, 32, 12, 2, 1); }, false},
    {"torusKnot", [] { return torusKnot(2, 3, 2, 0.7, 0.3, 180, 10, 1, 6); }, false},
    {"closedTube",
     [] {
       // The radius function gives 0.8 at both f = 0 and f = 1, and 0.875 half way, so the tube
       // has the same width where the closed path meets itself.
       SplinePath p({{0, 0, 0}, {5, 1, 3}, {8, -1, 10}, {0, 2, 12}, {-6, 0, 5}}, true);
       return tube(
           p, 60, 8, [](double f) { return 0.8 + 0.3 * f * (1 - f); }, false, 1, 6);
     },
     false},
    {"tetrahedron", [] { return solid(Solid::Tetrahedron, 1); }, true},
    {"octahedron", [] { return solid(Solid::Octahedron, 1); }, true},
    {"icosahedron", [] { return solid(Solid::Icosahedron, 1); }, true},
    {"dodecahedron", [] { return solid(Solid::Dodecahedron, 1); }, true},
    {"crystal", [] { return crystal(6, 0.5, 2, 0.8, 7); }, true},
    {"gem", [] { return gem(8, 1, 0.4, 0.9); }, true},
    {"extrusion", [] { return extrude(squareWithHoleAndIsland(), 0.5); }, false},
    {"extrusionTwoHoles", [] { return extrude(plateWithTwoRoundHoles(), 0.2); }, false},
    {"gear", [] { return gear(12, 3, 0.8, 1.2); }, false},
    {"gearWithHole", [] { return gear(20, 5, 0.9, 1.5, 1.5); }, false},
};

// Edges where the two faces give a shared corner different coordinates,
// other than a whole picture apart (a seam or a repeat) or at a pole row.
size_t uvBreaks(const Mesh& m) {
  std::map<std::pair<int32_t, int32_t>, std::vector<std::pair<Uv, Uv>>> edges;
  for (const MeshFace& f : m.faces) {
    for (int k = 0; k < 3; k++) {
      int a = k, b = (k + 1) % 3;
      // Orders the corners by vertex number, so that both faces of an edge arrive at the same key
      // with their coordinates in the same order, whichever way each face runs along it.
      if (f.v[a] > f.v[b]) std::swap(a, b);
      edges[{f.v[a], f.v[b]}].push_back({f.uv[a], f.uv[b]});
    }
  }
  auto agree = [](Uv p, Uv q) {
    auto near = [](double a, double b) {
      // A difference of 0 or of 1 passes: at a seam one face may end at u = 1 where its neighbour
      // starts at u = 0.
      double d = std::fabs(a - b);
      return d < 1e-9 || std::fabs(d - 1) < 1e-9;
    };
    // In the rows v = 0 and v = 1 a whole line of the picture can shrink to one point, so u may
    // differ there.
    bool pole = p.v < 1e-9 || p.v > 1 - 1e-9;
    return near(p.v, q.v) && (pole || near(p.u, q.u));
  };
  size_t breaks = 0;
  for (const auto& [edge, uses] : edges) {
    // An edge used once is a border and has no neighbour to agree with.
    if (uses.size() != 2) continue;
    if (!agree(uses[0].first, uses[1].first) || !agree(uses[0].second, uses[1].second)) breaks++;
  }
  return breaks;
}

TEST(KitMesh, ClosedShapesAreWatertightAndFaceOutward) {
  for (const Shape& s : kClosed) {
    SCOPED_TRACE(s.name);
    Mesh m = s.make();
    MeshCheck c = checkMesh(m);
    // The smallest closed solid, the tetrahedron, has four faces.
    EXPECT_GT(m.faces.size(), 3u);
    EXPECT_TRUE(c.closed()) << c.openEdges << " open, " << c.overusedEdges << " overused, " << c.sameWayEdges
                            << " turned";
    EXPECT_EQ(c.degenerateFaces, 0u);
    EXPECT_EQ(c.badIndices, 0u);
    EXPECT_TRUE(c.uvInRange);
    // Turning over every face leaves the edge counts as they are; the sign of the volume is what
    // shows that the fronts look outward.
    EXPECT_GT(c.volume, 0);
    if (s.starShaped) {
      // Stricter than the volume, since it tests each face: its normal must point the same way as
      // the line from the origin to its centre.
      for (const MeshFace& f : m.faces) ASSERT_GT(dot(faceNormal(m, f), faceCentre(m, f)), 0);
    }
  }
}

TEST(KitMesh, CurvedShapesHaveNoTextureSeams) {
  // Solids with hard edges are left out.
  const std::string curved[] = {"uvSphere", "geodesic0", "geodesic3", "cylinder",
                                "cone",     "torus",     "torusKnot", "closedTube"};
  for (const Shape& s : kClosed) {
    if (std::find(std::begin(curved), std::end(curved), s.name) == std::end(curved)) continue;
    SCOPED_TRACE(s.name);
    EXPECT_EQ(uvBreaks(s.make()), 0u);
  }
}

TEST(KitMesh, VolumesMatchTheShapes) {
  EXPECT_NEAR(checkMesh(box(2, 1, 3, 2)).volume, 6.0, 1e-9);
  // Front and back 6 x 6 cells, top and bottom 6 x 1, the ends 1 x 6.
  Mesh slab = box(12, 4.5, 0.5, 6, 6, 1);
  // Two triangles for each cell: 2 * (72 + 12 + 12) = 192 faces.
  EXPECT_EQ(slab.faces.size(), 2u * (2 * 36 + 2 * 6 + 2 * 6));
  EXPECT_NEAR(checkMesh(slab).volume, 27.0, 1e-9);
  // The tolerance is needed because flat faces between points on a sphere enclose a little less
  // than the sphere does.
  EXPECT_NEAR(checkMesh(uvSphere(1, 64, 32)).volume, 4.0 / 3.0 * kPi, 0.03);
  EXPECT_NEAR(checkMesh(geodesicSphere(1, 4)).volume, 4.0 / 3.0 * kPi, 0.03);
  // The torus formula 2 * pi^2 * R * r^2 with R = 2 and r = 0.5.
  EXPECT_NEAR(checkMesh(torus(2, 0.5, 96, 32)).volume, 2 * kPi * kPi * 2 * 0.25, 0.1);
  // The square of side 4 less the hole of side 2 plus the island of 0.8.
  Outline o = squareWithHoleAndIsland();
  // Takes off the second letter, so that only the square, its hole and the island count: 12.64 *
  // 0.5 = 6.32.
  o.contours.pop_back();
  EXPECT_NEAR(checkMesh(extrude(o, 0.5)).volume, (16 - 4 + 0.64) * 0.5, 1e-9);
}

TEST(KitMesh, TorusFacesLookAwayFromTheRing) {
  Mesh m = torus(2, 0.5, 24, 10);
  for (const MeshFace& f : m.faces) {
    Vec3 c = faceCentre(m, f);
    // The nearest point of the ring: the centre without its height, brought to the ring's radius
    // 2. From there to the face is the outward direction.
    Vec3 ring = normalize({c.x, 0, c.z}) * 2.0;
    ASSERT_GT(dot(faceNormal(m, f), c - ring), 0);
  }
}

TEST(KitMesh, OpenSurfacesFaceTheirWay) {
  Mesh p = plane(4, 2, 4, 2, 2, 1);
  Mesh t = terrain(
      10, 10, 16, 16, [](double x, double z) { return 0.5 * sinD(x) * cosD(z * 0.7); }, 4, 4);
  GridSpec diamonds{4, 4, false, false, false, false, 2, 2, {}, true};
  // Rows run downward as j grows, as in the plane, so the fronts must look towards -z as well.
  Mesh d = gridSurface(diamonds, [](int i, int j) { return Vec3{double(i), -double(j), 0}; });
  EXPECT_EQ(uvBreaks(t), 0u);
  EXPECT_EQ(uvBreaks(d), 0u);
  for (const Mesh* m : {&p, &t, &d}) {
    MeshCheck c = checkMesh(*m);
    EXPECT_GT(c.openEdges, 0u);
    EXPECT_EQ(c.sameWayEdges + c.overusedEdges + c.degenerateFaces, 0u);
    EXPECT_TRUE(c.uvInRange);
  }
  for (const MeshFace& f : p.faces) EXPECT_LT(faceNormal(p, f).z, 0);
  for (const MeshFace& f : d.faces) EXPECT_LT(faceNormal(d, f).z, 0);
  for (const MeshFace& f : t.faces) EXPECT_GT(faceNormal(t, f).y, 0);
  // The plane's picture reads upright and unmirrored from -z: u grows with x, v downward.
  const MeshFace& first = p.faces[0];
  EXPECT_EQ(first.uv[0].u, 0);
  EXPECT_EQ(first.uv[0].v, 0);
  // With the first corner at the picture's origin, the second must lie to its right and the third
  // below it.
  EXPECT_LT(p.vertices[size_t(first.v[0])].x, p.vertices[size_t(first.v[1])].x);
  EXPECT_GT(p.vertices[size_t(first.v[0])].y, p.vertices[size_t(first.v[2])].y);
}

TEST(KitMesh, TunnelFacesItsAxisAndRibbonShowsBothSides) {
  SplinePath path({{0, 0, 0}, {0, 0, 10}, {4, 2, 20}, {10, 0, 26}}, false);
  Mesh t = tube(
      path, 48, 12, [](double f) { return 2 + f; }, true, 1, 4);
  MeshCheck c = checkMesh(t);
  // Each end is a ring of 12 edges that belong to one face only, 24 in all.
  EXPECT_EQ(c.openEdges, 2u * 12u);  // the two open ends
  EXPECT_EQ(c.sameWayEdges + c.degenerateFaces, 0u);
  EXPECT_EQ(uvBreaks(t), 0u);
  // 48 steps give 49 points, the last being axis[48]. The nearest of them stands in for the axis
  // when a face's direction is tested.
  std::vector<Vec3> axis = path.samples(48);
  for (size_t k = 0; k < t.faces.size(); k++) {
    const MeshFace& f = t.faces[k];
    Vec3 c0 = faceCentre(t, f);
    Vec3 nearest = axis[0];
    for (const Vec3& a : axis)
      if (length(a - c0) < length(nearest - c0)) nearest = a;
    ASSERT_GT(dot(faceNormal(t, f), nearest - c0), 0) << k;  // towards the axis
  }
  // Rings at equal distances along the path.
  double first = length(axis[1] - axis[0]), last = length(axis[48] - axis[47]);
  // The path's control points are unevenly spaced, so equal steps show that the samples follow the
  // length.
  EXPECT_NEAR(first / last, 1.0, 0.02);

  std::vector<Vec3> points;
  for (int k = 0; k <= 20; k++) points.push_back({k * 0.5, sinD(k * 0.4), 0});
  Mesh r = ribbon(
      points, false, [](double) { return 0.2; }, [](double f) { return f * kPi; }, true, 2);
  MeshCheck rc = checkMesh(r);
  EXPECT_EQ(rc.sameWayEdges + rc.degenerateFaces + rc.overusedEdges, 0u);
  EXPECT_EQ(r.faces.size(), 2u * 2u * 20u);
  // Each side has its own 2 * 21 vertices. If the sides shared them, an inner edge would belong to
  // four faces and count as overused.
  EXPECT_EQ(r.vertices.size(), 2u * 2u * 21u);
}

TEST(KitMesh, TriangulationCoversTheFilledArea) {
  Outline o = squareWithHoleAndIsland();
  auto triangles = triangulate(o);
  // Triangle corners are numbered through all contours in their order, so the points are joined
  // the same way here.
  std::vector<Point2> all;
  for (const auto& c : o.contours) all.insert(all.end(), c.begin(), c.end());
  double area = 0;
  for (const auto& t : triangles) {
    Point2 a = all[size_t(t[0])], b = all[size_t(t[1])], c = all[size_t(t[2])];
    double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // Twice the signed area, positive for a counter-clockwise triangle. Zero is allowed because
    // repeated points can give flat triangles.
    EXPECT_GE(twice, 0);
    area += twice / 2;
  }
  // Square less hole, plus island, plus the second letter's 0.525: 13.165. Overlapping triangles
  // would add up to more.
  EXPECT_NEAR(area, 16 - 4 + 0.64 + 0.525, 1e-9);
}

TEST(KitMesh, TransformsKeepFrontsOutward) {
  Mesh m = cylinder(1, 2, 16);
  rotate(m, 0.4, 1.1, -0.3);
  scale(m, {-1, 2, 1});  // a mirror turns the faces over as well
  translate(m, {3, 0, 0});
  Mesh other = solid(Solid::Octahedron, 0.5);
  other.materials = {flatMaterial(1, 0, 0)};
  m.materials = {flatMaterial(0, 1, 0)};
  merge(m, other);
  MeshCheck c = checkMesh(m);
  EXPECT_TRUE(c.closed());
  EXPECT_GT(c.volume, 0);
  EXPECT_EQ(m.materials.size(), 2u);
  // merge puts the other mesh's materials behind those of m, so its material 0 must become 1.
  EXPECT_EQ(m.faces.back().material, 1);
}

TEST(KitMesh, RefusesCountsTooSmallForTheShape) {
  EXPECT_THROW(torus(1, 0.2, 2, 8), std::invalid_argument);
  EXPECT_THROW(cylinder(1, 1, 0), std::invalid_argument);
  EXPECT_THROW(plane(1, 1, 0, 1), std::invalid_argument);
  // One profile point spans no surface.
  EXPECT_THROW(lathe({{1, 0, 0}}, 8), std::invalid_argument);
  // A closed path through two points would only run back along itself.
  EXPECT_THROW(SplinePath({{0, 0, 0}, {1, 0, 0}}, true), std::invalid_argument);
}

TEST(KitMesh, SameBytesEveryTime) {
  auto make = [] {
    Mesh m = torusKnot(3, 2, 1.6, 0.5, 0.2, 120, 8, 1, 4);
    merge(m, geodesicSphere(0.5, 2));
    m.drawer = kDrawAddEnv;
    m.materials = {pictureMaterial("X:\\MAPS\\CHROME.TGA"), pictureMaterial("X:\\MAPS\\CHROME.TGA")};
    return m.vecFile();
  };
  EXPECT_EQ(make(), make());
  // The bytes of this machine's run: only + - * / and square roots reach the
  // file, so every machine gives these.
  uint64_t hash = 1469598103934665603u;  // FNV-1a
  for (uint8_t b : make()) hash = (hash ^ b) * 1099511628211u;
  // Any change to the generators or the file layout that alters a single byte changes this number;
  // if the change is intended, the new hash has to be put here.
  EXPECT_EQ(hash, 631239613464524632u);
}

class KitMeshLoad : public vvz::EngineTest {};

TEST_F(KitMeshLoad, ObjectFileLoadsWithItsFacesAndNormals) {
  Mesh m = uvSphere(1, 16, 8);
  m.drawer = kDrawFlat;
  m.materials = {flatMaterial(0.8, 0.4, 0.2)};
  std::vector<uint8_t> file = m.vecFile();
  VEC_Object* o = VEC_Load(file.data(), file.size());
  ASSERT_NE(o, nullptr) << MessageBuffer;
  EXPECT_EQ(o->vertexCount, static_cast<int32_t>(m.vertices.size()));
  EXPECT_EQ(o->faceCount, static_cast<int32_t>(m.faces.size()));
  // Shared vertices: every vertex normal of a sphere points outward.
  for (int32_t i = 0; i < o->vertexCount; i++) {
    const ScreenVertex& v = o->vertices[i];
    // On a sphere of radius 1 the position is also the outward unit normal, so the sum is the
    // cosine between the two; 0.9 allows about 26 degrees for the coarse faces.
    EXPECT_GT(v.nx * v.ox + v.ny * v.oy + v.nz * v.oz, 0.9f);
  }
  VEC_Free(o);
}

}  // namespace
