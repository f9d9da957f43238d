// The frame effects' saturating passes with SSE2: a byte add with saturation
// for four pixels at once, and the glow's spread with its one serial chain
// (each pixel's share feeds its right neighbour) held in a register.

#include "display/fx_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

inline __m128i load1(const uint32_t* p) { return _mm_cvtsi32_si128(static_cast<int>(*p)); }
inline void store1(uint32_t* p, __m128i v) { *p = static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }

// Adds `add` to every pixel of frame with saturation, four at a time.
void addSaturated(uint32_t* frame, std::size_t count, __m128i add) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(frame + i);
    _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), add));
  }
  for (; i < count; i++) store1(frame + i, _mm_adds_epu8(load1(frame + i), add));
}

}  // namespace

void fx_sse2::addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) {
  const uint32_t add = uint32_t{amounts[2]} << 16 | uint32_t{amounts[1]} << 8 | amounts[0];
  addSaturated(frame, count, _mm_set1_epi32(static_cast<int>(add)));
}

void fx_sse2::addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count) {
  // The fourth byte of the frame stays, whatever the glow holds there.
  const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(frame + i);
    const __m128i g = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glow + i)), channels);
    _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), g));
  }
  for (; i < count; i++) store1(frame + i, _mm_adds_epu8(load1(frame + i), _mm_and_si128(load1(glow + i), channels)));
}

void fx_sse2::spread(uint32_t* glow, int32_t width, int32_t height) {
  if (width < 3) return;  // no pixel spreads
  const std::size_t w = static_cast<std::size_t>(width);
  // An eighth of each channel byte: shifting 16-bit lanes moves bits of the
  // byte above into the top of each byte, which the mask clears; the fourth
  // byte gives nothing.
  const __m128i eighth = _mm_set1_epi32(0x001F1F1F);
  for (int32_t y = 1; y <= height - 2; y++) {
    uint32_t* row = glow + static_cast<std::size_t>(y) * w;
    uint32_t* above = row - w;
    uint32_t* below = row + w;
    // A pixel's value when its turn comes is what the rows above left in it
    // plus the share of its left neighbour; its final value adds the share
    // of its right neighbour, so each store waits one pixel.
    __m128i share = _mm_setzero_si128();  // the pixel at x = 1 gives nothing
    __m128i previous = load1(row + 1);
    for (std::size_t x = 2; x < w; x++) {
      const __m128i value = _mm_adds_epu8(load1(row + x), share);
      share = _mm_and_si128(_mm_srli_epi16(value, 3), eighth);
      store1(row + x - 1, _mm_adds_epu8(previous, share));
      store1(above + x, _mm_adds_epu8(load1(above + x), share));
      store1(below + x, _mm_adds_epu8(load1(below + x), share));
      previous = value;
    }
    store1(row + w - 1, previous);
    // The last pixel's right neighbour is the first pixel of the next row.
    store1(row + w, _mm_adds_epu8(load1(row + w), share));
  }
}

#endif
