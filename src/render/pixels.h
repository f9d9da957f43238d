// The pixel rules of the filler kinds, one small formula each, and the plain
// loop that runs them over a run of pixels. Every path uses these formulas:
// the plain path for every pixel, the vector paths for the pixels their
// groups leave over and as the statement their lane forms must equal.
//
//   PlainOp<false, true, LitPixel> op{frame, depth, texture, LitPixel{rule}};
//   op.run<false, 0>(run);   // depth test, depth write, lit texel
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/paths.h"

namespace rnd_detail {
// Internal linkage: every instruction-set file compiles its own copy with its
// own target flags, and no copy may stand in for another.
namespace {

// A run of pixels on one row: count pixels from column x of row y, starting at
// buffer index p, with depth values z, z + dz, ...
struct PixelRun {
  int32_t p;
  int32_t x, y;
  int32_t count;
  uint32_t z;
  uint32_t dz;
  uint32_t u, v;    // 16.16 texel coordinates of the first pixel, half texel added
  uint32_t du, dv;  // their steps per pixel
};

// Pixel tests: strict for most kinds, equal passes for some. Depth values
// are unsigned; larger is nearer.
template <bool Equal>
inline bool passes(uint32_t z, uint32_t stored) {
  if constexpr (Equal)
    return z >= stored;
  else
    return z > stored;
}

// The texel index at 16.16 coordinates (half texel included). The clamped
// form is only used for runs that would otherwise leave the texture.
template <bool Clamp>
inline ptrdiff_t texelIndex(int32_t tw, int32_t th, uint32_t u, uint32_t v) {
  int32_t col = int32_t(u) >> 16;
  int32_t row = int32_t(v) >> 16;
  if constexpr (Clamp) {
    col = std::clamp(col, 0, tw - 1);
    row = std::clamp(row, 0, th - 1);
  }
  return ptrdiff_t(row) * tw + col;
}

// The light step form: (63 + c * step) >> 8 for a colour byte c and a step
// of 0 ... 256 (with 256 the identity, with 0 zero). The sum stays below
// 65536, so the result is a byte.
inline uint32_t stepLight(uint32_t c, int32_t step) { return (63u + c * uint32_t(step)) >> 8; }

// The blend scale form: ((c + 1) * factor) >> 16 for a colour byte c and a
// factor of 0 ... 65535; the result is a byte.
inline uint32_t scaleByte(uint32_t c, int32_t factor) { return ((c + 1u) * uint32_t(factor)) >> 16; }

inline uint32_t packRGB(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
inline uint32_t channel(uint32_t pixel, int c) { return (pixel >> (16 - 8 * c)) & 255; }  // 0 red, 1 green, 2 blue

// CopyTexture, AffineTexture: the whole texel.
struct CopyPixel {
  static constexpr bool kReadsScreen = false;
  uint32_t operator()(uint32_t, uint32_t texel) const { return texel; }
};

// LitTexture, AffineLitTexture: each channel of the texel in the light step
// form by its own step; the pixel's byte 3 stays.
struct LitPixel {
  static constexpr bool kReadsScreen = true;
  LitRule rule;
  uint32_t operator()(uint32_t screen, uint32_t texel) const {
    return (screen & 0xFF000000u) |
           packRGB(stepLight(channel(texel, 0), rule.step[0]), stepLight(channel(texel, 1), rule.step[1]),
                   stepLight(channel(texel, 2), rule.step[2]));
  }
};

// BlendTexture: screen and texel scaled by their factors in the blend scale
// form and summed. The two rounded factors can add up to one step above full
// scale (255 + 255 at t = 0.5 gives 256), so each channel saturates at 255
// rather than carrying into the next.
struct BlendPixel {
  static constexpr bool kReadsScreen = true;
  BlendRule rule;
  uint32_t operator()(uint32_t s, uint32_t t) const {
    uint32_t out[3];
    for (int c = 0; c < 3; c++)
      out[c] = std::min<uint32_t>(
          255, scaleByte(channel(s, c), rule.screenScale) + scaleByte(channel(t, c), rule.texelScale[c]));
    return packRGB(out[0], out[1], out[2]);
  }
};

// AddTexture: the texel in the light step form added to the screen with
// saturation; byte 3 stays.
struct AddPixel {
  static constexpr bool kReadsScreen = true;
  LitRule rule;
  uint32_t operator()(uint32_t s, uint32_t t) const {
    uint32_t out[3];
    for (int c = 0; c < 3; c++)
      out[c] = std::min<uint32_t>(255, channel(s, c) + stepLight(channel(t, c), rule.step[c]));
    return (s & 0xFF000000u) | packRGB(out[0], out[1], out[2]);
  }
};

// TintBlend: each screen channel through its table toward the lit material
// colour; byte 3 stays.
inline uint32_t tintPixel(const uint8_t (*table)[256], uint32_t s) {
  return (s & 0xFF000000u) | packRGB(table[0][channel(s, 0)], table[1][channel(s, 1)], table[2][channel(s, 2)]);
}

// Pixels first ... count - 1 of a run, one at a time: the depth test, the
// depth write where the kind writes it, and the colour rule.
template <bool Equal, bool WriteDepth, bool Clamp, class Pixel>
inline void runPlain(uint32_t* frame, uint32_t* depth, const Texture& tex, const Pixel& pixel, const PixelRun& r,
                     int32_t first, int32_t count) {
  // Locals, so that the stores into the buffers cannot make the compiler
  // reload the operation's fields per pixel.
  uint32_t* __restrict fb = frame + r.p;
  uint32_t* __restrict db = depth + r.p;
  const uint32_t* __restrict texels = tex.texels;
  const int32_t tw = tex.width, th = tex.height;
  const Pixel px = pixel;
  uint32_t z = r.z + uint32_t(first) * r.dz, u = r.u + uint32_t(first) * r.du, v = r.v + uint32_t(first) * r.dv;
  const uint32_t dz = r.dz, du = r.du, dv = r.dv;
  for (int32_t i = first; i < count; i++) {
    if (passes<Equal>(z, db[i])) {
      if constexpr (WriteDepth) db[i] = z;
      fb[i] = px(fb[i], texels[texelIndex<Clamp>(tw, th, u, v)]);
    }
    z += dz;
    u += du;
    v += dv;
  }
}

// The plain operation of a textured kind: every run one pixel at a time.
template <bool Equal, bool WriteDepth, class Pixel>
struct PlainOp {
  uint32_t* frame;
  uint32_t* depth;
  Texture tex;
  Pixel pixel;

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    runPlain<Equal, WriteDepth, Clamp>(frame, depth, tex, pixel, r, 0, Fixed ? Fixed : r.count);
  }
};

// Glass: the frame copy at the point the bump texel moves to, unless that
// point lies in front of the glass. Bump texel bytes: 0 the vertical, 1 the
// horizontal displacement, each plus 32. Only 0 ... 63 exist in a bump map;
// masking keeps any other texel (a plain picture used as bump map) inside the
// row table. Depth test strict, no depth write; the same loop on every path.
struct GlassOp {
  uint32_t* frame;
  uint32_t* depth;
  Texture tex;  // two bytes per texel
  int32_t width;
  GlassRule rule;

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    const uint8_t* bumps = reinterpret_cast<const uint8_t*>(tex.texels);
    uint32_t z = r.z, u = r.u, v = r.v;
    // Row offset of the source row without its displacement.
    const int32_t rowBase = (r.y - 32) * width;
    const int32_t count = Fixed ? Fixed : r.count;
    for (int32_t i = 0; i < count; i++) {
      const int32_t p = r.p + i;
      if (z > depth[p]) {
        const uint8_t* bump = bumps + 2 * texelIndex<Clamp>(tex.width, tex.height, u, v);
        const int32_t d0 = bump[0] & 63, d1 = bump[1] & 63;
        const int32_t col = std::clamp(r.x + i + d1 - 32, rule.xMin, rule.xMax);
        const int32_t row = std::clamp(rowBase + rule.rowOffset[d0], rule.rowMinOffset, rule.rowMaxOffset);
        int32_t src = row + col;
        // A source point in front of the glass belongs to a nearer object:
        // take the pixel straight behind the glass instead.
        if (z < depth[src]) src = p;
        frame[p] = (frame[p] & 0xFF000000u) | (rule.frameCopy[src] & 0x00FFFFFFu);
      }
      z += r.dz;
      u += r.du;
      v += r.dv;
    }
  }
};

// Flat: the packed colour, depth tested and written.
struct FlatOp {
  uint32_t* frame;
  uint32_t* depth;
  uint32_t colour;
  void run(const PixelRun& r) {
    uint32_t* fb = frame + r.p;
    uint32_t* db = depth + r.p;
    uint32_t z = r.z;
    for (int32_t i = 0; i < r.count; i++) {
      if (z > db[i]) {
        db[i] = z;
        fb[i] = colour;
      }
      z += r.dz;
    }
  }
};

// TintBlend: the tint tables, depth tested strictly, no depth write.
struct TintOp {
  uint32_t* frame;
  uint32_t* depth;
  const uint8_t (*table)[256];
  void run(const PixelRun& r) {
    uint32_t* fb = frame + r.p;
    uint32_t* db = depth + r.p;
    uint32_t z = r.z;
    for (int32_t i = 0; i < r.count; i++) {
      if (z > db[i]) fb[i] = tintPixel(table, fb[i]);
      z += r.dz;
    }
  }
};

}  // namespace
}  // namespace rnd_detail
