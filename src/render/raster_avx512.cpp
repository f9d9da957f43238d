// The AVX-512 path: the set-up in registers (vector_avx.h), eight rows at a
// time for the perspective kinds, so that most faces take one batch, four for
// the affine ones; the long rows in 16-pixel blocks with u and v paired
// (vector_sse.h), and the pixels eight at a time under masks: masked lanes
// neither load, fetch nor store. Compiled with AVX-512 (F, VL, BW, DQ); the
// drawers' AVX2 form.

#include <immintrin.h>

#include <bit>

#include "render/path_table.h"
#include "render/vector_avx.h"
#include "render/vector_sse.h"

namespace {

using namespace rnd_detail;

// Eight rows at a time for the perspective kinds, where AVX-512 is there:
// most faces then take one batch. RowQuadsWide's rows for r ... r + 7, each
// field of eight rows in one register.
struct RowOctets {
  RowQuadsWide& rows;
  // Left x, uz, vz, w and right x, uz, vz, w of rows r ... r + 7.
  void next(int32_t r, __m256 f[8]) {
    __m256 q[8];
    const uint32_t j = uint32_t(rows.rMid - r);  // the row of the batch that starts the lower half
    if (j >= 8) [[likely]] {
      q[0] = rows.row;
      for (int k = 1; k < 8; k++) q[k] = _mm256_add_ps(q[k - 1], rows.step);
      rows.row = _mm256_add_ps(q[7], rows.step);
    } else {
      const __mmask8 shortLanes = __mmask8(_mm256_movemask_ps(rows.shortHalf));
      for (uint32_t k = 0; k < 8; k++) {
        const __mmask8 at = k == j ? shortLanes : __mmask8(0);
        rows.row = _mm256_mask_blend_ps(at, rows.row, rows.lowerRow);
        rows.step = _mm256_mask_blend_ps(at, rows.step, rows.lowerStep);
        q[k] = rows.row;
        rows.row = _mm256_add_ps(rows.row, rows.step);
      }
    }
    __m256 u[8];
    for (int h = 0; h < 8; h += 4) {
      const __m256 t0 = _mm256_unpacklo_ps(q[h], q[h + 1]), t1 = _mm256_unpackhi_ps(q[h], q[h + 1]);
      const __m256 t2 = _mm256_unpacklo_ps(q[h + 2], q[h + 3]), t3 = _mm256_unpackhi_ps(q[h + 2], q[h + 3]);
      u[h] = _mm256_shuffle_ps(t0, t2, 0x44);
      u[h + 1] = _mm256_shuffle_ps(t0, t2, 0xEE);
      u[h + 2] = _mm256_shuffle_ps(t1, t3, 0x44);
      u[h + 3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
    for (int k = 0; k < 4; k++) {
      f[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
      f[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
  }
};

// Eight floats as doubles, a + d * g in double for eight rows, and back.
// (The zero-masked forms with every lane set: GCC 12 warns about the
// undefined source of the plain ones.)
inline __m512d wide8(__m256 v) { return _mm512_maskz_cvtps_pd(0xFF, v); }
inline __m512d wide8(__m256i v) { return _mm512_maskz_cvtepi32_pd(0xFF, v); }
inline __m256 alongRow8(__m256 a, __m512d d, __m512d g) {
  return _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(wide8(a), _mm512_mul_pd(d, g)));
}
inline __mmask8 inInt32(__m512d v) {
  return _mm512_cmp_pd_mask(_mm512_abs_pd(v), _mm512_set1_pd(2147483647.0), _CMP_LT_OQ);
}
// ceilToInt (or, Wrap, ceilToU32) of eight doubles.
template <bool Wrap = false>
inline __m256i ceilToIntOct(__m512d v) {
  if (inInt32(v) != 0xFF) [[unlikely]] {
    alignas(64) double d[8];
    alignas(32) int32_t t[8];
    _mm512_store_pd(d, v);
    for (int k = 0; k < 8; k++) t[k] = Wrap ? int32_t(ceilToU32(d[k])) : ceilToInt(d[k]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
  }
  const __m512d up = _mm512_maskz_roundscale_pd(0xFF, v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  return _mm512_maskz_cvttpd_epi32(0xFF, up);
}
// surelyInside for eight rows.
inline int surelyInside8(__m256i start, __m256i step, __m256 stepsF, int64_t limit) {
  const __m256 margin = _mm256_set1_ps(2048.0f), top = _mm256_set1_ps(float(double(limit) - 2048.0));
  const __m256 a = _mm256_cvtepi32_ps(start);
  const __m256 d = _mm256_cvtepi32_ps(step);
  const __m256 b = _mm256_add_ps(a, _mm256_mul_ps(stepsF, d));
  const __m256 small =
      _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), d), _mm256_set1_ps(67108864.0f), _CMP_LT_OS);
  const __m256 ok = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(a, margin, _CMP_GE_OS), _mm256_cmp_ps(a, top, _CMP_LT_OS)),
      _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(b, margin, _CMP_GE_OS), _mm256_cmp_ps(b, top, _CMP_LT_OS)), small));
  return _mm256_movemask_ps(ok);
}

