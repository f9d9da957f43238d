// The 128-bit forms shared by the vector paths (raster_sse2.cpp,
// raster_avx2.cpp, raster_avx512.cpp), in SSE2 instructions only: named
// roundings of two and four lanes, the 16-pixel blocks of a long span with u
// and v side by side, the batches of rows handed to the pixel operation, and
// the pixel operation that tests, fetches and writes four pixels at a time.
// Each including file compiles them with its own target flags. Every form
// does the same operations in the same order as the plain code, lane by
// lane, so the pixels are the same.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <type_traits>

#include "engine/numbers.h"
#include "render/pixels.h"
#include "render/spans.h"

namespace rnd_detail {
namespace {

// ceilToInt of both lanes of v at once, into lanes 0 and 1; lanes outside
// the int32 range go through ceilToInt itself. The truncation is corrected
// up where it lies below v.
VVZ_INLINE __m128i ceilToIntPair(__m128d v) {
  const __m128d inside =
      _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483647.0)));
  if (_mm_movemask_pd(inside) != 3) [[unlikely]]
    return _mm_setr_epi32(ceilToInt(_mm_cvtsd_f64(v)), ceilToInt(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v))), 0, 0);
  const __m128i t = _mm_cvttpd_epi32(v);
  const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(_mm_cvtepi32_pd(t), v)), _MM_SHUFFLE(3, 3, 2, 0));
  return _mm_sub_epi32(t, up);
}
// ceilToU32 of both lanes (depth values): outside the int32 range each lane
// wraps as ceilToU32 does.
VVZ_INLINE __m128i ceilToU32Pair(__m128d v) {
  const __m128d inside =
      _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483647.0)));
  if (_mm_movemask_pd(inside) != 3) [[unlikely]]
    return _mm_setr_epi32(int32_t(ceilToU32(_mm_cvtsd_f64(v))),
                          int32_t(ceilToU32(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)))), 0, 0);
  return ceilToIntPair(v);
}
VVZ_INLINE void ceilToInt2(__m128d v, int32_t& low, int32_t& high) {
  const __m128i t = ceilToIntPair(v);
  low = _mm_cvtsi128_si32(t);
  high = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 1));
}
// ceilToInt of four floats at once. A float's truncation converts back to
// float exactly, so the comparison needs no double.
VVZ_INLINE __m128i ceilToInt4(__m128 v) {
  const __m128 inside =
      _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-2147483648.0f)), _mm_cmplt_ps(v, _mm_set1_ps(2147483648.0f)));
  if (_mm_movemask_ps(inside) != 15) [[unlikely]] {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return _mm_setr_epi32(ceilToInt(f[0]), ceilToInt(f[1]), ceilToInt(f[2]), ceilToInt(f[3]));
  }
  const __m128i t = _mm_cvttps_epi32(v);
  return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), v)));
}

