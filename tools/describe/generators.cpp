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
  // Must stay declared before f: members are built in this order, and the constructor of f may
  // already report an error through this reader. Since f keeps a reference to it, a copied Params
  // would still report into the original.
  JsonReader reader;
  Fields f;
  Params(const Json& j, const std::string& file, const std::string& path) : reader(file), f(reader, &j, path) {}
  double num(const char* key, double fallback) { return f.number(key, fallback); }
  // A count outside 1 to 4096 records an error and yields the fallback, so the shape is still
  // built from a usable number. A torus with "segments" 5000 is made with 48, and adapt() then
  // drops it and returns the message.
  int count(const char* key, int fallback) { return int(f.integer(key, fallback, 1, 4096)); }
};

using Shape = Mesh (*)(Params&);

// C++ leaves the order in which arguments are evaluated open, and the reader keeps the first
// error, so with two wrong parameters either one may be the one reported.
Mesh torus(Params& p) {
  return kit::torus(p.num("major", 2), p.num("minor", 0.6), p.count("segments", 48), p.count("sides", 16),
                    p.num("repeatU", 1), p.num("repeatV", 1));
}
Mesh box(Params& p) {
  // numbers() returns a list exactly as long as its fallback, even on error, so the three indexes
  // below exist: [1, 2] records an error and gives 2, 2, 2.
  std::vector<double> s = p.f.numbers("size", {2, 2, 2});
  return kit::box(s[0], s[1], s[2], p.count("segments", 1));
}
Mesh sphere(Params& p) {
  return kit::uvSphere(p.num("radius", 1), p.count("segments", 32), p.count("rings", 16), p.num("repeatU", 1),
                       p.num("repeatV", 1));
}
// The level has its own range instead of count(), since 0 is valid and the faces grow fourfold per
// level: 20 become 320 at level 2 and 20480 at level 5.
Mesh geodesic(Params& p) { return kit::geodesicSphere(p.num("radius", 1), int(p.f.integer("level", 2, 0, 5))); }
Mesh cylinder(Params& p) {
  return kit::cylinder(p.num("radius", 1), p.num("height", 2), p.count("segments", 32), p.count("rings", 1),
                       p.num("repeatU", 1));
}
Mesh cone(Params& p) {
  return kit::cone(p.num("radius", 1), p.num("height", 2), p.count("segments", 32), p.count("rings", 1),
                   p.num("repeatU", 1));
}
// Both turn counts go through count(), so zero and negative turns are refused here.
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
// The seed's range starts at 0 and ends at INT32_MAX, so the cast to uint32_t keeps its value; -1
// is an error and does not wrap to a huge seed.
Mesh crystal(Params& p) {
  return kit::crystal(p.count("sides", 6), p.num("radius", 0.5), p.num("bodyHeight", 1.5), p.num("tipHeight", 0.6),
                      uint32_t(p.f.integer("seed", 1, 0, INT32_MAX)), p.num("jitter", 0.15));
}
// Only the radius is read, so a key such as "segments" is refused as unknown by done().
Mesh icosahedron(Params& p) { return kit::solid(kit::Solid::Icosahedron, p.num("radius", 1)); }
Mesh dodecahedron(Params& p) { return kit::solid(kit::Solid::Dodecahedron, p.num("radius", 1)); }