// The end values of a batch of eight rows.
struct OctetEnds {
  __m256 uzL, vzL, wL, uzR, vzR, wR;
};

// One batch of eight rows from row r: ends, counts, starts, steps and depth
// values into q, the rows' end values into e; the same operations as
// perspectiveRowsWide, eight lanes at a time.
VVZ_INLINE void rowsOfOctet(const RasterTarget& t, const Texture& tex, const Gradients& g, const __m256 f[8],
                            __m256i rowsAt, int32_t rowsLeft, RowBatch<8>& q, OctetEnds& e) {
  const __m256 far = _mm256_set1_ps(kFarEnd), nearFar = _mm256_set1_ps(-kFarEnd);
  const __m256i half = _mm256_set1_epi32(32768), one = _mm256_set1_epi32(1);
  const __m512d gu = _mm512_set1_pd(g.uz), gv = _mm512_set1_pd(g.vz), gw = _mm512_set1_pd(g.w);
  const __m512d scale = _mm512_set1_pd(65536.0);
  // Ends: a bound replaces an edge beyond it (and a NaN edge).
  const __m256i xl =
      _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_min_ps(_mm256_max_ps(f[0], _mm256_set1_ps(t.xMin)), far)));
  const __m256i xr =
      _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_max_ps(_mm256_min_ps(f[4], _mm256_set1_ps(t.xMax)), nearFar)));
  const __m512d dl = _mm512_sub_pd(wide8(xl), wide8(f[0]));
  const __m512d dr = _mm512_sub_pd(wide8(xr), wide8(f[4]));
  e.uzL = alongRow8(f[1], dl, gu), e.vzL = alongRow8(f[2], dl, gv), e.wL = alongRow8(f[3], dl, gw);
  e.uzR = alongRow8(f[5], dr, gu), e.vzR = alongRow8(f[6], dr, gv), e.wR = alongRow8(f[7], dr, gw);
  const __m256 uL = _mm256_div_ps(e.uzL, e.wL), vL = _mm256_div_ps(e.vzL, e.wL);
  const __m256 uR = _mm256_div_ps(e.uzR, e.wR), vR = _mm256_div_ps(e.vzR, e.wR);
  // Steps over n - 1 pixels; rows of one pixel divide by 1 and get step 0.
  const __m256i nm1 = _mm256_sub_epi32(xr, xl);
  const __m256i longer = _mm256_cmpgt_epi32(nm1, _mm256_setzero_si256());
  const __m256i steps = _mm256_and_si256(longer, nm1);  // n - 1, or 0
  const __m512d divisor = wide8(_mm256_or_si256(steps, _mm256_andnot_si256(longer, one)));
  const __m256i dU = ceilToIntOct(_mm512_div_pd(_mm512_mul_pd(_mm512_sub_pd(wide8(uR), wide8(uL)), scale), divisor));
  const __m256i dV = ceilToIntOct(_mm512_div_pd(_mm512_mul_pd(_mm512_sub_pd(wide8(vR), wide8(vL)), scale), divisor));
  const __m256i z = _mm256_add_epi32(ceilToIntOct<true>(_mm512_mul_pd(wide8(e.wL), _mm512_set1_pd(t.depthScale))),
                                     _mm256_set1_epi32(int32_t(g.bias)));
  // A float times 65536 is exact.
  const __m256 fixed = _mm256_set1_ps(65536.0f);
  const __m256i U = _mm256_add_epi32(ceilToInt8(_mm256_mul_ps(uL, fixed)), half);
  const __m256i V = _mm256_add_epi32(ceilToInt8(_mm256_mul_ps(vL, fixed)), half);
  const __m256 stepsF = _mm256_cvtepi32_ps(steps);
  q.inside = surelyInside8(U, dU, stepsF, uLimitOf(tex)) & surelyInside8(V, dV, stepsF, vLimitOf(tex));
  const __m256i count = _mm256_add_epi32(nm1, one);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.p), _mm256_add_epi32(rowsAt, xl));
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.xl), xl);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.count), count);
  const int valid = rowsLeft < 8 ? (1 << rowsLeft) - 1 : 255;
  q.rows = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(count, _mm256_setzero_si256()))) & valid;
  q.longRows = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(nm1, _mm256_set1_epi32(16))));
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.uv[0]), U);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.uv[1]), V);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.duv[0]), _mm256_and_si256(longer, dU));
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.duv[1]), _mm256_and_si256(longer, dV));
  _mm256_store_si256(reinterpret_cast<__m256i*>(q.z), z);
}

