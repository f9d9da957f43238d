// The Glass filler kind: the frame as it was before the first glass face,
// displaced by a 16-bit bump texture. Called through fillerRow(kFaceGlass).

#include <cstring>

#include "render/fill.h"

using namespace rnd_detail;

namespace {

// The source limits and row offsets the glass pixel rule reads, fixed at
// set-up.
GlassRule glassRule;
uint32_t* frameCopy;
int32_t rowOffsets[64];  // i * width

}  // namespace

namespace rnd_detail {

void setupGlassTables() {
  const RasterTarget& t = FillerStates[kFaceGlass].target;
  frameCopy = TheCanvas.doubleBuffer;
  glassRule.frameCopy = frameCopy;
  glassRule.xMin = roundNearest(t.xMin);
  glassRule.xMax = roundNearest(t.xMax);
  glassRule.rowMinOffset = roundNearest(double(t.yMin) * t.width);
  glassRule.rowMaxOffset = roundNearest(double(t.yMax) * t.width);
  for (int32_t i = 0; i < 64; i++) rowOffsets[i] = i * t.width;
  glassRule.rowOffset = rowOffsets;
}

}  // namespace rnd_detail

bool RND_GlassTakesCopy(const FaceItem* item) {
  FaceItem* const saved = CurrentFace;
  CurrentFace = const_cast<FaceItem*>(item);
  const bool takes = faceFor(kFaceGlass, Needs::Texture) != nullptr && frameCopy != nullptr;
  CurrentFace = saved;
  return takes;
}

void RND_CopyGlassRows(const BandRows& band) {
  const RasterTarget& t = FillerStates[kFaceGlass].target;
  if (frameCopy == nullptr || t.frame == nullptr) return;
  forEachRun(band, 0, t.height, [&](int32_t top, int32_t end) {
    const size_t from = size_t(top) * size_t(t.width), pixels = size_t(end - top) * size_t(t.width);
    std::memcpy(frameCopy + from, t.frame + from, pixels * 4);
  });
}

void RND_Glass() {
  // Without a frame copy (no glass material was loaded) or bump texels there
  // is nothing to sample.
  const VEC_Face* face = faceFor(kFaceGlass, Needs::Texture);
  if (face == nullptr || frameCopy == nullptr) return;
  const RasterTarget& target = FillerStates[kFaceGlass].target;
  if (GlassFlag) {
    GlassFlag = 0;
    std::memcpy(frameCopy, target.frame, size_t(target.width) * size_t(target.height) * 4);
  }
  const Texture tex = textureOf(face->material);
  drawFace(kFaceGlass, face,
           [&](const RasterTarget& t, const Triangle& tri) { RND_ActivePath->glass(t, tri, tex, glassRule); });
}
