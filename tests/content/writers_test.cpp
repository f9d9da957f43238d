// The object and scene writers lay their files out as the loaders read them.

#include <gtest/gtest.h>

#include <cstring>

#include "content/scn_writer.h"
#include "content/vec_writer.h"

using namespace vvz::content;

TEST(Writers, VecHeaderAndChunks) {
  VecPlan plan;
  plan.kind = 5;
  plan.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  plan.faces = {{0, 1, 2, {0, 0, 1, 0, 0, 1}, 0}};
  plan.materials.resize(1);
  plan.materials[0].kind = 1;
  plan.materials[0].pictures[0] = "X:\\MAPS\\A.TGA";
  std::vector<uint8_t> file = writeVec(plan);
  EXPECT_EQ(std::memcmp(file.data() + chunk_layout::kTag, "VECF", 4), 0);
  EXPECT_EQ(readU32(file, chunk_layout::kHeaderSize), kVecHeaderSize);
  EXPECT_EQ(readU32(file, chunk_layout::kFileLength), file.size());
  // The sum is recomputed over the finished file, so any byte it covers that changed after the
  // checksum was stored would show here.
  EXPECT_EQ(readU32(file, chunk_layout::kChecksum), checksumOf(file, file.size()));
  // The plan's kind, followed at 280 by its vertex count.
  EXPECT_EQ(readU32(file, 276), 5u);
  EXPECT_EQ(readU32(file, 280), 3u);
  EXPECT_EQ(findChunk(file, vecChunkStart(plan), "VERT"), 292u);
  // VERT takes an 8-byte head (tag, then size) and 3 vertices of 12 bytes, so POLS starts at 292 +
  // 8 + 36 = 336.
  EXPECT_EQ(findChunk(file, vecChunkStart(plan), "POLS"), 292u + 8 + 36);
  size_t matr = findChunk(file, vecChunkStart(plan), "MATR");
  EXPECT_EQ(readU32(file, matr + 4), vec_layout::kMaterialSize);
  EXPECT_EQ(file[matr + 8 + vec_layout::kMaterialKind], 1);
  // With one material, the file must end right after its record: MATR comes last and nothing
  // trails it.
  EXPECT_EQ(file.size(), matr + 8 + vec_layout::kMaterialSize);
}

TEST(Writers, ScnCountsFollowChunks) {
  ScnPlan plan;
  plan.firstFrame = -5;
  plan.framesPerSecond = 25;
  ScnEnvelope range;
  range.tag = "LRNG";
  ScnCamera camera;
  camera.keys = {motionKey(0), motionKey(10)};
  ScnFlare flare;
  flare.picture = "X:\\F.TGA";
  plan.chunks = {vobjChunk(ScnObject{}), vobjChunk(ScnObject{}), lghtChunk(ScnLight{}),
                 envelopeChunk(range),   camrChunk(camera),      flareChunk(flare)};
  std::vector<uint8_t> file = writeScn(plan);
  EXPECT_EQ(std::memcmp(file.data() + chunk_layout::kTag, "SCEN", 4), 0);
  // The plan sets no counts; this one comes from the two VOBJ chunks in its list.
  EXPECT_EQ(readU32(file, 276), 2u);
  EXPECT_EQ(readU32(file, 280), 1u);
  EXPECT_EQ(readU32(file, 284), 1u);
  // The word reads back unsigned as 0xFFFFFFFB, and the cast restores -5.
  EXPECT_EQ(static_cast<int32_t>(readU32(file, 288)), -5);
  EXPECT_EQ(readU32(file, 296), 25u);
  EXPECT_EQ(findChunk(file, scn_layout::kChunkStart, "VOBJ"), scn_layout::kChunkStart);
  size_t camr = findChunk(file, scn_layout::kChunkStart, "CAMR");
  // Two keys of 44 bytes plus 24 other bytes make 112, without the chunk's 8-byte head.
  EXPECT_EQ(readU32(file, camr + 4), 24u + 2 * 44);
  EXPECT_EQ(readU32(file, chunk_layout::kChecksum), checksumOf(file, file.size()));
}