// The blocks and tail of a long span with u and v side by side in one
// register: PlainBlocks::walk lane by lane.
struct PairedBlocks {
  template <class Op>
  static void walk(Op& op, PixelRun& run, const Gradients& g, const SpanEnds& e, int32_t blocks, int32_t m) {
    __m128 uvz = _mm_setr_ps(e.uzL, e.vzL, 0.0f, 0.0f);
    const __m128 uvz16 = _mm_setr_ps(g.uz16, g.vz16, 0.0f, 0.0f);
    float w = e.wL;
    __m128 uv0 = _mm_div_ps(uvz, _mm_set1_ps(w));  // u0, v0
    const __m128d limits = _mm_setr_pd(double(uLimitOf(op.tex)), double(vLimitOf(op.tex)));
    const __m128d zero = _mm_setzero_pd(), fifteen = _mm_set1_pd(15.0);
    const __m128d toFixed = _mm_set1_pd(65536.0), toStep = _mm_set1_pd(4096.0);
    while (blocks > 0) {
      const int32_t batch = blocks < kBlockBatch ? blocks : kBlockBatch;
      __m128 ends[kBlockBatch];
      for (int32_t b = 0; b < batch; b++) {
        uvz = _mm_add_ps(uvz, uvz16);
        w += g.w16;
        ends[b] = _mm_div_ps(uvz, _mm_set1_ps(w));
      }
      BlockWalks walks;
      int inside = 3;
      for (int32_t b = 0; b < batch; b++) {
        const __m128d start = _mm_cvtps_pd(uv0), end = _mm_cvtps_pd(ends[b]);
        const __m128i UV = _mm_add_epi32(ceilToIntPair(_mm_mul_pd(start, toFixed)), _mm_set1_epi32(32768));
        const __m128i dUV = ceilToIntPair(_mm_mul_pd(_mm_sub_pd(end, start), toStep));
        walks.u[b] = uint32_t(_mm_cvtsi128_si32(UV));
        walks.v[b] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(UV, 1)));
        walks.du[b] = uint32_t(_mm_cvtsi128_si32(dUV));
        walks.dv[b] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(dUV, 1)));
        // Both ends of both walks inside the texture, exactly in double.
        const __m128d a = _mm_cvtepi32_pd(UV), last = _mm_add_pd(a, _mm_mul_pd(fifteen, _mm_cvtepi32_pd(dUV)));
        inside &= _mm_movemask_pd(_mm_and_pd(_mm_and_pd(_mm_cmpge_pd(a, zero), _mm_cmplt_pd(a, limits)),
                                             _mm_and_pd(_mm_cmpge_pd(last, zero), _mm_cmplt_pd(last, limits))));
        uv0 = ends[b];
      }
      emitBlockBatch(op, run, walks, batch, g.dz, inside == 3);
      blocks -= batch;
    }
    // The tail runs from the last block end to the exact right end.
    const __m128d start = _mm_cvtps_pd(uv0);
    int32_t U, V, dU = 0, dV = 0;
    ceilToInt2(_mm_mul_pd(start, toFixed), U, V);
    if (m > 0) {
      const __m128d uvR = _mm_cvtps_pd(_mm_div_ps(_mm_setr_ps(e.uzR, e.vzR, 0.0f, 0.0f), _mm_set1_ps(e.wR)));
      ceilToInt2(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(uvR, start), toFixed), _mm_set1_pd(double(m))), dU, dV);
    }
    emitTextured(op, run, U, V, dU, dV, m + 1);
  }
};

// What the row loop takes from a batch of N rows (lane k is row r + k).
template <int N>
struct RowBatch {
  alignas(32) int32_t p[N];  // buffer index of the left end
  alignas(32) int32_t xl[N];
  alignas(32) int32_t count[N];
  alignas(32) uint32_t uv[2][N];   // 16.16 u and v starts, half texel added
  alignas(32) uint32_t duv[2][N];  // their steps, 0 for rows of one pixel
  alignas(32) uint32_t z[N];
  int rows;      // bit k: row k is one of the triangle's and holds pixels
  int longRows;  // bit k: row k is longer than 17 pixels
  int inside;    // bit k: row k surely walks inside the texture
};
using RowQuad = RowBatch<4>;

// The values every batch stores the same way: ends, counts, buffer indices
// (rowsAt holds the index of each row's first pixel and moves on by four
// rows) and which of the left rows hold pixels.
VVZ_INLINE void storeEnds(RowQuad& q, __m128i xl, __m128i nm1, __m128i& rowsAt, __m128i fourRows, int32_t rowsLeft) {
  const __m128i count = _mm_add_epi32(nm1, _mm_set1_epi32(1));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.p), _mm_add_epi32(rowsAt, xl));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.xl), xl);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.count), count);
  rowsAt = _mm_add_epi32(rowsAt, fourRows);
  const int valid = rowsLeft < 4 ? (1 << rowsLeft) - 1 : 15;
  q.rows = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(count, _mm_setzero_si128()))) & valid;
}
// Row indices of rows 0 ... 3 from rowIndex, and the step over four rows.
inline __m128i rowsFrom(int32_t rowIndex, int32_t width) {
  const uint32_t w = uint32_t(width);
  return _mm_add_epi32(_mm_set1_epi32(rowIndex), _mm_setr_epi32(0, int32_t(w), int32_t(2 * w), int32_t(3 * w)));
}
inline __m128i fourRowsOf(int32_t width) { return _mm_set1_epi32(int32_t(4 * uint32_t(width))); }

