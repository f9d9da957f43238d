// The object loader: records built from .vec files, the glass bump texture,
// and the refusal of damaged files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/messages.h"
#include "scene/content_fixture.h"
#include "scene/vec.h"

using namespace vvz::content;
using ::testing::HasSubstr;

namespace {

// The fixture's load hands VEC_Load a copy of the bytes that dies when load returns. The tests go
// on reading the object after that, so a loader that kept pointers into the file's memory would
// break them.
class VecTest : public vvz::ContentTest {
 protected:
  VEC_Object* load(std::vector<uint8_t> file) { return VEC_Load(file.data(), file.size()); }
};

// Reads texel i as two bytes at offset 2 * i, whatever type texels is declared with. The copy
// through memcpy avoids an unaligned or wrongly typed read. On a little-endian machine byte 1 is
// the high half: 0x3F20 means byte 0 is 0x20 and byte 1 is 0x3F.
uint16_t bumpTexel(const VEC_Material& m, int i) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(m.texels) + 2 * i, 2);
  return v;
}

// Writes a plan with two faces and two materials, loads it and compares the records field by
// field. The two pictures differ in both sizes, so a face scaled by the wrong material or with the
// axes swapped gives other coordinates.
TEST_F(VecTest, RoundTripKeepsEveryRecord) {
  writePicture("A.TGA", 5, 3);
  writePicture("B.TGA", 2, 9);
  VecPlan plan;
  plan.kind = 10;
  // The faces below use vertices 0 to 3 only; vertex 4 is there to show what happens to a vertex
  // without a face.
  plan.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 0, 7}, {9, 9, 9}};
  plan.faces = {{0, 1, 2, {0, 0, 1, 0, 0.5f, 1}, 0}, {0, 3, 1, {0.25f, 0.75f, 1, 1, 0, 0}, 1}};
  plan.materials.resize(2);
  plan.materials[0].kind = 1;
  plan.materials[0].colour[0] = 0.1f;
  plan.materials[0].colour[1] = 0.2f;
  plan.materials[0].colour[2] = 0.3f;
  plan.materials[0].ambient = 0.4f;
  plan.materials[0].diffuse = 0.5f;
  plan.materials[0].transparency = 0.6f;
  // The name is in lower case although the file was written as A.TGA, so the load succeeds only if
  // the lookup accepts either case.
  plan.materials[0].pictures = {"a.tga", "", ""};
  plan.materials[1].kind = 7;
  // The picture stands in the second name slot here, and the 2 x 9 size checked below proves that
  // kind 7 reads that slot.
  plan.materials[1].pictures = {"", "B.TGA", ""};
  // Other tags are skipped wherever they stand.
  std::vector<Chunk> chunks = vecChunks(plan);
  chunks.insert(chunks.begin(), rawChunk("MSPC", std::vector<uint8_t>(13, 0xEE)));
  // After the first insert the order is MSPC, VERT, POLS, MATR, so begin() + 2 puts the empty WHAT
  // between VERT and POLS. One foreign chunk leads the list and the other splits the known ones.
  chunks.insert(chunks.begin() + 2, rawChunk("WHAT", {}));

  VEC_Object* o = load(writeVec(plan, chunks));
  ASSERT_NE(o, nullptr) << messages();
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(o->head.command, 10);
  for (const EffectSlot& slot : o->head.slots) EXPECT_EQ(slot.routine, nullptr);
  ASSERT_EQ(o->vertexCount, 5);
  ASSERT_EQ(o->faceCount, 2);
  ASSERT_EQ(o->materialCount, 2);
  EXPECT_EQ(o->vertices[3].oz, 7.0f);
  EXPECT_EQ(o->vertices[4].ox, 9.0f);

  const VEC_Material& m0 = o->materials[0];
  EXPECT_EQ(m0.kind, 1);
  EXPECT_EQ(m0.colour[0], 0.1f);
  EXPECT_EQ(m0.colour[2], 0.3f);
  EXPECT_EQ(m0.ambient, 0.4f);
  EXPECT_EQ(m0.diffuse, 0.5f);
  EXPECT_EQ(m0.transparency, 0.6f);
  EXPECT_EQ(m0.textureWidth, 5);
  EXPECT_EQ(m0.textureHeight, 3);
  EXPECT_NE(m0.texels, nullptr);
  EXPECT_EQ(o->materials[1].textureWidth, 2);
  EXPECT_EQ(o->materials[1].textureHeight, 9);

  const VEC_Face& f0 = o->faces[0];
  // Corners and material are pointers into the object's own arrays; the file stores indices.
  EXPECT_EQ(f0.corners[0], &o->vertices[0]);
  EXPECT_EQ(f0.corners[2], &o->vertices[2]);
  EXPECT_EQ(f0.material, &o->materials[0]);
  EXPECT_EQ(f0.priority, 0);
  EXPECT_EQ(f0.kind, 0);
  // u times width - 1, v times height - 1.
  EXPECT_EQ(f0.uv[2], 4.0f);
  // Face 0 uses the 5 x 3 picture: u is 0.5 x (5 - 1) = 2 and v is 1 x (3 - 1) = 2.
  EXPECT_EQ(f0.uv[4], 2.0f);
  EXPECT_EQ(f0.uv[5], 2.0f);
  EXPECT_EQ(o->faces[1].uv[0], 0.25f);
  // Face 1 uses the 2 x 9 picture: 0.75 x (9 - 1) = 6, while its u of 0.25 x (2 - 1) stays 0.25.
  EXPECT_EQ(o->faces[1].uv[1], 6.0f);
  // (b - a) x (c - a) = (4,0,0) x (0,3,0) = (0,0,12).
  EXPECT_EQ(f0.normal[2], 1.0f);
  // (0,0,7) x (4,0,0) = (0,28,0).
  EXPECT_EQ(o->faces[1].normal[1], 1.0f);
  // Vertex 0 sums (0,0,12) and (0,28,0), then is normalised.
  EXPECT_FLOAT_EQ(o->vertices[0].nz, 12.0f / std::sqrt(12.0f * 12 + 28 * 28));
  EXPECT_FLOAT_EQ(o->vertices[0].ny, 28.0f / std::sqrt(12.0f * 12 + 28 * 28));
  // Vertex 2 belongs to face 0 alone, so its normal is that face's own (0, 0, 1).
  EXPECT_EQ(o->vertices[2].nz, 1.0f);
  // A vertex no face uses keeps a zero normal.
  EXPECT_EQ(o->vertices[4].nx, 0.0f);
  EXPECT_EQ(o->vertices[4].ny, 0.0f);
  EXPECT_EQ(o->vertices[4].nz, 0.0f);
  for (int i = 0; i < 5; i++) EXPECT_EQ(o->vertices[i].stamp, 0);
  // One record for each of the two pictures; freeing the object must drop both, which empties the
  // list.
  EXPECT_EQ(vvz::count(TXT_First()), 2);
  VEC_Free(o);
  EXPECT_EQ(TXT_First(), nullptr);
}

