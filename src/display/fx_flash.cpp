// FX_Flash (row kCmdFlash): a colour added to every pixel with saturation, its
// strength going from the start level to the end level over the duration.

#include <algorithm>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "engine/numbers.h"

void FX_Flash() {
  const auto* f = EntryRecord<const FX_FlashData>(CurrentEntry);
  if (TimeBase <= f->start) return;
  double t = (static_cast<double>(TimeBase) - f->start) / f->duration;
  if (int64_t{f->start} + f->duration < TimeBase) t = 1.0;
  const float level = static_cast<float>(t * (double{f->endLevel} - f->startLevel) + f->startLevel);
  // Cut towards zero, then held to 0...255: an amount of 256 is full, not
  // none, and a negative one adds nothing.
  auto amount = [level](int32_t colour) {
    return static_cast<uint8_t>(std::clamp(truncate(static_cast<double>(colour) * level), 0, 255));
  };
  const uint8_t amounts[3] = {amount(f->blue), amount(f->green), amount(f->red)};
  // A flash that has faded out adds nothing: the frame is left as it is.
  if ((amounts[0] | amounts[1] | amounts[2]) == 0) return;
  fx_detail::addColour(TheCanvas.frameBuffer, fx_detail::framePixels(), amounts);
}

void fx_detail::addColourPlain(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) {
  for (std::size_t i = 0; i < count; i++) {
    uint32_t p = frame[i];
    for (int c = 0; c < 3; c++) {
      const uint32_t sum = std::min<uint32_t>(((p >> (8 * c)) & 255) + amounts[c], 255);
      p = (p & ~(255u << (8 * c))) | sum << (8 * c);
    }
    frame[i] = p;
  }
}
