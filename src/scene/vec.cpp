// The object loader: .vec file images into VEC_Object meshes with their
// materials and pictures. Used by the scene loader, vvz object and the tests.

#include "scene/vec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/pak.h"
#include "assets/txt.h"
#include "display/canvas.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "scene/file_image.h"
#include "scene/file_layout.h"

namespace {

using namespace scn_detail;
using namespace vec_layout;
using chunk_layout::kChunkPayload;
using chunk_layout::kChunkSize;

// Object kinds and material kinds are separate number ranges. The first two constants are compared
// with an object's command, while kGlassMaterial is compared with the kind byte of a material
// record. An object of another kind may therefore still carry glass materials.
constexpr int32_t kMixedKind = kCmdDrawMixed;
constexpr int32_t kGlassKind = kCmdDrawGlass;
constexpr int32_t kGlassMaterial = 5;

// Where one chunk's payload lies in the file image. The defaults stand for a chunk that the walk
// in VEC_Load has not met. When a tag occurs twice, the later chunk replaces the earlier one.
struct Chunk {
  size_t offset = 0;  // of the payload
  size_t size = 0;
  bool found = false;
};

// Checks that the chunk is present when it must be and holds exactly count
// records.
int checkChunk(const Chunk& chunk, int32_t count, size_t recordSize, const char* missing, const char* mismatch) {
  // A chunk may be left out only when the header counts no records for it. If it is present with a
  // count of 0, its payload must be empty too.
  if (!chunk.found) return count == 0 ? 1 : fail(missing);
  // Exact equality lets loadMaterial, loadFaces and the vertex loop step through the records
  // without bounds checks of their own. The cast relies on VEC_Load having refused negative counts
  // already.
  if (chunk.size != static_cast<size_t>(count) * recordSize) return fail(mismatch);
  return 1;
}

// A NaN fails both comparisons and comes back unchanged, so the caller has to test for finite
// numbers before it clamps.
float clampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Picture name and variant that a material kind loads, or null.
const unsigned char* pictureOf(const unsigned char* record, int32_t kind, int32_t* variant) {
  *variant = 0;
  // The record holds three name fields in a row, each kNameSize bytes long, and the kind decides
  // which one counts. Kind 7, for example, reads the second field. Only glass asks for variant 1,
  // which keeps its picture apart from a plain load of the same name.
  switch (kind) {
    case 1:
    case 6:
    case 8: return record + kMaterialPictures;
    case 2:
    case 7:
    case 9: return record + kMaterialPictures + kNameSize;
    case kGlassMaterial: *variant = 1; return record + kMaterialPictures + 2 * kNameSize;
    default: return nullptr;
  }
}

// Fills one material from its record and loads its picture if the kind has one. Returns 1, or 0
// after a report. It releases nothing itself on failure: VEC_Load then frees the whole object,
// including a picture already stored in m.
int loadMaterial(const unsigned char* record, int32_t objectKind, VEC_Material& m) {
  // The byte is read as signed, so 0xFF becomes -1. That is why the range test for mixed objects
  // also needs its lower bound.
  m.kind = static_cast<int8_t>(record[kMaterialKind]);
  m.colour[0] = readF32(record + kMaterialColour);
  m.colour[1] = readF32(record + kMaterialColour + 4);
  m.colour[2] = readF32(record + kMaterialColour + 8);
  m.ambient = readF32(record + kMaterialAmbient);
  m.diffuse = readF32(record + kMaterialDiffuse);
  m.transparency = readF32(record + kMaterialTransparency);
  const float values[] = {m.colour[0], m.colour[1], m.colour[2], m.ambient, m.diffuse, m.transparency};
  for (float v : values) {
    if (!std::isfinite(v)) return fail("VEC_Load: Material holds a number that is not finite.\n");
  }
  // The mixed-material drawer takes the face kind from the material kind; any
  // other kind would leave face kind 0, which ends the whole draw pass.
  if (objectKind == kMixedKind && (m.kind < 0 || m.kind > 3)) {
    return fail("VEC_Load: Material kind out of range for object kind 20.\n");
  }
  int32_t variant;
  const unsigned char* field = pictureOf(record, m.kind, &variant);
  if (field == nullptr) return 1;
  // The name is used as a C string from here on, so its terminator must lie inside the field.
  // Otherwise reading it would run on into the bytes that follow.
  if (std::memchr(field, 0, kNameSize) == nullptr) return fail("VEC_Load: Picture name without terminator.\n");
  const char* name = reinterpret_cast<const char*>(field);
  // A single glass material raises the flag, whatever the object's kind is. Nothing in the loader
  // lowers it again, not even when the load fails later.
  if (m.kind == kGlassMaterial) GlassFlag = 1;
  TXT_Data* picture = TXT_LoadTexture(name, variant);
  if (picture == nullptr) {
    AppendMessages(1, "VEC_Load: Error loading texture.\n");
    AppendMessages(3, "  ( ", name, " )\n");
    return 0;
  }
  m.textureWidth = picture->width;
  m.textureHeight = picture->height;
  // Stored before the bump conversion, so that VEC_Free finds the picture and gives it back if the
  // conversion fails. Every material that gets here holds its own load of the picture, matched by
  // one TXT_FreeTexture in VEC_Free.
  m.texels = picture->pixels;
  // The cache keys on name and variant, so glass materials sharing a picture
  // share the one converted copy: only its first load converts it.
  if (m.kind == kGlassMaterial && picture->refCount == 1) {
    // The conversion works in place and must run once per picture. A second run would take the
    // packed slopes for colours and spoil the texture for every material that shares it.
    if (!VEC_MakeBumpMap(picture->pixels, picture->width, picture->height)) {
      AppendMessages(1, "VEC_Load: Not enough memory to set up glass' bumptexture.\n");
      AppendMessages(3, "  ( ", name, " )\n");
      return 0;
    }
  }
  return 1;
}

// Turns the file's indices into pointers, scales the texture coordinates and computes the normals.
// Positions and materials must be loaded before this, and the vertex normals must start at zero
// because each face adds to them. VEC_Load brings those sums to unit length afterwards.
int loadFaces(const unsigned char* data, VEC_Object& o) {
  for (int32_t i = 0; i < o.faceCount; i++) {
    const unsigned char* record = data + static_cast<size_t>(i) * kFaceSize;
    VEC_Face& f = o.faces[i];
    const unsigned char* corners = record + kFaceCorners;
    int32_t index[3] = {readI32(corners), readI32(corners + 4), readI32(corners + 8)};
    int32_t material = readI32(record + kFaceMaterial);
    for (int32_t k : index) {
      if (k < 0 || k >= o.vertexCount) return fail("VEC_Load: Vertex index out of range.\n");
    }
    if (material < 0 || material >= o.materialCount) return fail("VEC_Load: Material index out of range.\n");
    // The faces point straight into the object's own arrays, so those arrays must not be moved or
    // reallocated while the faces are in use.
    for (int k = 0; k < 3; k++) f.corners[k] = &o.vertices[index[k]];
    f.material = &o.materials[material];
    // A material kind without a picture is accepted in a textured object as long as no face uses
    // it. The test therefore stands here and not in loadMaterial.
    if (VEC_IsTexturedKind(o.head.command) && f.material->texels == nullptr) {
      return fail("VEC_Load: Face of a textured object kind has a material without picture.\n");
    }
    // The fillers never wrap, so a coordinate outside the picture would read
    // outside it: clamp to the picture.
    float scaleU = static_cast<float>(f.material->textureWidth - 1);
    float scaleV = static_cast<float>(f.material->textureHeight - 1);
    for (int k = 0; k < 3; k++) {
      float u = readF32(record + kFaceUV + 8 * k);
      float v = readF32(record + kFaceUV + 4 + 8 * k);
      if (!std::isfinite(u) || !std::isfinite(v)) return fail("VEC_Load: Face holds a number that is not finite.\n");
      f.uv[2 * k] = clampUnit(u) * scaleU;
      f.uv[2 * k + 1] = clampUnit(v) * scaleV;
    }
    const ScreenVertex& a = *f.corners[0];
    const ScreenVertex& b = *f.corners[1];
    const ScreenVertex& c = *f.corners[2];
    float e1[3] = {b.ox - a.ox, b.oy - a.oy, b.oz - a.oz};
    float e2[3] = {c.ox - a.ox, c.oy - a.oy, c.oz - a.oz};
    // Cross product of the two edges from corner a. Its length is twice the face's area and its
    // direction follows the corner order. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1); swapping
    // the last two gives (0,0,-1).
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Finite positions can still overflow here: edges around 1e20 multiply to 1e40, beyond single
    // precision.
    if (!std::isfinite(length)) return fail("VEC_Load: Face too large for its normal.\n");
    // A face without area keeps a zero normal instead of dividing zero by zero, and it adds
    // nothing to its corners' normals.
    float divisor = length == 0.0f ? 1.0f : length;
    for (int k = 0; k < 3; k++) f.normal[k] = n[k] / divisor;
    f.priority = 0;
    // Corner normals sum the unnormalised face normals, so larger faces weigh
    // more.
    for (int k = 0; k < 3; k++) {
      f.corners[k]->nx += n[0];
      f.corners[k]->ny += n[1];
      f.corners[k]->nz += n[2];
    }
    if (o.head.command == kMixedKind) {
      static const int32_t kinds[4] = {2, 3, 6, 4};
      static const int32_t priorities[4] = {250, 250, 250, 240};
      // The tables are indexed by material kind, which loadMaterial has limited to 0...3 for mixed
      // objects. Material kind 3 gives face kind 4 with the blended priority 240; the other three
      // are opaque at 250. A new material kind needs an entry in both tables and a wider range
      // test there.
      f.kind = kinds[f.material->kind];
      f.priority = priorities[f.material->kind];
    }
  }
  return 1;
}

}  // namespace

