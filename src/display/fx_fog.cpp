// FX_Fog16 (row kCmdFog16) and FX_Fog (row kCmdFog): depth fog from the depth buffer.
// Five bits of each depth value, chosen by the shift, give the fog amount:
// none for depths above the limit (near), full for depth 0 (nothing drawn).
// FX_Fog16 works on a frame kept as 16-bit 5-6-5 pixels, FX_Fog by the same
// rule on each 8-bit channel of the 32-bit Canvas.

#include <cmath>
#include <cstring>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "engine/numbers.h"

namespace {

constexpr int kAmounts = 32;

// Entries a = 0 ... 31 of channel value v faded by a of 31 towards target:
// round((target - v) / 31 * a + v), to nearest with ties to even. The step
// (target - v) / 31 is the same for every amount, so it is divided once.
template <typename Store>
void fogRow(double target, int v, Store store) {
  const double step = (target - v) / 31.0;
  // For targets of ordinary size the rounding by the 1.5 * 2^52 sum is exact
  // and the loop needs no range checks.
  if (std::fabs(target) < 1e9) {
    for (int a = 0; a < kAmounts; a++) store(a, static_cast<int32_t>(vvz_detail::roundHalfEven(step * a + v)));
  } else {
    for (int a = 0; a < kAmounts; a++) store(a, roundNearest(step * a + v));
  }
}

void buildFog16(fx_detail::Fog16Tables& t, const FX_FogData& f) {
  // Each entry keeps to its channel's bits, so that no colour can spill into
  // its neighbour.
  for (int v = 0; v < 64; v++) {
    fogRow(f.green * 63.0, v, [&](int a, int32_t e) { t.green[a][v] = static_cast<uint16_t>((e & 63) << 5); });
  }
  for (int v = 0; v < 32; v++) {
    fogRow(f.red * 31.0, v, [&](int a, int32_t e) { t.red[a][v] = static_cast<uint16_t>((e & 31) << 11); });
    fogRow(f.blue * 31.0, v, [&](int a, int32_t e) { t.blue[a][v] = static_cast<uint16_t>(e & 31); });
  }
}

// One channel's rows, amount by amount, the steps divided once per value: the
// inner loop runs along a row, which the compiler widens.
void buildFogChannel(uint8_t rows[32][256], double target) {
  if (!(std::fabs(target) < 1e9)) {
    for (int v = 0; v < 256; v++) fogRow(target, v, [&](int a, int32_t e) { rows[a][v] = static_cast<uint8_t>(e); });
    return;
  }
  double step[256];
  for (int v = 0; v < 256; v++) step[v] = (target - v) / 31.0;
  for (int a = 0; a < kAmounts; a++) {
    for (int v = 0; v < 256; v++) {
      rows[a][v] = static_cast<uint8_t>(static_cast<int32_t>(vvz_detail::roundHalfEven(step[v] * a + v)));
    }
  }
}

void buildFog(fx_detail::FogTables& t, const FX_FogData& f) {
  buildFogChannel(t.red, f.red * 255.0);
  buildFogChannel(t.green, f.green * 255.0);
  buildFogChannel(t.blue, f.blue * 255.0);
}

}  // namespace

void FX_Fog16() {
  const auto* f = EntryRecord<const FX_FogData>(CurrentEntry);
  fx_detail::Fog16Tables t;
  buildFog16(t, *f);
  // The frame memory read as 16-bit pixels: the first half of the buffer.
  // The shift counts as the processor takes it, modulo 32.
  fx_detail::applyFog16(reinterpret_cast<unsigned char*>(TheCanvas.frameBuffer), TheCanvas.depthBuffer,
                        fx_detail::framePixels(), t, f->shift & 31);
}

void fx_detail::applyFog16Plain(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t,
                                int32_t shift) {
  const uint32_t limit = 31u << shift;
  for (std::size_t i = 0; i < count; i++) {
    uint16_t p;
    std::memcpy(&p, frame + i * 2, 2);
    const uint32_t a = fogAmount(depth[i], limit, shift);
    p = static_cast<uint16_t>(t.red[a][p >> 11] | t.green[a][(p >> 5) & 63] | t.blue[a][p & 31]);
    std::memcpy(frame + i * 2, &p, 2);
  }
}

void FX_Fog() {
  const auto* f = EntryRecord<const FX_FogData>(CurrentEntry);
  static fx_detail::FogTables t;  // 24 KiB: kept off the stack, rebuilt every run
  buildFog(t, *f);
  fx_detail::applyFog(TheCanvas.frameBuffer, TheCanvas.depthBuffer, fx_detail::framePixels(), t, f->shift & 31);
}

void fx_detail::applyFogPlain(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t,
                              int32_t shift) {
  const uint32_t limit = 31u << shift;
  for (std::size_t i = 0; i < count; i++) {
    const uint32_t p = frame[i];
    const uint32_t a = fogAmount(depth[i], limit, shift);
    frame[i] = (p & 0xFF000000u) | uint32_t{t.red[a][(p >> 16) & 255]} << 16 |
               uint32_t{t.green[a][(p >> 8) & 255]} << 8 | t.blue[a][p & 255];
  }
}
