// The mesh type of the content toolkit: building, transforms, welding,
// checks and the object file. The generators in mesh_*.cpp build on it.

#include "kit/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "kit/kit_math.h"

namespace vvz::kit {

// Builds and edits indexed triangle meshes in double precision, then converts them to the
// single-precision plan the object-file writer takes. Faces name their vertices and materials by
// index, so merging and welding must renumber the faces along with the lists they change. The
// transforms work in place and return the same mesh, so calls can be chained. Only checkMesh tests
// the indices; the normal, weld and projection code reads the vertex list with them directly, so
// they have to be valid before those run.
double length(Vec3 a) { return sqrtD(dot(a, a)); }

Vec3 normalize(Vec3 a) {
  double l = length(a);
  return l > 0 ? a * (1.0 / l) : Vec3{};
}

static void setColour(Material& m, double r, double g, double b) {
  m.colour[0] = static_cast<float>(r);
  m.colour[1] = static_cast<float>(g);
  m.colour[2] = static_cast<float>(b);
}

Material flatMaterial(double r, double g, double b, double ambient, double diffuse) {
  Material m;
  m.kind = 0;
  setColour(m, r, g, b);
  m.ambient = static_cast<float>(ambient);
  m.diffuse = static_cast<float>(diffuse);
  return m;
}

Material pictureMaterial(const std::string& picture, double ambient, double diffuse, int8_t kind) {
  Material m;
  m.kind = kind;
  setColour(m, 1, 1, 1);
  m.ambient = static_cast<float>(ambient);
  m.diffuse = static_cast<float>(diffuse);
  // Kinds 2, 7 and 9 take the second name; 1, 6 and 8 (and the mixed
  // object's blend, 3, which has none) the first.
  bool second = kind == 2 || kind == 7 || kind == 9;
  m.pictures[second ? 1 : 0] = picture;
  return m;
}

Material glassMaterial(const std::string& bumpPicture, double transparency) {
  Material m;
  m.kind = 5;
  setColour(m, 1, 1, 1);
  m.transparency = static_cast<float>(transparency);
  m.pictures[2] = bumpPicture;
  return m;
}

// Appends without looking for an equal point; to share a vertex, pass its returned index again or
// call weld afterwards.
int32_t Mesh::addVertex(Vec3 p) {
  vertices.push_back(p);
  return static_cast<int32_t>(vertices.size() - 1);
}

void Mesh::addFace(int32_t a, int32_t b, int32_t c, Uv ua, Uv ub, Uv uc, int32_t material) {
  MeshFace f;
  f.v[0] = a;
  f.v[1] = b;
  f.v[2] = c;
  f.uv[0] = ua;
  f.uv[1] = ub;
  f.uv[2] = uc;
  f.material = material;
  faces.push_back(f);
}

// Limits rather than wraps: 1.25 becomes 1, not 0.25.
static float unit(double t) { return static_cast<float>(t < 0 ? 0.0 : (t > 1 ? 1.0 : t)); }

content::VecPlan Mesh::plan() const {
  content::VecPlan p;
  p.kind = drawer;
  p.vertices.reserve(vertices.size());
  for (const Vec3& v : vertices) {
    p.vertices.push_back({static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
  }
  p.faces.reserve(faces.size());
  for (const MeshFace& f : faces) {
    content::VecFace out{f.v[0], f.v[1], f.v[2], {}, f.material};
    for (int k = 0; k < 3; k++) {
      out.uv[2 * k] = unit(f.uv[k].u);
      out.uv[2 * k + 1] = unit(f.uv[k].v);
    }
    p.faces.push_back(out);
  }
  p.materials = materials;
  // The default goes into the plan alone, and the mesh keeps its empty list. It gives the faces'
  // default material index 0 something to refer to.
  if (p.materials.empty()) p.materials.push_back(flatMaterial(0.78125, 0.78125, 0.78125));
  return p;
}

std::vector<uint8_t> Mesh::vecFile() const { return content::writeVec(plan()); }

Mesh& translate(Mesh& m, Vec3 offset) {
  for (Vec3& v : m.vertices) v = v + offset;
  return m;
}

Mesh& scale(Mesh& m, Vec3 f) {
  for (Vec3& v : m.vertices) v = {v.x * f.x, v.y * f.y, v.z * f.z};
  // Mirroring reverses the winding. Factors (-1, 1, 1) have product -1 and need the flip; (-1, -1,
  // 1) have product 1, a half turn, and do not.
  if (f.x * f.y * f.z < 0) flipFaces(m);
  return m;
}

// The product of the three rotations written out, angles in radians; bank acts on the vector
// first, then pitch, then heading. A pitch of pi/2 alone takes (0, 0, 1) to (0, -1, 0), up to
// rounding.
Vec3 rotateVector(Vec3 v, double pitch, double heading, double bank) {
  double sp = sinD(pitch), cp = cosD(pitch), sh = sinD(heading), ch = cosD(heading), sb = sinD(bank), cb = cosD(bank);
  return {(sp * sb * sh + cb * ch) * v.x + (cb * sp * sh - sb * ch) * v.y + cp * sh * v.z,
          sb * cp * v.x + cb * cp * v.y - sp * v.z,
          (sp * sb * ch - cb * sh) * v.x + (cb * sp * ch + sb * sh) * v.y + cp * ch * v.z};
}

Mesh& rotate(Mesh& m, double pitch, double heading, double bank) {
  for (Vec3& v : m.vertices) v = rotateVector(v, pitch, heading, bank);
  return m;
}

Mesh& merge(Mesh& m, const Mesh& other, bool shareMaterials) {
  // Both bases must be read before the lists grow. With 8 vertices and 2 materials in m, a face
  // (0, 1, 2) of material 0 arrives as (8, 9, 10) of material 2, or keeps material 0 when
  // materials are shared.
  int32_t vertexBase = static_cast<int32_t>(m.vertices.size());
  int32_t materialBase = shareMaterials ? 0 : static_cast<int32_t>(m.materials.size());
  m.vertices.insert(m.vertices.end(), other.vertices.begin(), other.vertices.end());
  if (!shareMaterials) m.materials.insert(m.materials.end(), other.materials.begin(), other.materials.end());
  for (MeshFace f : other.faces) {
    for (int32_t& i : f.v) i += vertexBase;
    f.material += materialBase;
    m.faces.push_back(f);
  }
  return m;
}

Mesh& flipFaces(Mesh& m) {
  for (MeshFace& f : m.faces) {
    // Exchanging two corners negates the cross product that gives the normal; the coordinates move
    // with them so that each vertex keeps its place in the picture.
    std::swap(f.v[1], f.v[2]);
    std::swap(f.uv[1], f.uv[2]);
  }
  return m;
}

// Tolerance must be above zero, because the cell size divides by it. Points are compared with kept
// vertices only, so joins do not chain: at tolerance 1, x = 0, 0.9 and 1.8 leave 0 and 1.8, since
// 0.9 joined 0 and is no longer there to match.
Mesh& weld(Mesh& m, double tolerance) {
  // Vertices go into cells of the tolerance's size; a match can only lie in
  // the same cell or a neighbouring one.
  using Cell = std::tuple<int64_t, int64_t, int64_t>;
  std::map<Cell, std::vector<int32_t>> cells;
  // 64 bits are needed: at the default tolerance, a coordinate of 5 is already near cell
  // 5,000,000,000.
  auto cellOf = [&](double c) { return static_cast<int64_t>(std::floor(c / tolerance)); };
  std::vector<int32_t> remap(m.vertices.size());
  std::vector<Vec3> kept;
  for (size_t i = 0; i < m.vertices.size(); i++) {
    const Vec3 p = m.vertices[i];
    Cell c{cellOf(p.x), cellOf(p.y), cellOf(p.z)};
    int32_t found = -1;
    for (int dx = -1; dx <= 1 && found < 0; dx++)
      for (int dy = -1; dy <= 1 && found < 0; dy++)
        for (int dz = -1; dz <= 1 && found < 0; dz++) {
          auto it = cells.find({std::get<0>(c) + dx, std::get<1>(c) + dy, std::get<2>(c) + dz});
          if (it == cells.end()) continue;
          for (int32_t k : it->second) {
            const Vec3 q = kept[size_t(k)];
            if (std::fabs(p.x - q.x) <= tolerance && std::fabs(p.y - q.y) <= tolerance &&
                std::fabs(p.z - q.z) <= tolerance) {
              found = k;
              break;
            }
          }
        }
    if (found < 0) {
      found = static_cast<int32_t>(kept.size());
      kept.push_back(p);
      cells[c].push_back(found);
    }
    remap[i] = found;
  }
  std::vector<MeshFace> faces;
  faces.reserve(m.faces.size());
  for (MeshFace f : m.faces) {
    for (int32_t& v : f.v) v = remap[size_t(v)];
    // Joining can give two corners the same vertex, which leaves the face without area.
    if (f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[0] == f.v[2]) continue;
    faces.push_back(f);
  }
  m.vertices = std::move(kept);
  m.faces = std::move(faces);
  // Vertices no face uses would keep a zero normal; drop them.
  std::vector<int32_t> used(m.vertices.size(), -1);
  std::vector<Vec3> compact;
  for (MeshFace& f : m.faces) {
    for (int32_t& v : f.v) {
      // New numbers follow the order in which the remaining faces first use each vertex, so
      // indices held from before the call are void even if nothing was joined.
      if (used[size_t(v)] < 0) {
        used[size_t(v)] = static_cast<int32_t>(compact.size());
        compact.push_back(m.vertices[size_t(v)]);
      }
      v = used[size_t(v)];
    }
  }
  m.vertices = std::move(compact);
  return m;
}

Mesh& setMaterial(Mesh& m, int32_t material) {
  for (MeshFace& f : m.faces) f.material = material;
  return m;
}

// The length is twice the triangle's area, and zero when the corners lie on one line.
Vec3 faceNormal(const Mesh& m, const MeshFace& f) {
  const Vec3 a = m.vertices[size_t(f.v[0])], b = m.vertices[size_t(f.v[1])], c = m.vertices[size_t(f.v[2])];
  return cross(b - a, c - a);
}

Vec3 faceCentre(const Mesh& m, const MeshFace& f) {
  return (m.vertices[size_t(f.v[0])] + m.vertices[size_t(f.v[1])] + m.vertices[size_t(f.v[2])]) * (1.0 / 3.0);
}

Mesh& projectUv(Mesh& m) {
  if (m.vertices.empty()) return m;
  Vec3 lo = m.vertices[0], hi = m.vertices[0];
  for (const Vec3& v : m.vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  // A mesh with no extent along an axis gets the middle of the picture instead of a division by
  // zero.
  auto frac = [](double t, double a, double b) { return b > a ? (t - a) / (b - a) : 0.5; };
  for (MeshFace& f : m.faces) {
    Vec3 n = faceNormal(m, f);
    double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    for (int k = 0; k < 3; k++) {
      const Vec3 p = m.vertices[size_t(f.v[k])];
      // Ties go to z first, then x. The bounds are the whole mesh's, so a face shows just its part
      // of the picture; v is turned over in the upright projections to put the highest y on the
      // first row.
      if (az >= ax && az >= ay) {
        f.uv[k] = {frac(p.x, lo.x, hi.x), 1.0 - frac(p.y, lo.y, hi.y)};
      } else if (ax >= ay) {
        f.uv[k] = {frac(p.z, lo.z, hi.z), 1.0 - frac(p.y, lo.y, hi.y)};
      } else {
        f.uv[k] = {frac(p.x, lo.x, hi.x), frac(p.z, lo.z, hi.z)};
      }
    }
  }
  return m;
}

MeshCheck checkMesh(const Mesh& m) {
  MeshCheck check;
  // Each undirected edge counts its uses in either direction.
  std::map<std::pair<int32_t, int32_t>, std::array<int, 2>> edges;
  const int32_t n = static_cast<int32_t>(m.vertices.size());
  for (const MeshFace& f : m.faces) {
    bool valid = true;
    for (int32_t v : f.v) valid = valid && v >= 0 && v < n;
    if (!valid) {
      check.badIndices++;
      continue;
    }
    for (const Uv& uv : f.uv) {
      // Written as a negated range test so that a coordinate that is not a number fails as well.
      if (!(uv.u >= 0 && uv.u <= 1 && uv.v >= 0 && uv.v <= 1)) check.uvInRange = false;
    }
    if (f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[0] == f.v[2] || length(faceNormal(m, f)) == 0) {
      check.degenerateFaces++;
    }
    const Vec3 a = m.vertices[size_t(f.v[0])], b = m.vertices[size_t(f.v[1])], c = m.vertices[size_t(f.v[2])];
    // Signed volume of the tetrahedron from the origin to this face; over a closed surface the
    // parts outside cancel, wherever the origin lies.
    check.volume += dot(a, cross(b, c)) / 6.0;
    for (int k = 0; k < 3; k++) {
      int32_t p = f.v[k], q = f.v[(k + 1) % 3];
      if (p < q) {
        edges[{p, q}][0]++;
      } else {
        edges[{q, p}][1]++;
      }
    }
  }
  for (const auto& [edge, uses] : edges) {
    int total = uses[0] + uses[1];
    if (total == 1) check.openEdges++;
    if (total > 2) check.overusedEdges++;
    // Two properly wound neighbours run their edge once each way. Faces (0, 1, 2) and (2, 1, 3)
    // give edge 1-2 the counts 1 and 1; (0, 1, 2) and (1, 2, 3) give 2 and 0, which is counted
    // here.
    if (total == 2 && uses[0] != 1) check.sameWayEdges++;
  }
  return check;
}

}  // namespace vvz::kit
