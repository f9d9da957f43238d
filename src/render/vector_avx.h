// The 256-bit forms shared by the AVX2 and AVX-512 paths (raster_avx2.cpp,
// raster_avx512.cpp): the set-up in registers, the edges of four rows with
// the left and right edge in one register, and the four-row batches of both
// mappings. Each including file compiles them with its own target flags; the
// operations are those of the plain code, in its order, lane by lane.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/numbers.h"
#include "render/edges.h"
#include "render/vector_sse.h"

namespace rnd_detail {
namespace {

// The named roundings of four doubles (four rows side by side) and of eight
// floats; lanes outside the int32 range go through the scalar ones.
VVZ_INLINE __m128i ceilToIntQuad(__m256d v) {
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(-2147483648.0), _CMP_GT_OQ),
                                       _mm256_cmp_pd(v, _mm256_set1_pd(2147483647.0), _CMP_LT_OQ));
  if (_mm256_movemask_pd(inside) != 15) [[unlikely]] {
    alignas(32) double d[4];
    _mm256_store_pd(d, v);
    return _mm_setr_epi32(ceilToInt(d[0]), ceilToInt(d[1]), ceilToInt(d[2]), ceilToInt(d[3]));
  }
  return _mm256_cvttpd_epi32(_mm256_ceil_pd(v));
}
VVZ_INLINE __m128i ceilToU32Quad(__m256d v) {
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(-2147483648.0), _CMP_GT_OQ),
                                       _mm256_cmp_pd(v, _mm256_set1_pd(2147483647.0), _CMP_LT_OQ));
  if (_mm256_movemask_pd(inside) != 15) [[unlikely]] {
    alignas(32) double d[4];
    _mm256_store_pd(d, v);
    return _mm_setr_epi32(int32_t(ceilToU32(d[0])), int32_t(ceilToU32(d[1])), int32_t(ceilToU32(d[2])),
                          int32_t(ceilToU32(d[3])));
  }
  return _mm256_cvttpd_epi32(_mm256_ceil_pd(v));
}
VVZ_INLINE __m256i ceilToInt8(__m256 v) {
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-2147483648.0f), _CMP_GT_OQ),
                                      _mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_LT_OQ));
  if (_mm256_movemask_ps(inside) != 255) [[unlikely]] {
    alignas(32) float f[8];
    alignas(32) int32_t t[8];
    _mm256_store_ps(f, v);
    for (int k = 0; k < 8; k++) t[k] = ceilToInt(f[k]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
  }
  return _mm256_cvttps_epi32(_mm256_ceil_ps(v));
}

// ceilToInt of four floats; in range the rounded value converts exactly.
VVZ_INLINE __m128i ceilToInt4Rounded(__m128 v) {
  const __m128 inside =
      _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-2147483648.0f)), _mm_cmplt_ps(v, _mm_set1_ps(2147483648.0f)));
  if (_mm_movemask_ps(inside) != 15) [[unlikely]]
    return ceilToInt4(v);
  return _mm_cvttps_epi32(_mm_ceil_ps(v));
}

// The first and last pixel of four rows' spans from their left and right
// edges: a bound replaces an edge beyond it (and a NaN edge), and ends are
// held within kFarEnd, where both roundings are exact conversions.
VVZ_INLINE void spanEndsRounded(__m128 left, __m128 right, __m128 xMin, __m128 xMax, __m128i& xl, __m128i& xr) {
  const __m128 far = _mm_set1_ps(kFarEnd), nearFar = _mm_set1_ps(-kFarEnd);
  left = _mm_min_ps(_mm_max_ps(left, xMin), far);
  right = _mm_max_ps(_mm_min_ps(right, xMax), nearFar);
  xl = _mm_cvttps_epi32(_mm_ceil_ps(left));
  xr = _mm_cvttps_epi32(_mm_floor_ps(right));
}