// The rows of a batch to the operation; where it can take two rows of up to
// four pixels in one group (a small face's rows), it takes them in pairs.
// Rows of one face share no pixel, so the order they fill in changes
// nothing.
template <class Op, class LongRow>
VVZ_INLINE void emitOctet(Op& op, const RowBatch<8>& q, uint32_t dz, int32_t r, LongRow&& longRow) {
  prefetchRows(op, q);
  unsigned rest = unsigned(q.rows);
  if constexpr (requires { op.pairOfRows(q, 0, 1, dz); }) {
    const __m256i counts = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.count));
    unsigned pairs = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(5), counts)))) &
                     unsigned(q.inside) & rest;
    if (op.narrow()) {
      for (; std::popcount(pairs) >= 2; pairs &= pairs - 1, pairs &= pairs - 1) {
        const int a = std::countr_zero(pairs), b = std::countr_zero(pairs & (pairs - 1));
        op.pairOfRows(q, a, b, dz);
        rest &= ~(1u << a | 1u << b);
      }
    }
  }
  emitRowsOf(op, q, rest, dz, r, std::forward<LongRow>(longRow));
}

// Rows rFrom ... rTo - 1 of a perspective-textured triangle, eight at a
// time; then each row's run goes to the operation.
template <class Op>
void perspectiveRows8(const RasterTarget& t, Op& op, const Gradients& g, RowQuadsWide& quads, int32_t rFrom,
                      int32_t rTo, int32_t rowIndex) {
  const uint32_t w = uint32_t(t.width);
  const __m256i rowOffsets =
      _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(w)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i rowsAt = _mm256_add_epi32(_mm256_set1_epi32(rowIndex), rowOffsets);
  const __m256i eightRows = _mm256_set1_epi32(int32_t(8 * w));
  RowOctets octets{quads};
  RowBatch<8> q;
  for (int32_t r = rFrom; r < rTo; r += 8) {
    __m256 f[8];  // left x, uz, vz, w, right x, uz, vz, w
    octets.next(r, f);
    OctetEnds e;
    rowsOfOctet(t, op.tex, g, f, rowsAt, rTo - r, q, e);
    rowsAt = _mm256_add_epi32(rowsAt, eightRows);
    emitOctet(op, q, g.dz, r, [&](PixelRun& run, int32_t k) {
      alignas(32) float ends[6][8];
      _mm256_store_ps(ends[0], e.uzL);
      _mm256_store_ps(ends[1], e.vzL);
      _mm256_store_ps(ends[2], e.wL);
      _mm256_store_ps(ends[3], e.uzR);
      _mm256_store_ps(ends[4], e.vzR);
      _mm256_store_ps(ends[5], e.wR);
      longRowOf(op, run, g, ends[0], 8, k, q.count[k]);
    });
  }
}

// Vector runs need row and column in 16-bit lanes, so textures of up to
// 32767 texels a side.
inline bool inSixteenBitLanes(const Texture& t) { return t.width <= 32767 && t.height <= 32767; }

// The pixel rules on eight pixels: the four-pixel forms in each half
// (unpack and pack stay inside each half).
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

template <class Pixel>
struct Lanes8;
template <>
struct Lanes8<CopyPixel> : Lanes4<CopyPixel> {
  using Lanes4<CopyPixel>::Lanes4;
  using Lanes4<CopyPixel>::operator();
  __m256i operator()(__m256i, __m256i texels) const { return texels; }
};
template <>
struct Lanes8<LitPixel> : Lanes4<LitPixel> {
  using Lanes4<LitPixel>::Lanes4;
  using Lanes4<LitPixel>::operator();
  __m256i operator()(__m256i screen, __m256i texels) const {
    return _mm256_or_si256(_mm256_and_si256(screen, _mm256_set1_epi32(int32_t(0xFF000000u))),
                           stepLight8(texels, steps));
  }
};
template <>
struct Lanes8<BlendPixel> : Lanes4<BlendPixel> {
  using Lanes4<BlendPixel>::Lanes4;
  using Lanes4<BlendPixel>::operator();
  __m256i operator()(__m256i s, __m256i t) const {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    const __m256i sf = _mm256_broadcastsi128_si256(screenFactor), tf = _mm256_broadcastsi128_si256(texelFactor);
    auto scaled = [&](__m256i bytes16, __m256i factor) {
      return _mm256_mulhi_epu16(_mm256_add_epi16(bytes16, one), factor);
    };
    const __m256i lo =
        _mm256_add_epi16(scaled(_mm256_unpacklo_epi8(s, zero), sf), scaled(_mm256_unpacklo_epi8(t, zero), tf));
    const __m256i hi =
        _mm256_add_epi16(scaled(_mm256_unpackhi_epi8(s, zero), sf), scaled(_mm256_unpackhi_epi8(t, zero), tf));
    return _mm256_packus_epi16(lo, hi);
  }
};
template <>
struct Lanes8<AddPixel> : Lanes4<AddPixel> {
  using Lanes4<AddPixel>::Lanes4;
  using Lanes4<AddPixel>::operator();
  __m256i operator()(__m256i s, __m256i t) const { return _mm256_adds_epu8(s, stepLight8(t, steps)); }
};

