// Mesh files through assimp into VEC objects.

#include "describe/mesh_import.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "content/vec_writer.h"
#include "describe/picture_import.h"
#include "scene/vec.h"

namespace vvz::describe {

namespace {

// Maps drawer names to row numbers and converts a mesh file into the bytes of a .vec object.
// importMesh settles the drawer first, has assimp read the file, and builds the materials before
// the faces, because a face's material index is limited by the material list. Pictures met on the
// way are converted and added to the caller's Member list, which also serves as the record of what
// is already converted. A failed import returns nullopt, but pictures added before the failure
// stay in that list.
struct DrawerName {
  const char* name;
  int32_t row;
};

// Rows must not be 0, which drawerRow returns for a name that is not found.
constexpr DrawerName kDrawers[] = {
    {"copyTexture", 3},    {"flat", 5},
    {"litTexture", 10},    {"tintBlend", 12},
    {"affineTexture", 13}, {"affineLitTexture", 14},
    {"mixed", 20},         {"glass", 21},
    {"blendTexture", 22},  {"blendTextureEnvironment", 23},
    {"addTexture", 24},    {"addTextureEnvironment", 25},
};

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a plain char above 127 needs the
  // cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The base colour picture of a material as a member, converted once.
std::string pictureMember(const aiMaterial* m, const MeshImport& import, const std::filesystem::path& dir,
                          std::vector<Member>* pictures, std::string* error) {
  aiString path;
  if (m->GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
      m->GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS) {
    // No picture is a normal result here, not an error; importMesh decides later whether the
    // drawer can do without one.
    return "";
  }
  std::filesystem::path file = dir / path.C_Str();
  std::string folder = import.pictureDir.empty() ? "x:\\maps\\" : import.pictureDir;
  // The folder is joined as it stands, so pictureDir must end in its own separator. Only the stem
  // of the source is kept: "tex/wood.png" becomes "X:\MAPS\WOOD.TGA" with the default folder.
  std::string name = upper(folder + file.stem().string() + ".tga");
  for (const Member& p : *pictures) {
    if (p.name == name) return name;
  }
  PictureImport picture;
  picture.name = name;
  picture.file = file.string();
  std::optional<std::vector<uint8_t>> bytes = importPicture(picture, error);
  // Marks a failed conversion, which the caller must tell from the empty "no picture". A real name
  // cannot equal it, as it ends in ".TGA".
  if (!bytes) return "\x01";
  pictures->push_back({name, std::move(*bytes)});
  return name;
}

content::VecMaterial material(const aiMaterial* m, const std::string& picture, int32_t row) {
  content::VecMaterial v;
  v.kind = pictureKind(row, !picture.empty());
  aiColor4D c;
  // The base colour is preferred to the diffuse one; with neither, the VecMaterial default of
  // 0.78125 stays.
  if (aiGetMaterialColor(m, AI_MATKEY_BASE_COLOR, &c) == AI_SUCCESS ||
      aiGetMaterialColor(m, AI_MATKEY_COLOR_DIFFUSE, &c) == AI_SUCCESS) {
    v.colour[0] = std::clamp(c.r, 0.0f, 1.0f);
    v.colour[1] = std::clamp(c.g, 0.0f, 1.0f);
    v.colour[2] = std::clamp(c.b, 0.0f, 1.0f);
  }
  aiColor4D a;
  if (aiGetMaterialColor(m, AI_MATKEY_COLOR_AMBIENT, &a) == AI_SUCCESS) {
    // Ambient is a single number in the record, so the channels are averaged: 0.1, 0.2 and 0.3
    // give 0.2.
    v.ambient = std::clamp((a.r + a.g + a.b) / 3.0f, 0.0f, 1.0f);
  }
  float opacity = 1.0f;
  // The file stores the opposite of opacity: 0.75 becomes 0.25. Without the property transparency
  // keeps its default 0.
  if (aiGetMaterialFloat(m, AI_MATKEY_OPACITY, &opacity) == AI_SUCCESS)
    v.transparency = std::clamp(1.0f - opacity, 0.0f, 1.0f);
  // All three names are filled so that glass, which uses name 3, finds the picture too.
  v.pictures = {picture, picture, picture};
  return v;
}

}  // namespace

int32_t drawerRow(const std::string& name) {
  for (const DrawerName& d : kDrawers) {
    if (name == d.name) return d.row;
  }
  return 0;
}

std::vector<std::string> drawerNames() {
  std::vector<std::string> names;
  for (const DrawerName& d : kDrawers) names.emplace_back(d.name);
  return names;
}

bool drawerNeedsPicture(int32_t row) { return VEC_IsTexturedKind(row); }

// No picture gives 0 for any row; with one, row 21 gives 5 and the others 1.
int8_t pictureKind(int32_t row, bool picture) { return !picture ? 0 : row == 21 ? 5 : 1; }

std::optional<std::vector<uint8_t>> importMesh(const MeshImport& import, std::string* error,
                                               std::vector<Member>* pictures) {
  int32_t row = drawerRow(import.drawer);
  if (row == 0) {
    std::string list;
    for (const std::string& n : drawerNames()) list += (list.empty() ? "" : ", ") + n;
    *error = "drawer \"" + import.drawer + "\": expected one of " + list;
    return std::nullopt;
  }
  Assimp::Importer importer;
  // PreTransformVertices applies the node transforms, so the loops below can read the meshes
  // without walking the node tree. SortByPType splits mixed meshes by primitive type, which lets
  // whole meshes be skipped. The scene belongs to the importer, so its pointers are valid only
  // while the importer lives.
  const aiScene* scene = importer.ReadFile(import.file, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                            aiProcess_PreTransformVertices | aiProcess_FlipUVs |
                                                            aiProcess_SortByPType | aiProcess_DropNormals);
  if (scene == nullptr) {
    *error = import.file + ": cannot be read as a mesh (" + importer.GetErrorString() + ")";
    return std::nullopt;
  }
  std::filesystem::path dir = std::filesystem::path(import.file).parent_path();
  content::VecPlan plan;
  plan.kind = row;
  for (unsigned i = 0; i < scene->mNumMaterials; i++) {
    std::string picture = pictureMember(scene->mMaterials[i], import, dir, pictures, error);
    if (picture == "\x01") return std::nullopt;
    plan.materials.push_back(material(scene->mMaterials[i], picture, row));
  }
  // One default material gives the faces a valid index when the file has none.
  if (plan.materials.empty()) plan.materials.emplace_back();
  for (unsigned mi = 0; mi < scene->mNumMeshes; mi++) {
    const aiMesh* mesh = scene->mMeshes[mi];
    if ((mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    // Assimp's indices start at 0 in each mesh, while the plan has one vertex list. After 100
    // vertices, index 5 of the next mesh becomes 105.
    int32_t base = int32_t(plan.vertices.size());
    // Right-handed files become left-handed by turning z around. The mirror
    // turns each face's normal inwards, so two corners swap places to give
    // our back-face test its outward normals again.
    for (unsigned v = 0; v < mesh->mNumVertices; v++) {
      const aiVector3D& p = mesh->mVertices[v];
      plan.vertices.push_back({float(p.x * import.scale), float(p.y * import.scale), float(-p.z * import.scale)});
    }
    const aiVector3D* uv = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0] : nullptr;
    for (unsigned f = 0; f < mesh->mNumFaces; f++) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      content::VecFace out{};
      // Source corners 0, 1, 2 go to a, c, b, which reverses the winding.
      int32_t* corners[3] = {&out.a, &out.c, &out.b};
      for (int k = 0; k < 3; k++) {
        unsigned index = face.mIndices[k];
        *corners[k] = base + int32_t(index);
        // k = 1 gives slot 2 and k = 2 gives slot 1, so the second source corner, stored in c, has
        // its pair in uv[4] and uv[5].
        int slot = k == 0 ? 0 : 3 - k;  // the uv pairs follow their corners
        // Coordinates outside the picture are held at its edge, not repeated: 1.25 becomes 1. A
        // mesh without coordinates gets zeros.
        out.uv[2 * slot] = uv ? std::clamp(uv[index].x, 0.0f, 1.0f) : 0.0f;
        out.uv[2 * slot + 1] = uv ? std::clamp(uv[index].y, 0.0f, 1.0f) : 0.0f;
      }
      // The upper limit keeps the index inside the material list, which the lookup in the picture
      // check relies on.
      out.material = std::min<int32_t>(int32_t(mesh->mMaterialIndex), int32_t(plan.materials.size()) - 1);
      plan.faces.push_back(out);
    }
  }
  if (plan.faces.empty()) {
    *error = import.file + ": holds no triangles";
    return std::nullopt;
  }
  if (drawerNeedsPicture(row)) {
    // Going by faces and not by materials lets a material that no face uses lack a picture.
    for (const content::VecFace& f : plan.faces) {
      if (!plan.materials[std::size_t(f.material)].pictures[0].empty()) continue;
      // With no materials in the file, index 0 is the default added above and has no aiMaterial to
      // take a name from.
      std::string name = scene->mNumMaterials > 0 ? scene->mMaterials[f.material]->GetName().C_Str() : "";
      *error = "the " + import.drawer + " drawer needs a picture, and " + import.file + " gives material \"" + name +
               "\" none (give it a base colour or diffuse picture, or choose a drawer such as \"flat\")";
      return std::nullopt;
    }
  }
  return content::writeVec(plan);
}

}  // namespace vvz::describe