// Gate for the kind read from a file, which becomes the object's Timeline command. A new drawer
// has to be listed here or its files are refused, and in VEC_IsTexturedKind as well if it reads
// texels.
bool VEC_IsObjectKind(int32_t kind) {
  switch (kind) {
    case kCmdNone:  // the null object: nothing to draw
    case kCmdDrawCopyTexture:
    case kCmdDrawFlat:
    case kCmdDrawLitTexture:
    case kCmdDrawTintBlend:
    case kCmdDrawAffineTexture:
    case kCmdDrawAffineLitTexture:
    case kCmdDrawMixed:
    case kCmdDrawGlass:
    case kCmdDrawBlendTexture:
    case kCmdDrawBlendTextureEnv:
    case kCmdDrawAddTexture:
    case kCmdDrawAddTextureEnv: return true;
    default: return false;
  }
}

// Mixed objects are left out because their faces need a picture only for some materials. For
// material kinds 1 and 2, loadMaterial has already failed if the picture could not be loaded.
bool VEC_IsTexturedKind(int32_t kind) {
  switch (kind) {
    case kCmdDrawCopyTexture:
    case kCmdDrawLitTexture:
    case kCmdDrawAffineTexture:
    case kCmdDrawAffineLitTexture:
    case kCmdDrawGlass:
    case kCmdDrawBlendTexture:
    case kCmdDrawBlendTextureEnv:
    case kCmdDrawAddTexture:
    case kCmdDrawAddTextureEnv: return true;
    default: return false;
  }
}

