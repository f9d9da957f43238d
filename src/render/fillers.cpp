// The filler table: CommandTable rows 31 to 39, the face hand-over and the
// set-up that takes each kind's fixed values from the Canvas. Used by main,
// the tools and the tests.

#include "render/fill.h"

namespace {

// A clip bound limited to lo ... hi; NaN becomes lo.
float limit(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace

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

void RND_SetupFiller(int kind) {
  if (kind >= 1 && kind <= 9) rnd_detail::kSetups[kind]();
}

void RND_SetupFillers() {
  static constexpr int kOrder[9] = {1, 8, 2, 3, 4, 5, 6, 7, 9};
  for (int kind : kOrder) RND_SetupFiller(kind);
}