// RowQuads with the left and right edge in one register: the left (x, uz,
// vz, w) in the low half, the right in the high half.
struct RowQuadsWide {
  __m256 row, step;
  __m256 lowerRow, lowerStep;  // the lower edge in both halves
  __m256 shortHalf;            // all bits set in the half of the short edge
  int32_t rMid;
  // Each edge as its (x, uz, vz, w) at the first row and its steps;
  // shortIsRight has all bits set when the short edge is the right one.
  RowQuadsWide(__m128 left, __m128 leftStep, __m128 right, __m128 rightStep, __m128 low, __m128 lowStep,
               __m128 shortIsRight, int32_t mid)
      : row(_mm256_set_m128(right, left)),
        step(_mm256_set_m128(rightStep, leftStep)),
        lowerRow(_mm256_set_m128(low, low)),
        lowerStep(_mm256_set_m128(lowStep, lowStep)),
        shortHalf(_mm256_set_m128(shortIsRight, _mm_andnot_ps(shortIsRight, _mm_castsi128_ps(_mm_set1_epi32(-1))))),
        rMid(mid) {}
  // Steps the edges through rows from ... to - 1 without handing them out, as
  // next() would.
  void skip(int32_t from, int32_t to) {
    for (int32_t r = from; r < to; r++) {
      if (r == rMid) {
        row = _mm256_blendv_ps(row, lowerRow, shortHalf);
        step = _mm256_blendv_ps(step, lowerStep, shortHalf);
      }
      row = _mm256_add_ps(row, step);
    }
  }
  // x, uz, vz and w of rows r ... r + 3, left ends in the low half.
  VVZ_INLINE void next(int32_t r, __m256& x, __m256& uz, __m256& vz, __m256& w) {
    __m256 q0, q1, q2, q3;
    const uint32_t j = uint32_t(rMid - r);  // the row of the batch that starts the lower half
    if (j >= 4) [[likely]] {
      q0 = row, q1 = _mm256_add_ps(q0, step), q2 = _mm256_add_ps(q1, step), q3 = _mm256_add_ps(q2, step);
      row = _mm256_add_ps(q3, step);
    } else {
      // Without branches: which row it is differs from face to face.
      __m256 qk[4];
      for (uint32_t k = 0; k < 4; k++) {
        const __m256 at = _mm256_and_ps(shortHalf, _mm256_castsi256_ps(_mm256_set1_epi32(-int32_t(k == j))));
        row = _mm256_blendv_ps(row, lowerRow, at);
        step = _mm256_blendv_ps(step, lowerStep, at);
        qk[k] = row;
        row = _mm256_add_ps(row, step);
      }
      q0 = qk[0], q1 = qk[1], q2 = qk[2], q3 = qk[3];
    }
    const __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpackhi_ps(q0, q1);
    const __m256 t2 = _mm256_unpacklo_ps(q2, q3), t3 = _mm256_unpackhi_ps(q2, q3);
    x = _mm256_shuffle_ps(t0, t2, 0x44);
    uz = _mm256_shuffle_ps(t0, t2, 0xEE);
    vz = _mm256_shuffle_ps(t1, t3, 0x44);
    w = _mm256_shuffle_ps(t1, t3, 0xEE);
  }
};

// surelyInside for the u walks (lanes 0 ... 3) and the v walks (lanes 4 ...
// 7) at once, against their tops (limit - 2048 each): bit k when both walks
// of row k surely stay inside.
VVZ_INLINE int surelyInsideWide(__m256i start, __m256i step, __m128 stepsF, __m256 top) {
  const __m256 margin = _mm256_set1_ps(2048.0f);
  const __m256 a = _mm256_cvtepi32_ps(start);
  const __m256 d = _mm256_cvtepi32_ps(step);
  const __m256 b = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set_m128(stepsF, stepsF), d));
  const __m256 small =
      _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), d), _mm256_set1_ps(67108864.0f), _CMP_LT_OS);
  const __m256 ok = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(a, margin, _CMP_GE_OS), _mm256_cmp_ps(a, top, _CMP_LT_OS)),
      _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(b, margin, _CMP_GE_OS), _mm256_cmp_ps(b, top, _CMP_LT_OS)), small));
  const int mask = _mm256_movemask_ps(ok);
  return mask & mask >> 4;
}

// True when every lane of the three lies inside the int32 range (NaN does
// not).
inline bool inInt32(__m256d a, __m256d b, __m256d c) {
  const __m256d magnitude = _mm256_set1_pd(-0.0), limit = _mm256_set1_pd(2147483647.0);
  const __m256d ok = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(magnitude, a), limit, _CMP_LT_OQ),
                                                 _mm256_cmp_pd(_mm256_andnot_pd(magnitude, b), limit, _CMP_LT_OQ)),
                                   _mm256_cmp_pd(_mm256_andnot_pd(magnitude, c), limit, _CMP_LT_OQ));
  return _mm256_movemask_pd(ok) == 15;
}

