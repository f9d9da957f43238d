// Pieces shared by the filler kinds (fill_*.cpp): the common entry frame,
// the texel fetch, the clamped light and material values, the light and blend
// arithmetic, the textured pixel loops (plain, four pixels at a time with SSE2,
// eight with AVX-512) and the per-kind set-up routines that fillers.cpp
// registers.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define RND_VECTOR_PIXELS 1
#endif
// With AVX-512 masks the pixels go eight at a time, any run length in whole
// groups: masked lanes neither load, fetch nor store.
#if defined(__AVX512VL__) && defined(__AVX512BW__) && defined(__BMI2__)
#include <immintrin.h>
#define RND_WIDE_PIXELS 1
#endif

#include "render/raster.h"
#include "render/triangle.h"

namespace rnd_detail {

// The common frame of every entry after its preparation: the face as it is,
// or the clipper's triangles, the second one first.
template <class Draw>
inline void drawFace(const VEC_Face* face, ClipWorkspace& work, Draw&& draw) {
  if (face->behindCount == 0) {
    draw(face->corners, face->uv);
    return;
  }
  const int made = RND_ClipFace(face, &work);
  if (made == 2) draw(work.faces[1].corners, work.faces[1].uv);
  if (made >= 1) draw(work.faces[0].corners, work.faces[0].uv);
}

// A textured face needs texels to walk; one without is skipped.
inline bool hasTexture(const VEC_Material* m) {
  return m != nullptr && m->texels != nullptr && m->textureWidth > 0 && m->textureHeight > 0;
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

template <bool Clamp>
inline uint32_t texelAt(const uint32_t* tex, int32_t tw, int32_t th, uint32_t u, uint32_t v) {
  return tex[texelIndex<Clamp>(tw, th, u, v)];
}

// The lit value s * diffuse + ambient of one channel. Light sums can come out
// negative (envelopes undershoot, files hold negative terms); they would wrap
// the light steps and turn black bright, so they count as no light.
inline double litValue(const VEC_Material* m, float shade) {
  const double lit = double(shade) * m->diffuse + m->ambient;
  return lit > 0.0 ? lit : 0.0;
}
// A value limited to 0 ... 1 (NaN counts as 0).
inline double unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
inline double transparencyOf(const VEC_Material* m) { return unit(m->transparency); }
// A material colour channel limited to 0 ... 1, so that its byte is 0 ... 255.
inline double colourOf(const VEC_Material* m, int c) { return unit(m->colour[c]); }

// The light step form: (63 + c * step) >> 8 for a colour byte c and a step
// of 0 ... 256 (with 256 the identity, with 0 zero). The sum stays below
// 65536, so the result is a byte.
inline uint32_t stepLight(uint32_t c, int32_t step) { return (63u + c * uint32_t(step)) >> 8; }

// The blend scale form: ((c + 1) * factor) >> 16 for a colour byte c and a
// factor of 0 ... 65535; the result is a byte.
inline uint32_t scaleByte(uint32_t c, int32_t factor) { return ((c + 1u) * uint32_t(factor)) >> 16; }

inline uint32_t packRGB(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Pixel tests: strict for most kinds, equal passes for some.
template <bool Equal>
inline bool passes(uint32_t z, uint32_t stored) {
  if constexpr (Equal)
    return z >= stored;
  else
    return z > stored;
}

#if RND_VECTOR_PIXELS
// Vector helpers for four pixels at a time. Depth values are unsigned:
// flipping the sign bit turns the unsigned order into the signed one that
// the compare instructions know.
inline __m128i ramp(uint32_t start, uint32_t step) {
  return _mm_add_epi32(_mm_set1_epi32(int32_t(start)),
                       _mm_set_epi32(int32_t(3 * step), int32_t(2 * step), int32_t(step), 0));
}
template <bool Equal>
inline __m128i passes4(__m128i z, __m128i stored) {
  const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
  const __m128i zs = _mm_xor_si128(z, flip), ss = _mm_xor_si128(stored, flip);
  if constexpr (Equal)
    return _mm_xor_si128(_mm_cmpgt_epi32(ss, zs), _mm_set1_epi32(-1));
  else
    return _mm_cmpgt_epi32(zs, ss);
}
// (63 + c * step) >> 8 per colour byte of four pixels, steps 0 ... 256 per
// channel (byte 3 gets step 0): the light step form. The products stay below
// 65536, so 16-bit lanes are exact. Low: only pixels 0 and 1 are wanted
// (pixels 2 and 3 of the result repeat them).
template <bool Low = false>
inline __m128i stepLight4(__m128i texels, __m128i steps) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(63);
  __m128i lo = _mm_unpacklo_epi8(texels, zero);
  lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, steps), bias), 8);
  if constexpr (Low) return _mm_packus_epi16(lo, lo);
  __m128i hi = _mm_unpackhi_epi8(texels, zero);
  hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, steps), bias), 8);
  return _mm_packus_epi16(lo, hi);
}
// Lane pattern of the 16-bit step vectors: blue, green, red, byte 3 (0).
inline __m128i channelSteps(int32_t red, int32_t green, int32_t blue) {
  return _mm_set_epi16(0, int16_t(red), int16_t(green), int16_t(blue), 0, int16_t(red), int16_t(green), int16_t(blue));
}
#endif

