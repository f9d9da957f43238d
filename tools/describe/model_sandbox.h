// Model files are read by assimp in a child process, so that a file that
// crashes, hangs or exhausts memory inside the library fails one import with
// a message instead of the whole build. The child hands back what the build
// needs (materials, embedded pictures, placed triangle meshes) in a small
// binary form through a pipe, and the parent reads that as hostile input.
//
//   ImportedModel model;
//   std::string error;
//   if (!importModel("ship.glb", &model, &error)) ... // "ship.glb: the importer failed (signal 11)"
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vvz::describe {

struct ImportedMaterial {
  std::string name;
  bool hasColour = false;
  float colour[3] = {1, 1, 1};
  bool hasAmbient = false;
  float ambient[3] = {0, 0, 0};
  bool hasOpacity = false;
  float opacity = 1;
  std::string picture;    // the base colour or diffuse picture as the file names it, or ""
  int32_t embedded = -1;  // or the index of the embedded picture it names
};

// A picture held inside the model file: a whole picture file (PNG, JPEG...)
// when height is 0 (bytes), else width x height texels, 4 bytes each in the
// order b, g, r, a, top row first.
struct ImportedTexture {
  std::string hint;  // the format's file extension, for compressed ones
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

// One mesh as placed by the file's node tree: positions already moved by
// the node's transform, in the file's own right-handed space.
struct ImportedMesh {
  uint32_t material = 0;
  bool mirrored = false;      // placed by a transform whose determinant is negative
  std::vector<float> points;  // x, y, z
  std::vector<float> uvs;     // u, v per point (v from the top), or empty
  std::vector<uint32_t> corners;  // three per triangle
};

struct ImportedModel {
  std::vector<ImportedMaterial> materials;
  std::vector<ImportedTexture> textures;
  std::vector<ImportedMesh> meshes;
};

struct SandboxLimits {
  uint64_t memoryBytes = 2ull << 30;  // address space of the child
  int cpuSeconds = 60;
  int wallSeconds = 120;               // a child blocked without using its CPU
  uint64_t outputBytes = 512ull << 20;  // what the child may hand back
};

// The largest model file (and any file it refers to) that is read.
constexpr uint64_t kModelFileLimit = 256ull << 20;

// Runs `work` in a child process under the limits and hands back the bytes
// it returns. A crash, a timeout, an exhausted memory or an output beyond
// the limit is false with the reason ("signal 11", "out of memory", "timed
// out", ...).
bool runSandboxed(const std::function<std::vector<uint8_t>()>& work, const SandboxLimits& limits,
                  std::vector<uint8_t>* output, std::string* why);

// The model through assimp, in this process: the hand-back bytes (which
// carry assimp's message when the file cannot be read).
std::vector<uint8_t> importModelHere(const std::string& file);

// The hand-back bytes as a model, checked throughout; false with the reason
// (assimp's message, or what is wrong with the bytes).
bool decodeModel(const std::vector<uint8_t>& bytes, ImportedModel* model, std::string* why);
std::vector<uint8_t> encodeModel(const ImportedModel& model);

// The model file read in a sandboxed child; false with the whole message
// ("FILE: the importer failed (timed out)", "FILE: cannot be read as a mesh (...)").
bool importModel(const std::string& file, ImportedModel* model, std::string* error,
                 const SandboxLimits& limits = SandboxLimits());

}  // namespace vvz::describe