// A textured operation eight pixels at a time, those in the mask's lanes
// only: depth test, texel fetch, colour and stores, all masked, without a
// branch. Runs that would leave the texture take the plain loop.
template <bool Equal, bool WriteDepth, class Pixel>
struct EightPixelOp {
  uint32_t* frame;
  uint32_t* depth;
  Texture tex;
  Pixel pixel;
  Lanes8<Pixel> lanes;

  EightPixelOp(const RasterTarget& t, const Texture& texture, const Pixel& p)
      : frame(t.frame), depth(t.depth), tex(texture), pixel(p), lanes(p) {}

  bool narrow() const { return inSixteenBitLanes(tex); }

  // The texels and screen pixels of every lane of the run are loaded whether
  // it passes or not (a walk handed over unclamped stays inside the
  // texture), so that the loads need not wait for the depth test.
  static void group8(uint32_t* __restrict fb, uint32_t* __restrict db, __m256i z, __m256i u, __m256i v,
                     const uint32_t* __restrict texels, __m256i widthAndOne, const Lanes8<Pixel>& px, __mmask8 live) {
    const __m256i stored = _mm256_maskz_loadu_epi32(live, db);
    const __mmask8 pass =
        Equal ? _mm256_mask_cmpge_epu32_mask(live, z, stored) : _mm256_mask_cmpgt_epu32_mask(live, z, stored);
    // Column in the low 16 bits, row in the high ones: madd gives column * 1
    // + row * width.
    const __m256i rowMask = _mm256_set1_epi32(int32_t(0xFFFF0000u));
    const __m256i index =
        _mm256_madd_epi16(_mm256_or_si256(_mm256_and_si256(v, rowMask), _mm256_srli_epi32(u, 16)), widthAndOne);
    const __m256i t = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), live, index, texels, 4);
    const __m256i screen = Pixel::kReadsScreen ? _mm256_maskz_loadu_epi32(live, fb) : _mm256_setzero_si256();
    _mm256_mask_storeu_epi32(fb, pass, px(screen, t));
    if constexpr (WriteDepth) _mm256_mask_storeu_epi32(db, pass, z);
  }

  // The same for four pixels: the run's first group when that is all of it.
  // Four plain loads fetch the texels in less time than a gather.
  static void group4(uint32_t* __restrict fb, uint32_t* __restrict db, __m128i z, __m128i u, __m128i v,
                     const uint32_t* __restrict texels, __m128i widthAndOne, const Lanes8<Pixel>& px, __mmask8 live) {
    const __m128i stored = _mm_maskz_loadu_epi32(live, db);
    const __mmask8 pass =
        Equal ? _mm_mask_cmpge_epu32_mask(live, z, stored) : _mm_mask_cmpgt_epu32_mask(live, z, stored);
    alignas(16) int32_t at[4];  // lanes past the run fetch texel 0
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_maskz_mov_epi32(live, texelIndex4(u, v, widthAndOne)));
    const __m128i t =
        _mm_setr_epi32(int32_t(texels[at[0]]), int32_t(texels[at[1]]), int32_t(texels[at[2]]), int32_t(texels[at[3]]));
    const __m128i screen = Pixel::kReadsScreen ? _mm_maskz_loadu_epi32(live, fb) : _mm_setzero_si128();
    _mm_mask_storeu_epi32(fb, pass, px(screen, t));
    if constexpr (WriteDepth) _mm_mask_storeu_epi32(db, pass, z);
  }

  // Rows a and b of a batch, each of one to four pixels inside the texture,
  // in one group: row a in the low half, row b in the high one.
  void pairOfRows(const RowBatch<8>& q, int a, int b, uint32_t dz) const {
    const __mmask8 liveA = __mmask8(_bzhi_u32(0xF, uint32_t(q.count[a])));
    const __mmask8 liveB = __mmask8(_bzhi_u32(0xF, uint32_t(q.count[b])));
    const __mmask8 live = __mmask8(liveA | liveB << 4);
    uint32_t* fbA = frame + q.p[a];
    uint32_t* fbB = frame + q.p[b];
    uint32_t* dbA = depth + q.p[a];
    uint32_t* dbB = depth + q.p[b];
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    auto rampPair = [&](uint32_t startA, uint32_t stepA, uint32_t startB, uint32_t stepB) {
      const __m256i start = _mm256_set_m128i(_mm_set1_epi32(int32_t(startB)), _mm_set1_epi32(int32_t(startA)));
      const __m256i step = _mm256_set_m128i(_mm_set1_epi32(int32_t(stepB)), _mm_set1_epi32(int32_t(stepA)));
      return _mm256_add_epi32(start, _mm256_mullo_epi32(step, steps));
    };
    const __m256i z = rampPair(q.z[a], dz, q.z[b], dz);
    const __m256i u = rampPair(q.uv[0][a], q.duv[0][a], q.uv[0][b], q.duv[0][b]);
    const __m256i v = rampPair(q.uv[1][a], q.duv[1][a], q.uv[1][b], q.duv[1][b]);
    const __m256i stored = _mm256_set_m128i(_mm_maskz_loadu_epi32(liveB, dbB), _mm_maskz_loadu_epi32(liveA, dbA));
    const __mmask8 pass =
        Equal ? _mm256_mask_cmpge_epu32_mask(live, z, stored) : _mm256_mask_cmpgt_epu32_mask(live, z, stored);
    const __m256i rowMask = _mm256_set1_epi32(int32_t(0xFFFF0000u));
    const __m256i widthAndOne = _mm256_set1_epi32(int32_t(uint32_t(tex.width) << 16 | 1u));
    const __m256i index =
        _mm256_madd_epi16(_mm256_or_si256(_mm256_and_si256(v, rowMask), _mm256_srli_epi32(u, 16)), widthAndOne);
    const __m256i t = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), live, index, tex.texels, 4);
    const __m256i screen = Pixel::kReadsScreen
                               ? _mm256_set_m128i(_mm_maskz_loadu_epi32(liveB, fbB), _mm_maskz_loadu_epi32(liveA, fbA))
                               : _mm256_setzero_si256();
    const __m256i out = lanes(screen, t);
    // Each row by an eight-lane masked store of the register whose low half
    // it is (row b's by the halves swapped). A four-lane store of a half
    // would let the compiler store it straight from the wide register by an
    // extract, which has no fault suppression: lanes past a row that ends at
    // an unmapped page would fault even though they are masked.
    auto swapped = [](__m256i x) { return _mm256_permute2x128_si256(x, x, 0x01); };
    _mm256_mask_storeu_epi32(fbA, __mmask8(pass & 0xF), out);
    _mm256_mask_storeu_epi32(fbB, __mmask8(pass >> 4), swapped(out));
    if constexpr (WriteDepth) {
      _mm256_mask_storeu_epi32(dbA, __mmask8(pass & 0xF), z);
      _mm256_mask_storeu_epi32(dbB, __mmask8(pass >> 4), swapped(z));
    }
  }

  template <bool Clamp, int Fixed>
  VVZ_INLINE void run(const PixelRun& r) {
    if (!Clamp && narrow())
      runWide<Fixed>(r);
    else
      runPlain<Equal, WriteDepth, Clamp>(frame, depth, tex, pixel, r, 0, Fixed ? Fixed : r.count);
  }

  // A run eight pixels at a time; the last group masked to the run's end.
  template <int Fixed>
  void runWide(const PixelRun& r) {
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex.texels;
    const Lanes8<Pixel> px = lanes;
    const int32_t count = Fixed ? Fixed : r.count;
    __m256i z = ramp8(r.z, r.dz), u = ramp8(r.u, r.du), v = ramp8(r.v, r.dv);
    const __m256i widthAndOne = _mm256_set1_epi32(int32_t(uint32_t(tex.width) << 16 | 1u));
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

  // Consecutive 16-pixel blocks whose walks stay inside the texture, two
  // groups each; the depth values run on across blocks.
  bool runBlocks(const PixelRun& r, const BlockWalks& walks, int32_t blocks) {
    if (!narrow()) return false;
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex.texels;
    const Lanes8<Pixel> px = lanes;
    __m256i z = ramp8(r.z, r.dz);
    const __m256i z8 = _mm256_set1_epi32(int32_t(8 * r.dz));
    const __m256i widthAndOne = _mm256_set1_epi32(int32_t(uint32_t(tex.width) << 16 | 1u));
    for (int32_t b = 0; b < blocks; b++, fb += 16, db += 16) {
      const __m256i u = ramp8(walks.u[b], walks.du[b]), v = ramp8(walks.v[b], walks.dv[b]);
      group8(fb, db, z, u, v, texels, widthAndOne, px, 0xFF);
      z = _mm256_add_epi32(z, z8);
      group8(fb + 8, db + 8, z, _mm256_add_epi32(u, _mm256_set1_epi32(int32_t(8 * walks.du[b]))),
             _mm256_add_epi32(v, _mm256_set1_epi32(int32_t(8 * walks.dv[b]))), texels, widthAndOne, px, 0xFF);
      z = _mm256_add_epi32(z, z8);
    }
    return true;
  }
};

