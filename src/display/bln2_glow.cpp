// BLN2_Glow (row kCmdGlow): glow dust. Each run lights one white point, chosen by
// TimeBase, in a buffer that keeps everything earlier runs spread, spreads
// the buffer once more and adds it to the frame.

#include <algorithm>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "display/random.h"

void BLN2_Glow() {
  auto* data = EntryRecord<BLN2_Data>(CurrentEntry);
  const std::size_t pixels = fx_detail::framePixels();
  if (pixels == 0) return;

  // The same TimeBase always places the point at the same pixel.
  FX_Random random;
  random.seed(TimeBase);
  const int32_t r = random.next();
  const double place = r / 32767.0 * TheCanvas.width * TheCanvas.height;
  const std::size_t p = std::min(static_cast<std::size_t>(place), pixels - 1);
  data->glow[p] = 0x00FFFFFFu;

  fx_detail::spread(data->glow, TheCanvas.width, TheCanvas.height);
  fx_detail::addGlow(TheCanvas.frameBuffer, data->glow, pixels);
}

namespace {

inline void addSaturated(uint32_t& word, int channel, uint32_t s) {
  const int shift = 8 * channel;
  const uint32_t sum = std::min<uint32_t>(((word >> shift) & 255) + s, 255);
  word = (word & ~(255u << shift)) | sum << shift;
}

}  // namespace

void fx_detail::spreadPlain(uint32_t* glow, int32_t width, int32_t height) {
  // In place, top to bottom and left to right: a pixel spreads what its left
  // and upper neighbours have already given it. The neighbours are buffer
  // indices, so a row's last pixel gives to the first one of the next row.
  const std::size_t w = static_cast<std::size_t>(width);
  for (int32_t y = 1; y <= height - 2; y++) {
    for (int32_t x = 2; x <= width - 1; x++) {
      const std::size_t p = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
      for (int channel = 0; channel < 3; channel++) {
        const uint32_t s = ((glow[p] >> (8 * channel)) & 255) >> 3;
        addSaturated(glow[p + 1], channel, s);
        addSaturated(glow[p - 1], channel, s);
        addSaturated(glow[p + w], channel, s);
        addSaturated(glow[p - w], channel, s);
      }
    }
  }
}

void fx_detail::addGlowPlain(uint32_t* frame, const uint32_t* glow, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    for (int channel = 0; channel < 3; channel++) addSaturated(frame[i], channel, (glow[i] >> (8 * channel)) & 255);
  }
}