#if RND_WIDE_PIXELS
// Eight pixels: the same lane by lane as the four-pixel forms (unpack and
// pack stay inside each half).
inline __m256i ramp8(uint32_t start, uint32_t step) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_add_epi32(_mm256_set1_epi32(int32_t(start)),
                          _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(step)), lanes));
}
inline __m256i stepLight8(__m256i texels, __m128i steps4) {
  const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi16(63);
  const __m256i steps = _mm256_broadcastsi128_si256(steps4);
  auto step = [&](__m256i bytes16) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(bytes16, steps), bias), 8);
  };
  return _mm256_packus_epi16(step(_mm256_unpacklo_epi8(texels, zero)), step(_mm256_unpackhi_epi8(texels, zero)));
}
#endif

// The pixels of a target's buffers, for TexturedOp::bufferPixels.
inline int32_t pixelsOf(const RasterTarget& t) {
  return int32_t(std::min<int64_t>(int64_t(t.width) * t.height, INT32_MAX));
}

// A textured operation: depth test, optional depth write, and a colour rule
// pixel(screen, texel) for each pixel that passes.
template <bool Equal, bool WriteDepth, class Pixel>
struct TexturedOp {
  uint32_t* frame;
  uint32_t* depth;
  const uint32_t* tex;
  int32_t texWidth, texHeight;
  Pixel pixel;
  // Pixels in each buffer (width * height). The vector loop may read and
  // rewrite up to three pixels past a run's end, which must lie inside; 0
  // keeps every run tail on the plain loop.
  int32_t bufferPixels = 0;

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
#if RND_VECTOR_PIXELS
    // Vector runs need row and column in 16-bit lanes, so textures of up to
    // 32767 texels a side.
    if constexpr (!Clamp) {
#if RND_WIDE_PIXELS
      if (!PlainLoops && texWidth <= 32767 && texHeight <= 32767) {
        runWide<Fixed>(r);
        return;
      }
#else
      // Short runs do not pay for setting up the groups.
      if ((Fixed >= 8 || r.count >= 8) && !PlainLoops && texWidth <= 32767 && texHeight <= 32767) {
        runVector<Fixed>(r);
        return;
      }
#endif
    }
    // A colour rule that reads the screen computes its one pixel with the
    // vector form too, which takes fewer instructions than byte by byte.
    if constexpr (Pixel::kReadsScreen) {
      if (!PlainLoops) {
        runPlain<Clamp, Fixed, true>(r, 0);
        return;
      }
    }
#endif
    runPlain<Clamp, Fixed>(r, 0);
  }

  // One pixel's colour, by the plain rule or (OnePixelVector) by the vector
  // form on lane 0; both give the same colour.
  template <bool OnePixelVector>
  static uint32_t colour(const Pixel& px, uint32_t screen, uint32_t texel) {
#if RND_VECTOR_PIXELS
    if constexpr (OnePixelVector)
      return uint32_t(_mm_cvtsi128_si32(
          px.template vec<true>(_mm_cvtsi32_si128(int32_t(screen)), _mm_cvtsi32_si128(int32_t(texel)))));
#endif
    return px(screen, texel);
  }

  // Pixels first ... count - 1 of the run, one at a time.
  template <bool Clamp, int Fixed, bool OnePixelVector = false>
  void runPlain(const PixelRun& r, int32_t first) {
    // Locals, so that the stores into the buffers cannot make the compiler
    // reload the operation's fields per pixel.
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex;
    const int32_t tw = texWidth, th = texHeight;
    const Pixel px = pixel;
    uint32_t z = r.z + uint32_t(first) * r.dz, u = r.u + uint32_t(first) * r.du, v = r.v + uint32_t(first) * r.dv;
    const uint32_t dz = r.dz, du = r.du, dv = r.dv;
    const int32_t count = Fixed ? Fixed : r.count;
    for (int32_t i = first; i < count; i++) {
      if (passes<Equal>(z, db[i])) {
        if constexpr (WriteDepth) db[i] = z;
        fb[i] = colour<OnePixelVector>(px, fb[i], texelAt<Clamp>(texels, tw, th, u, v));
      }
      z += dz;
      u += du;
      v += dv;
    }
  }