// Flat: its colour and depth values at the passing pixels of a group.
inline void fillPassing(const FlatOp& op, int32_t at, __mmask8 pass, __m256i z) {
  _mm256_mask_storeu_epi32(op.depth + at, pass, z);
  _mm256_mask_storeu_epi32(op.frame + at, pass, _mm256_set1_epi32(int32_t(op.colour)));
}
// TintBlend: the three channels' entries by gathers of four bytes each, the
// entry in the lowest; the tables are followed by one more row, so that the
// last entries' three bytes after them lie inside it.
inline void fillPassing(const TintOp& op, int32_t at, __mmask8 pass, __m256i) {
  const uint8_t* tables = op.table[0];
  const __m256i byte = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  const __m256i s = _mm256_maskz_loadu_epi32(pass, op.frame + at);
  const __m256i red = _mm256_and_si256(_mm256_srli_epi32(s, 16), byte);
  const __m256i green = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(s, 8), byte), _mm256_set1_epi32(256));
  const __m256i blue = _mm256_add_epi32(_mm256_and_si256(s, byte), _mm256_set1_epi32(512));
  const __m256i r8 = _mm256_and_si256(_mm256_mmask_i32gather_epi32(zero, pass, red, tables, 1), byte);
  const __m256i g8 = _mm256_and_si256(_mm256_mmask_i32gather_epi32(zero, pass, green, tables, 1), byte);
  const __m256i b8 = _mm256_and_si256(_mm256_mmask_i32gather_epi32(zero, pass, blue, tables, 1), byte);
  const __m256i rgb = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r8, 16), _mm256_slli_epi32(g8, 8)), b8);
  const __m256i out = _mm256_ternarylogic_epi32(_mm256_set1_epi32(int32_t(0xFF000000u)), s, rgb, 0xCA);
  _mm256_mask_storeu_epi32(op.frame + at, pass, out);
}

