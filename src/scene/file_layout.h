// The byte layout of object (.vec) and scene (.scn) files: every field's
// offset, named once. The loaders read by these names, and the writers in
// tools/content place their fields by them.
//
//   int32_t objects = readI32(image + scn_layout::kObjectCount);      // header: offsets in the file
//   float pivotX = readF32(chunk + scn_layout::kObjectPivot);         // chunk: offsets from its tag
//   float red = readF32(record + vec_layout::kMaterialColour);        // record: offsets in the record
//
// Every number is little-endian and 4 bytes wide unless its comment says
// otherwise. The keys are stored exactly as SCN_MotionKey and SCN_EnvelopeKey
// are held in memory, which the asserts at the end tie down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/keys.h"

// What both kinds of file share: a free text, the tag, the header, chunks.
namespace chunk_layout {
constexpr size_t kText = 0;  // 256 bytes of free text, not interpreted
constexpr size_t kTextSize = 256;
constexpr size_t kTag = 256;         // "VECF" or "SCEN"
constexpr size_t kHeaderSize = 260;  // the chunks start at kHeaderBase + this word
constexpr size_t kHeaderBase = 264;  // a word that is not interpreted
constexpr size_t kFileLength = 268;
constexpr size_t kChecksum = 272;     // byte sum of the file, this field counted as 0
constexpr size_t kHeaderWords = 276;  // the kind's own header words

// A chunk: its tag, the size of what follows the size word, the payload.
constexpr size_t kChunkTag = 0;
constexpr size_t kChunkSize = 4;
constexpr size_t kChunkPayload = 8;

static_assert(kTag == kText + kTextSize);
static_assert(kHeaderWords == kChecksum + 4);
}  // namespace chunk_layout

namespace vec_layout {
// Header words.
constexpr size_t kKind = 276;  // the object kind: its drawer's CommandTable row
constexpr size_t kVertexCount = 280;
constexpr size_t kFaceCount = 284;
constexpr size_t kMaterialCount = 288;
constexpr size_t kHeaderEnd = 292;
// The smallest header size word that covers the header words.
constexpr uint32_t kMinHeaderSize = kHeaderEnd - chunk_layout::kHeaderBase;

// "VERT": one record per vertex, x, y, z.
constexpr size_t kVertexSize = 12;

// "POLS": one record per face.
constexpr size_t kFaceCorners = 0;    // three vertex indexes
constexpr size_t kFaceUV = 12;        // u, v of each corner, as fractions of the picture
constexpr size_t kFaceMaterial = 36;  // material index
constexpr size_t kFaceSize = 40;

// "MATR": one record per material.
constexpr size_t kMaterialKind = 8;  // a signed byte, three bytes of padding after it
constexpr size_t kMaterialColour = 12;  // red, green, blue
constexpr size_t kMaterialAmbient = 24;
constexpr size_t kMaterialDiffuse = 28;
constexpr size_t kMaterialTransparency = 32;
constexpr size_t kMaterialPictures = 36;  // three picture names of kNameSize bytes
constexpr size_t kNameSize = 1024;
constexpr size_t kMaterialPictureCount = 3;
constexpr size_t kMaterialSize = kMaterialPictures + kMaterialPictureCount * kNameSize;

static_assert(kKind == chunk_layout::kHeaderWords);
static_assert(kMinHeaderSize == 28);
static_assert(kFaceUV == kFaceCorners + 3 * 4 && kFaceMaterial == kFaceUV + 6 * 4 && kFaceSize == kFaceMaterial + 4);
static_assert(kMaterialColour == kMaterialKind + 4 && kMaterialAmbient == kMaterialColour + 3 * 4);
static_assert(kMaterialSize == 3108);
}  // namespace vec_layout

namespace scn_layout {
// Header words.
constexpr size_t kObjectCount = 276;
constexpr size_t kLightCount = 280;
constexpr size_t kEnvelopeCount = 284;
constexpr size_t kFirstFrame = 288;
constexpr size_t kFramesPerSecond = 296;  // unsigned; the word at 292 is not interpreted
constexpr uint32_t kHeaderSize = 36;
constexpr size_t kChunkStart = chunk_layout::kHeaderBase + kHeaderSize;

constexpr size_t kNameSize = 1024;

// Where an animated chunk keeps its end behaviour, look-ahead, parent and
// target indexes (-1: none), key count and keys.
struct MotionFields {
  size_t end, lookAhead, links, keyCount, keys;
};

// "VOBJ", offsets from the chunk's tag.
constexpr size_t kObjectName = 8;  // kNameSize bytes, zero-terminated
constexpr size_t kObjectPivot = 1032;
constexpr MotionFields kObjectMotion = {1044, 1048, 1052, 1060, 1064};

// "LGHT".
constexpr size_t kLightType = 8;
constexpr size_t kLightColour = 12;
constexpr size_t kLightRange = 24;
constexpr size_t kLightIntensity = 28;
constexpr size_t kLightCone = 32;
constexpr size_t kLightEdge = 36;
constexpr MotionFields kLightMotion = {40, 44, 48, 56, 60};

// "CAMR".
constexpr MotionFields kCameraMotion = {8, 12, 16, 28, 32};
constexpr size_t kCameraZoom = 24;

// "LINT", "LRNG", "LCON", "LEDG" and "ZOOM": envelopes.
constexpr size_t kEnvelopeEnd = 8;
constexpr size_t kEnvelopeKeyCount = 12;
constexpr size_t kEnvelopeKeys = 16;

// "LFLR" and "OFLR": flares (the word at 8 is not interpreted).
constexpr size_t kFlareFlags = 12;
constexpr size_t kFlareSize = 16;
constexpr size_t kFlareName = 20;  // zero-terminated, up to the chunk's end

constexpr size_t kMotionKeySize = 44;
constexpr size_t kEnvelopeKeySize = 24;

static_assert(kObjectCount == chunk_layout::kHeaderWords);
static_assert(kChunkStart == 300);
static_assert(kObjectPivot == kObjectName + kNameSize && kObjectMotion.end == kObjectPivot + 3 * 4);
static_assert(kLightColour == kLightType + 4 && kLightRange == kLightColour + 3 * 4);
static_assert(kLightMotion.end == kLightEdge + 4);
// Each motion block: end, look-ahead, two links, then the key count (the
// camera keeps its zoom between the links and the count).
static_assert(kObjectMotion.keyCount == kObjectMotion.links + 8 && kLightMotion.keyCount == kLightMotion.links + 8);
static_assert(kCameraZoom == kCameraMotion.links + 8 && kCameraMotion.keyCount == kCameraZoom + 4);
static_assert(kObjectMotion.keys == kObjectMotion.keyCount + 4 && kLightMotion.keys == kLightMotion.keyCount + 4 &&
              kCameraMotion.keys == kCameraMotion.keyCount + 4 && kEnvelopeKeys == kEnvelopeKeyCount + 4);
// The keys are copied between file and memory as they are.
static_assert(sizeof(SCN_MotionKey) == kMotionKeySize && sizeof(SCN_EnvelopeKey) == kEnvelopeKeySize);
}  // namespace scn_layout
