// The flare sprite's pixel loop four pixels at a time with SSE2: the table
// values computed in 16-bit lanes and added with byte saturation. Gives the
// same pixels as FLR_FillPlain (flare_draw.cpp), which it uses for the tail
// of each row and where SSE2 is missing.

#include "render/flare_draw.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rnd_detail {

#if defined(__SSE2__)

namespace {

// min(63 + byte * step, 65535) >> 8 for every byte of four texels, the steps
// in the 16-bit lanes blue, green, red, 0 (byte 3 adds nothing). A product
// with a high half overflows 16 bits and saturates.
inline __m128i addedBytes(__m128i texels, __m128i steps) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(63);
  auto half = [&](__m128i t) {
    const __m128i low = _mm_mullo_epi16(t, steps), high = _mm_mulhi_epu16(t, steps);
    const __m128i fits = _mm_cmpeq_epi16(high, zero);
    const __m128i product = _mm_or_si128(low, _mm_andnot_si128(fits, _mm_set1_epi16(-1)));
    return _mm_srli_epi16(_mm_adds_epu16(product, bias), 8);
  };
  return _mm_packus_epi16(half(_mm_unpacklo_epi8(texels, zero)), half(_mm_unpackhi_epi8(texels, zero)));
}

inline uint32_t addPixel(const FlareSprite& s, uint32_t p, uint32_t t) {
  const __m128i added = _mm_cvtsi32_si128(int32_t(uint32_t(s.table[0][(t >> 16) & 255u]) << 16 |
                                                  uint32_t(s.table[1][(t >> 8) & 255u]) << 8 | s.table[2][t & 255u]));
  return uint32_t(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(int32_t(p)), added)));
}

}  // namespace

void FLR_FillVector(const FlareSprite& s, uint32_t* frame, int32_t width) {
  // Rows that clamp their columns are the rare extreme sizes.
  if (s.clampColumns) {
    FLR_FillPlain(s, frame, width);
    return;
  }
  const __m128i steps = _mm_set_epi16(0, int16_t(s.step[0]), int16_t(s.step[1]), int16_t(s.step[2]), 0,
                                      int16_t(s.step[0]), int16_t(s.step[1]), int16_t(s.step[2]));
  const int32_t n = s.x1 - s.x0;
  uint32_t v = s.v;
  for (int32_t y = s.y0; y < s.y1; y++, v += s.dv) {
    const uint32_t rowIndex = (v >> 16) < uint32_t(s.lastRow) ? (v >> 16) : uint32_t(s.lastRow);
    const uint32_t* row = s.texels + size_t(rowIndex) * size_t(s.textureWidth);
    uint32_t* out = frame + size_t(y) * size_t(width) + s.x0;
    uint32_t u = s.u;
    const uint32_t du = s.du;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4, u += 4 * du) {
      const __m128i texels = _mm_setr_epi32(int32_t(row[u >> 16]), int32_t(row[(u + du) >> 16]),
                                            int32_t(row[(u + 2 * du) >> 16]), int32_t(row[(u + 3 * du) >> 16]));
      __m128i* at = reinterpret_cast<__m128i*>(out + k);
      _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), addedBytes(texels, steps)));
    }
    for (; k < n; k++, u += du) out[k] = addPixel(s, out[k], row[u >> 16]);
  }
}

#else

void FLR_FillVector(const FlareSprite& s, uint32_t* frame, int32_t width) { FLR_FillPlain(s, frame, width); }

#endif

}  // namespace rnd_detail
