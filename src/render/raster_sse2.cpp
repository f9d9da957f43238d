// The SSE2 path: the plain set-up (edges.h), then four rows at a time, their
// end values side by side (lane k is row r + k) with the same operations in
// the same order as the plain row code, lane by lane; the long rows in
// 16-pixel blocks with u and v paired, and the pixels four at a time
// (vector_sse.h). Compiled with SSE2 only, which every x86-64 processor has.

#include <emmintrin.h>

#include "render/edges.h"
#include "render/path_table.h"
#include "render/vector_sse.h"

namespace {

using namespace rnd_detail;

// Lanes 0, 1 and 2, 3 of four floats as doubles, and back.
inline __m128d lowPair(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d highPair(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
inline __m128 floats(__m128d low, __m128d high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
inline __m128d lowPairOf(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d highPairOf(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2))); }
// a + d * g for four rows, lane by lane in double, stored as floats.
VVZ_INLINE __m128 alongRow(__m128 a, __m128d dLow, __m128d dHigh, __m128d g) {
  return floats(_mm_add_pd(lowPair(a), _mm_mul_pd(dLow, g)), _mm_add_pd(highPair(a), _mm_mul_pd(dHigh, g)));
}

// The first and last pixel of four rows' spans from their left and right
// edges: a bound replaces an edge beyond it (and a NaN edge), and ends are
// held within kFarEnd, where the roundings are exact. floor(x) is -ceil(-x).
VVZ_INLINE void spanEnds(__m128 left, __m128 right, __m128 xMin, __m128 xMax, __m128i& xl, __m128i& xr) {
  const __m128 far = _mm_set1_ps(kFarEnd), nearFar = _mm_set1_ps(-kFarEnd);
  left = _mm_min_ps(_mm_max_ps(left, xMin), far);
  right = _mm_max_ps(_mm_min_ps(right, xMax), nearFar);
  xl = ceilToInt4(left);
  xr = _mm_sub_epi32(_mm_setzero_si128(), ceilToInt4(_mm_xor_ps(right, _mm_set1_ps(-0.0f))));
}

// The edges of four rows at a time, for both halves: stepped one row at a
// time as the plain code does, then turned into one register per field
// (x, uz, vz, w; lane k is row r + k). From row rMid on the short edge is the
// lower one (started at rMid), the long edge steps on; a batch may hold rows
// of both halves.
struct RowQuads {
  __m128 lRow, rRow, dL, dR;  // (x, uz, vz, w) of the current row, and the steps
  const Edge& lower;
  bool shortIsRight;
  int32_t rMid;
  RowQuads(const Edge& left, const Edge& right, const Edge& low, bool right_, int32_t rFrom, int32_t mid)
      : lRow(_mm_loadu_ps(&left.x)),
        rRow(_mm_loadu_ps(&right.x)),
        dL(_mm_loadu_ps(&left.dx)),
        dR(_mm_loadu_ps(&right.dx)),
        lower(low),
        shortIsRight(right_),
        rMid(mid) {
    if (rFrom == rMid) startLower();  // no upper half
  }
  // Steps the edges through rows from ... to - 1 without handing them out, as
  // next() would.
  void skip(int32_t from, int32_t to) {
    for (int32_t r = from; r < to; r++) {
      if (r == rMid) startLower();
      lRow = _mm_add_ps(lRow, dL);
      rRow = _mm_add_ps(rRow, dR);
    }
    if (from < to && to == rMid) startLower();
  }
  VVZ_INLINE void startLower() {
    if (shortIsRight) {
      rRow = _mm_loadu_ps(&lower.x);
      dR = _mm_loadu_ps(&lower.dx);
    } else {
      lRow = _mm_loadu_ps(&lower.x);
      dL = _mm_loadu_ps(&lower.dx);
    }
  }
  // l[f], r[f]: field f (x, uz, vz, w) of the left and right edges of rows
  // r ... r + 3.
  VVZ_INLINE void next(int32_t r, __m128 l[4], __m128 rt[4]) {
    if (r + 4 <= rMid || r >= rMid) [[likely]] {
      l[0] = lRow, l[1] = _mm_add_ps(l[0], dL), l[2] = _mm_add_ps(l[1], dL), l[3] = _mm_add_ps(l[2], dL);
      rt[0] = rRow, rt[1] = _mm_add_ps(rt[0], dR), rt[2] = _mm_add_ps(rt[1], dR), rt[3] = _mm_add_ps(rt[2], dR);
      lRow = _mm_add_ps(l[3], dL);
      rRow = _mm_add_ps(rt[3], dR);
    } else {
      // The short edge changes in this batch.
      for (int32_t k = 0; k < 4; k++) {
        if (r + k == rMid) startLower();
        l[k] = lRow;
        rt[k] = rRow;
        lRow = _mm_add_ps(lRow, dL);
        rRow = _mm_add_ps(rRow, dR);
      }
    }
    if (r + 4 == rMid) startLower();  // the next batch starts the lower half
    _MM_TRANSPOSE4_PS(l[0], l[1], l[2], l[3]);
    _MM_TRANSPOSE4_PS(rt[0], rt[1], rt[2], rt[3]);
  }
};

// The interpolants of four rows at their left ends (dl: xl - x per row in
// two pairs) or right ends.
struct EndValues {
  __m128 uz, vz, w;
};
VVZ_INLINE EndValues endValues(const __m128 e[4], __m128i at, const __m128d g[3]) {
  const __m128d dLow = _mm_sub_pd(lowPairOf(at), lowPair(e[0])), dHigh = _mm_sub_pd(highPairOf(at), highPair(e[0]));
  return {alongRow(e[1], dLow, dHigh, g[0]), alongRow(e[2], dLow, dHigh, g[1]), alongRow(e[3], dLow, dHigh, g[2])};
}

// ceilToInt of (b - a) * 65536 / divisor for four rows, in two pairs.
VVZ_INLINE __m128i stepOf(__m128 a, __m128 b, __m128i divisor) {
  const __m128d scale = _mm_set1_pd(65536.0);
  return _mm_unpacklo_epi64(
      ceilToIntPair(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(lowPair(b), lowPair(a)), scale), lowPairOf(divisor))),
      ceilToIntPair(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(highPair(b), highPair(a)), scale), highPairOf(divisor))));
}
// Depth values at the left ends.
VVZ_INLINE __m128i depthOf(__m128 wL, double depthScale, uint32_t bias) {
  const __m128d s = _mm_set1_pd(depthScale);
  return _mm_add_epi32(
      _mm_unpacklo_epi64(ceilToU32Pair(_mm_mul_pd(lowPair(wL), s)), ceilToU32Pair(_mm_mul_pd(highPair(wL), s))),
      _mm_set1_epi32(int32_t(bias)));
}

