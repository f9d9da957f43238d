// Object file writer: the records of the .vec format, for tests, fuzz seeds
// and the content builder.

#include "content/vec_writer.h"

namespace vvz::content {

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

std::vector<Chunk> vecChunks(const VecSpec& spec) {
  std::vector<Chunk> chunks;
  if (!spec.vertices.empty()) chunks.push_back(rawChunk("VERT", vertPayload(spec.vertices)));
  if (!spec.faces.empty()) chunks.push_back(rawChunk("POLS", polsPayload(spec.faces)));
  if (!spec.materials.empty()) chunks.push_back(rawChunk("MATR", matrPayload(spec.materials)));
  return chunks;
}

std::vector<uint8_t> writeVec(const VecSpec& spec) { return writeVec(spec, vecChunks(spec)); }

std::vector<uint8_t> writeVec(const VecSpec& spec, const std::vector<Chunk>& chunks) {
  std::array<int32_t, 3> counts = spec.counts ? *spec.counts
                                              : std::array<int32_t, 3>{static_cast<int32_t>(spec.vertices.size()),
                                                                       static_cast<int32_t>(spec.faces.size()),
                                                                       static_cast<int32_t>(spec.materials.size())};
  ChunkFileHeader header;
  header.tag = "VECF";
  header.headerSize = spec.headerSize;
  header.text = spec.headerText;
  header.words = {static_cast<uint32_t>(spec.kind), static_cast<uint32_t>(counts[0]), static_cast<uint32_t>(counts[1]),
                  static_cast<uint32_t>(counts[2])};
  return writeChunkFile(header, chunks);
}

}  // namespace vvz::content