// Sends the depth and colour lines of a batch's rows on their way.
template <class Op, class Batch>
inline void prefetchRows(const Op& op, const Batch& q) {
  for (unsigned m = unsigned(q.rows); m != 0; m &= m - 1) {
    const int k = std::countr_zero(m);
    _mm_prefetch(reinterpret_cast<const char*>(op.depth + q.p[k]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(op.frame + q.p[k]), _MM_HINT_T0);
  }
}
// Hands the rows in `rows` (rows of the batch that hold pixels) to the
// operation, in order; long rows go to longRow(run, k) unless it is null (the
// affine kinds).
template <class Op, class Batch, class LongRow>
inline void emitRowsOf(Op& op, const Batch& q, unsigned rows, uint32_t dz, int32_t r, LongRow&& longRow) {
  for (unsigned m = rows; m != 0; m &= m - 1) {
    const int k = std::countr_zero(m);
    PixelRun run;
    run.p = q.p[k];
    run.x = q.xl[k];
    run.y = r + k;
    run.dz = dz;
    run.z = q.z[k];
    if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<LongRow>>) {
      if (q.longRows >> k & 1) {
        longRow(run, k);
        continue;
      }
    }
    run.u = q.uv[0][k];
    run.v = q.uv[1][k];
    run.du = q.duv[0][k];
    run.dv = q.duv[1][k];
    run.count = q.count[k];
    if (q.inside >> k & 1)
      op.template run<false, 0>(run);
    else
      op.template run<true, 0>(run);
  }
}
// Every row of the batch that holds pixels, each row's lines on their way
// while the rows before it fill.
template <class Op, class Batch, class LongRow>
inline void emitRows(Op& op, const Batch& q, uint32_t dz, int32_t r, LongRow&& longRow) {
  prefetchRows(op, q);
  emitRowsOf(op, q, unsigned(q.rows), dz, r, std::forward<LongRow>(longRow));
}

// A long row of a batch: its span ends from lane k of the six registers.
template <class Op>
inline void longRowOf(Op& op, PixelRun& run, const Gradients& g, const float* ends, int stride, int k, int32_t n) {
  const SpanEnds e{ends[k],
                   ends[stride + k],
                   ends[2 * stride + k],
                   ends[3 * stride + k],
                   ends[4 * stride + k],
                   ends[5 * stride + k]};
  perspectiveSpan<PairedBlocks>(op, run, g, e, n);
}

// Ends beyond this lie far outside every clip rectangle: limiting them there
// keeps the conversions in range and the pixel counts from wrapping, and
// such rows stay empty.
constexpr float kFarEnd = 1073741824.0f;

// Which short rows surely walk inside the texture. The check runs in float
// with a margin of 1/32 texel, far above its rounding (below 1/128 texel for
// steps under 2^26): a row near an edge may be sent to the clamped loop,
// which gives the same pixels for coordinates inside.
VVZ_INLINE int surelyInside(__m128i start, __m128i step, __m128 stepsF, int64_t limit) {
  const __m128 margin = _mm_set1_ps(2048.0f), top = _mm_set1_ps(float(double(limit) - 2048.0));
  const __m128 a = _mm_cvtepi32_ps(start);
  const __m128 d = _mm_cvtepi32_ps(step);
  const __m128 b = _mm_add_ps(a, _mm_mul_ps(stepsF, d));
  const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), d), _mm_set1_ps(67108864.0f));
  const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(a, margin), _mm_cmplt_ps(a, top)),
                               _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(b, margin), _mm_cmplt_ps(b, top)), small));
  return _mm_movemask_ps(ok);
}

