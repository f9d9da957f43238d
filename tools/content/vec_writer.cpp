// Object file writer: the records of the .vec format, for tests, fuzz seeds
// and the content builder.

#include "content/vec_writer.h"

namespace vvz::content {

// Packs vertices, faces and materials into fixed-size records and wraps them as an object file.
// vecChunks turns the plan's arrays into chunks, and both writeVec forms end in the same header
// code, so an edited chunk list gets the header a plain one would. Default header counts come from
// the plan's arrays and not from the chunks passed in, so dropping a chunk leaves its count
// unchanged.
std::vector<uint8_t> vertPayload(const std::vector<VecVertex>& vertices) {
  ByteWriter w;
  for (const VecVertex& v : vertices) {
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
  }
  return w.bytes;
}

std::vector<uint8_t> polsPayload(const std::vector<VecFace>& faces) {
  ByteWriter w;
  // Three corners, six uv values and the material make 40 bytes a face.
  for (const VecFace& f : faces) {
    w.i32(f.a);
    w.i32(f.b);
    w.i32(f.c);
    for (float uv : f.uv) w.f32(uv);
    w.i32(f.material);
  }
  return w.bytes;
}

std::vector<uint8_t> matrPayload(const std::vector<VecMaterial>& materials) {
  ByteWriter w;
  for (const VecMaterial& m : materials) {
    // These zeros put the kind at offset 8, and the three after it bring the colour to 12. Six
    // floats then lead to the names at 36, and three names of 1024 bytes end the record at 3108.
    w.zeros(8);
    w.u8(static_cast<uint8_t>(m.kind));
    w.zeros(3);
    for (float c : m.colour) w.f32(c);
    w.f32(m.ambient);
    w.f32(m.diffuse);
    w.f32(m.transparency);
    for (const std::string& name : m.pictures) w.text(name, kVecNameSize);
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
  std::array<int32_t, 3> counts = plan.counts ? *plan.counts
                                              : std::array<int32_t, 3>{static_cast<int32_t>(plan.vertices.size()),
                                                                       static_cast<int32_t>(plan.faces.size()),
                                                                       static_cast<int32_t>(plan.materials.size())};
  ChunkFileHeader header;
  header.tag = "VECF";
  // With the default 28 the chunks start at 292, right after the four words.
  header.headerSize = plan.headerSize;
  header.text = plan.headerText;
  header.words = {static_cast<uint32_t>(plan.kind), static_cast<uint32_t>(counts[0]), static_cast<uint32_t>(counts[1]),
                  static_cast<uint32_t>(counts[2])};
  return writeChunkFile(header, chunks);
}

}  // namespace vvz::content
