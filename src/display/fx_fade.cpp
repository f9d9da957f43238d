// FX_Fade (row kCmdFade) and FX_InverseFade (row kCmdInverseFade): every pixel faded towards a
// colour, or towards its tinted negative, through three byte tables built
// once per run from the level that TimeBase gives.

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "engine/numbers.h"

float fx_detail::fadeLevel(int32_t start, int32_t duration, float startLevel, float endLevel) {
  // In 64 bits, so that start + duration cannot wrap.
  int64_t remaining = int64_t{start} + duration - TimeBase;
  if (remaining < 0) remaining = 0;
  double f = static_cast<double>(remaining) / static_cast<double>(duration);
  // Before the start the remaining time exceeds the duration: the level
  // holds at the start level instead of running past it.
  if (f > 1.0) f = 1.0;
  return static_cast<float>((1.0 - f) * endLevel + f * startLevel);
}

namespace {

// Entry i of a fade table towards target (0 to 255); the low 8 bits are kept.
void fadeTable(uint8_t table[256], double target, float level) {
  for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(roundNearest((target - i) * level + i));
}

// Entry i of an inverse fade table with tint c (0 to 1).
void inverseTable(uint8_t table[256], float c, float level) {
  for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(roundNearest(((255 - i) * double{c} - i) * level + i));
}

}  // namespace

void FX_Fade() {
  const auto* f = EntryRecord<const FX_FadeData>(CurrentEntry);
  if (f->enabled == 0) return;
  const float level = fx_detail::fadeLevel(f->start, f->duration, f->startLevel, f->endLevel);
  fx_detail::ChannelTables t;
  fadeTable(t.red, f->red * 255.0, level);
  fadeTable(t.green, f->green * 255.0, level);
  fadeTable(t.blue, f->blue * 255.0, level);
  fx_detail::applyTables(TheCanvas.frameBuffer, fx_detail::framePixels(), t);
}

void FX_InverseFade() {
  const auto* f = EntryRecord<const FX_InverseFadeData>(CurrentEntry);
  if (f->enabled == 0) return;
  const float level = fx_detail::fadeLevel(f->start, f->duration, f->startLevel, f->endLevel);
  fx_detail::ChannelTables t;
  inverseTable(t.red, f->red, level);
  inverseTable(t.green, f->green, level);
  inverseTable(t.blue, f->blue, level);
  fx_detail::applyTables(TheCanvas.frameBuffer, fx_detail::framePixels(), t);
}