// Works in two passes: the colours become heights, then each height is replaced by its slopes
// towards the neighbours. An empty picture counts as success, as there is nothing to convert.
int VEC_MakeBumpMap(uint32_t* texels, int32_t width, int32_t height) {
  if (texels == nullptr || width <= 0 || height <= 0) return 1;
  size_t w = static_cast<size_t>(width);
  size_t h = static_cast<size_t>(height);
  size_t count = w * h;
  // The slopes need a buffer of their own, because the heights of neighbouring texels are still
  // read while they are computed. It is allocated before the first write, so a failure leaves the
  // picture intact.
  auto* slopes = static_cast<uint16_t*>(std::malloc(count * sizeof(uint16_t)));
  if (slopes == nullptr) return 0;
  // Heights 0..31 go into 16-bit values at the start of the same buffer; value
  // i lies at or before texel i, so no unread texel is overwritten.
  auto* bytes = reinterpret_cast<unsigned char*>(texels);
  for (size_t i = 0; i < count; i++) {
    uint32_t t;
    std::memcpy(&t, bytes + 4 * i, 4);
    // Each of the three colour bytes is cut to 5 bits and the mean is the height; the top byte is
    // ignored. Texel 0x00FF8040 gives 8 + 16 + 31 = 55, so height 18.
    uint32_t sum = ((t & 0xFF) >> 3) + (((t >> 8) & 0xFF) >> 3) + (((t >> 16) & 0xFF) >> 3);
    uint16_t height16 = static_cast<uint16_t>(sum / 3);
    std::memcpy(bytes + 2 * i, &height16, 2);
  }
  auto heightAt = [&](size_t x, size_t y) {
    uint16_t v;
    std::memcpy(&v, bytes + 2 * (y * w + x), 2);
    return static_cast<int32_t>(v);
  };
  for (size_t y = 0; y < h; y++) {
    for (size_t x = 0; x < w; x++) {
      // At the border the missing neighbour is the texel itself.
      int32_t above = heightAt(x, y == 0 ? y : y - 1);
      int32_t below = heightAt(x, y + 1 == h ? y : y + 1);
      int32_t left = heightAt(x == 0 ? x : x - 1, y);
      int32_t right = heightAt(x + 1 == w ? x : x + 1, y);
      // Height differences lie in -31...31, so adding 32 gives 1...63 and level ground gives 32.
      // With 18 above, 10 below and equal sides, low is 40, high is 32 and the stored value is
      // 0x2028: vertical slope in the low byte, horizontal in the high byte.
      uint32_t low = static_cast<uint32_t>(above - below + 32) & 0xFF;
      uint32_t high = static_cast<uint32_t>(left - right + 32) & 0xFF;
      slopes[y * w + x] = static_cast<uint16_t>(low | high << 8);
    }
  }
  std::memcpy(bytes, slopes, count * sizeof(uint16_t));
  std::free(slopes);
  return 1;
}