// ceilToInt of a and b and ceilToU32 of c, four lanes each. The three share
// one range check: in range, each is its rounded value converted.
VVZ_INLINE void ceilThree(__m256d a, __m256d b, __m256d c, __m128i& A, __m128i& B, __m128i& C) {
  if (inInt32(a, b, c)) [[likely]] {
    A = _mm256_cvttpd_epi32(_mm256_ceil_pd(a));
    B = _mm256_cvttpd_epi32(_mm256_ceil_pd(b));
    C = _mm256_cvttpd_epi32(_mm256_ceil_pd(c));
  } else {
    A = ceilToIntQuad(a);
    B = ceilToIntQuad(b);
    C = ceilToU32Quad(c);
  }
}

// Four floats as doubles, a + d * g in double for four rows, and back.
inline __m256d wide(__m128 v) { return _mm256_cvtps_pd(v); }
inline __m128 alongRowWide(__m128 a, __m256d d, __m256d g) {
  return _mm256_cvtpd_ps(_mm256_add_pd(wide(a), _mm256_mul_pd(d, g)));
}
inline __m128 lowHalf(__m256 v) { return _mm256_castps256_ps128(v); }
inline __m128 highHalf(__m256 v) { return _mm256_extractf128_ps(v, 1); }

// A corner's (sx, uz, vz, w) and its sy in every lane, straight from the
// vertex into registers (invZ, sx and sy lie side by side in it).
template <Mapping Map>
inline __m128 cornerLanes(const ScreenVertex* s, const float* uv, __m128& y) {
  const __m128 head = _mm_loadu_ps(&s->invZ);  // invZ, sx, sy, cx
  y = _mm_shuffle_ps(head, head, _MM_SHUFFLE(2, 2, 2, 2));
  __m128 tex = _mm_setzero_ps();  // u, v, 0, 0; a flat face has none
  if constexpr (Map != Mapping::Flat) tex = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)));
  if constexpr (Map == Mapping::Perspective) tex = _mm_mul_ps(tex, _mm_shuffle_ps(head, head, 0));
  const __m128 t = _mm_shuffle_ps(head, tex, _MM_SHUFFLE(1, 0, 0, 1));  // sx, invZ, uz, vz
  return _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 3, 2, 0));
}

// startEdge on registers: the edge from a (at height ay) to b, its steps
// from the row height factor h, started at row r.
inline void startEdgeWide(__m128 a, float ay, __m128 b, float h, int32_t r, __m128& start, __m128& step) {
  const __m256d from = _mm256_cvtps_pd(a);
  step = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(b), from), _mm256_set1_pd(h)));
  start = _mm256_cvtpd_ps(_mm256_add_pd(from, _mm256_mul_pd(_mm256_set1_pd(double(r) - ay), _mm256_cvtps_pd(step))));
}

inline float lane(__m128 v, int k) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return f[k];
}

// The set-up in registers for the textured mappings, the same operations on
// the same values as setUpTriangle: the corners sort with selects instead of
// branches and moves through memory (their order is random from face to
// face), and the three row height factors divide together.
struct WideSetup {
  RowQuadsWide quads;
  Gradients g;
  int32_t rT, rB;
};

// Top, middle, bottom by sy; equal values are never swapped.
VVZ_INLINE void sortCorners(__m128& T, __m128& yT, __m128& M, __m128& yM, __m128& B, __m128& yB) {
  auto sortPair = [](__m128& a, __m128& ya, __m128& b, __m128& yb, __m128 swap) {
    const __m128 a2 = _mm_blendv_ps(a, b, swap), b2 = _mm_blendv_ps(b, a, swap);
    const __m128 ya2 = _mm_blendv_ps(ya, yb, swap), yb2 = _mm_blendv_ps(yb, ya, swap);
    a = a2, b = b2, ya = ya2, yb = yb2;
  };
  sortPair(T, yT, M, yM, _mm_cmpgt_ps(yT, yM));
  sortPair(T, yT, B, yB, _mm_cmpgt_ps(yT, yB));
  sortPair(M, yM, B, yB, _mm_cmplt_ps(yB, yM));
}

