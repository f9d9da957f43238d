// Scene file writer: the chunks of the .scn format, for tests, fuzz seeds and
// the content builder.

#include "content/scn_writer.h"

namespace vvz::content {

// Turns scene records into chunks and a list of chunks into a scene file. Each chunk builder
// writes its fields in file order through a ByteWriter and moves the bytes into a Chunk, so
// reordering two writes changes the format. writeScn derives the header counts from the chunk tags
// and passes the list on unchanged, so the caller's order is the order in the file. The two key
// builders leave the fields between the frame and the values at zero.
SCN_MotionKey motionKey(int32_t frame, float x, float y, float z, float pitch, float heading, float bank) {
  return SCN_MotionKey{frame, 0, 0, 0, 0, x, y, z, pitch, heading, bank};
}

SCN_EnvelopeKey envelopeKey(int32_t frame, float value) { return SCN_EnvelopeKey{frame, 0, 0, 0, 0, value}; }

// A key takes 44 bytes, eleven fields of four. Writing member by member keeps struct padding and
// the host's byte order out of the file. Two keys starting at 1064 end at 1152.
static void motionKeys(ByteWriter& w, const std::vector<SCN_MotionKey>& keys) {
  for (const SCN_MotionKey& k : keys) {
    w.i32(k.frame);
    w.f32(k.tension);
    w.f32(k.continuity);
    w.f32(k.bias);
    w.i32(k.linear);
    w.f32(k.x);
    w.f32(k.y);
    w.f32(k.z);
    w.f32(k.pitch);
    w.f32(k.heading);
    w.f32(k.bank);
  }
}

static int32_t countOf(const std::optional<int32_t>& given, size_t size) {
  // The test is for presence, not value, so a given 0 or -1 is written as it stands.
  return given ? *given : static_cast<int32_t>(size);
}

// Payloads below start at chunk offset 8: the offsets in the comments count
// from the chunk's tag.
Chunk vobjChunk(const ScnObject& o) {
  ByteWriter w;
  // The fixed field keeps the pivot at 1032 for a name of any length.
  w.text(o.name, kScnNameSize);      // 8
  for (float p : o.pivot) w.f32(p);  // 1032
  w.i32(o.endBehaviour);             // 1044
  w.i32(o.lookAhead);
  w.i32(o.parent);  // 1052
  w.i32(o.target);
  w.i32(countOf(o.keyCount, o.keys.size()));  // 1060
  motionKeys(w, o.keys);                      // 1064
  // The size comes from the payload: an object with one key has 1056 + 44 = 1100 bytes.
  return rawChunk("VOBJ", std::move(w.bytes));
}

Chunk lghtChunk(const ScnLight& l) {
  ByteWriter w;
  w.i32(l.type);                      // 8
  for (float c : l.colour) w.f32(c);  // 12
  w.f32(l.range);                     // 24
  w.f32(l.intensity);
  w.f32(l.coneAngle);  // 32
  w.f32(l.edgeAngle);
  w.i32(l.endBehaviour);  // 40
  w.i32(l.lookAhead);
  w.i32(l.parent);  // 48
  w.i32(l.target);
  w.i32(countOf(l.keyCount, l.keys.size()));  // 56
  motionKeys(w, l.keys);                      // 60
  return rawChunk("LGHT", std::move(w.bytes));
}

Chunk camrChunk(const ScnCamera& c) {
  ByteWriter w;
  w.i32(c.endBehaviour);  // 8
  w.i32(c.lookAhead);
  w.i32(c.parent);  // 16
  w.i32(c.target);
  w.f32(c.zoom);                              // 24
  w.i32(countOf(c.keyCount, c.keys.size()));  // 28
  motionKeys(w, c.keys);                      // 32
  return rawChunk("CAMR", std::move(w.bytes));
}

Chunk envelopeChunk(const ScnEnvelope& e) {
  ByteWriter w;
  w.i32(e.endBehaviour);                      // 8
  w.i32(countOf(e.keyCount, e.keys.size()));  // 12
  // An envelope key takes 24 bytes, so two keys end at offset 64.
  for (const SCN_EnvelopeKey& k : e.keys) {   // 16
    w.i32(k.frame);
    w.f32(k.tension);
    w.f32(k.continuity);
    w.f32(k.bias);
    w.i32(k.linear);
    w.f32(k.value);
  }
  return rawChunk(e.tag, std::move(w.bytes));
}

Chunk flareChunk(const ScnFlare& f) {
  ByteWriter w;
  w.u32(0);           // 8, not interpreted
  w.i32(f.flags);     // 12
  w.f32(f.size);      // 16
  // The text has no fixed field, so it must come last. "A.TGA" makes a payload of 12 + 6 = 18
  // bytes, and an empty name still leaves its terminator.
  w.text(f.picture);  // 20 to the end of the chunk
  return rawChunk(f.tag, std::move(w.bytes));
}

bool isEnvelopeTag(const std::string& tag) {
  return tag == "LINT" || tag == "LRNG" || tag == "LCON" || tag == "LEDG" || tag == "ZOOM";
}

std::vector<uint8_t> writeScn(const ScnPlan& plan) {
  std::array<int32_t, 3> counts{0, 0, 0};
  if (plan.counts) {
    counts = *plan.counts;
  } else {
    for (const Chunk& chunk : plan.chunks) {
      if (chunk.tag == "VOBJ") counts[0]++;
      if (chunk.tag == "LGHT") counts[1]++;
      // The five envelope tags share one count; camera and flare chunks are not counted.
      if (isEnvelopeTag(chunk.tag)) counts[2]++;
    }
  }
  ChunkFileHeader header;
  header.tag = "SCEN";
  header.headerSize = kScnHeaderSize;
  header.text = plan.headerText;
  // Six words fill offsets 276 to 300, which is 264 + 36, so the chunks follow without padding.
  // The casts keep the bits of negative values.
  header.words = {static_cast<uint32_t>(counts[0]),
                  static_cast<uint32_t>(counts[1]),
                  static_cast<uint32_t>(counts[2]),
                  static_cast<uint32_t>(plan.firstFrame),
                  0,
                  plan.framesPerSecond};
  return writeChunkFile(header, plan.chunks);
}

}  // namespace vvz::content
