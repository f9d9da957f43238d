// Scene file writer: the chunks of the .scn format, for tests, fuzz seeds and
// the content builder.

#include "content/scn_writer.h"

namespace vvz::content {

// The initialisers are positional and must follow the member order of SCN_MotionKey; the four
// fields between frame and x are set to 0.
SCN_MotionKey motionKey(int32_t frame, float x, float y, float z, float pitch, float heading, float bank) {
  return SCN_MotionKey{frame, 0, 0, 0, 0, x, y, z, pitch, heading, bank};
}

SCN_EnvelopeKey envelopeKey(int32_t frame, float value) { return SCN_EnvelopeKey{frame, 0, 0, 0, 0, value}; }

namespace {

using namespace scn_layout;
using chunk_layout::kChunkPayload;

int32_t countOf(const std::optional<int32_t>& given, size_t size) {
  // Tests whether a count was given, not its value, so an explicit 0 is written even when keys
  // follow.
  return given ? *given : static_cast<int32_t>(size);
}

// The fixed fields of a chunk up to its keys, set by offsets from the tag.
FieldWriter chunkFields(size_t keysAt) { return FieldWriter(keysAt, kChunkPayload); }

// The motion block of an object, light or camera chunk, then its keys.
template <class Animated>
Chunk motionChunk(const char* tag, FieldWriter& c, const MotionFields& at, const Animated& a) {
  // The block lies at a different place in each kind of chunk, so its offsets come from `at`. The
  // writer must have been sized with the same block's `keys` offset, or the keys land in the wrong
  // place.
  c.i32(at.end, a.endBehaviour);
  c.i32(at.lookAhead, a.lookAhead);
  c.i32(at.links, a.parent);
  // The two links are neighbouring 32-bit fields, the parent first and the target 4 bytes on.
  c.i32(at.links + 4, a.target);
  c.i32(at.keyCount, countOf(a.keyCount, a.keys.size()));
  c.w.records(a.keys);
  // Takes the buffer out of the caller's writer, which must not be used for more fields
  // afterwards.
  return rawChunk(tag, std::move(c.w.bytes));
}

}  // namespace

Chunk vobjChunk(const ScnObject& o) {
  // Sized to end where the keys begin, so that the keys motionChunk appends start at exactly that
  // offset.
  FieldWriter c = chunkFields(kObjectMotion.keys);
  c.text(kObjectName, o.name, kNameSize);
  for (size_t i = 0; i < 3; i++) c.f32(kObjectPivot + 4 * i, o.pivot[i]);
  return motionChunk("VOBJ", c, kObjectMotion, o);
}

Chunk lghtChunk(const ScnLight& l) {
  FieldWriter c = chunkFields(kLightMotion.keys);
  c.i32(kLightType, l.type);
  for (size_t i = 0; i < 3; i++) c.f32(kLightColour + 4 * i, l.colour[i]);
  c.f32(kLightRange, l.range);
  c.f32(kLightIntensity, l.intensity);
  c.f32(kLightCone, l.coneAngle);
  c.f32(kLightEdge, l.edgeAngle);
  return motionChunk("LGHT", c, kLightMotion, l);
}

Chunk camrChunk(const ScnCamera& cam) {
  FieldWriter c = chunkFields(kCameraMotion.keys);
  c.f32(kCameraZoom, cam.zoom);
  return motionChunk("CAMR", c, kCameraMotion, cam);
}

// Envelopes have no motion block, only an end behaviour and a key count before the keys. The tag
// is not checked here; one that isEnvelopeTag does not know is written but left out of the header
// count.
Chunk envelopeChunk(const ScnEnvelope& e) {
  FieldWriter c = chunkFields(kEnvelopeKeys);
  c.i32(kEnvelopeEnd, e.endBehaviour);
  c.i32(kEnvelopeKeyCount, countOf(e.keyCount, e.keys.size()));
  c.w.records(e.keys);
  return rawChunk(e.tag, std::move(c.w.bytes));
}

Chunk flareChunk(const ScnFlare& f) {
  FieldWriter c = chunkFields(kFlareName);
  c.i32(kFlareFlags, f.flags);
  c.f32(kFlareSize, f.size);
  // Called without a field size, so an empty picture still adds one zero byte and "a.tga" adds six
  // bytes.
  c.w.text(f.picture);  // up to the end of the chunk
  return rawChunk(f.tag, std::move(c.w.bytes));
}

bool isEnvelopeTag(const std::string& tag) {
  // writeScn counts by this list, so a new envelope tag must be added here to appear in the
  // header.
  return tag == "LINT" || tag == "LRNG" || tag == "LCON" || tag == "LEDG" || tag == "ZOOM";
}

std::vector<uint8_t> writeScn(const ScnPlan& plan) {
  std::array<int32_t, 3> counts{0, 0, 0};
  if (plan.counts) {
    counts = *plan.counts;
  } else {
    // Tags must match exactly. The camera, flares and unknown tags add to no count: VOBJ, LGHT,
    // LINT, CAMR gives 1, 1, 1.
    for (const Chunk& chunk : plan.chunks) {
      if (chunk.tag == "VOBJ") counts[0]++;
      if (chunk.tag == "LGHT") counts[1]++;
      if (isEnvelopeTag(chunk.tag)) counts[2]++;
    }
  }
  ChunkFileHeader header;
  header.tag = "SCEN";
  header.headerSize = kHeaderSize;
  header.text = plan.headerText;
  // One word for every 4 bytes from kHeaderWords up to kChunkStart, all zero, so fields not set
  // below are written as 0.
  header.words.assign((kChunkStart - chunk_layout::kHeaderWords) / 4, 0);
  // Turns a byte offset in the file into an index: kHeaderWords + 4 is words[1]. The vector must
  // have its full size before this is used.
  auto word = [&](size_t at) -> uint32_t& { return header.words[(at - chunk_layout::kHeaderWords) / 4]; };
  word(kObjectCount) = static_cast<uint32_t>(counts[0]);
  word(kLightCount) = static_cast<uint32_t>(counts[1]);
  word(kEnvelopeCount) = static_cast<uint32_t>(counts[2]);
  word(kFirstFrame) = static_cast<uint32_t>(plan.firstFrame);
  word(kFramesPerSecond) = plan.framesPerSecond;
  return writeChunkFile(header, plan.chunks);
}

}  // namespace vvz::content