// The horizontal gradients on the row through M (gradientsOf).
VVZ_INLINE Gradients gradientsWide(const RasterTarget& t, __m128 T, float tY, __m128 M, float mY, __m128 longStep,
                                   uint32_t depthBias, bool affine) {
  Gradients g{};
  const __m256d d = _mm256_set1_pd(double(mY) - tY);
  const __m256d across =
      _mm256_sub_pd(_mm256_add_pd(_mm256_cvtps_pd(T), _mm256_mul_pd(_mm256_cvtps_pd(longStep), d)), _mm256_cvtps_pd(M));
  const double span = _mm256_cvtsd_f64(across);
  if (span != 0.0) {
    const float inv = static_cast<float>(1.0 / span);
    alignas(16) float f[4];
    _mm_store_ps(f, _mm256_cvtpd_ps(_mm256_mul_pd(across, _mm256_set1_pd(inv))));
    g.uz = f[1];
    g.vz = f[2];
    g.w = f[3];
  }
  g.dz = uint32_t(roundNearest(double(g.w) * t.depthScale));
  g.uz16 = g.uz * 16.0f;
  g.vz16 = g.vz * 16.0f;
  g.w16 = g.w * 16.0f;
  g.bias = depthBias;
  if (affine) {
    g.affineDu = roundNearest(double(g.uz) * 65536.0);
    g.affineDv = roundNearest(double(g.vz) * 65536.0);
  }
  return g;
}

template <Mapping Map>
VVZ_INLINE WideSetup setUpWide(const RasterTarget& t, const Triangle& tri) {
  __m128 yT, yM, yB;
  __m128 T = cornerLanes<Map>(tri.corners[0], tri.uv, yT), M = cornerLanes<Map>(tri.corners[1], tri.uv + 2, yM),
         B = cornerLanes<Map>(tri.corners[2], tri.uv + 4, yB);
  sortCorners(T, yT, M, yM, B, yB);
  const float tY = _mm_cvtss_f32(yT), mY = _mm_cvtss_f32(yM);

  // hShort, hLong and hLow (the tiny constant keeps a flat top from dividing
  // by zero; adding -0 leaves every value as it is).
  const __m256d heights = _mm256_add_pd(
      _mm256_sub_pd(_mm256_cvtps_pd(_mm_blend_ps(yM, yB, 0x6)), _mm256_cvtps_pd(_mm_blend_ps(yT, yM, 0x4))),
      _mm256_setr_pd(1e-21, 1e-21, -0.0, -0.0));
  const __m128 h = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_set1_pd(1.0), heights));

  // The rows of the three corners, as rowOf.
  const __m128 ys = _mm_blend_ps(_mm_blend_ps(yT, yM, 0x2), yB, 0x4);
  const __m128 yMin = _mm_set1_ps(t.yMin), yMax = _mm_set1_ps(t.yMax);
  __m128 yClip = _mm_blendv_ps(ys, yMin, _mm_cmplt_ps(ys, yMin));
  yClip = _mm_blendv_ps(yClip, _mm_set1_ps(t.yMax + 1.0f), _mm_cmpgt_ps(yClip, yMax));
  const __m128i rows = ceilToInt4Rounded(yClip);
  const int32_t rT = _mm_cvtsi128_si32(rows);
  const int32_t rM = std::max(_mm_extract_epi32(rows, 1), rT);
  const int32_t rB = std::max(_mm_extract_epi32(rows, 2), rM);

  __m128 longStart, longStep, shortStart, shortStep, lowStart, lowStep;
  startEdgeWide(T, tY, B, lane(h, 1), rT, longStart, longStep);
  startEdgeWide(T, tY, M, lane(h, 0), rT, shortStart, shortStep);
  startEdgeWide(M, mY, B, lane(h, 2), rM, lowStart, lowStep);

  // The short edge stays on one side for both halves.
  const __m128 shortIsRight =
      _mm_cmpgt_ps(_mm_shuffle_ps(shortStep, shortStep, 0), _mm_shuffle_ps(longStep, longStep, 0));
  return {
      RowQuadsWide(_mm_blendv_ps(shortStart, longStart, shortIsRight), _mm_blendv_ps(shortStep, longStep, shortIsRight),
                   _mm_blendv_ps(longStart, shortStart, shortIsRight), _mm_blendv_ps(longStep, shortStep, shortIsRight),
                   lowStart, lowStep, shortIsRight, rM),
      gradientsWide(t, T, tY, M, mY, longStep, tri.depthBias, Map == Mapping::Affine), rT, rB};
}

