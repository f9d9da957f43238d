// The content toolkit's mesh generators as the description names them:
// "torus", "box", "sphere", ... each with its parameters and the material,
// every one with a default.

#include <stdexcept>

#include "describe/json_reader.h"
#include "describe/mesh_import.h"
#include "describe/scene_description.h"
#include "kit/mesh.h"
#include "kit/mesh_shapes.h"

namespace vvz::describe {

namespace {

using kit::Mesh;

// The parameters a generator reads; unknown keys and wrong types fail with
// their path in the mesh.
struct Params {
  // Must be declared before f, which keeps a reference to it; members are built in declaration
  // order. A copied Params would have an f that still reports to the first reader, so the
  // generators take it by reference.
  JsonReader reader;
  Fields f;
  Params(const Json& j, const std::string& file, const std::string& path) : reader(file), f(reader, &j, path) {}
  double num(const char* key, double fallback) { return f.number(key, fallback); }
  // A value outside 1 to 4096 is recorded as an error and the fallback returned, so the shape
  // still gets a usable count: "segments": 0 in a torus builds with 48 and is refused later in
  // adapt.
  int count(const char* key, int fallback) { return int(f.integer(key, fallback, 1, 4096)); }
};

using Shape = Mesh (*)(Params&);

// C++ does not fix the order in which arguments are evaluated, so with two wrong parameters either
// one may be reported, as the reader keeps the first error it sees.
Mesh torus(Params& p) {
  return kit::torus(p.num("major", 2), p.num("minor", 0.6), p.count("segments", 48), p.count("sides", 16),
                    p.num("repeatU", 1), p.num("repeatV", 1));
}
Mesh box(Params& p) {
  // numbers returns as many values as the fallback holds, even after an error, so the three
  // indexes below are in range.
  std::vector<double> s = p.f.numbers("size", {2, 2, 2});
  return kit::box(s[0], s[1], s[2], p.count("segments", 1));
}
Mesh sphere(Params& p) {
  return kit::uvSphere(p.num("radius", 1), p.count("segments", 32), p.count("rings", 16), p.num("repeatU", 1),
                       p.num("repeatV", 1));
}
// The level has its own range because 0 is allowed here, which count would refuse.
Mesh geodesic(Params& p) { return kit::geodesicSphere(p.num("radius", 1), int(p.f.integer("level", 2, 0, 5))); }
Mesh cylinder(Params& p) {
  return kit::cylinder(p.num("radius", 1), p.num("height", 2), p.count("segments", 32), p.count("rings", 1),
                       p.num("repeatU", 1));
}
Mesh cone(Params& p) {
  return kit::cone(p.num("radius", 1), p.num("height", 2), p.count("segments", 32), p.count("rings", 1),
                   p.num("repeatU", 1));
}
Mesh knot(Params& p) {
  return kit::torusKnot(p.count("p", 2), p.count("q", 3), p.num("major", 1.6), p.num("minor", 0.5), p.num("tube", 0.22),
                        p.count("segments", 200), p.count("sides", 12), p.num("repeatAround", 1),
                        p.num("repeatAlong", 1));
}
Mesh plane(Params& p) {
  return kit::plane(p.num("width", 2), p.num("height", 2), p.count("nx", 1), p.count("ny", 1), p.num("repeatU", 1),
                    p.num("repeatV", 1));
}
Mesh grid(Params& p) {
  return kit::grid(p.num("sizeX", 10), p.num("sizeZ", 10), p.count("nx", 10), p.count("nz", 10), p.num("repeatU", 1),
                   p.num("repeatV", 1));
}
Mesh crystal(Params& p) {
  // The lower limit of 0 keeps the cast to unsigned from wrapping a negative seed.
  return kit::crystal(p.count("sides", 6), p.num("radius", 0.5), p.num("bodyHeight", 1.5), p.num("tipHeight", 0.6),
                      uint32_t(p.f.integer("seed", 1, 0, INT32_MAX)), p.num("jitter", 0.15));
}
Mesh icosahedron(Params& p) { return kit::solid(kit::Solid::Icosahedron, p.num("radius", 1)); }
Mesh dodecahedron(Params& p) { return kit::solid(kit::Solid::Dodecahedron, p.num("radius", 1)); }

// The mesh's drawer and its one material from the same parameters.
bool dress(Params& p, Mesh& m) {
  std::string drawer = p.f.text("drawer", "litTexture");
  m.drawer = drawerRow(drawer);
  // drawerRow gives 0 for an unknown name, as no drawer has that row.
  if (m.drawer == 0) {
    p.f.bad("drawer", "expected a drawer name such as \"flat\" or \"litTexture\"");
    return false;
  }
  kit::Material mat;
  std::vector<double> c = p.f.numbers("colour", {0.78, 0.78, 0.78});
  for (int i = 0; i < 3; i++) mat.colour[i] = float(c[i]);
  mat.ambient = float(p.num("ambient", 0.12));
  mat.diffuse = float(p.num("diffuse", 1.0));
  mat.transparency = float(p.num("transparency", 0.0));
  std::string picture = p.f.text("picture", "");
  std::string bump = p.f.text("bump", "");
  // A bump picture replaces name 3 alone; without one, all three names are the same picture.
  mat.pictures = {picture, picture, bump.empty() ? picture : bump};
  // Without a picture the material is a plain colour (kind 0); glass takes
  // its bump picture as name 3 (kind 5).
  bool hasPicture = !mat.pictures[m.drawer == 21 ? 2 : 0].empty();
  // Glass is judged by name 3, so "bump" alone is enough for it. For other drawers name 1 counts:
  // with only a bump the names are "", "" and the bump, and hasPicture is false.
  if (drawerNeedsPicture(m.drawer) && !hasPicture) {
    p.reader.fail(p.f.path(), "the " + drawer + " drawer needs a picture (give \"picture\"" +
                                  (m.drawer == 21 ? std::string(" or \"bump\"") : "") +
                                  ", or choose a drawer such as \"flat\")");
    return false;
  }
  // An explicit "kind" wins over the derived one. The limits are those of int8_t, so the cast
  // keeps the value.
  mat.kind = int8_t(p.f.integer("kind", pictureKind(m.drawer, hasPicture), -128, 127));
  m.materials = {mat};
  return true;
}

// Wraps a shape function as a generator. The function pointer is captured by value, so the
// returned generator does not depend on this call's variables.
MeshGenerator adapt(Shape shape) {
  return [shape](const Json& params, const std::string& file, const std::string& path,
                 std::string* error) -> std::optional<std::vector<uint8_t>> {
    Params p(params, file, path);
    Mesh m;
    try {
      // A wrong parameter does not throw: the shape is built from fallbacks and the error waits in
      // the reader. invalid_argument comes from values that have the right type but that the shape
      // refuses; other exceptions pass through.
      m = shape(p);
    } catch (const std::invalid_argument& e) {
      *error = file + ": " + path + ": " + e.what();
      return std::nullopt;
    }
    if (!dress(p, m)) {
      *error = p.reader.error();
      return std::nullopt;
    }
    // Has to follow both the shape and dress, since a key counts as known once it has been asked
    // for. Called earlier, it would report "colour" as unknown.
    p.f.done();
    // Also catches wrong types and ranges met while building, so a mesh made from fallbacks is not
    // returned.
    if (!p.reader.ok()) {
      *error = p.reader.error();
      return std::nullopt;
    }
    return m.vecFile();
  };
}

}  // namespace

void registerKitGenerators() {
  const std::pair<const char*, Shape> shapes[] = {
      {"torus", torus},       {"box", box},         {"sphere", sphere},           {"geodesicSphere", geodesic},
      {"cylinder", cylinder}, {"cone", cone},       {"torusKnot", knot},          {"plane", plane},
      {"grid", grid},         {"crystal", crystal}, {"icosahedron", icosahedron}, {"dodecahedron", dodecahedron},
  };
  // adapt runs once per entry, giving each name a generator bound to its own shape.
  for (auto& [name, shape] : shapes) registerMeshGenerator(name, adapt(shape));
}

}  // namespace vvz::describe