// Rows rFrom ... rTo - 1 of a perspective-textured triangle, both halves,
// four rows at a time; then each row's run goes to the operation.
template <class Op>
void perspectiveRows(const RasterTarget& t, Op& op, const Gradients& g, RowQuads& quads, int32_t rFrom, int32_t rTo,
                     int32_t rowIndex) {
  const __m128 xMin = _mm_set1_ps(t.xMin), xMax = _mm_set1_ps(t.xMax);
  const __m128i half = _mm_set1_epi32(32768), one = _mm_set1_epi32(1);
  const int64_t uLimit = uLimitOf(op.tex), vLimit = vLimitOf(op.tex);
  const __m128d gs[3] = {_mm_set1_pd(g.uz), _mm_set1_pd(g.vz), _mm_set1_pd(g.w)};
  RowQuad q;
  __m128i rowsAt = rowsFrom(rowIndex, t.width);
  const __m128i fourRows = fourRowsOf(t.width);
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m128 l[4], rt[4];
    quads.next(r, l, rt);
    __m128i xl, xr;
    spanEnds(l[0], rt[0], xMin, xMax, xl, xr);
    const EndValues L = endValues(l, xl, gs), R = endValues(rt, xr, gs);
    const __m128 uL = _mm_div_ps(L.uz, L.w), vL = _mm_div_ps(L.vz, L.w);
    const __m128 uR = _mm_div_ps(R.uz, R.w), vR = _mm_div_ps(R.vz, R.w);
    // Steps over n - 1 pixels; rows of one pixel divide by 1 and get step 0.
    const __m128i nm1 = _mm_sub_epi32(xr, xl);
    const __m128i longer = _mm_cmpgt_epi32(nm1, _mm_setzero_si128());
    const __m128i steps = _mm_and_si128(longer, nm1);  // n - 1, or 0
    const __m128i divisor = _mm_or_si128(steps, _mm_andnot_si128(longer, one));
    // A float times 65536 is exact, so the starts convert four at a time.
    const __m128 fixed = _mm_set1_ps(65536.0f);
    const __m128i U = _mm_add_epi32(ceilToInt4(_mm_mul_ps(uL, fixed)), half);
    const __m128i V = _mm_add_epi32(ceilToInt4(_mm_mul_ps(vL, fixed)), half);
    const __m128i dU = stepOf(uL, uR, divisor), dV = stepOf(vL, vR, divisor);
    const __m128 stepsF = _mm_cvtepi32_ps(steps);
    q.inside = surelyInside(U, dU, stepsF, uLimit) & surelyInside(V, dV, stepsF, vLimit);
    storeEnds(q, xl, nm1, rowsAt, fourRows, rTo - r);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[0]), U);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[1]), V);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[0]), _mm_and_si128(longer, dU));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[1]), _mm_and_si128(longer, dV));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.z), depthOf(L.w, t.depthScale, g.bias));
    q.longRows = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(nm1, _mm_set1_epi32(16))));
    emitRows(op, q, g.dz, r, [&](PixelRun& run, int32_t k) {
      alignas(16) float ends[6][4];
      _mm_store_ps(ends[0], L.uz);
      _mm_store_ps(ends[1], L.vz);
      _mm_store_ps(ends[2], L.w);
      _mm_store_ps(ends[3], R.uz);
      _mm_store_ps(ends[4], R.vz);
      _mm_store_ps(ends[5], R.w);
      longRowOf(op, run, g, ends[0], 4, k, q.count[k]);
    });
  }
}