// Rows rFrom ... rTo - 1 of a perspective-textured triangle, four at a time,
// the left ends in the low half of each register and the right ends in the
// high half; then each row's run goes to the operation.
template <class Op>
void perspectiveRowsWide(const RasterTarget& t, Op& op, const Gradients& g, RowQuadsWide& quads, int32_t rFrom,
                         int32_t rTo, int32_t rowIndex) {
  const __m128 xMin = _mm_set1_ps(t.xMin), xMax = _mm_set1_ps(t.xMax);
  const __m128i half = _mm_set1_epi32(32768), one = _mm_set1_epi32(1);
  const int64_t uLimit = uLimitOf(op.tex), vLimit = vLimitOf(op.tex);
  RowQuad q;
  __m128i rowsAt = rowsFrom(rowIndex, t.width);
  const __m128i fourRows = fourRowsOf(t.width);
  const __m256d gu = _mm256_set1_pd(g.uz), gv = _mm256_set1_pd(g.vz), gw = _mm256_set1_pd(g.w);
  const __m256d scale = _mm256_set1_pd(65536.0), depthScale = _mm256_set1_pd(t.depthScale);
  const __m128i bias = _mm_set1_epi32(int32_t(g.bias));
  const __m256 tops =
      _mm256_set_m128(_mm_set1_ps(float(double(vLimit) - 2048.0)), _mm_set1_ps(float(double(uLimit) - 2048.0)));
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m256 x, uz, vz, w;
    quads.next(r, x, uz, vz, w);
    const __m128 xL = lowHalf(x), xR = highHalf(x);
    __m128i xl, xr;
    spanEndsRounded(xL, xR, xMin, xMax, xl, xr);
    const __m256d dl = _mm256_sub_pd(_mm256_cvtepi32_pd(xl), wide(xL));
    const __m256d dr = _mm256_sub_pd(_mm256_cvtepi32_pd(xr), wide(xR));
    const __m256 uzE = _mm256_set_m128(alongRowWide(highHalf(uz), dr, gu), alongRowWide(lowHalf(uz), dl, gu));
    const __m256 vzE = _mm256_set_m128(alongRowWide(highHalf(vz), dr, gv), alongRowWide(lowHalf(vz), dl, gv));
    const __m256 wE = _mm256_set_m128(alongRowWide(highHalf(w), dr, gw), alongRowWide(lowHalf(w), dl, gw));
    const __m256 uE = _mm256_div_ps(uzE, wE), vE = _mm256_div_ps(vzE, wE);  // left ends low, right ends high
    // Steps over n - 1 pixels; rows of one pixel divide by 1 and get step 0.
    const __m128i nm1 = _mm_sub_epi32(xr, xl);
    const __m128i longer = _mm_cmpgt_epi32(nm1, _mm_setzero_si128());
    const __m128i steps = _mm_and_si128(longer, nm1);  // n - 1, or 0
    const __m256d divisor = _mm256_cvtepi32_pd(_mm_or_si128(steps, _mm_andnot_si128(longer, one)));
    const __m128 uL = lowHalf(uE), vL = lowHalf(vE);
    const __m256d dUD = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(wide(highHalf(uE)), wide(uL)), scale), divisor);
    const __m256d dVD = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(wide(highHalf(vE)), wide(vL)), scale), divisor);
    const __m256d zD = _mm256_mul_pd(wide(lowHalf(wE)), depthScale);
    __m128i dU, dV, z;
    ceilThree(dUD, dVD, zD, dU, dV, z);
    z = _mm_add_epi32(z, bias);
    // A float times 65536 is exact, so the starts convert eight at a time.
    const __m256i UV = _mm256_add_epi32(ceilToInt8(_mm256_mul_ps(_mm256_set_m128(vL, uL), _mm256_set1_ps(65536.0f))),
                                        _mm256_set_m128i(half, half));
    const __m256i dUV = _mm256_set_m128i(dV, dU);
    q.inside = surelyInsideWide(UV, dUV, _mm_cvtepi32_ps(steps), tops);
    storeEnds(q, xl, nm1, rowsAt, fourRows, rTo - r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.uv), UV);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.duv), _mm256_and_si256(_mm256_set_m128i(longer, longer), dUV));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.z), z);
    q.longRows = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(nm1, _mm_set1_epi32(16))));
    emitRows(op, q, g.dz, r, [&](PixelRun& run, int32_t k) {
      // Left ends in lanes 0 ... 3 of each field, right ends in 4 ... 7.
      alignas(32) float e[3][8];
      _mm256_store_ps(e[0], uzE);
      _mm256_store_ps(e[1], vzE);
      _mm256_store_ps(e[2], wE);
      const SpanEnds ends{e[0][k], e[1][k], e[2][k], e[0][4 + k], e[1][4 + k], e[2][4 + k]};
      perspectiveSpan<PairedBlocks>(op, run, g, ends, q.count[k]);
    });
  }
}

