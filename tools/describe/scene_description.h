// Scenes as text: a JSON description of a scene (objects, lights, camera,
// envelopes, flares, and the meshes and pictures they need) turned into the
// scene file and the archive members it names, and any scene file turned
// back into a description that builds the same bytes.
//
//   std::string error;
//   std::optional<Description> d = describeFile("demo.json", &error);   // read and checked
//   std::optional<Build> b = buildDescription(*d, &error);               // scene, objects, pictures
//   ... b->members: name -> bytes, ready for the archive ...
//   nlohmann::ordered_json back = exportScene(scnBytes, &error);         // the reverse
//
// Errors name the file, the JSON path and what was expected:
//   "demo.json: $.objects[1].keys[0].frame: expected an integer".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vvz::describe {

struct Description {
  std::string file;  // for messages and for resolving relative paths
  nlohmann::ordered_json json;
};

struct Member {
  std::string name;  // archive member name, as given
  std::vector<uint8_t> bytes;
  bool object = false;  // a VEC object (else a picture or a scene)
};

struct Build {
  std::string sceneName;  // the scene's member name
  std::vector<uint8_t> scene;
  std::vector<Member> members;  // objects and pictures the description makes
  std::vector<std::string> notes;  // warnings, and what was done to make inputs fit
};

// A mesh generator of the description: parameters in, a VEC file out, or
// the whole error text ("FILE: PATH.key: what was expected"). Registered by
// name ("torus", "box", ...); the toolkit's own are registered on first use.
using MeshGenerator = std::function<std::optional<std::vector<uint8_t>>(
    const nlohmann::ordered_json& params, const std::string& file, const std::string& path, std::string* error)>;
void registerMeshGenerator(const std::string& name, MeshGenerator generator);
std::vector<std::string> meshGeneratorNames();
void registerKitGenerators();

// The toolkit's generators as documented: each parameter with its type,
// unit and default (as JSON text); the material parameters every generator
// takes come apart.
struct GeneratorParameter {
  std::string name, type, unit, fallback, meaning;
};
struct GeneratorDoc {
  std::string name, meaning;
  std::vector<GeneratorParameter> parameters;
};
std::vector<GeneratorDoc> generatorDocs();
std::vector<GeneratorParameter> materialParameters();

// Reads and parses a description file.
std::optional<Description> describeFile(const std::string& path, std::string* error);

// Checks the whole description and builds the scene file and every member
// it makes. Nothing is built when anything is wrong.
std::optional<Build> buildDescription(const Description& description, std::string* error);

// A scene file as a description: `vvz make` of it gives the same bytes.
std::optional<nlohmann::ordered_json> exportScene(const std::vector<uint8_t>& scn, const std::string& sceneName,
                                                  std::string* error);

}  // namespace vvz::describe
