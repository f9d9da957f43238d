// The filler entries' common frame and set-up: the fixed values every kind
// takes from the Canvas, the hand-over of the face, and the Flat rasterizer
// that several kinds share. Used by the entries (fill_*.cpp), main, the tools
// and the tests.

#include "render/fill.h"

#include <cmath>

#include "render/edges.h"
#include "render/pixels.h"

namespace rnd_detail {

FillerState FillerStates[kFaceKindCount + 1];
constinit thread_local ClipWorkspace ClipWorkspaces[kFaceKindCount + 1] = {};

namespace {

// A clip bound limited to lo ... hi; NaN becomes lo.
float limit(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace

void fillFlat(int kind, const VEC_Face* face, uint32_t colour) {
  drawFace(kind, face, [&](const RasterTarget& t, const Triangle& tri) {
    RND_ActivePath->flat(t, tri, colour);
  });
}

}  // namespace rnd_detail

using namespace rnd_detail;

void RND_TakeTarget(RasterTarget* t) {
  t->frame = TheCanvas.frameBuffer;
  t->depth = TheCanvas.depthBuffer;
  t->width = TheCanvas.width;
  t->height = TheCanvas.height;
  // Bounds beyond the buffers would let spans write outside them.
  const float right = float(t->width - 1), bottom = float(t->height - 1);
  t->xMin = limit(TheCanvas.xMin, 0.0f, right);
  t->xMax = limit(TheCanvas.xMax, t->xMin, right);
  t->yMin = limit(TheCanvas.yMin, 0.0f, bottom);
  t->yMax = limit(TheCanvas.yMax, t->yMin, bottom);
  t->depthScale = TheCanvas.depthScale;
}

constinit thread_local BandRows RND_Band = {};

bool RND_FaceMissesRows(const FaceItem* item, const BandRows& band) {
  const VEC_Face* face = VEC_OfFaceItem(item);
  if (face->behindCount != 0 || item->kind < 1 || item->kind > kFaceKindCount) return false;
  const float y0 = face->corners[0]->sy, y1 = face->corners[1]->sy, y2 = face->corners[2]->sy;
  if (std::isnan(y0) || std::isnan(y1) || std::isnan(y2)) return false;
  // The rows the walk fills: rowOf the top corner up to rowOf the bottom one.
  const RasterTarget& t = FillerStates[item->kind].target;
  const int32_t first = rowOf(t, std::min(y0, std::min(y1, y2)));
  const int32_t last = rowOf(t, std::max(y0, std::max(y1, y2)));
  return !bandHasRows(band, first, last);
}

void RND_FollowFrame() {
  for (FillerState& s : FillerStates) s.target.frame = TheCanvas.frameBuffer;
}

void RND_SetupFiller(int kind) {
  if (kind < 1 || kind > kFaceKindCount) return;
  RND_TakeTarget(&FillerStates[kind].target);
  if (kind == kFaceGlass) setupGlassTables();
}

void RND_SetupFillers() {
  for (int kind : kFillerSetupOrder) RND_SetupFiller(kind);
}