// Pixel operations, four pixels at a time. Depth values are unsigned:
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
// The light step form per colour byte of four pixels, steps 0 ... 256 per
// channel (byte 3 gets step 0). The products stay below 65536, so 16-bit
// lanes are exact.
// Low: only pixels 0 and 1 are wanted (pixels 2 and 3 repeat them).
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

// The pixel rules (pixels.h) on four pixels, lane by lane; the rules that
// read the screen also on one pixel (one), which takes fewer instructions
// than the rule byte by byte.
template <class Pixel>
struct Lanes4;
template <>
struct Lanes4<CopyPixel> {
  explicit Lanes4(const CopyPixel&) {}
  __m128i operator()(__m128i, __m128i texels) const { return texels; }
};
template <>
struct Lanes4<LitPixel> {
  __m128i steps;
  explicit Lanes4(const LitPixel& p) : steps(channelSteps(p.rule.step[0], p.rule.step[1], p.rule.step[2])) {}
  __m128i operator()(__m128i screen, __m128i texels) const {
    const __m128i byte3 = _mm_set1_epi32(int32_t(0xFF000000u));
    return _mm_or_si128(_mm_and_si128(screen, byte3), stepLight4(texels, steps));
  }
  uint32_t one(uint32_t screen, uint32_t texel) const {
    const __m128i t = _mm_cvtsi32_si128(int32_t(texel));
    return (screen & 0xFF000000u) | uint32_t(_mm_cvtsi128_si32(stepLight4<true>(t, steps)));
  }
};
// The blend scale with the high half of 16-bit products; the pack saturates
// each channel at 255.
template <>
struct Lanes4<BlendPixel> {
  __m128i screenFactor, texelFactor;  // per 16-bit lane: blue, green, red, byte 3 (0)
  explicit Lanes4(const BlendPixel& p)
      : screenFactor(channelSteps(p.rule.screenScale, p.rule.screenScale, p.rule.screenScale)),
        texelFactor(channelSteps(p.rule.texelScale[0], p.rule.texelScale[1], p.rule.texelScale[2])) {}
  __m128i operator()(__m128i s, __m128i t) const {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    auto scaled = [&](__m128i bytes16, __m128i factor) { return _mm_mulhi_epu16(_mm_add_epi16(bytes16, one), factor); };
    const __m128i lo = _mm_add_epi16(scaled(_mm_unpacklo_epi8(s, zero), screenFactor),
                                     scaled(_mm_unpacklo_epi8(t, zero), texelFactor));
    const __m128i hi = _mm_add_epi16(scaled(_mm_unpackhi_epi8(s, zero), screenFactor),
                                     scaled(_mm_unpackhi_epi8(t, zero), texelFactor));
    return _mm_packus_epi16(lo, hi);
  }
  uint32_t one(uint32_t screen, uint32_t texel) const {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(screen)), zero);
    const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(texel)), zero);
    const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_add_epi16(s, one), screenFactor),
                                     _mm_mulhi_epu16(_mm_add_epi16(t, one), texelFactor));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lo, lo)));
  }
};
template <>
struct Lanes4<AddPixel> {
  __m128i steps;
  explicit Lanes4(const AddPixel& p) : steps(channelSteps(p.rule.step[0], p.rule.step[1], p.rule.step[2])) {}
  __m128i operator()(__m128i s, __m128i t) const { return _mm_adds_epu8(s, stepLight4(t, steps)); }
  uint32_t one(uint32_t screen, uint32_t texel) const {
    const __m128i s = _mm_cvtsi32_si128(int32_t(screen));
    return uint32_t(_mm_cvtsi128_si32(_mm_adds_epu8(s, stepLight4<true>(_mm_cvtsi32_si128(int32_t(texel)), steps))));
  }
};