// Rows rFrom ... rTo - 1 of an affine-textured triangle, four at a time: the
// ends, depth values and texel starts of four rows side by side; the texel
// steps are the triangle's.
template <class Op>
void affineRows(const RasterTarget& t, Op& op, const Gradients& g, RowQuads& quads, int32_t rFrom, int32_t rTo,
                int32_t rowIndex) {
  const __m128 xMin = _mm_set1_ps(t.xMin), xMax = _mm_set1_ps(t.xMax);
  const __m128i half = _mm_set1_epi32(32768);
  const int64_t uLimit = uLimitOf(op.tex), vLimit = vLimitOf(op.tex);
  const __m128d gu = _mm_set1_pd(g.uz), gv = _mm_set1_pd(g.vz), gw = _mm_set1_pd(g.w);
  const __m128d scale = _mm_set1_pd(65536.0);
  RowQuad q;
  __m128i rowsAt = rowsFrom(rowIndex, t.width);
  const __m128i fourRows = fourRowsOf(t.width);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[0]), _mm_set1_epi32(g.affineDu));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[1]), _mm_set1_epi32(g.affineDv));
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m128 l[4], rt[4];
    quads.next(r, l, rt);
    __m128i xl, xr;
    spanEnds(l[0], rt[0], xMin, xMax, xl, xr);
    const __m128d dlLow = _mm_sub_pd(lowPairOf(xl), lowPair(l[0])), dlHigh = _mm_sub_pd(highPairOf(xl), highPair(l[0]));
    const __m128 wL = alongRow(l[3], dlLow, dlHigh, gw);
    // u and v at the left ends stay in double up to their conversion.
    auto start = [&](__m128 a, __m128d gradient) {
      return _mm_add_epi32(
          _mm_unpacklo_epi64(ceilToIntPair(_mm_mul_pd(_mm_add_pd(lowPair(a), _mm_mul_pd(dlLow, gradient)), scale)),
                             ceilToIntPair(_mm_mul_pd(_mm_add_pd(highPair(a), _mm_mul_pd(dlHigh, gradient)), scale))),
          half);
    };
    const __m128i U = start(l[1], gu), V = start(l[2], gv);
    const __m128i nm1 = _mm_sub_epi32(xr, xl);
    alignas(16) int32_t uA[4], vA[4], nA[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(uA), U);
    _mm_store_si128(reinterpret_cast<__m128i*>(vA), V);
    _mm_store_si128(reinterpret_cast<__m128i*>(nA), _mm_add_epi32(nm1, _mm_set1_epi32(1)));
    q.inside = 0;
    for (int32_t k = 0; k < 4; k++)
      if (walkInside(uint32_t(uA[k]), uint32_t(g.affineDu), nA[k], uLimit) &&
          walkInside(uint32_t(vA[k]), uint32_t(g.affineDv), nA[k], vLimit))
        q.inside |= 1 << k;
    storeEnds(q, xl, nm1, rowsAt, fourRows, rTo - r);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[0]), U);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[1]), V);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.z), depthOf(wL, t.depthScale, g.bias));
    emitRows(op, q, g.dz, r, nullptr);
  }
}

struct Sse2Raster {
  template <bool Equal, bool WriteDepth, class Pixel>
  using Op = FourPixelOp<Equal, WriteDepth, Pixel>;
  template <class Plain>
  using Flat = FlatRows<Plain>;
  using Glass = GlassOp;

  template <Mapping Map, class Op>
  static void raster(const RasterTarget& t, const Triangle& tri, Op& op) {
    const TriangleSetup s = setUpTriangle<Map>(t, tri);
    const Edge& L = s.shortIsRight ? s.longEdge : s.shortEdge;
    const Edge& R = s.shortIsRight ? s.shortEdge : s.longEdge;
    Edge lower = s.shortEdge;
    if (s.rM < s.rB) startLowerEdge(lower, s);
    RowQuads quads(L, R, lower, s.shortIsRight, s.rT, s.rM);
    // The band's rows; the edges step through the rows above them.
    forEachRun(t.band, s.rT, s.rB, [&](int32_t from, int32_t to) {
      quads.skip(s.rT, from);
      if constexpr (Map == Mapping::Perspective)
        perspectiveRows(t, op, s.g, quads, from, to, from * t.width);
      else
        affineRows(t, op, s.g, quads, from, to, from * t.width);
    });
  }
};

}  // namespace

extern const RasterPath kSse2Path = pathOf<Sse2Raster>("sse2", &kPlainDrawers);