// Collinear corners give a cross product of length zero, and dividing by that length would give
// NaN. NaN compares unequal to 0, so these checks would catch a missing guard in the face normal
// as well as in the vertex sums.
TEST_F(VecTest, CollinearFaceHasZeroNormal) {
  VecPlan plan = triangle(5, 0);
  plan.vertices[2] = {4, 0, 0};
  VEC_Object* o = load(writeVec(plan));
  ASSERT_NE(o, nullptr) << messages();
  for (float n : o->faces[0].normal) EXPECT_EQ(n, 0.0f);
  EXPECT_EQ(o->vertices[1].nx, 0.0f);
  EXPECT_EQ(o->vertices[1].nz, 0.0f);
  VEC_Free(o);
}

// NONE.TGA is never written, so the load can succeed only if these material kinds do not open
// their picture. The negative values agree with the u times width - 1 rule at width 0: 0.25 x (0 -
// 1) = -0.25. The sign therefore marks a face without a picture.
TEST_F(VecTest, MaterialsWithoutPictureNegateTheirCoordinates) {
  for (int8_t kind : {0, 3, 4, -1, 10}) {
    VecPlan plan = triangle(5, kind, "NONE.TGA");
    plan.faces[0].uv[0] = 0.25f;
    plan.faces[0].uv[1] = 0.5f;
    VEC_Object* o = load(writeVec(plan));
    ASSERT_NE(o, nullptr) << messages();
    EXPECT_EQ(o->materials[0].textureWidth, 0);
    EXPECT_EQ(o->materials[0].texels, nullptr);
    EXPECT_EQ(o->faces[0].uv[0], -0.25f);
    EXPECT_EQ(o->faces[0].uv[1], -0.5f);
    VEC_Free(o);
  }
}

