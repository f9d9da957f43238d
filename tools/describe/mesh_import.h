// Meshes from common 3D formats (glTF 2.0, OBJ with MTL, and whatever else
// assimp reads) as VEC objects: triangulated, shared vertices joined, turned
// from right-handed to our left-handed space so that front faces stay front
// faces, texture coordinates kept (v counted from the top row), materials
// mapped to VEC materials and their base colour pictures converted to
// archive members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe/scene_description.h"

namespace vvz::describe {

struct MeshImport {
  std::string file;
  std::string drawer = "litTexture";  // the object's drawer, by name (drawerRow)
  double scale = 1.0;
  std::string pictureDir;  // member folder of converted pictures, "x:\maps\" by default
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

// The VEC file, with the pictures it names appended to `pictures`; null
// with the reason.
std::optional<std::vector<uint8_t>> importMesh(const MeshImport& import, std::string* error,
                                               std::vector<Member>* pictures);

}  // namespace vvz::describe