// The flat kinds eight pixels at a time: the strict depth test under the
// run's mask, then the kind's rule at the passing pixels.
template <class Plain>
struct FlatEight : Plain {
  Texture tex{};
  explicit FlatEight(const Plain& plain) : Plain(plain) {}
  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    const uint32_t* db = this->depth + r.p;
    __m256i z = ramp8(r.z, r.dz);
    const __m256i z8 = _mm256_set1_epi32(int32_t(8 * r.dz));
    for (int32_t i = 0; i < r.count; i += 8, z = _mm256_add_epi32(z, z8)) {
      const __mmask8 live = r.count - i >= 8 ? __mmask8(0xFF) : __mmask8(_bzhi_u32(0xFF, uint32_t(r.count - i)));
      const __mmask8 pass = _mm256_mask_cmpgt_epu32_mask(live, z, _mm256_maskz_loadu_epi32(live, db + i));
      if (pass != 0) fillPassing(*this, r.p + i, pass, z);
    }
  }
};

// Glass eight pixels at a time: the depth test, then by gathers under the
// passing lanes the bump texel, the source point's row offset and depth, and
// the frame copy's pixel. The bump texels' two bytes come in four-byte
// loads, so a group that reaches the picture's last texel (whose next two
// bytes lie past it) takes the plain loop, as do walks that leave the
// picture and pictures too wide for 16-bit lanes.
struct GlassEight : GlassOp {
  explicit GlassEight(const GlassOp& plain) : GlassOp(plain) {}

  bool narrow() const { return inSixteenBitLanes(tex); }

  // What every group of a run takes: the rule's bounds and the row's base.
  struct Frame {
    __m256i lastTexel, widthAndOne, xMin, xMax, rowMin, rowMax, rowBase;
  };
  Frame frameOf(const PixelRun& r) const {
    return {_mm256_set1_epi32(tex.width * tex.height - 1),
            _mm256_set1_epi32(int32_t(uint32_t(tex.width) << 16 | 1u)),
            _mm256_set1_epi32(rule.xMin),
            _mm256_set1_epi32(rule.xMax),
            _mm256_set1_epi32(rule.rowMinOffset),
            _mm256_set1_epi32(rule.rowMaxOffset),
            _mm256_set1_epi32((r.y - 32) * width)};
  }

  // The texel index of each lane's walk.
  static __m256i indexOf(const Frame& f, __m256i u, __m256i v) {
    const __m256i rowMask = _mm256_set1_epi32(int32_t(0xFFFF0000u));
    return _mm256_madd_epi16(_mm256_or_si256(_mm256_and_si256(v, rowMask), _mm256_srli_epi32(u, 16)), f.widthAndOne);
  }