VEC_Object* VEC_CreateNullObject() {
  auto* object = static_cast<VEC_Object*>(std::calloc(1, sizeof(VEC_Object)));
  if (object != nullptr) object->head.command = kCmdNone;
  return object;
}

// Also takes partly built objects. They come from calloc, so arrays not yet allocated are null and
// materials not yet loaded have null texels, which are skipped.
void VEC_Free(VEC_Object* object) {
  if (object == nullptr) return;
  if (object->materials != nullptr) {
    for (int32_t i = 0; i < object->materialCount; i++) {
      if (object->materials[i].texels != nullptr) TXT_FreeTexture(object->materials[i].texels);
    }
  }
  std::free(object->vertices);
  std::free(object->faces);
  std::free(object->materials);
  std::free(object);
}

// Checks the header and the chunk layout first, then allocates, then fills vertices, materials and
// faces in that order, and finally normalises the vertex normals. Everything kept is copied out of
// the image, so the caller may free it afterwards.
VEC_Object* VEC_Load(unsigned char* image, size_t length) {
  static const FileImageReports reports = {
      "VEC_Load: Corrupt VEC_FILE_ID.\n", "VEC_Load: File too short for its header.\n", "VEC_Load: Checksum failure.\n",
      "VEC_Load: File length does not match the file's size.\n"};
  if (!checkFileImage(image, length, VEC_FILE_ID, kHeaderEnd, reports)) return nullptr;
  uint32_t headerSize = readU32(image + chunk_layout::kHeaderSize);
  if (headerSize < kMinHeaderSize) {
    fail("VEC_Load: Header size too small for the header.\n");
    return nullptr;
  }
  int32_t kind = readI32(image + kKind);
  int32_t vertexCount = readI32(image + kVertexCount);
  int32_t faceCount = readI32(image + kFaceCount);
  int32_t materialCount = readI32(image + kMaterialCount);
  // Anything else would call an empty CommandTable row, a filler or an
  // effect with the mesh as its record.
  if (!VEC_IsObjectKind(kind)) {
    fail("VEC_Load: Unknown object kind.\n");
    return nullptr;
  }
  if (vertexCount < 0 || faceCount < 0 || materialCount < 0) {
    fail("VEC_Load: Negative vertex, face or material count.\n");
    return nullptr;
  }

  // The chunks are walked before anything is allocated, so that the counts
  // are known to match the records that fill them.
  Chunk vert, pols, matr;
  // A header size that reaches past the end of the file makes the loop stop at once with no chunk
  // found. The chunk checks below then accept the file only if all three counts are 0.
  for (size_t offset = chunk_layout::kHeaderBase + static_cast<size_t>(headerSize); offset < length;) {
    if (length - offset < kChunkPayload) {
      fail("VEC_Load: Chunk header runs past the end of the file.\n");
      return nullptr;
    }
    uint32_t tag = readU32(image + offset);
    size_t size = readU32(image + offset + kChunkSize);
    // Compared with what is left of the file rather than by adding to offset, so a huge size
    // cannot wrap around. The subtraction cannot go below zero, since the test above ensured room
    // for the chunk header.
    if (size > length - offset - kChunkPayload) {
      fail("VEC_Load: Chunk runs past the end of the file.\n");
      return nullptr;
    }
    // Chunks with other tags are skipped, and the three known ones may come in any order.
    Chunk* chunk = tag == tagWord("VERT")   ? &vert
                   : tag == tagWord("POLS") ? &pols
                   : tag == tagWord("MATR") ? &matr
                                            : nullptr;
    if (chunk != nullptr) *chunk = Chunk{offset + kChunkPayload, size, true};
    // The next chunk follows the payload directly, with no padding for odd sizes.
    offset += kChunkPayload + size;
  }
  if (!checkChunk(vert, vertexCount, kVertexSize, "VEC_Load: Missing VERT chunk.\n",
                  "VEC_Load: VERT chunk does not hold the vertex count.\n") ||
      !checkChunk(pols, faceCount, kFaceSize, "VEC_Load: Missing POLS chunk.\n",
                  "VEC_Load: POLS chunk does not hold the face count.\n") ||
      !checkChunk(matr, materialCount, kMaterialSize, "VEC_Load: Missing MATR chunk.\n",
                  "VEC_Load: MATR chunk does not hold the material count.\n")) {
    return nullptr;
  }

  auto* object = static_cast<VEC_Object*>(std::calloc(1, sizeof(VEC_Object)));
  if (object == nullptr) {
    fail("VEC_Load: Not enough memory for objectheader.\n");
    return nullptr;
  }
  // Common way out once the object exists. Null is passed when the function that failed has
  // already made its own report.
  auto refuse = [&](const char* message) -> VEC_Object* {
    if (message != nullptr) fail(message);
    VEC_Free(object);
    return nullptr;
  };
  if (vertexCount > 0) {
    object->vertices = static_cast<ScreenVertex*>(std::calloc(static_cast<size_t>(vertexCount), sizeof(ScreenVertex)));
    if (object->vertices == nullptr) return refuse("VEC_Load: Not enough memory for vertices.\n");
  }
  if (faceCount > 0) {
    object->faces = static_cast<VEC_Face*>(std::calloc(static_cast<size_t>(faceCount), sizeof(VEC_Face)));
    if (object->faces == nullptr) return refuse("VEC_Load: Not enough memory for faces.\n");
  }
  if (materialCount > 0) {
    object->materials =
        static_cast<VEC_Material*>(std::calloc(static_cast<size_t>(materialCount), sizeof(VEC_Material)));
    if (object->materials == nullptr) return refuse("VEC_Load: Not enough memory for materials.\n");
    for (int32_t i = 0; i < materialCount; i++) {
      VEC_Material& m = object->materials[i];
      m.colour[0] = m.colour[1] = m.colour[2] = 0.78125f;
      m.diffuse = 1.0f;
    }
  }
  // The command and counts must be set before the loaders run. loadFaces checks indices against
  // the counts and looks at the command, and VEC_Free needs materialCount to give back the
  // pictures after a failure.
  object->head.command = kind;
  object->vertexCount = vertexCount;
  object->faceCount = faceCount;
  object->materialCount = materialCount;
  // The glass drawer takes the frame copy that the Canvas set-up makes only
  // when the flag is raised, whatever its materials are.
  if (kind == kGlassKind) GlassFlag = 1;

  for (int32_t i = 0; i < vertexCount; i++) {
    const unsigned char* record = image + vert.offset + static_cast<size_t>(i) * kVertexSize;
    ScreenVertex& v = object->vertices[i];
    v.ox = readF32(record);
    v.oy = readF32(record + 4);
    v.oz = readF32(record + 8);
    if (!std::isfinite(v.ox) || !std::isfinite(v.oy) || !std::isfinite(v.oz)) {
      return refuse("VEC_Load: Vertex holds a number that is not finite.\n");
    }
  }
  // Materials come before faces, because loadFaces scales the texture coordinates by the picture's
  // size and checks that texels are present.
  for (int32_t i = 0; i < materialCount; i++) {
    if (!loadMaterial(image + matr.offset + static_cast<size_t>(i) * kMaterialSize, kind, object->materials[i])) {
      return refuse(nullptr);
    }
  }
  if (!loadFaces(image + pols.offset, *object)) return refuse(nullptr);
  for (int32_t i = 0; i < vertexCount; i++) {
    ScreenVertex& v = object->vertices[i];
    float length = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
    // Each face normal was finite, but their sum at a shared vertex, or its square, can still
    // overflow.
    if (!std::isfinite(length)) return refuse("VEC_Load: Face too large for its normal.\n");
    // A vertex that no face uses, or whose face normals cancel out, keeps a zero normal.
    if (length != 0.0f) {
      v.nx /= length;
      v.ny /= length;
      v.nz /= length;
    }
    v.stamp = 0;
  }
  return object;
}

VEC_Object* VEC_LoadFile(const char* name) {
  uint32_t size = 0;
  unsigned char* image = PAK_ReadFile(name, &size);
  if (image == nullptr) {
    AppendMessages(1, "VEC_Load: Error reading .vec-file.\n");
    AppendMessages(3, "  ( ", name, " )\n");
    return nullptr;
  }
  VEC_Object* object = VEC_Load(image, size);
  // VEC_Load knows only the image and not the name, so the file name is added to its report here.
  if (object == nullptr) {
    AppendMessages(1, "VEC_Load: Error running VEC_Load.\n");
    AppendMessages(3, "  ( ", name, " )\n");
  }
  std::free(image);
  return object;
}
