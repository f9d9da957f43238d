// Writer of object files (.vec): vertices, faces and materials from code.
//
//   vvz::content::VecPlan plan;
//   plan.kind = 3;
//   plan.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
//   plan.faces = {{0, 1, 2, {0, 0, 1, 0, 0, 1}, 0}};
//   plan.materials.resize(1);
//   plan.materials[0].kind = 1;  plan.materials[0].pictures[0] = "X:\\MAPS\\G1.TGA";
//   std::vector<uint8_t> file = vvz::content::writeVec(plan);
//
// For damaged files: vecChunks(plan) gives the chunk list to edit (drop,
// repeat, reorder, add "MSPC" or unknown tags, lie in sizeField) before
// writeVec(plan, chunks); plan.counts overrides the header counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/chunk_file.h"

namespace vvz::content {

// The header that holds the kind and the three counts and nothing more.
constexpr uint32_t kVecHeaderSize = vec_layout::kMinHeaderSize;

struct VecVertex {
  float x, y, z;
};

struct VecFace {
  int32_t a, b, c;
  float uv[6];  // u, v of a, b, c as fractions of the picture
  int32_t material;
};

struct VecMaterial {
  int8_t kind = 0;
  float colour[3] = {0.78125f, 0.78125f, 0.78125f};
  float ambient = 0.0f;
  float diffuse = 1.0f;
  float transparency = 0.0f;
  std::array<std::string, 3> pictures;  // names 1, 2 and 3 (glass)
};

struct VecPlan {
  std::string headerText = "Vovevazer object";
  uint32_t headerSize = kVecHeaderSize;
  int32_t kind = 3;
  std::vector<VecVertex> vertices;
  std::vector<VecFace> faces;
  std::vector<VecMaterial> materials;
  // Header counts: vertices, faces, materials; by default the array sizes.
  std::optional<std::array<int32_t, 3>> counts;
};

std::vector<uint8_t> vertPayload(const std::vector<VecVertex>& vertices);
std::vector<uint8_t> polsPayload(const std::vector<VecFace>& faces);
std::vector<uint8_t> matrPayload(const std::vector<VecMaterial>& materials);

// "VERT", "POLS", "MATR" in this order, each present only when it has records.
std::vector<Chunk> vecChunks(const VecPlan& plan);

std::vector<uint8_t> writeVec(const VecPlan& plan);
std::vector<uint8_t> writeVec(const VecPlan& plan, const std::vector<Chunk>& chunks);

// Offset of the chunks in a file written from plan.
inline size_t vecChunkStart(const VecPlan& plan) { return chunk_layout::kHeaderBase + static_cast<size_t>(plan.headerSize); }

}  // namespace vvz::content