// With a 9 x 5 picture u must end in 0 to 8 and v in 0 to 4. Here -0.5 x 8 = -4 becomes 0, 7 x 4 =
// 28 becomes 4, and 1.0e30, which is finite and so not refused, becomes 8.
TEST_F(VecTest, TextureCoordinatesAreClampedToThePicture) {
  writePicture("A.TGA", 9, 5);
  VecPlan plan = triangle(3, 1, "A.TGA");
  plan.faces[0].uv[0] = -0.5f;
  plan.faces[0].uv[1] = 7.0f;
  plan.faces[0].uv[2] = 1.0e30f;
  VEC_Object* o = load(writeVec(plan));
  ASSERT_NE(o, nullptr) << messages();
  EXPECT_EQ(o->faces[0].uv[0], 0.0f);
  EXPECT_EQ(o->faces[0].uv[1], 4.0f);
  EXPECT_EQ(o->faces[0].uv[2], 8.0f);
  VEC_Free(o);
}

TEST_F(VecTest, MixedMaterialsSetFaceKindAndPriority) {
  writePicture("A.TGA", 2, 2);
  VecPlan plan = triangle(20, 0);
  plan.vertices.push_back({0, 0, 3});
  // Face i uses material i, and the loop below gives material i kind i, so the two tables of
  // expected values are indexed by material kind.
  plan.faces = {{0, 1, 2, {}, 0}, {0, 1, 3, {}, 1}, {0, 2, 3, {}, 2}, {1, 2, 3, {}, 3}};
  plan.materials.resize(4);
  for (int8_t k = 0; k < 4; k++) {
    plan.materials[k].kind = k;
    plan.materials[k].pictures = {"A.TGA", "A.TGA", ""};
  }
  VEC_Object* o = load(writeVec(plan));
  ASSERT_NE(o, nullptr) << messages();
  const int32_t kinds[] = {2, 3, 6, 4};
  const int32_t priorities[] = {250, 250, 250, 240};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(o->faces[i].kind, kinds[i]);
    EXPECT_EQ(o->faces[i].priority, priorities[i]);
  }
  // Kinds 1 and 2 share one picture record.
  EXPECT_EQ(vvz::count(TXT_First()), 1);
  // Each of the four materials names A.TGA, but kinds 0 and 3 take no picture, so the two
  // references come from kinds 1 and 2.
  EXPECT_EQ(TXT_First()->refCount, 2);
  VEC_Free(o);
}

// One glass picture: its 24-bit texels in row order and, at the same index, the 16-bit value each
// must become.
struct BumpCase {
  int width, height;
  std::vector<uint32_t> texels;
  std::vector<uint16_t> bump;
};