// Column in the low 16 bits of each lane, row in the high ones: madd gives
// column * 1 + row * width.
inline __m128i texelIndex4(__m128i u, __m128i v, __m128i widthAndOne) {
  const __m128i rowMask = _mm_set1_epi32(int32_t(0xFFFF0000u));
  return _mm_madd_epi16(_mm_or_si128(_mm_and_si128(v, rowMask), _mm_srli_epi32(u, 16)), widthAndOne);
}

// A textured operation four pixels at a time: four depth tests at once, the
// texel indices with one multiply-add, and when all four pass, one store
// each for colours and depths. Runs that would leave the texture and short
// runs go one pixel at a time. A run's last pixels past its last whole group
// touch nothing beyond the run: the lanes after its end may be the next
// row's, which another thread may be drawing at the same time. With AVX2
// they are one group under masked loads and stores; with SSE2 alone, which
// has no masked store short of a slow uncached one, they go one by one.
template <bool Equal, bool WriteDepth, class Pixel>
struct FourPixelOp {
  uint32_t* frame;
  uint32_t* depth;
  Texture tex;
  Pixel pixel;
  Lanes4<Pixel> lanes;

  FourPixelOp(const RasterTarget& t, const Texture& texture, const Pixel& p)
      : frame(t.frame), depth(t.depth), tex(texture), pixel(p), lanes(p) {}

  // Vector runs need row and column in 16-bit lanes, so textures of up to
  // 32767 texels a side.
  bool narrow() const { return tex.width <= 32767 && tex.height <= 32767; }

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    // Short runs do not pay for setting up the groups.
    if (!Clamp && (Fixed >= 8 || r.count >= 8) && narrow()) {
      runVector<Fixed>(r);
      return;
    }
    runSingly<Clamp>(r, 0, Fixed ? Fixed : r.count);
  }

  // Pixels first ... count - 1 one at a time: the plain loop, or for a rule
  // that reads the screen its one-pixel form.
  template <bool Clamp>
  void runSingly(const PixelRun& r, int32_t first, int32_t count) {
    if constexpr (!Pixel::kReadsScreen) {
      runPlain<Equal, WriteDepth, Clamp>(frame, depth, tex, pixel, r, first, count);
    } else {
      uint32_t* __restrict fb = frame + r.p;
      uint32_t* __restrict db = depth + r.p;
      const uint32_t* __restrict texels = tex.texels;
      const int32_t tw = tex.width, th = tex.height;
      const Lanes4<Pixel> px = lanes;
      uint32_t z = r.z + uint32_t(first) * r.dz, u = r.u + uint32_t(first) * r.du, v = r.v + uint32_t(first) * r.dv;
      for (int32_t i = first; i < count; i++) {
        if (passes<Equal>(z, db[i])) {
          if constexpr (WriteDepth) db[i] = z;
          fb[i] = px.one(fb[i], texels[texelIndex<Clamp>(tw, th, u, v)]);
        }
        z += r.dz;
        u += r.du;
        v += r.dv;
      }
    }
  }

  // One whole group of four pixels of the run.
  static void group(uint32_t* __restrict fb, uint32_t* __restrict db, __m128i z, __m128i u, __m128i v,
                    const uint32_t* __restrict texels, __m128i widthAndOne, const Lanes4<Pixel>& px) {
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(db));
    const __m128i pass = passes4<Equal>(z, stored);
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(pass));
    if (mask == 0) return;
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), texelIndex4(u, v, widthAndOne));
    const __m128i t = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(texels[at[0]])), _mm_cvtsi32_si128(int32_t(texels[at[1]]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(texels[at[2]])), _mm_cvtsi32_si128(int32_t(texels[at[3]]))));
    __m128i* fp = reinterpret_cast<__m128i*>(fb);
    __m128i* dp = reinterpret_cast<__m128i*>(db);
    if (mask == 15) {
      _mm_storeu_si128(fp, px(Pixel::kReadsScreen ? _mm_loadu_si128(fp) : _mm_setzero_si128(), t));
      if constexpr (WriteDepth) _mm_storeu_si128(dp, z);
      return;
    }
    // Pixels that fail keep what they had.
    const __m128i screen = _mm_loadu_si128(fp);
    const __m128i out = px(screen, t);
    _mm_storeu_si128(fp, _mm_or_si128(_mm_and_si128(pass, out), _mm_andnot_si128(pass, screen)));
    if constexpr (WriteDepth)
      _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, stored)));
  }