// The mesh's drawer and its one material from the same parameters.
bool dress(Params& p, Mesh& m) {
  // The drawer is settled first, because its row decides below which picture counts, whether one
  // is needed and which material kind is the default.
  std::string drawer = p.f.text("drawer", "litTexture");
  m.drawer = drawerRow(drawer);
  // Row 0 is free to mean an unknown name, as no drawer in the table uses it.
  if (m.drawer == 0) {
    // If the shape has already recorded an error, that one stays and this message is dropped.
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
  // The third name falls back to the picture: "A" with no bump gives A, A, A, and "A" with bump
  // "B" gives A, A, B.
  mat.pictures = {picture, picture, bump.empty() ? picture : bump};
  // Without a picture the material is a plain colour (kind 0); glass takes
  // its bump picture as name 3 (kind 5).
  bool hasPicture = !mat.pictures[m.drawer == 21 ? 2 : 0].empty();
  // For row 21 the third name is the one tested, so a bump alone is enough there. For other rows a
  // bump without a picture counts as no picture.
  if (drawerNeedsPicture(m.drawer) && !hasPicture) {
    p.reader.fail(p.f.path(), "the " + drawer + " drawer needs a picture (give \"picture\"" +
                                  (m.drawer == 21 ? std::string(" or \"bump\"") : "") +
                                  ", or choose a drawer such as \"flat\")");
    return false;
  }
  // The range is that of int8_t, so the cast cannot change the value. The default follows the
  // drawer: 1 for "litTexture" with a picture, 5 for "glass" with one, 0 without.
  mat.kind = int8_t(p.f.integer("kind", pictureKind(m.drawer, hasPicture), -128, 127));
  m.materials = {mat};
  return true;
}

// Turns a shape function into a registered generator. Each call makes its own Params, so no error
// or used key carries over to the next mesh. The steps run in a fixed order: shape, material,
// unknown keys, then the check for any recorded error.
MeshGenerator adapt(Shape shape) {
  return [shape](const Json& params, const std::string& file, const std::string& path,
                 std::string* error) -> std::optional<std::vector<uint8_t>> {
    Params p(params, file, path);
    Mesh m;
    try {
      // Reading errors do not stop the shape, which goes on with fallbacks; they surface at the
      // check below. Only std::invalid_argument becomes a message here, and other exceptions pass
      // on to the caller.
      m = shape(p);
    } catch (const std::invalid_argument& e) {
      *error = file + ": " + path + ": " + e.what();
      return std::nullopt;
    }
    if (!dress(p, m)) {
      *error = p.reader.error();
      return std::nullopt;
    }
    // Must follow shape() and dress(): a key counts as known once it has been asked for, so an
    // earlier call would report "radius" or "drawer" as unknown.
    p.f.done();
    // The first place where a wrong type or range read by the shape or the material ends the call;
    // the mesh built from fallbacks is discarded.
    if (!p.reader.ok()) {
      *error = p.reader.error();
      return std::nullopt;
    }
    return m.vecFile();
  };
}

}  // namespace