TEST_F(VecTest, GlassPictureBecomesABumpTexture) {
  const uint32_t white = 0xFFFFFF, black = 0;
  // At the picture's edge the missing neighbour counts as 31 in the row case. Texel 0 gives 31 - 0
  // + 32 = 63 = 0x3F, the middle one 31 - 31 + 32 = 0x20, and the last 0 - 31 + 32 = 1. A
  // direction without any difference stays at 0x20, which is why the single texel becomes 0x2020.
  const BumpCase cases[] = {
      {1, 1, {0x123456}, {0x2020}},
      // Heights 31, 0, 31 across a row: byte 1 is left - right + 32.
      {3, 1, {white, black, white}, {0x3F20, 0x2020, 0x0120}},
      // Down a column: byte 0 is above - below + 32.
      {1, 3, {white, black, white}, {0x203F, 0x2020, 0x2001}},
  };
  for (const BumpCase& c : cases) {
    // Each case rewrites G.TGA under the same name, so a record kept from the case before would
    // bring the wrong size and texels.
    TXT_FreeAll();
    // Cleared so that the 1 checked below can come only from this load.
    GlassFlag = 0;
    writePicture("G.TGA", c.width, c.height, c.texels);
    VecPlan plan = triangle(21, 5, "G.TGA");
    // A second glass material with the same picture shares the converted copy.
    plan.materials.push_back(plan.materials[0]);
    // Gives the second material a face of its own, with the corners in reverse order.
    plan.faces.push_back({2, 1, 0, {}, 1});
    VEC_Object* o = load(writeVec(plan));
    ASSERT_NE(o, nullptr) << messages();
    EXPECT_EQ(GlassFlag, 1);
    EXPECT_EQ(o->materials[0].texels, o->materials[1].texels);
    EXPECT_EQ(TXT_First()->refCount, 2);
    EXPECT_EQ(TXT_First()->variant, 1);
    EXPECT_EQ(o->materials[0].textureWidth, c.width);
    for (size_t i = 0; i < c.bump.size(); i++) EXPECT_EQ(bumpTexel(o->materials[0], static_cast<int>(i)), c.bump[i]);
    VEC_Free(o);
  }
}

// Object kind 21 alone raises the flag, since its only material has the ordinary kind 1. The flag
// is global, so it is cleared by hand before the kind 3 load; otherwise the 1 from the first load
// could still be standing.
TEST_F(VecTest, GlassDrawerRaisesTheGlassFlagWithoutGlassMaterials) {
  writePicture("A.TGA", 2, 2);
  VEC_Object* o = load(writeVec(triangle(21, 1, "A.TGA")));
  ASSERT_NE(o, nullptr) << messages();
  EXPECT_EQ(GlassFlag, 1);
  VEC_Free(o);
  GlassFlag = 0;
  o = load(writeVec(triangle(3, 1, "A.TGA")));
  ASSERT_NE(o, nullptr) << messages();
  EXPECT_EQ(GlassFlag, 0);
  VEC_Free(o);
}

// The empty object has no vertex array, so VEC_Free is also tested on an object with nothing in
// its arrays.
TEST_F(VecTest, NullObjectDrawsNothing) {
  VEC_Object* o = VEC_CreateNullObject();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->head.command, 1);
  EXPECT_EQ(o->head.slots[0].routine, nullptr);
  EXPECT_EQ(o->vertexCount + o->faceCount + o->materialCount, 0);
  EXPECT_EQ(o->vertices, nullptr);
  VEC_Free(o);
}

