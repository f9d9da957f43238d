// Object file writer: the records of the .vec format, for tests, fuzz seeds
// and the content builder.

#include "content/vec_writer.h"

namespace vvz::content {

using namespace vec_layout;

std::vector<uint8_t> vertPayload(const std::vector<VecVertex>& vertices) {
  ByteWriter w;
  for (const VecVertex& v : vertices) {
    // Vertices are packed without gaps, 12 bytes each, so three of them make a payload of 36
    // bytes.
    for (float c : {v.x, v.y, v.z}) w.f32(c);
  }
  return w.bytes;
}

std::vector<uint8_t> polsPayload(const std::vector<VecFace>& faces) {
  ByteWriter w;
  for (const VecFace& f : faces) {
    // A fresh zeroed record for each face keeps every record kFaceSize long, and bytes no field
    // covers stay 0.
    FieldWriter r(kFaceSize);
    const int32_t corners[3] = {f.a, f.b, f.c};
    for (size_t k = 0; k < 3; k++) r.i32(kFaceCorners + 4 * k, corners[k]);
    // The pairs follow the order of the corners: uv[0] and uv[1] belong to a, uv[2] and uv[3] to
    // b, uv[4] and uv[5] to c.
    for (size_t k = 0; k < 6; k++) r.f32(kFaceUV + 4 * k, f.uv[k]);
    r.i32(kFaceMaterial, f.material);
    w.append(r.w.bytes);
  }
  return w.bytes;
}

std::vector<uint8_t> matrPayload(const std::vector<VecMaterial>& materials) {
  ByteWriter w;
  for (const VecMaterial& m : materials) {
    FieldWriter r(kMaterialSize);
    // The cast keeps the bit pattern of a negative kind: -1 is stored as 0xFF.
    r.u8(kMaterialKind, static_cast<uint8_t>(m.kind));
    for (size_t c = 0; c < 3; c++) r.f32(kMaterialColour + 4 * c, m.colour[c]);
    r.f32(kMaterialAmbient, m.ambient);
    r.f32(kMaterialDiffuse, m.diffuse);
    r.f32(kMaterialTransparency, m.transparency);
    for (size_t i = 0; i < kMaterialPictureCount; i++) {
      // The name fields lie side by side, kNameSize bytes apart. A longer name is cut and cannot
      // run into the next one.
      r.text(kMaterialPictures + i * kNameSize, m.pictures[i], kNameSize);
    }
    w.append(r.w.bytes);
  }
  return w.bytes;
}

std::vector<Chunk> vecChunks(const VecPlan& plan) {
  std::vector<Chunk> chunks;
  if (!plan.vertices.empty()) chunks.push_back(rawChunk("VERT", vertPayload(plan.vertices)));
  if (!plan.faces.empty()) chunks.push_back(rawChunk("POLS", polsPayload(plan.faces)));
  if (!plan.materials.empty()) chunks.push_back(rawChunk("MATR", matrPayload(plan.materials)));
  return chunks;
}

std::vector<uint8_t> writeVec(const VecPlan& plan) { return writeVec(plan, vecChunks(plan)); }

std::vector<uint8_t> writeVec(const VecPlan& plan, const std::vector<Chunk>& chunks) {
  // Counts come from the plan, not from `chunks`: dropping "POLS" from the list leaves the face
  // count as it was, unless plan.counts overrides it. An override replaces all three numbers.
  std::array<int32_t, 3> counts = plan.counts ? *plan.counts
                                              : std::array<int32_t, 3>{static_cast<int32_t>(plan.vertices.size()),
                                                                       static_cast<int32_t>(plan.faces.size()),
                                                                       static_cast<int32_t>(plan.materials.size())};
  ChunkFileHeader header;
  header.tag = "VECF";
  header.headerSize = plan.headerSize;
  header.text = plan.headerText;
  // Sized by kHeaderEnd and not by plan.headerSize, so the kind and the counts always have a word
  // to go to. A larger headerSize is made up with zeros in writeChunkFile.
  header.words.assign((kHeaderEnd - chunk_layout::kHeaderWords) / 4, 0);
  // Returns a reference so that the assignments below store straight into the header; offsets are
  // bytes from the file's start, hence the subtraction and the division by 4.
  auto word = [&](size_t at) -> uint32_t& { return header.words[(at - chunk_layout::kHeaderWords) / 4]; };
  word(kKind) = static_cast<uint32_t>(plan.kind);
  word(kVertexCount) = static_cast<uint32_t>(counts[0]);
  word(kFaceCount) = static_cast<uint32_t>(counts[1]);
  word(kMaterialCount) = static_cast<uint32_t>(counts[2]);
  return writeChunkFile(header, chunks);
}

}  // namespace vvz::content