// Every generator's parameters with their units and defaults: `vvz make
// --help`, --list-generators and the scene format's page show these, and a
// test builds each generator with them given to see that they are the ones
// it reads.
std::vector<GeneratorDoc> generatorDocs() {
  // The defaults below are text written by hand beside the fallbacks in the shape functions, so a
  // changed fallback, say 0.6 for the torus's "minor", has to be changed in both places.
  const std::string u = "scene units", n = "count", r = "repeats";
  const GeneratorParameter repeatU{"repeatU", "number", r, "1", "times the picture repeats along u"};
  const GeneratorParameter repeatV{"repeatV", "number", r, "1", "times the picture repeats along v"};
  // The names are those given to registerMeshGenerator(), not those of the functions:
  // "geodesicSphere" is geodesic() and "torusKnot" is knot(). A new shape needs an entry in both
  // lists.
  return {
      {"box", "a box",
       {{"size", "[x, y, z]", u, "[2, 2, 2]", "the sides"},
        {"segments", "integer", n, "1", "cuts of each side (1 to 4096)"}}},
      {"cone", "a cone about the y axis",
       {{"radius", "number", u, "1", "of the base"},
        {"height", "number", u, "2", "to the tip"},
        {"segments", "integer", n, "32", "around"},
        {"rings", "integer", n, "1", "along the height"},
        repeatU}},
      {"crystal", "a prism with a pyramid at each end, its corners jittered",
       {{"sides", "integer", n, "6", "of the prism"},
        {"radius", "number", u, "0.5", "of the prism"},
        {"bodyHeight", "number", u, "1.5", "of the prism"},
        {"tipHeight", "number", u, "0.6", "of each pyramid"},
        {"seed", "integer", "", "1", "of the jitter"},
        {"jitter", "number", "fraction of the radius", "0.15", "how far corners move"}}},
      {"cylinder", "a closed cylinder about the y axis",
       {{"radius", "number", u, "1", ""},
        {"height", "number", u, "2", ""},
        {"segments", "integer", n, "32", "around"},
        {"rings", "integer", n, "1", "along the height"},
        repeatU}},
      {"dodecahedron", "a regular dodecahedron", {{"radius", "number", u, "1", "to its corners"}}},
      {"geodesicSphere", "an icosahedron divided `level` times onto a sphere",
       {{"radius", "number", u, "1", ""}, {"level", "integer", "divisions", "2", "0 to 5; each multiplies the faces by 4"}}},
      {"grid", "a flat grid in the x-z plane facing +y",
       {{"sizeX", "number", u, "10", "along x"},
        {"sizeZ", "number", u, "10", "along z"},
        {"nx", "integer", n, "10", "cells along x"},
        {"nz", "integer", n, "10", "cells along z"},
        repeatU,
        repeatV}},
      {"icosahedron", "a regular icosahedron", {{"radius", "number", u, "1", "to its corners"}}},
      {"plane", "a rectangle in the x-y plane facing -z (the camera)",
       {{"width", "number", u, "2", ""},
        {"height", "number", u, "2", ""},
        {"nx", "integer", n, "1", "cells along x"},
        {"ny", "integer", n, "1", "cells along y"},
        repeatU,
        repeatV}},
      {"sphere", "a sphere of rings and segments",
       {{"radius", "number", u, "1", ""},
        {"segments", "integer", n, "32", "around"},
        {"rings", "integer", n, "16", "from pole to pole"},
        repeatU,
        repeatV}},
      {"torus", "a ring in the x-z plane",
       {{"major", "number", u, "2", "from the centre to the middle of the tube"},
        {"minor", "number", u, "0.6", "the tube's radius"},
        {"segments", "integer", n, "48", "around the ring"},
        {"sides", "integer", n, "16", "around the tube"},
        repeatU,
        repeatV}},
      {"torusKnot", "a (p, q) knot: p turns about the y axis, q through the ring",
       {{"p", "integer", "turns", "2", ""},
        {"q", "integer", "turns", "3", ""},
        {"major", "number", u, "1.6", "radius of the ring"},
        {"minor", "number", u, "0.5", "distance of the path from the ring"},
        {"tube", "number", u, "0.22", "the tube's radius"},
        {"segments", "integer", n, "200", "along the path"},
        {"sides", "integer", n, "12", "around the tube"},
        {"repeatAround", "number", r, "1", "times the picture repeats around the tube"},
        {"repeatAlong", "number", r, "1", "times the picture repeats along the path"}}},
  };
}

// These are the keys dress() reads for every generator, which is why generatorDocs() leaves them
// out. A key listed here but not read there would be refused as unknown.
std::vector<GeneratorParameter> materialParameters() {
  return {
      {"drawer", "text", "", "\"litTexture\"", "how the object is drawn"},
      {"picture", "text", "member name", "none", "the material's picture (needed by the textured drawers)"},
      {"bump", "text", "member name", "the picture", "the glass drawer's bump picture"},
      {"colour", "[r, g, b]", "0 to 1", "[0.78, 0.78, 0.78]", "the material's colour"},
      {"ambient", "number", "0 to 1", "0.12", "light every face has"},
      {"diffuse", "number", "factor", "1", "on the lights' light"},
      {"transparency", "number", "0 to 1", "0", "0 opaque, 1 invisible"},
      {"kind", "integer", "", "by the drawer and picture", "the material kind, for experts"},
  };
}

void registerKitGenerators() {
  const std::pair<const char*, Shape> shapes[] = {
      {"torus", torus},       {"box", box},         {"sphere", sphere},           {"geodesicSphere", geodesic},
      {"cylinder", cylinder}, {"cone", cone},       {"torusKnot", knot},          {"plane", plane},
      {"grid", grid},         {"crystal", crystal}, {"icosahedron", icosahedron}, {"dodecahedron", dodecahedron},
  };
  // adapt() copies the function pointer, so the registered generators do not depend on the local
  // array once this returns.
  for (auto& [name, shape] : shapes) registerMeshGenerator(name, adapt(shape));
}

}  // namespace vvz::describe