TEST_F(VecTest, LoadFileReportsTheName) {
  EXPECT_EQ(VEC_LoadFile("MISSING.VEC"), nullptr);
  EXPECT_THAT(messages(), HasSubstr("VEC_Load: Error reading .vec-file.\n  ( MISSING.VEC )\n"));
  clearMessages();
  std::vector<uint8_t> file = writeVec(triangle(5, 0));
  // Byte 10 lies in the text ahead of the tag at 256, so the tag still matches. The checksum is
  // left as it was, and the load fails there.
  file[10] ^= 1;
  vvz::writeFileBytes("BAD.VEC", file);
  EXPECT_EQ(VEC_LoadFile("BAD.VEC"), nullptr);
  // Two reports in order: the reason from the loader, then the line with the file name. The
  // comparison is exact, which is why the messages of the missing file were cleared first.
  EXPECT_EQ(messages(), "VEC_Load: Checksum failure.\nVEC_Load: Error running VEC_Load.\n  ( BAD.VEC )\n");
  clearMessages();
  vvz::writeFileBytes("GOOD.VEC", writeVec(triangle(5, 0)));
  VEC_Object* o = VEC_LoadFile("GOOD.VEC");
  ASSERT_NE(o, nullptr) << messages();
  EXPECT_EQ(o->faceCount, 1);
  VEC_Free(o);
}

// A damaged file: the writer's bytes changed by `damage`, with the checksum
// made right again unless the case is about the checksum.
struct Refusal {
  const char* what;
  // A function, so the bytes are built only when the case's turn comes. The lambdas capture the
  // plans by reference, so those plans must outlive the list.
  std::function<std::vector<uint8_t>()> file;
  const char* report;
};

// Overwrites four bytes at a file offset and then renews the checksum. The order matters: with a
// stale checksum, the load would stop there and never reach the check that the case is about.
std::vector<uint8_t> patched(VecPlan plan, size_t offset, uint32_t value) {
  std::vector<uint8_t> file = writeVec(plan);
  patchU32(file, offset, value);
  fixChecksum(file);
  return file;
}

// The header counts still come from the plan while the chunks are the caller's, so the two can be
// made to disagree.
std::vector<uint8_t> withChunks(const VecPlan& plan, std::vector<Chunk> chunks) { return writeVec(plan, chunks); }