#if RND_VECTOR_PIXELS
  // One group of four pixels: four depth tests at once, the texel indices as
  // row * width + column with one multiply-add (column in the low 16 bits of
  // each lane, row in the high ones), and when all four pass, one store each
  // for colours and depths.
  // Lanes is 4 for a whole group; a run's last group may hold fewer pixels,
  // whose lanes past the end neither pass nor fetch a texel (their walk may
  // lie outside the texture) and get back what they had.
  template <bool Whole = true>
  static inline void group(uint32_t* __restrict fb, uint32_t* __restrict db, __m128i z, __m128i u, __m128i v,
                           const uint32_t* __restrict texels, __m128i widthAndOne, const Pixel& px,
                           __m128i lanes = _mm_set1_epi32(-1)) {
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(db));
    __m128i pass = passes4<Equal>(z, stored);
    if constexpr (!Whole) pass = _mm_and_si128(pass, lanes);
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(pass));
    if (mask == 0) return;
    const __m128i rowMask = _mm_set1_epi32(int32_t(0xFFFF0000u));
    __m128i index = _mm_madd_epi16(_mm_or_si128(_mm_and_si128(v, rowMask), _mm_srli_epi32(u, 16)), widthAndOne);
    if constexpr (!Whole) index = _mm_and_si128(index, lanes);
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const __m128i t = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(texels[at[0]])), _mm_cvtsi32_si128(int32_t(texels[at[1]]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(texels[at[2]])), _mm_cvtsi32_si128(int32_t(texels[at[3]]))));
    __m128i* fp = reinterpret_cast<__m128i*>(fb);
    __m128i* dp = reinterpret_cast<__m128i*>(db);
    if (mask == 15) {
      _mm_storeu_si128(fp, px.vec(Pixel::kReadsScreen ? _mm_loadu_si128(fp) : _mm_setzero_si128(), t));
      if constexpr (WriteDepth) _mm_storeu_si128(dp, z);
    } else {
      // Pixels that fail keep what they had.
      const __m128i screen = _mm_loadu_si128(fp);
      const __m128i out = px.vec(screen, t);
      _mm_storeu_si128(fp, _mm_or_si128(_mm_and_si128(pass, out), _mm_andnot_si128(pass, screen)));
      if constexpr (WriteDepth)
        _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, stored)));
    }
  }

  // A run four pixels at a time, the rest one by one.
  template <int Fixed>
  void runVector(const PixelRun& r) {
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex;
    const Pixel px = pixel;
    const int32_t count = Fixed ? Fixed : r.count;
    __m128i z = ramp(r.z, r.dz), u = ramp(r.u, r.du), v = ramp(r.v, r.dv);
    const __m128i z4 = _mm_set1_epi32(int32_t(4 * r.dz)), u4 = _mm_set1_epi32(int32_t(4 * r.du)),
                  v4 = _mm_set1_epi32(int32_t(4 * r.dv));
    // Column in the low 16 bits, row in the high ones: madd gives column * 1
    // + row * width.
    const __m128i widthAndOne = _mm_set1_epi32(int32_t(uint32_t(texWidth) << 16 | 1u));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      group(fb + i, db + i, z, u, v, texels, widthAndOne, px);
      z = _mm_add_epi32(z, z4);
      u = _mm_add_epi32(u, u4);
      v = _mm_add_epi32(v, v4);
    }
    if (i < count) {
      if (r.p + i + 4 <= bufferPixels) {
        const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(count - i), _mm_setr_epi32(0, 1, 2, 3));
        group<false>(fb + i, db + i, z, u, v, texels, widthAndOne, px, lanes);
      } else {
        runPlain<false, Fixed, Pixel::kReadsScreen>(r, i);
      }
    }
  }
