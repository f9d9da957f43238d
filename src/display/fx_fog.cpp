// FX_Fog16 (row 17) and FX_Fog (row 30): depth fog from the depth buffer.
// Five bits of each depth value, chosen by the shift, give the fog amount:
// none for depths above the limit (near), full for depth 0 (nothing drawn).
// FX_Fog16 works on a frame kept as 16-bit 5-6-5 pixels, FX_Fog by the same
// rule on each 8-bit channel of the 32-bit Canvas.

#include <cstring>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "engine/numbers.h"

namespace {

constexpr int kAmounts = 32;

// Channel value v faded by amount a (0 to 31) of 31 towards target.
inline int32_t fogged(double target, int v, int a) { return roundNearest((target - v) / 31.0 * a + v); }

// Tables of the 5-6-5 fog: each entry already in its channel's place.
struct Fog16Tables {
  uint16_t red[32][kAmounts];
  uint16_t green[64][kAmounts];
  uint16_t blue[32][kAmounts];
};

void buildFog16(Fog16Tables& t, const FX_FogData& f) {
  const double red = f.red * 31.0, green = f.green * 63.0, blue = f.blue * 31.0;
  for (int v = 0; v < 64; v++) {
    for (int a = 0; a < kAmounts; a++) {
      // Each entry keeps to its channel's bits, so that no colour can spill
      // into its neighbour.
      t.green[v][a] = static_cast<uint16_t>((fogged(green, v, a) & 63) << 5);
      if (v < 32) {
        t.red[v][a] = static_cast<uint16_t>((fogged(red, v, a) & 31) << 11);
        t.blue[v][a] = static_cast<uint16_t>(fogged(blue, v, a) & 31);
      }
    }
  }
}

void buildFog(fx_detail::FogTables& t, const FX_FogData& f) {
  const double red = f.red * 255.0, green = f.green * 255.0, blue = f.blue * 255.0;
  for (int a = 0; a < kAmounts; a++) {
    for (int v = 0; v < 256; v++) {
      t.red[a][v] = static_cast<uint8_t>(fogged(red, v, a));
      t.green[a][v] = static_cast<uint8_t>(fogged(green, v, a));
      t.blue[a][v] = static_cast<uint8_t>(fogged(blue, v, a));
    }
  }
}

}  // namespace

void FX_Fog16() {
  const auto* f = reinterpret_cast<const FX_FogData*>(CurrentEntry);
  Fog16Tables t;
  buildFog16(t, *f);
  // The shift counts as the processor takes it, modulo 32.
  const int32_t shift = f->shift & 31;
  const uint32_t limit = 31u << shift;
  // The frame memory read as 16-bit pixels: the first half of the buffer.
  auto* frame = reinterpret_cast<unsigned char*>(TheCanvas.frameBuffer);
  const uint32_t* depth = TheCanvas.depthBuffer;
  for (std::size_t i = 0, n = fx_detail::framePixels(); i < n; i++) {
    uint16_t p;
    std::memcpy(&p, frame + i * 2, 2);
    const uint32_t a = fx_detail::fogAmount(depth[i], limit, shift);
    p = static_cast<uint16_t>(t.red[p >> 11][a] | t.green[(p >> 5) & 63][a] | t.blue[p & 31][a]);
    std::memcpy(frame + i * 2, &p, 2);
  }
}

void FX_Fog() {
  const auto* f = reinterpret_cast<const FX_FogData*>(CurrentEntry);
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
    frame[i] = (p & 0xFF000000u) | uint32_t{t.red[a][(p >> 16) & 255]} << 16 | uint32_t{t.green[a][(p >> 8) & 255]} << 8 |
               t.blue[a][p & 255];
  }
}
