// Meshes from common 3D formats (glTF 2.0, OBJ with MTL, and whatever else
// assimp reads, in a sandboxed child process) as VEC objects: triangulated,
// shared vertices joined, placed by the file's node tree, turned from
// right-handed to our left-handed space so that front faces stay front
// faces, texture coordinates kept (v counted from the top row; faces cut
// where they cross a picture's edge), materials mapped to VEC materials and
// their base colour pictures, on disk or embedded, converted to archive
// members. A mesh too large for one member comes back in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe/model_sandbox.h"
#include "describe/scene_description.h"

namespace vvz::describe {

struct MeshImport {
  std::string file;
  std::string drawer = "litTexture";  // the object's drawer, by name (drawerRow)
  double scale = 1.0;
  std::string pictureDir;  // member folder of converted pictures, "x:\maps\" by default
  bool flip = false;       // every face turned, for files wound the other way
  bool clampUV = false;    // texture coordinates limited to 0...1 instead of faces cut
  int64_t maxFaces = 0;    // simplified to about this many faces; 0 keeps them all
  // Set on every material when given.
  std::optional<std::array<float, 3>> colour;
  std::optional<float> ambient, diffuse, transparency;
  SandboxLimits limits;  // of the child process that reads the file
};

// The CommandTable row of a drawer name ("flat" = 5, "litTexture" = 10, ...),
// or 0.
int32_t drawerRow(const std::string& name);
std::vector<std::string> drawerNames();

// Whether the drawer of that row reads its faces' pictures, so that the
// engine refuses a face whose material has none.
bool drawerNeedsPicture(int32_t row);
// The material kind that makes the engine load a material's picture under
// the drawer of that row: the glass drawer's bump picture is name 3 (kind 5),
// any other picture name 1 (kind 1); 0 without a picture.
int8_t pictureKind(int32_t row, bool picture);

// The VEC files of the mesh: one, or several pieces when it is too large for
// one member. The pictures it names are appended to `pictures`, warnings and
// notices of what was done to `notes`; null with the reason.
std::optional<std::vector<std::vector<uint8_t>>> importMesh(const MeshImport& import, std::string* error,
                                                            std::vector<Member>* pictures,
                                                            std::vector<std::string>* notes);
// The same from a model already read (import.file names it in messages and
// is where its pictures are looked for).
std::optional<std::vector<std::vector<uint8_t>>> meshFromModel(const ImportedModel& model, const MeshImport& import,
                                                               std::string* error, std::vector<Member>* pictures,
                                                               std::vector<std::string>* notes);

}  // namespace vvz::describe