#endif

#if RND_WIDE_PIXELS
  // Eight pixels, those in lanes only: depth test, texel gather, colour and
  // stores, all masked, without a branch.
  static inline void group8(uint32_t* __restrict fb, uint32_t* __restrict db, __m256i z, __m256i u, __m256i v,
                            const uint32_t* __restrict texels, __m256i widthAndOne, const Pixel& px, __mmask8 lanes) {
    const __m256i stored = _mm256_maskz_loadu_epi32(lanes, db);
    const __mmask8 pass =
        Equal ? _mm256_mask_cmpge_epu32_mask(lanes, z, stored) : _mm256_mask_cmpgt_epu32_mask(lanes, z, stored);
    // Column in the low 16 bits, row in the high ones: madd gives column * 1
    // + row * width.
    const __m256i rowMask = _mm256_set1_epi32(int32_t(0xFFFF0000u));
    const __m256i index =
        _mm256_madd_epi16(_mm256_or_si256(_mm256_and_si256(v, rowMask), _mm256_srli_epi32(u, 16)), widthAndOne);
    // The texels and screen pixels of every lane of the run, whether it
    // passes or not (a walk handed over unclamped stays inside the texture),
    // so that the loads need not wait for the depth test.
    const __m256i t = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), lanes, index, texels, 4);
    const __m256i screen = Pixel::kReadsScreen ? _mm256_maskz_loadu_epi32(lanes, fb) : _mm256_setzero_si256();
    _mm256_mask_storeu_epi32(fb, pass, px.vec8(screen, t));
    if constexpr (WriteDepth) _mm256_mask_storeu_epi32(db, pass, z);
  }

  // The same for four pixels: the run's first group when that is all of it.
  // Four plain loads fetch the texels in less time than a gather.
  static inline void group4(uint32_t* __restrict fb, uint32_t* __restrict db, __m128i z, __m128i u, __m128i v,
                            const uint32_t* __restrict texels, __m128i widthAndOne, const Pixel& px, __mmask8 lanes) {
    const __m128i stored = _mm_maskz_loadu_epi32(lanes, db);
    const __mmask8 pass =
        Equal ? _mm_mask_cmpge_epu32_mask(lanes, z, stored) : _mm_mask_cmpgt_epu32_mask(lanes, z, stored);
    const __m128i rowMask = _mm_set1_epi32(int32_t(0xFFFF0000u));
    const __m128i index = _mm_madd_epi16(_mm_or_si128(_mm_and_si128(v, rowMask), _mm_srli_epi32(u, 16)), widthAndOne);
    alignas(16) int32_t at[4];  // lanes past the run fetch texel 0
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_maskz_mov_epi32(lanes, index));
    const __m128i t = _mm_setr_epi32(int32_t(texels[at[0]]), int32_t(texels[at[1]]), int32_t(texels[at[2]]),
                                     int32_t(texels[at[3]]));
    const __m128i screen = Pixel::kReadsScreen ? _mm_maskz_loadu_epi32(lanes, fb) : _mm_setzero_si128();
    _mm_mask_storeu_epi32(fb, pass, px.vec(screen, t));
    if constexpr (WriteDepth) _mm_mask_storeu_epi32(db, pass, z);
  }

  // A run eight pixels at a time; the last group masked to the run's end.
  template <int Fixed>
  void runWide(const PixelRun& r) {
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex;
    const Pixel px = pixel;
    const int32_t count = Fixed ? Fixed : r.count;
    __m256i z = ramp8(r.z, r.dz), u = ramp8(r.u, r.du), v = ramp8(r.v, r.dv);
    const __m256i widthAndOne = _mm256_set1_epi32(int32_t(uint32_t(texWidth) << 16 | 1u));
    // Most runs are this one group.
    if (Fixed == 0 && count <= 4) {
      group4(fb, db, _mm256_castsi256_si128(z), _mm256_castsi256_si128(u), _mm256_castsi256_si128(v), texels,
             _mm256_castsi256_si128(widthAndOne), px, _bzhi_u32(0xF, uint32_t(count)));
      return;
    }
    if (Fixed == 0 && count <= 8) {
      group8(fb, db, z, u, v, texels, widthAndOne, px, _bzhi_u32(0xFF, uint32_t(count)));
      return;
    }
    int32_t i = 0;
    const __m256i z8 = _mm256_set1_epi32(int32_t(8 * r.dz)), u8 = _mm256_set1_epi32(int32_t(8 * r.du)),
                  v8 = _mm256_set1_epi32(int32_t(8 * r.dv));
    for (; i + 8 <= count; i += 8) {
      group8(fb + i, db + i, z, u, v, texels, widthAndOne, px, 0xFF);
      z = _mm256_add_epi32(z, z8);
      u = _mm256_add_epi32(u, u8);
      v = _mm256_add_epi32(v, v8);
    }
    if (i < count) group8(fb + i, db + i, z, u, v, texels, widthAndOne, px, _bzhi_u32(0xFF, uint32_t(count - i)));
  }
