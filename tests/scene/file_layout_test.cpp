// The named offsets of scene/file_layout.h against files written by the
// writers: every field holds its own value, so an offset that points at the
// wrong field, or a writer that puts one out of place, is caught.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/scn_writer.h"
#include "content/vec_writer.h"
#include "scene/file_layout.h"

namespace {

using namespace vvz::content;

// Builds a mesh file and a scene file in memory, then reads single fields back at the named
// offsets and compares them with what went into the plans. Three small readers turn raw bytes at
// an offset into an integer, a float or text, and the chunk checks first ask findChunk for the
// start of a chunk and add field offsets to it. The scene test gives its object, light and camera
// motion values counted up from a separate base, which a shared check then expects back. Reading
// floats as raw bits lets the comparisons be exact.
int32_t i32At(const std::vector<uint8_t>& file, size_t at) { return static_cast<int32_t>(readU32(file, at)); }

// Goes through the 32-bit pattern and memcpy because the offset need not be aligned for a float.
// No arithmetic touches the value, so 0.1f written comes back equal to 0.1f.
float f32At(const std::vector<uint8_t>& file, size_t at) {
  uint32_t bits = readU32(file, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Reads up to the first zero byte, so the offset must point at terminated text inside the file.
// There is no length limit here.
std::string textAt(const std::vector<uint8_t>& file, size_t at) {
  return std::string(reinterpret_cast<const char*>(file.data() + at));
}

TEST(FileLayout, NamesEveryFieldOfAWrittenObject) {
  using namespace vec_layout;
  VecPlan plan;
  plan.headerText = "layout";
  plan.kind = 21;
  plan.vertices = {{1.5f, 2.5f, 3.5f}, {4.5f, 5.5f, 6.5f}, {7.5f, 8.5f, 9.5f}};
  // Corners, six texture coordinates and the material index. Corner order 2, 0, 1 differs from the
  // plain order 0, 1, 2, so swapped corners show up.
  plan.faces = {{2, 0, 1, {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f}, 1}};
  plan.materials.resize(2);
  // Material 0 keeps its defaults and the second one is filled, so the checks below also prove the
  // step from one record to the next.
  VecMaterial& m = plan.materials[1];
  m.kind = -3;
  m.colour[0] = 0.1f;
  m.colour[1] = 0.2f;
  m.colour[2] = 0.3f;
  m.ambient = 0.4f;
  m.diffuse = 0.6f;
  m.transparency = 0.7f;
  m.pictures = {"X:\\ONE.TGA", "X:\\TWO.JPG", "X:\\THREE.TGA"};
  std::vector<uint8_t> file = writeVec(plan);

  EXPECT_EQ(textAt(file, chunk_layout::kText), "layout");
  EXPECT_EQ(std::memcmp(file.data() + chunk_layout::kTag, "VECF", 4), 0);
  EXPECT_EQ(readU32(file, chunk_layout::kHeaderSize), kMinHeaderSize);
  EXPECT_EQ(readU32(file, chunk_layout::kFileLength), file.size());
  EXPECT_EQ(i32At(file, kKind), 21);
  EXPECT_EQ(i32At(file, kVertexCount), 3);
  EXPECT_EQ(i32At(file, kFaceCount), 1);
  EXPECT_EQ(i32At(file, kMaterialCount), 2);
  EXPECT_EQ(vecChunkStart(plan), kHeaderEnd);

  // findChunk gives the start of the chunk's own header, so the payload offset is added before any
  // record offset.
  size_t vert = findChunk(file, kHeaderEnd, "VERT") + chunk_layout::kChunkPayload;
  // Two vertices on and one float in: y of the third vertex, 8.5.
  EXPECT_EQ(f32At(file, vert + 2 * kVertexSize + 4), 8.5f);
  size_t pols = findChunk(file, kHeaderEnd, "POLS");
  // The size field counts the payload alone: one face gives exactly one kFaceSize, without the
  // chunk's tag and size.
  EXPECT_EQ(readU32(file, pols + chunk_layout::kChunkSize), kFaceSize);
  size_t face = pols + chunk_layout::kChunkPayload;
  EXPECT_EQ(i32At(file, face + kFaceCorners), 2);
  EXPECT_EQ(i32At(file, face + kFaceCorners + 8), 1);
  EXPECT_EQ(f32At(file, face + kFaceUV), 0.125f);
  // Byte 20 is the sixth float, the last texture coordinate of the face, so the whole block of six
  // is spanned.
  EXPECT_EQ(f32At(file, face + kFaceUV + 20), 0.75f);
  EXPECT_EQ(i32At(file, face + kFaceMaterial), 1);
  size_t matr = findChunk(file, kHeaderEnd, "MATR");
  EXPECT_EQ(readU32(file, matr + chunk_layout::kChunkSize), 2 * kMaterialSize);
  size_t record = matr + chunk_layout::kChunkPayload + kMaterialSize;
  // The kind is one signed byte. Without the cast -3 would read as 253.
  EXPECT_EQ(static_cast<int8_t>(file[record + kMaterialKind]), -3);
  EXPECT_EQ(f32At(file, record + kMaterialColour), 0.1f);
  EXPECT_EQ(f32At(file, record + kMaterialColour + 8), 0.3f);
  EXPECT_EQ(f32At(file, record + kMaterialAmbient), 0.4f);
  EXPECT_EQ(f32At(file, record + kMaterialDiffuse), 0.6f);
  EXPECT_EQ(f32At(file, record + kMaterialTransparency), 0.7f);
  EXPECT_EQ(textAt(file, record + kMaterialPictures), "X:\\ONE.TGA");
  // Picture names sit in slots of fixed width, so the second starts kNameSize after the first
  // however short the first text is.
  EXPECT_EQ(textAt(file, record + kMaterialPictures + kNameSize), "X:\\TWO.JPG");
  EXPECT_EQ(textAt(file, record + kMaterialPictures + 2 * kNameSize), "X:\\THREE.TGA");
  // The second material record ends the file, which shows that kMaterialSize covers a whole record
  // and that nothing follows it.
  EXPECT_EQ(file.size(), record + kMaterialSize);
}

// The motion block of one chunk: every field holds a value of its own.
void expectMotion(const std::vector<uint8_t>& file, size_t chunk, const scn_layout::MotionFields& at, int32_t base) {
  // The numbers mirror setMotion and must change together with it: with base 100 the end behaviour
  // is 101, the look-ahead 102, the parent 103, the target 104, and the second key has frame 110
  // and x 111.
  EXPECT_EQ(i32At(file, chunk + at.end), base + 1);
  EXPECT_EQ(i32At(file, chunk + at.lookAhead), base + 2);
  EXPECT_EQ(i32At(file, chunk + at.links), base + 3);
  EXPECT_EQ(i32At(file, chunk + at.links + 4), base + 4);
  EXPECT_EQ(i32At(file, chunk + at.keyCount), 2);
  EXPECT_EQ(i32At(file, chunk + at.keys + scn_layout::kMotionKeySize), base + 10);  // the second key's frame
  EXPECT_EQ(f32At(file, chunk + at.keys + scn_layout::kMotionKeySize + 20), float(base + 11));  // its x
  // at.keys counts from the start of the chunk while the size field leaves out the chunk header,
  // so the header is added back. Equality means the two keys end the chunk.
  EXPECT_EQ(readU32(file, chunk + chunk_layout::kChunkSize) + chunk_layout::kChunkPayload,
            at.keys + 2 * scn_layout::kMotionKeySize);
}

// A template, so that object, light and camera can share it; the type needs just these field
// names. The offsets base + 1 to base + 4 keep neighbouring fields distinct.
template <class Animated>
void setMotion(Animated& a, int32_t base) {
  a.endBehaviour = base + 1;
  a.lookAhead = base + 2;
  a.parent = base + 3;
  a.target = base + 4;
  a.keys = {motionKey(base), motionKey(base + 10, float(base + 11))};
}

TEST(FileLayout, NamesEveryFieldOfAWrittenScene) {
  using namespace scn_layout;
  ScnObject object;
  object.name = "x:\\objects\\layout.vec";
  object.pivot[0] = 1.25f;
  object.pivot[2] = -3.75f;
  setMotion(object, 100);
  ScnLight light;
  light.type = 2;
  light.colour[0] = 0.5f;
  light.colour[2] = 0.25f;
  light.range = 11.0f;
  light.intensity = 12.0f;
  light.coneAngle = 13.0f;
  light.edgeAngle = 14.0f;
  setMotion(light, 200);
  ScnCamera camera;
  camera.zoom = 4.5f;
  setMotion(camera, 300);
  ScnEnvelope envelope;
  // An envelope chunk carries its kind in its tag, so the search below looks for LRNG rather than
  // for a common envelope name.
  envelope.tag = "LRNG";
  envelope.endBehaviour = 7;
  envelope.keys = {envelopeKey(5, 6.5f)};
  ScnFlare flare;
  flare.flags = 9;
  flare.size = 2.5f;
  flare.picture = "x:\\maps\\flare.tga";
  ScnPlan plan;
  plan.firstFrame = -40;
  plan.framesPerSecond = 24;
  // The order matters to the checks: the object comes first because its chunk is expected at
  // kChunkStart, and the flare last because its name is expected to end the file.
  plan.chunks = {vobjChunk(object), lghtChunk(light), envelopeChunk(envelope), camrChunk(camera), flareChunk(flare)};
  std::vector<uint8_t> file = writeScn(plan);

  EXPECT_EQ(std::memcmp(file.data() + chunk_layout::kTag, "SCEN", 4), 0);
  EXPECT_EQ(readU32(file, chunk_layout::kHeaderSize), kHeaderSize);
  // The plan sets no counts, so these come from the chunks the writer was given.
  EXPECT_EQ(i32At(file, kObjectCount), 1);
  EXPECT_EQ(i32At(file, kLightCount), 1);
  EXPECT_EQ(i32At(file, kEnvelopeCount), 1);
  EXPECT_EQ(i32At(file, kFirstFrame), -40);
  EXPECT_EQ(readU32(file, kFramesPerSecond), 24u);

  size_t vobj = findChunk(file, kChunkStart, "VOBJ");
  EXPECT_EQ(vobj, kChunkStart);
  EXPECT_EQ(textAt(file, vobj + kObjectName), object.name);
  EXPECT_EQ(f32At(file, vobj + kObjectPivot), 1.25f);
  EXPECT_EQ(f32At(file, vobj + kObjectPivot + 8), -3.75f);
  expectMotion(file, vobj, kObjectMotion, 100);

  size_t lght = findChunk(file, kChunkStart, "LGHT");
  EXPECT_EQ(i32At(file, lght + kLightType), 2);
  EXPECT_EQ(f32At(file, lght + kLightColour), 0.5f);
  EXPECT_EQ(f32At(file, lght + kLightColour + 8), 0.25f);
  EXPECT_EQ(f32At(file, lght + kLightRange), 11.0f);
  EXPECT_EQ(f32At(file, lght + kLightIntensity), 12.0f);
  EXPECT_EQ(f32At(file, lght + kLightCone), 13.0f);
  EXPECT_EQ(f32At(file, lght + kLightEdge), 14.0f);
  expectMotion(file, lght, kLightMotion, 200);

  size_t camr = findChunk(file, kChunkStart, "CAMR");
  EXPECT_EQ(f32At(file, camr + kCameraZoom), 4.5f);
  expectMotion(file, camr, kCameraMotion, 300);

  size_t lrng = findChunk(file, kChunkStart, "LRNG");
  EXPECT_EQ(i32At(file, lrng + kEnvelopeEnd), 7);
  EXPECT_EQ(i32At(file, lrng + kEnvelopeKeyCount), 1);
  EXPECT_EQ(i32At(file, lrng + kEnvelopeKeys), 5);
  EXPECT_EQ(f32At(file, lrng + kEnvelopeKeys + 20), 6.5f);  // the key's value

  size_t lflr = findChunk(file, kChunkStart, "LFLR");
  EXPECT_EQ(i32At(file, lflr + kFlareFlags), 9);
  EXPECT_EQ(f32At(file, lflr + kFlareSize), 2.5f);
  EXPECT_EQ(textAt(file, lflr + kFlareName), flare.picture);
  // The picture name has no fixed width: its 17 characters and one zero byte close the file.
  EXPECT_EQ(file.size(), lflr + kFlareName + flare.picture.size() + 1);
}

}  // namespace