  // The source points of pixels i ... i + 7 (those in pass) from their bump
  // texels.
  __m256i sourcesOf(const PixelRun& r, const Frame& f, int32_t i, __mmask8 pass, __m256i index) const {
    const __m256i low6 = _mm256_set1_epi32(63), zero = _mm256_setzero_si256();
    const uint8_t* bumps = reinterpret_cast<const uint8_t*>(tex.texels);
    const __m256i bump = _mm256_mmask_i32gather_epi32(zero, pass, index, bumps, 2);
    const __m256i d0 = _mm256_and_si256(bump, low6);
    const __m256i d1 = _mm256_and_si256(_mm256_srli_epi32(bump, 8), low6);
    const __m256i column = ramp8(uint32_t(r.x + i - 32), 1);
    const __m256i col = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(column, d1), f.xMin), f.xMax);
    const __m256i offset = _mm256_mmask_i32gather_epi32(zero, pass, d0, rule.rowOffset, 4);
    const __m256i row = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(f.rowBase, offset), f.rowMin), f.rowMax);
    return _mm256_add_epi32(row, col);
  }

  // Pixels i ... i + 7 (those in pass) from the frame copy at their source
  // points.
  void store(const PixelRun& r, int32_t i, __mmask8 pass, __m256i z, __m256i source) {
    const __m256i zero = _mm256_setzero_si256();
    // A source point in front of the glass belongs to a nearer object: the
    // pixel straight behind the glass instead.
    const __m256i sourceDepth = _mm256_mmask_i32gather_epi32(zero, pass, source, depth, 4);
    source = _mm256_mask_blend_epi32(_mm256_mask_cmplt_epu32_mask(pass, z, sourceDepth), source,
                                     ramp8(uint32_t(r.p + i), 1));
    const __m256i copy = _mm256_mmask_i32gather_epi32(zero, pass, source, rule.frameCopy, 4);
    const __m256i screen = _mm256_maskz_loadu_epi32(pass, frame + r.p + i);
    // Bits of the screen where the mask has them, of the copy elsewhere.
    const __m256i out = _mm256_ternarylogic_epi32(_mm256_set1_epi32(int32_t(0xFF000000u)), screen, copy, 0xCA);
    _mm256_mask_storeu_epi32(frame + r.p + i, pass, out);
  }

  // Pixels i ... i + 7 of the run (those in live), with their depth values
  // z, texel walks u and v (steps du, dv) and buffer indices from r.p + i.
  void group(const PixelRun& r, const Frame& f, int32_t i, __mmask8 live, __m256i z, __m256i u, __m256i v,
             uint32_t du, uint32_t dv) {
    const __mmask8 pass = _mm256_mask_cmpgt_epu32_mask(live, z, _mm256_maskz_loadu_epi32(live, depth + r.p + i));
    if (pass == 0) return;
    const __m256i index = indexOf(f, u, v);
    if (_mm256_mask_cmpeq_epi32_mask(pass, index, f.lastTexel) != 0) {
      PixelRun part = r;
      part.p = r.p + i;
      part.x = r.x + i;
      part.count = std::popcount(unsigned(live));
      part.z = uint32_t(_mm256_cvtsi256_si32(z));
      part.u = uint32_t(_mm256_cvtsi256_si32(u));
      part.v = uint32_t(_mm256_cvtsi256_si32(v));
      part.du = du;
      part.dv = dv;
      GlassOp::run<false, 0>(part);
      return;
    }
    store(r, i, pass, z, sourcesOf(r, f, i, pass, index));
  }

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    if (Clamp || !narrow()) {
      GlassOp::run<Clamp, Fixed>(r);
      return;
    }
    const int32_t count = Fixed ? Fixed : r.count;
    const Frame f = frameOf(r);
    __m256i z = ramp8(r.z, r.dz), u = ramp8(r.u, r.du), v = ramp8(r.v, r.dv);
    const __m256i z8 = _mm256_set1_epi32(int32_t(8 * r.dz)), u8 = _mm256_set1_epi32(int32_t(8 * r.du)),
                  v8 = _mm256_set1_epi32(int32_t(8 * r.dv));
    for (int32_t i = 0; i < count; i += 8) {
      const __mmask8 live = count - i >= 8 ? __mmask8(0xFF) : __mmask8(_bzhi_u32(0xFF, uint32_t(count - i)));
      group(r, f, i, live, z, u, v, r.du, r.dv);
      z = _mm256_add_epi32(z, z8);
      u = _mm256_add_epi32(u, u8);
      v = _mm256_add_epi32(v, v8);
    }
  }

  // Consecutive 16-pixel blocks whose walks stay inside the picture, two
  // groups each; the depth values run on across blocks. On wide frames in two
  // passes: the first finds every group's source points and sends their
  // depth and copy lines on their way, the second reads them and stores. Up
  // to 32 rows away, there the source rows lie beyond the core's cache, and
  // one group's loads, each waiting for the one before, would wait in turn.
  // Glass writes no depth and the copy is not the frame, so the second pass
  // reads what the first would have.
  // Frames narrower than this keep the source rows in the core's cache: one
  // pass, each group on its own.
  static constexpr int32_t kPrefetchWidth = 1024;
  bool runBlocks(const PixelRun& r, const BlockWalks& walks, int32_t blocks) {
    if (!narrow()) return false;
    const Frame f = frameOf(r);
    const __m256i z8 = _mm256_set1_epi32(int32_t(8 * r.dz));
    if (width < kPrefetchWidth) {
      __m256i z = ramp8(r.z, r.dz);
      for (int32_t b = 0; b < blocks; b++) {
        const uint32_t du = walks.du[b], dv = walks.dv[b];
        const __m256i u = ramp8(walks.u[b], du), v = ramp8(walks.v[b], dv);
        group(r, f, 16 * b, 0xFF, z, u, v, du, dv);
        z = _mm256_add_epi32(z, z8);
        group(r, f, 16 * b + 8, 0xFF, z, _mm256_add_epi32(u, _mm256_set1_epi32(int32_t(8 * du))),
              _mm256_add_epi32(v, _mm256_set1_epi32(int32_t(8 * dv))), du, dv);
        z = _mm256_add_epi32(z, z8);
      }
      return true;
    }
    constexpr int32_t kGroups = 2 * kBlockBatch;
    alignas(32) int32_t sources[kGroups][8];
    __mmask8 passes[kGroups];
    bool plain[kGroups];
    __m256i z = ramp8(r.z, r.dz);
    for (int32_t k = 0; k < 2 * blocks; k++, z = _mm256_add_epi32(z, z8)) {
      const int32_t b = k / 2, i = 8 * k;
      const uint32_t du = walks.du[b], dv = walks.dv[b], half = uint32_t(k & 1) * 8;
      const __m256i u = ramp8(walks.u[b] + half * du, du), v = ramp8(walks.v[b] + half * dv, dv);
      const __mmask8 pass =
          _mm256_cmpgt_epu32_mask(z, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + r.p + i)));
      passes[k] = pass;
      plain[k] = false;
      if (pass == 0) continue;
      const __m256i index = indexOf(f, u, v);
      if (_mm256_mask_cmpeq_epi32_mask(pass, index, f.lastTexel) != 0) {
        plain[k] = true;
        continue;
      }
      _mm256_store_si256(reinterpret_cast<__m256i*>(sources[k]), sourcesOf(r, f, i, pass, index));
      for (unsigned m = pass; m != 0; m &= m - 1) {
        const int32_t at = sources[k][std::countr_zero(m)];
        _mm_prefetch(reinterpret_cast<const char*>(depth + at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(rule.frameCopy + at), _MM_HINT_T0);
      }
    }
    z = ramp8(r.z, r.dz);
    for (int32_t k = 0; k < 2 * blocks; k++, z = _mm256_add_epi32(z, z8)) {
      const int32_t b = k / 2, i = 8 * k;
      if (plain[k]) {
        const uint32_t du = walks.du[b], dv = walks.dv[b], half = uint32_t(k & 1) * 8;
        group(r, f, i, 0xFF, z, ramp8(walks.u[b] + half * du, du), ramp8(walks.v[b] + half * dv, dv), du, dv);
      } else if (passes[k] != 0) {
        store(r, i, passes[k], z, _mm256_load_si256(reinterpret_cast<const __m256i*>(sources[k])));
      }
    }
    return true;
  }
};

struct Avx512Raster {
  template <bool Equal, bool WriteDepth, class Pixel>
  using Op = EightPixelOp<Equal, WriteDepth, Pixel>;
  template <class Plain>
  using Flat = FlatEight<Plain>;
  using Glass = GlassEight;

  template <Mapping Map, class Op>
  static void raster(const RasterTarget& t, const Triangle& tri, Op& op) {
    WideSetup s = setUpWide<Map>(t, tri);
    // The band's rows; the edges step through the rows above them.
    forEachRun(t.band, s.rT, s.rB, [&](int32_t from, int32_t to) {
      s.quads.skip(s.rT, from);
      if constexpr (Map == Mapping::Perspective)
        perspectiveRows8(t, op, s.g, s.quads, from, to, from * t.width);
      else
        affineRowsWide(t, op, s.g, s.quads, from, to, from * t.width);
    });
  }
};

}  // namespace

extern const RasterPath kAvx512Path = pathOf<Avx512Raster>("avx512", &kAvx2Drawers);