#endif

  // Consecutive 16-pixel blocks whose walks stay inside the texture, from
  // r.p on; the depth values run on across blocks. False when the plain
  // loops must do it.
  bool runBlocks(const PixelRun& r, const BlockWalks& walks, int32_t blocks) {
#if RND_VECTOR_PIXELS
    if (PlainLoops || texWidth > 32767 || texHeight > 32767) return false;
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex;
    const Pixel px = pixel;
#if RND_WIDE_PIXELS
    __m256i z = ramp8(r.z, r.dz);
    const __m256i z8 = _mm256_set1_epi32(int32_t(8 * r.dz));
    const __m256i widthAndOne = _mm256_set1_epi32(int32_t(uint32_t(texWidth) << 16 | 1u));
    for (int32_t b = 0; b < blocks; b++, fb += 16, db += 16) {
      const __m256i u = ramp8(walks.u[b], walks.du[b]), v = ramp8(walks.v[b], walks.dv[b]);
      group8(fb, db, z, u, v, texels, widthAndOne, px, 0xFF);
      z = _mm256_add_epi32(z, z8);
      group8(fb + 8, db + 8, z, _mm256_add_epi32(u, _mm256_set1_epi32(int32_t(8 * walks.du[b]))),
             _mm256_add_epi32(v, _mm256_set1_epi32(int32_t(8 * walks.dv[b]))), texels, widthAndOne, px, 0xFF);
      z = _mm256_add_epi32(z, z8);
    }
#else
    __m128i z = ramp(r.z, r.dz);
    const __m128i z4 = _mm_set1_epi32(int32_t(4 * r.dz));
    const __m128i widthAndOne = _mm_set1_epi32(int32_t(uint32_t(texWidth) << 16 | 1u));
    for (int32_t b = 0; b < blocks; b++, fb += 16, db += 16) {
      __m128i u = ramp(walks.u[b], walks.du[b]), v = ramp(walks.v[b], walks.dv[b]);
      const __m128i u4 = _mm_set1_epi32(int32_t(4 * walks.du[b])), v4 = _mm_set1_epi32(int32_t(4 * walks.dv[b]));
      for (int32_t i = 0; i < 16; i += 4) {
        group(fb + i, db + i, z, u, v, texels, widthAndOne, px);
        z = _mm_add_epi32(z, z4);
        u = _mm_add_epi32(u, u4);
        v = _mm_add_epi32(v, v4);
      }
    }
#endif
    return true;
#else
    (void)r;
    (void)walks;
    (void)blocks;
    return false;
#endif
  }
};