// The cases patch the tag at 256, the header size at 260, the file length at 268, the checksum at
// 272, the kind at 276 and the three counts at 280, 284 and 288. The last count ends at 292, where
// the chunks begin.
constexpr size_t kFirstChunk = 292;
// 292 + 8 + 36 + 8 = 344: a chunk header is 8 bytes and a vertex 12. In the face record the corner
// indices stand at 0, 4 and 8, the coordinates from 12 and the material index at 36. The offset
// holds only for plans with three vertices.
constexpr size_t kFaceRecord = kFirstChunk + 8 + 36 + 8;  // after VERT's three vertices
// 344 + 40 + 8 = 392, past one 40-byte face and the MATR header, so it holds only for plans with a
// single face.
constexpr size_t kMaterialRecord = kFaceRecord + 40 + 8;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The float's bit pattern, as patchU32 takes an integer. A plain cast would convert the value
// instead, and for NaN or infinity that is undefined.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST_F(VecTest, DamagedFilesAreRefused) {
  writePicture("A.TGA", 2, 2);
  const VecPlan good = triangle(5, 0);
  const VecPlan textured = triangle(3, 1, "A.TGA");
  // Most cases break one thing, so the report names the check that found it. Indices and counts
  // sit just past the limit, such as vertex 3 of three. The huge vertex, 3.0e38, still fits a
  // float and passes the finite check, but the products for the face normal overflow.
  const std::vector<Refusal> cases = {
      {"tag", [&] { return patched(good, 256, 0x46434557); }, "VEC_Load: Corrupt VEC_FILE_ID.\n"},
      {"tag before checksum",
       [&] {
         auto f = writeVec(good);
         // The checksum is now wrong too, yet the tag is what gets reported: the tag is tested
         // first.
         f[259] ^= 1;
         return f;
       },
       "VEC_Load: Corrupt VEC_FILE_ID.\n"},
      {"too short for a tag", [&] { return std::vector<uint8_t>(200, 0); }, "VEC_Load: Corrupt VEC_FILE_ID.\n"},
      {"header text",
       [&] {
         auto f = writeVec(good);
         f[3] ^= 0x40;
         return f;
       },
       "VEC_Load: Checksum failure.\n"},
      {"length byte",
       [&] {
         auto f = writeVec(good);
         // The low byte of the file length. The report is the checksum's, so the checksum covers
         // this field and is tested before the length.
         f[268] ^= 1;
         return f;
       },
       "VEC_Load: Checksum failure.\n"},
      {"checksum",
       [&] {
         auto f = writeVec(good);
         f[272] ^= 1;
         return f;
       },
       "VEC_Load: Checksum failure.\n"},
      {"short header",
       [&] {
         auto f = writeVec(good);
         // 290 bytes still hold the tag and the checksum but end two bytes short of the 292-byte
         // header. Length and checksum are renewed so that nothing else is wrong.
         f.resize(290);
         patchU32(f, 268, 290);
         fixChecksum(f);
         return f;
       },
       "VEC_Load: File too short for its header.\n"},
      {"length longer than file",
       [&] {
         auto f = writeVec(good);
         return patched(good, 268, uint32_t(f.size() + 4));
       },
       "VEC_Load: File length does not match the file's size.\n"},
      {"length shorter than file",
       [&] {
         auto f = writeVec(good);
         return patched(good, 268, uint32_t(f.size() - 4));
       },
       "VEC_Load: File length does not match the file's size.\n"},
      {"header size", [&] { return patched(good, 260, 12); }, "VEC_Load: Header size too small for the header.\n"},
      {"kind 0", [&] { return patched(good, 276, 0); }, "VEC_Load: Unknown object kind.\n"},
      {"kind 2", [&] { return patched(good, 276, 2); }, "VEC_Load: Unknown object kind.\n"},
      {"kind 19", [&] { return patched(good, 276, 19); }, "VEC_Load: Unknown object kind.\n"},
      {"kind 31", [&] { return patched(good, 276, 31); }, "VEC_Load: Unknown object kind.\n"},
      {"negative vertices", [&] { return patched(good, 280, 0xFFFFFFFF); },
       "VEC_Load: Negative vertex, face or material count.\n"},
      {"negative materials", [&] { return patched(good, 288, 0x80000000); },
       "VEC_Load: Negative vertex, face or material count.\n"},
      {"chunk header past the end",
       [&] {
         auto c = vecChunks(good);
         c.push_back(rawChunk("ABCD", {}));
         auto f = writeVec(good, c);
         // The empty ABCD chunk is just its 8-byte header at the end of the file, so cutting 4
         // bytes leaves half a header.
         f.resize(f.size() - 4);
         patchU32(f, 268, uint32_t(f.size()));
         fixChecksum(f);
         return f;
       },
       "VEC_Load: Chunk header runs past the end of the file.\n"},
      {"chunk past the end",
       [&] {
         auto c = vecChunks(good);
         c[2].sizeField = 3109;
         return withChunks(good, c);
       },
       "VEC_Load: Chunk runs past the end of the file.\n"},
      {"huge chunk size",
       [&] {
         auto c = vecChunks(good);
         // Adding the 8 header bytes to this size in 32 bits wraps to 0, so a bounds test on the
         // sum would let it through.
         c[0].sizeField = 0xFFFFFFF8;
         return withChunks(good, c);
       },
       "VEC_Load: Chunk runs past the end of the file.\n"},
      {"no VERT",
       [&] {
         auto c = vecChunks(good);
         c.erase(c.begin());
         return withChunks(good, c);
       },
       "VEC_Load: Missing VERT chunk.\n"},
      {"no POLS",
       [&] {
         auto c = vecChunks(good);
         c.erase(c.begin() + 1);
         return withChunks(good, c);
       },
       "VEC_Load: Missing POLS chunk.\n"},
      {"no MATR",
       [&] {
         auto c = vecChunks(good);
         c.pop_back();
         return withChunks(good, c);
       },
       "VEC_Load: Missing MATR chunk.\n"},
      {"vertex count above VERT", [&] { return patched(good, 280, 4); },
       "VEC_Load: VERT chunk does not hold the vertex count.\n"},
      {"face count below POLS", [&] { return patched(good, 284, 0); },
       "VEC_Load: POLS chunk does not hold the face count.\n"},
      {"material count above MATR", [&] { return patched(good, 288, 2); },
       "VEC_Load: MATR chunk does not hold the material count.\n"},
      {"vertex index", [&] { return patched(good, kFaceRecord + 8, 3); }, "VEC_Load: Vertex index out of range.\n"},
      {"negative vertex index", [&] { return patched(good, kFaceRecord, 0xFFFFFFFF); },
       "VEC_Load: Vertex index out of range.\n"},
      {"material index", [&] { return patched(good, kFaceRecord + 36, 1); },
       "VEC_Load: Material index out of range.\n"},
      {"mixed kind with material kind 4", [&] { return writeVec(triangle(20, 4)); },
       "VEC_Load: Material kind out of range for object kind 20.\n"},
      {"mixed kind with material kind -1", [&] { return writeVec(triangle(20, -1)); },
       "VEC_Load: Material kind out of range for object kind 20.\n"},
      {"textured kind without picture", [&] { return writeVec(triangle(3, 0)); },
       "VEC_Load: Face of a textured object kind has a material without picture.\n"},
      {"environment kind without picture", [&] { return writeVec(triangle(25, 4)); },
       "VEC_Load: Face of a textured object kind has a material without picture.\n"},
      {"NaN vertex", [&] { return patched(good, kFirstChunk + 8 + 4, bits(kNaN)); },
       "VEC_Load: Vertex holds a number that is not finite.\n"},
      {"infinite colour", [&] { return patched(good, kMaterialRecord + 16, bits(kInf)); },
       "VEC_Load: Material holds a number that is not finite.\n"},
      {"NaN texture coordinate", [&] { return patched(good, kFaceRecord + 12, bits(kNaN)); },
       "VEC_Load: Face holds a number that is not finite.\n"},
      {"huge vertex", [&] { return patched(good, kFirstChunk + 8 + 12, bits(3.0e38f)); },
       "VEC_Load: Face too large for its normal.\n"},
      {"picture name without terminator",
       [&] {
         VecPlan s = textured;
         // 1024 characters fill the name field to its last byte and leave no room for the closing
         // zero.
         s.materials[0].pictures[0] = std::string(1024, 'A');
         return writeVec(s);
       },
       "VEC_Load: Picture name without terminator.\n"},
  };
  for (const Refusal& c : cases) {
    clearMessages();
    std::vector<uint8_t> file = c.file();
    VEC_Object* o = load(file);
    EXPECT_EQ(o, nullptr) << c.what;
    // The whole text must match, so a refused file gives exactly one report and the loader stops
    // at its first failure.
    EXPECT_EQ(messages(), c.report) << c.what;
    // When a case passes, o is null here; the call matters for a file that loaded by mistake.
    VEC_Free(o);
    EXPECT_EQ(TXT_First(), nullptr) << c.what;
  }
}

// The first material's picture loads before the second one fails. The empty list at the end shows
// that the reference already taken was released, although no object was returned.
TEST_F(VecTest, FailedPictureGivesEarlierPicturesBack) {
  writePicture("A.TGA", 2, 2);
  VecPlan plan = triangle(3, 1, "A.TGA");
  plan.materials.push_back(plan.materials[0]);
  plan.materials[1].pictures[0] = "MISSING.TGA";
  VEC_Object* o = load(writeVec(plan));
  EXPECT_EQ(o, nullptr);
  EXPECT_THAT(messages(), HasSubstr("VEC_Load: Error loading texture.\n  ( MISSING.TGA )\n"));
  EXPECT_EQ(TXT_First(), nullptr);
}

}  // namespace