// Both ends of a walk inside 0 ... limit - 1, exactly in double (as
// walkInside does in 64 bits), for four rows.
inline int insideFour(__m128i start, __m256d steps, __m256d step, __m256d top) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d a = _mm256_cvtepi32_pd(start), b = _mm256_add_pd(a, _mm256_mul_pd(steps, step));
  return _mm256_movemask_pd(
      _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GE_OQ), _mm256_cmp_pd(a, top, _CMP_LT_OQ)),
                    _mm256_and_pd(_mm256_cmp_pd(b, zero, _CMP_GE_OQ), _mm256_cmp_pd(b, top, _CMP_LT_OQ))));
}

// Rows rFrom ... rTo - 1 of an affine-textured triangle, four at a time: the
// ends, depth values and texel starts of four rows side by side; the texel
// steps are the triangle's.
template <class Op>
void affineRowsWide(const RasterTarget& t, Op& op, const Gradients& g, RowQuadsWide& quads, int32_t rFrom, int32_t rTo,
                    int32_t rowIndex) {
  const __m128 xMin = _mm_set1_ps(t.xMin), xMax = _mm_set1_ps(t.xMax);
  const __m128i half = _mm_set1_epi32(32768), bias = _mm_set1_epi32(int32_t(g.bias));
  RowQuad q;
  __m128i rowsAt = rowsFrom(rowIndex, t.width);
  const __m128i fourRows = fourRowsOf(t.width);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[0]), _mm_set1_epi32(g.affineDu));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[1]), _mm_set1_epi32(g.affineDv));
  const __m256d gu = _mm256_set1_pd(g.uz), gv = _mm256_set1_pd(g.vz), gw = _mm256_set1_pd(g.w);
  const __m256d scale = _mm256_set1_pd(65536.0), depthScale = _mm256_set1_pd(t.depthScale);
  const __m256d du = _mm256_set1_pd(g.affineDu), dv = _mm256_set1_pd(g.affineDv);
  const __m256d uTop = _mm256_set1_pd(double(uLimitOf(op.tex))), vTop = _mm256_set1_pd(double(vLimitOf(op.tex)));
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m256 x, uz, vz, w;
    quads.next(r, x, uz, vz, w);
    const __m128 xL = lowHalf(x), xR = highHalf(x);
    __m128i xl, xr;
    spanEndsRounded(xL, xR, xMin, xMax, xl, xr);
    const __m256d dl = _mm256_sub_pd(_mm256_cvtepi32_pd(xl), wide(xL));
    const __m128 wL = alongRowWide(lowHalf(w), dl, gw);
    const __m256d zD = _mm256_mul_pd(wide(wL), depthScale);
    // u and v at the left ends stay in double up to their conversion.
    const __m256d uD = _mm256_mul_pd(_mm256_add_pd(wide(lowHalf(uz)), _mm256_mul_pd(dl, gu)), scale);
    const __m256d vD = _mm256_mul_pd(_mm256_add_pd(wide(lowHalf(vz)), _mm256_mul_pd(dl, gv)), scale);
    __m128i U, V, z;
    ceilThree(uD, vD, zD, U, V, z);
    U = _mm_add_epi32(U, half);
    V = _mm_add_epi32(V, half);
    z = _mm_add_epi32(z, bias);
    const __m128i nm1 = _mm_sub_epi32(xr, xl);
    const __m256d steps = _mm256_cvtepi32_pd(nm1);
    q.inside = insideFour(U, steps, du, uTop) & insideFour(V, steps, dv, vTop);
    storeEnds(q, xl, nm1, rowsAt, fourRows, rTo - r);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[0]), U);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[1]), V);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.z), z);
    emitRows(op, q, g.dz, r, nullptr);
  }
}

}  // namespace
}  // namespace rnd_detail