struct CopyPixel {
  static constexpr bool kReadsScreen = false;
  uint32_t operator()(uint32_t, uint32_t texel) const { return texel; }
#if RND_VECTOR_PIXELS
  template <bool Low = false>
  __m128i vec(__m128i, __m128i texels) const {
    return texels;
  }
#endif
#if RND_WIDE_PIXELS
  __m256i vec8(__m256i, __m256i texels) const { return texels; }
#endif
};

// Each channel of the texel in the light step form by its own step; the
// pixel's byte 3 stays.
struct LitPixel {
  static constexpr bool kReadsScreen = true;
  int32_t step[3];  // red, green, blue
#if RND_VECTOR_PIXELS
  __m128i steps;
#endif
  uint32_t operator()(uint32_t screen, uint32_t texel) const {
    return (screen & 0xFF000000u) | packRGB(stepLight((texel >> 16) & 255, step[0]),
                                            stepLight((texel >> 8) & 255, step[1]), stepLight(texel & 255, step[2]));
  }
#if RND_VECTOR_PIXELS
  // Low: only pixels 0 and 1 are wanted.
  template <bool Low = false>
  __m128i vec(__m128i screen, __m128i texels) const {
    const __m128i byte3 = _mm_set1_epi32(int32_t(0xFF000000u));
    return _mm_or_si128(_mm_and_si128(screen, byte3), stepLight4<Low>(texels, steps));
  }
#endif
#if RND_WIDE_PIXELS
  __m256i vec8(__m256i screen, __m256i texels) const {
    return _mm256_or_si256(_mm256_and_si256(screen, _mm256_set1_epi32(int32_t(0xFF000000u))),
                           stepLight8(texels, steps));
  }
#endif
};

// Builds a LitPixel from steps of 0 ... 256.
inline LitPixel litPixel(const int32_t steps[3]) {
  LitPixel p;
  for (int c = 0; c < 3; c++) p.step[c] = steps[c];
#if RND_VECTOR_PIXELS
  p.steps = channelSteps(steps[0], steps[1], steps[2]);
#endif
  return p;
}

// Sets up kind k's stored values from TheCanvas (fill_*.cpp).
void setupCopyTexture();
void setupFlat();
void setupLitTexture();
void setupTintBlend();
void setupAffineTexture();
void setupAffineLitTexture();
void setupGlass();
void setupBlendTexture();
void setupAddTexture();

// Entries and set-ups by kind (index 0 unused).
inline constexpr Routine kEntries[10] = {
    nullptr,           RND_CopyTexture,      RND_Flat,  RND_LitTexture,   RND_TintBlend,
    RND_AffineTexture, RND_AffineLitTexture, RND_Glass, RND_BlendTexture, RND_AddTexture};
inline constexpr FillerSetup kSetups[10] = {nullptr,
                                            setupCopyTexture,
                                            setupFlat,
                                            setupLitTexture,
                                            setupTintBlend,
                                            setupAffineTexture,
                                            setupAffineLitTexture,
                                            setupGlass,
                                            setupBlendTexture,
                                            setupAddTexture};

}  // namespace rnd_detail
