// FX_Overlay (row kCmdOverlay): a picture copied into the frame, its zero pixels left
// out, so that black marks the parts of the frame it leaves alone.

#include <algorithm>

#include "display/canvas.h"
#include "display/effects.h"
#include "engine/bands.h"

void FX_Overlay() {
  const auto* o = EntryRecord<const FX_OverlayData>(CurrentEntry);
  if (o->picture == nullptr || o->w <= 0 || o->h <= 0) return;
  // Only the part that lies on the Canvas is copied: a picture made for 240
  // rows must not write past a 200-row frame. In 64 bits, so that no
  // position or size can overflow.
  const int64_t width = TheCanvas.width, height = TheCanvas.height;
  const int64_t left = std::max<int64_t>(o->x, 0), right = std::min<int64_t>(int64_t{o->x} + o->w, width);
  const int64_t top = std::max<int64_t>(o->y, 0), bottom = std::min<int64_t>(int64_t{o->y} + o->h, height);
  if (bottom <= top) return;
  // Rows apart on the threads of the pool: each writes only its own.
  BND_Split(std::size_t(bottom - top), 1, [&](std::size_t first, std::size_t end) {
    for (int64_t row = top + int64_t(first); row < top + int64_t(end); row++) {
      const uint32_t* from = o->picture + (row - o->y) * o->w + (left - o->x);
      uint32_t* to = TheCanvas.frameBuffer + row * width + left;
      for (int64_t column = 0; column < right - left; column++) {
        if (from[column] != 0) to[column] = from[column];
      }
    }
  });
}