#if defined(__AVX2__)
  // The run's last one to three pixels (the lanes in live), every load and
  // store masked: the lanes past the end are neither read nor written, and
  // fetch texel 0 (their walk may lie outside the texture).
  static void lastGroup(uint32_t* __restrict fb, uint32_t* __restrict db, __m128i z, __m128i u, __m128i v,
                        const uint32_t* __restrict texels, __m128i widthAndOne, const Lanes4<Pixel>& px,
                        __m128i live) {
    const __m128i stored = _mm_maskload_epi32(reinterpret_cast<const int*>(db), live);
    const __m128i pass = _mm_and_si128(passes4<Equal>(z, stored), live);
    if (_mm_movemask_ps(_mm_castsi128_ps(pass)) == 0) return;
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(texelIndex4(u, v, widthAndOne), pass));
    const __m128i t = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(texels[at[0]])), _mm_cvtsi32_si128(int32_t(texels[at[1]]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(texels[at[2]])), _mm_cvtsi32_si128(int32_t(texels[at[3]]))));
    const __m128i screen =
        Pixel::kReadsScreen ? _mm_maskload_epi32(reinterpret_cast<const int*>(fb), pass) : _mm_setzero_si128();
    _mm_maskstore_epi32(reinterpret_cast<int*>(fb), pass, px(screen, t));
    if constexpr (WriteDepth) _mm_maskstore_epi32(reinterpret_cast<int*>(db), pass, z);
  }
#endif

  // A run four pixels at a time, the rest as one masked group or one by one.
  template <int Fixed>
  void runVector(const PixelRun& r) {
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex.texels;
    const Lanes4<Pixel> px = lanes;
    const int32_t count = Fixed ? Fixed : r.count;
    __m128i z = ramp(r.z, r.dz), u = ramp(r.u, r.du), v = ramp(r.v, r.dv);
    const __m128i z4 = _mm_set1_epi32(int32_t(4 * r.dz)), u4 = _mm_set1_epi32(int32_t(4 * r.du)),
                  v4 = _mm_set1_epi32(int32_t(4 * r.dv));
    const __m128i widthAndOne = _mm_set1_epi32(int32_t(uint32_t(tex.width) << 16 | 1u));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      group(fb + i, db + i, z, u, v, texels, widthAndOne, px);
      z = _mm_add_epi32(z, z4);
      u = _mm_add_epi32(u, u4);
      v = _mm_add_epi32(v, v4);
    }
    if (i == count) return;
#if defined(__AVX2__)
    const __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(count - i), _mm_setr_epi32(0, 1, 2, 3));
    lastGroup(fb + i, db + i, z, u, v, texels, widthAndOne, px, live);
#else
    runSingly<false>(r, i, count);
#endif
  }

  // Consecutive 16-pixel blocks whose walks stay inside the texture, from
  // r.p on; the depth values run on across blocks. False when the plain
  // loops must do it.
  bool runBlocks(const PixelRun& r, const BlockWalks& walks, int32_t blocks) {
    if (!narrow()) return false;
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex.texels;
    const Lanes4<Pixel> px = lanes;
    __m128i z = ramp(r.z, r.dz);
    const __m128i z4 = _mm_set1_epi32(int32_t(4 * r.dz));
    const __m128i widthAndOne = _mm_set1_epi32(int32_t(uint32_t(tex.width) << 16 | 1u));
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
    return true;
  }
};

}  // namespace
}  // namespace rnd_detail
