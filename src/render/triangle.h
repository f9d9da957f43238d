// The triangle rasterizer shared by the filler kinds: set-up, row walk, span
// ends, 16-pixel perspective blocks and the 16.16 texel walk. Each kind plugs
// in its pixel operation as a small run routine (fill_*.cpp).
//
//   RasterTarget target;  RND_TakeTarget(&target);     // at set-up
//   TexturedOp<false, true, CopyPixel> op{...};        // fill.h
//   RND_Raster<Mapping::Perspective>(target, face.corners, face.uv, bias, op);
//
// An operation sees runs of pixels: a buffer index, the depth value of the
// first pixel and its step, and (textured kinds) the 16.16 texel coordinates
// with the half texel already added, and their steps. Runs whose texel walk
// would leave the texture are handed over with Clamp = true; every other run
// is exact.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "display/canvas.h"
#include "engine/numbers.h"
#include "scene/vec.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#define RND_VECTOR_ROWS 1
#endif

// What a kind takes from the Canvas at set-up and keeps for its inner loops.
struct RasterTarget {
  uint32_t* frame;
  uint32_t* depth;
  int32_t width;
  int32_t height;
  float xMin, xMax, yMin, yMax;
  float depthScale;
};

// Copies the buffers, sizes, clip bounds and depth scale from TheCanvas. The
// clip bounds are limited to the buffers, so that no span leaves them.
void RND_TakeTarget(RasterTarget* target);

// Follows the colour buffer to where the Canvas has it now (a display layer
// may hand out a new address at a lock; ours keeps one), and tells whether
// one of the kind's set-up values is missing (no buffers yet, or a failed
// lock).
inline bool RND_TargetMissing(RasterTarget& t) {
  t.frame = TheCanvas.frameBuffer;
  return t.frame == nullptr || t.depth == nullptr || t.width <= 0 || t.height <= 0;
}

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

namespace rnd_detail {

// Tests and benchmarks set this to run every row and pixel through the plain
// scalar code instead of the paired and four-pixel vector code; both give the
// same pixels.
inline bool PlainLoops = false;

// One active edge: position and interpolants at the current row and their
// change per row. For the affine kinds uz and vz hold u and v themselves.
struct Edge {
  float x, uz, vz, w;
  float dx, duz, dvz, dw;
  void step() {
    x += dx;
    uz += duz;
    vz += dvz;
    w += dw;
  }
};

// Fields in the order of an edge record (x, uz, vz, w), so that both load
// as one register.
struct Corner {
  float sx, uz, vz, w, sy;
};

// Per-triangle values that every row uses.
struct Gradients {
  float uz, vz, w;        // per pixel
  float uz16, vz16, w16;  // per 16 pixels
  uint32_t dz;            // depth step per pixel
  uint32_t bias;
  int32_t affineDu, affineDv;
};

// True when a walk of count pixels from start by step stays in 0 ... limit -
// 1. Checked on the two ends in 64 bits: the walk is linear, so the pixels
// between lie between them, and in range no 32-bit step wraps.
inline bool walkInside(uint32_t start, uint32_t step, int32_t count, int64_t limit) {
  const int64_t a = int32_t(start), b = a + int64_t(count - 1) * int32_t(step);
  return a >= 0 && a < limit && b >= 0 && b < limit;
}
template <class Op>
inline int64_t uLimitOf(const Op& op) {
  return std::min<int64_t>(int64_t(op.texWidth) << 16, int64_t(1) << 31);
}
template <class Op>
inline int64_t vLimitOf(const Op& op) {
  return std::min<int64_t>(int64_t(op.texHeight) << 16, int64_t(1) << 31);
}

// Hands a run to the operation, exactly when the walk stays inside the
// texture, clamped otherwise.
template <int Fixed, class Op>
inline void emitRun(Op& op, const PixelRun& run) {
  if (walkInside(run.u, run.du, run.count, uLimitOf(op)) && walkInside(run.v, run.dv, run.count, vLimitOf(op)))
    op.template run<false, Fixed>(run);
  else
    op.template run<true, Fixed>(run);
}

// 16.16 start values (half texel added) and steps of consecutive 16-pixel
// blocks.
struct BlockWalks {
  uint32_t u[8], v[8], du[8], dv[8];
};

// Starts a run from 16.16 start values (the half texel is added here).
// Fixed is the run's length when it is known at compile time (the 16-pixel
// blocks), else 0.
template <int Fixed = 0, class Op>
inline void emitTextured(Op& op, PixelRun& run, int32_t U, int32_t V, int32_t dU, int32_t dV, int32_t count) {
  run.u = uint32_t(U) + 32768u;
  run.v = uint32_t(V) + 32768u;
  run.du = uint32_t(dU);
  run.dv = uint32_t(dV);
  run.count = count;
  emitRun<Fixed>(op, run);
}

// Hands a batch of 16-pixel blocks to the operation and moves the run past
// them. Operations with a block loop take the whole batch at once when no
// walk leaves the texture; otherwise each block goes on its own.
template <class Op>
inline void emitBlockBatch(Op& op, PixelRun& run, const BlockWalks& walks, int32_t batch, uint32_t dz, bool inside) {
  bool done = false;
  if constexpr (requires { op.runBlocks(run, walks, batch); }) {
    if (inside) done = op.runBlocks(run, walks, batch);
  }
  if (!done) {
    for (int32_t b = 0; b < batch; b++) {
      run.u = walks.u[b];
      run.v = walks.v[b];
      run.du = walks.du[b];
      run.dv = walks.dv[b];
      run.count = 16;
      emitRun<16>(op, run);
      run.p += 16;
      run.x += 16;
      run.z += 16u * dz;
    }
  } else {
    run.p += 16 * batch;
    run.x += 16 * batch;
    run.z += uint32_t(16 * batch) * dz;
  }
}

enum class Mapping { Flat, Affine, Perspective };

// Block ends divided together.
constexpr int32_t kBlockBatch = 8;  // the size of BlockWalks

#if RND_VECTOR_ROWS
// The blocks and tail of a long span with u and v side by side in one
// register: the same operations in the same order as the plain block code
// below, lane by lane.
template <class Op>
inline void perspectiveBlocksPaired(Op& op, PixelRun& run, const Gradients& g, float uzL, float vzL, float wL,
                                    float uzR, float vzR, float wR, int32_t blocks, int32_t m) {
  __m128 uvz = _mm_setr_ps(uzL, vzL, 0.0f, 0.0f);
  const __m128 uvz16 = _mm_setr_ps(g.uz16, g.vz16, 0.0f, 0.0f);
  float w = wL;
  __m128 uv0 = _mm_div_ps(uvz, _mm_set1_ps(w));  // u0, v0
  const __m128d limits = _mm_setr_pd(double(uLimitOf(op)), double(vLimitOf(op)));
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
    const __m128d uvR = _mm_cvtps_pd(_mm_div_ps(_mm_setr_ps(uzR, vzR, 0.0f, 0.0f), _mm_set1_ps(wR)));
    ceilToInt2(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(uvR, start), toFixed), _mm_set1_pd(double(m))), dU, dV);
  }
  emitTextured(op, run, U, V, dU, dV, m + 1);
}
#endif

// One row's span from xl to xr of a perspective-textured triangle.
template <class Op>
inline void perspectiveSpan(Op& op, PixelRun run, const Gradients& g, float uzL, float vzL, float wL, float uzR,
                            float vzR, float wR, int32_t n) {
  if (n - 1 <= 16) {
    const float uL = uzL / wL, vL = vzL / wL;
    const int32_t U = ceilToInt(double(uL) * 65536.0), V = ceilToInt(double(vL) * 65536.0);
    int32_t dU = 0, dV = 0;
    if (n > 1) {  // a one-pixel span has no step to divide for
      const float uR = uzR / wR, vR = vzR / wR;
      dU = ceilToInt((double(uR) - uL) * 65536.0 / (n - 1));
      dV = ceilToInt((double(vR) - vL) * 65536.0 / (n - 1));
    }
    emitTextured(op, run, U, V, dU, dV, n);
    return;
  }
  // Blocks of 16 pixels, one division at each block end; u and v are linear
  // inside a block. The ends of up to eight blocks are divided first, so that
  // the divisions overlap each other instead of each waiting in front of its
  // block.
  int32_t blocks = (n - 2) / 16;  // blocks while more than 16 steps remain
  const int32_t m = n - 1 - 16 * blocks;
#if RND_VECTOR_ROWS
  if (!PlainLoops) {
    perspectiveBlocksPaired(op, run, g, uzL, vzL, wL, uzR, vzR, wR, blocks, m);
    return;
  }
#endif
  float uz = uzL, vz = vzL, w = wL;
  float u0 = uz / w, v0 = vz / w;
  while (blocks > 0) {
    const int32_t batch = blocks < kBlockBatch ? blocks : kBlockBatch;
    float uEnd[kBlockBatch], vEnd[kBlockBatch];
    for (int32_t b = 0; b < batch; b++) {
      uz += g.uz16;
      vz += g.vz16;
      w += g.w16;
      uEnd[b] = uz / w;
      vEnd[b] = vz / w;
    }
    BlockWalks walks;
    bool inside = true;
    for (int32_t b = 0; b < batch; b++) {
      const int32_t U = ceilToInt(double(u0) * 65536.0), V = ceilToInt(double(v0) * 65536.0);
      // One sixteenth of the difference, in 16.16.
      const int32_t dU = ceilToInt((double(uEnd[b]) - u0) * 4096.0);
      const int32_t dV = ceilToInt((double(vEnd[b]) - v0) * 4096.0);
      walks.u[b] = uint32_t(U) + 32768u;
      walks.v[b] = uint32_t(V) + 32768u;
      walks.du[b] = uint32_t(dU);
      walks.dv[b] = uint32_t(dV);
      inside = inside && walkInside(walks.u[b], walks.du[b], 16, uLimitOf(op)) &&
               walkInside(walks.v[b], walks.dv[b], 16, vLimitOf(op));
      u0 = uEnd[b];
      v0 = vEnd[b];
    }
    emitBlockBatch(op, run, walks, batch, g.dz, inside);
    blocks -= batch;
  }
  // The tail runs from the last block end to the exact right end.
  const float uR = uzR / wR, vR = vzR / wR;
  const int32_t U = ceilToInt(double(u0) * 65536.0), V = ceilToInt(double(v0) * 65536.0);
  int32_t dU = 0, dV = 0;
  if (m > 0) {
    dU = ceilToInt((double(uR) - u0) * 65536.0 / m);
    dV = ceilToInt((double(vR) - v0) * 65536.0 / m);
  }
  emitTextured(op, run, U, V, dU, dV, m + 1);
}

template <Mapping Map, class Op>
inline void fillRow(const RasterTarget& t, Op& op, const Gradients& g, const Edge& L, const Edge& R, int32_t row,
                    int32_t rowIndex) {
  // Both ends are inclusive: the left end is the first pixel centre at or
  // right of the edge, the right end the last one at or left of it.
  const int32_t xr = !(R.x < t.xMax) ? floorToInt(t.xMax) : floorToInt(R.x);
  const int32_t xl = !(L.x > t.xMin) ? ceilToInt(t.xMin) : ceilToInt(L.x);
  if (xr < xl) return;
  const int32_t n = xr - xl + 1;
  const float wL = static_cast<float>(L.w + (double(xl) - L.x) * g.w);
  PixelRun run;
  run.p = rowIndex + xl;
  run.x = xl;
  run.y = row;
  run.dz = g.dz;
  run.z = ceilToU32(double(wL) * t.depthScale) + g.bias;
  if constexpr (Map == Mapping::Flat) {
    run.count = n;
    run.u = run.v = run.du = run.dv = 0;
    op.run(run);
  } else if constexpr (Map == Mapping::Affine) {
    const int32_t U = ceilToInt((L.uz + (double(xl) - L.x) * g.uz) * 65536.0);
    const int32_t V = ceilToInt((L.vz + (double(xl) - L.x) * g.vz) * 65536.0);
    emitTextured(op, run, U, V, g.affineDu, g.affineDv, n);
  } else {
    const float uzR = static_cast<float>(R.uz + (double(xr) - R.x) * g.uz);
    const float vzR = static_cast<float>(R.vz + (double(xr) - R.x) * g.vz);
    const float wR = static_cast<float>(R.w + (double(xr) - R.x) * g.w);
    const float uzL = static_cast<float>(L.uz + (double(xl) - L.x) * g.uz);
    const float vzL = static_cast<float>(L.vz + (double(xl) - L.x) * g.vz);
    perspectiveSpan(op, run, g, uzL, vzL, wL, uzR, vzR, wR, n);
  }
}

// An edge from a to b, its steps from the row height factor h, started at
// row r. Kept out of line: inlined into the plain set-up, GCC 12's SLP
// vectorizer starts an edge from a step it has not rounded to float.
[[gnu::noinline]] inline void startEdge(Edge& e, const Corner& a, const Corner& b, float h, int32_t r) {
  const double d = double(r) - a.sy;
#if RND_VECTOR_ROWS
  if (!PlainLoops) {
    // The four fields side by side, lane by lane as below.
    const __m128 av = _mm_loadu_ps(&a.sx), bv = _mm_loadu_ps(&b.sx);
    const __m128d hv = _mm_set1_pd(h), dv = _mm_set1_pd(d);
    const __m128d aLow = _mm_cvtps_pd(av), aHigh = _mm_cvtps_pd(_mm_movehl_ps(av, av));
    const __m128 step =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(bv), aLow), hv)),
                      _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(bv, bv)), aHigh), hv)));
    const __m128 start =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(aLow, _mm_mul_pd(dv, _mm_cvtps_pd(step)))),
                      _mm_cvtpd_ps(_mm_add_pd(aHigh, _mm_mul_pd(dv, _mm_cvtps_pd(_mm_movehl_ps(step, step))))));
    _mm_storeu_ps(&e.dx, step);
    _mm_storeu_ps(&e.x, start);
    return;
  }
#endif
  e.dx = static_cast<float>((double(b.sx) - a.sx) * h);
  e.duz = static_cast<float>((double(b.uz) - a.uz) * h);
  e.dvz = static_cast<float>((double(b.vz) - a.vz) * h);
  e.dw = static_cast<float>((double(b.w) - a.w) * h);
  e.x = static_cast<float>(a.sx + d * e.dx);
  e.uz = static_cast<float>(a.uz + d * e.duz);
  e.vz = static_cast<float>(a.vz + d * e.dvz);
  e.w = static_cast<float>(a.w + d * e.dw);
}

// The first pixel row at or below y, with y limited to the clip rows (a value
// above yMax gives the row after the last one).
inline int32_t rowOf(const RasterTarget& t, float y) {
  if (y < t.yMin) y = t.yMin;
  if (y > t.yMax) y = t.yMax + 1.0f;
  return ceilToInt(y);
}

#if RND_VECTOR_ROWS
// Lanes 0, 1 and 2, 3 of four floats as doubles, and back.
inline __m128d lowPair(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d highPair(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
inline __m128 floats(__m128d low, __m128d high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
inline __m128d lowPairOf(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d highPairOf(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2))); }
// a + d * g for four rows, lane by lane in double, stored as floats.
inline __m128 alongRow(__m128 a, __m128d dLow, __m128d dHigh, __m128d g) {
  return floats(_mm_add_pd(lowPair(a), _mm_mul_pd(dLow, g)), _mm_add_pd(highPair(a), _mm_mul_pd(dHigh, g)));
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
  void startLower() {
    if (shortIsRight) {
      rRow = _mm_loadu_ps(&lower.x);
      dR = _mm_loadu_ps(&lower.dx);
    } else {
      lRow = _mm_loadu_ps(&lower.x);
      dL = _mm_loadu_ps(&lower.dx);
    }
  }
  void next(int32_t r, __m128& l0, __m128& l1, __m128& l2, __m128& l3, __m128& r0, __m128& r1, __m128& r2,
            __m128& r3) {
    if (r + 4 <= rMid || r >= rMid) [[likely]] {
      l0 = lRow, l1 = _mm_add_ps(l0, dL), l2 = _mm_add_ps(l1, dL), l3 = _mm_add_ps(l2, dL);
      r0 = rRow, r1 = _mm_add_ps(r0, dR), r2 = _mm_add_ps(r1, dR), r3 = _mm_add_ps(r2, dR);
      lRow = _mm_add_ps(l3, dL);
      rRow = _mm_add_ps(r3, dR);
    } else {
      // The short edge changes in this batch.
      __m128 lk[4], rk[4];
      for (int32_t k = 0; k < 4; k++) {
        if (r + k == rMid) startLower();
        lk[k] = lRow;
        rk[k] = rRow;
        lRow = _mm_add_ps(lRow, dL);
        rRow = _mm_add_ps(rRow, dR);
      }
      l0 = lk[0], l1 = lk[1], l2 = lk[2], l3 = lk[3];
      r0 = rk[0], r1 = rk[1], r2 = rk[2], r3 = rk[3];
    }
    if (r + 4 == rMid) startLower();  // the next batch starts the lower half
    _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  }
};

// What the row loop takes from a batch of N rows (lane k is row r + k).
template <int N>
struct RowBatch {
  alignas(32) int32_t p[N];         // buffer index of the left end
  alignas(32) int32_t xl[N];
  alignas(32) int32_t count[N];
  alignas(32) uint32_t uv[2][N];    // 16.16 u and v starts, half texel added
  alignas(32) uint32_t duv[2][N];   // their steps, 0 for rows of one pixel
  alignas(32) uint32_t z[N];
  int rows;                         // bit k: row k is one of the triangle's and holds pixels
  int longRows;                     // bit k: row k is longer than 17 pixels
  int inside;                       // bit k: row k surely walks inside the texture
};
using RowQuad = RowBatch<4>;

// The values every batch stores the same way: ends, counts, buffer indices
// (rowsAt holds the index of each row's first pixel and moves on by four
// rows) and which of the left rows hold pixels.
inline void storeEnds(RowQuad& q, __m128i xl, __m128i nm1, __m128i& rowsAt, __m128i fourRows, int32_t rowsLeft) {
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

// Hands the rows of a batch that hold pixels to the operation, in order;
// long rows go to longRow(run, k) unless it is null (the affine kinds).
template <class Op, class Batch, class LongRow>
inline void emitRows(Op& op, const Batch& q, uint32_t dz, int32_t r, LongRow&& longRow) {
  for (unsigned m = unsigned(q.rows); m != 0; m &= m - 1) {
    const int k = std::countr_zero(m);
    PixelRun run;
    run.p = q.p[k];
    run.x = q.xl[k];
    run.y = r + k;
    run.dz = dz;
    run.z = q.z[k];
    if constexpr (!std::is_null_pointer_v<LongRow>) {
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

// Ends beyond this lie far outside every clip rectangle: limiting them there
// keeps the conversions in range and the pixel counts from wrapping, and
// such rows stay empty.
constexpr float kFarEnd = 1073741824.0f;

// The first and last pixel of four rows' spans from their left and right
// edges: a bound replaces an edge beyond it (and a NaN edge), and ends are
// held within kFarEnd, where both roundings below are exact conversions.
inline void spanEnds(__m128 left, __m128 right, __m128 xMin, __m128 xMax, __m128i& xl, __m128i& xr) {
  const __m128 far = _mm_set1_ps(kFarEnd), nearFar = _mm_set1_ps(-kFarEnd);
  left = _mm_min_ps(_mm_max_ps(left, xMin), far);
  right = _mm_max_ps(_mm_min_ps(right, xMax), nearFar);
#if defined(__SSE4_1__)
  xl = _mm_cvttps_epi32(_mm_ceil_ps(left));
  xr = _mm_cvttps_epi32(_mm_floor_ps(right));
#else
  // floor(x) is -ceil(-x).
  xl = ceilToInt4(left);
  xr = _mm_sub_epi32(_mm_setzero_si128(), ceilToInt4(_mm_xor_ps(right, _mm_set1_ps(-0.0f))));
#endif
}

// Which short rows surely walk inside the texture. The check runs in float
// with a margin of 1/32 texel, far above its rounding (below 1/128 texel for
// steps under 2^26): a row near an edge may be sent to the clamped loop,
// which gives the same pixels for coordinates inside.
inline int surelyInside(__m128i start, __m128i step, __m128 stepsF, int64_t limit) {
  const __m128 margin = _mm_set1_ps(2048.0f), top = _mm_set1_ps(float(double(limit) - 2048.0));
  const __m128 a = _mm_cvtepi32_ps(start);
  const __m128 d = _mm_cvtepi32_ps(step);
  const __m128 b = _mm_add_ps(a, _mm_mul_ps(stepsF, d));
  const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), d), _mm_set1_ps(67108864.0f));
  const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(a, margin), _mm_cmplt_ps(a, top)),
                               _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(b, margin), _mm_cmplt_ps(b, top)), small));
  return _mm_movemask_ps(ok);
}

#if defined(__AVX2__)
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
  // x, uz, vz and w of rows r ... r + 3, left ends in the low half.
  void next(int32_t r, __m256& x, __m256& uz, __m256& vz, __m256& w) {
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
inline int surelyInsideWide(__m256i start, __m256i step, __m128 stepsF, __m256 top) {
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
  const __m256d ok = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(magnitude, a), limit, _CMP_LT_OQ),
                    _mm256_cmp_pd(_mm256_andnot_pd(magnitude, b), limit, _CMP_LT_OQ)),
      _mm256_cmp_pd(_mm256_andnot_pd(magnitude, c), limit, _CMP_LT_OQ));
  return _mm256_movemask_pd(ok) == 15;
}

// ceilToInt of a and b and ceilToU32 of c, four lanes each. The three share
// one range check: in range, each is its rounded value converted.
inline void ceilThree(__m256d a, __m256d b, __m256d c, __m128i& A, __m128i& B, __m128i& C) {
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
#endif

// Rows rFrom ... rTo - 1 of a perspective-textured triangle, both halves,
// four rows at a time: the end values of four rows are computed side by side
// (lane k is row r + k), with the same operations in the same order as the
// plain row code, lane by lane; then each row's run goes to the operation.
template <class Op, class Quads>
inline void perspectiveRowsBatched(const RasterTarget& t, Op& op, const Gradients& g, Quads& quads, int32_t rFrom,
                                   int32_t rTo, int32_t rowIndex) {
  const __m128 xMin = _mm_set1_ps(t.xMin), xMax = _mm_set1_ps(t.xMax);
  const __m128i half = _mm_set1_epi32(32768), one = _mm_set1_epi32(1);
  const int64_t uLimit = uLimitOf(op), vLimit = vLimitOf(op);
  RowQuad q;
  __m128i rowsAt = rowsFrom(rowIndex, t.width);
  const __m128i fourRows = fourRowsOf(t.width);
#if defined(__AVX2__)
  const __m256d gu = _mm256_set1_pd(g.uz), gv = _mm256_set1_pd(g.vz), gw = _mm256_set1_pd(g.w);
  const __m256d scale = _mm256_set1_pd(65536.0), depthScale = _mm256_set1_pd(t.depthScale);
  const __m128i bias = _mm_set1_epi32(int32_t(g.bias));
  const __m256 tops = _mm256_set_m128(_mm_set1_ps(float(double(vLimit) - 2048.0)),
                                      _mm_set1_ps(float(double(uLimit) - 2048.0)));
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m256 x, uz, vz, w;
    quads.next(r, x, uz, vz, w);
    // Ends: a bound replaces an edge beyond it (and a NaN edge).
    const __m128 xL = lowHalf(x), xR = highHalf(x);
    __m128i xl, xr;
    spanEnds(xL, xR, xMin, xMax, xl, xr);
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
      alignas(32) float uzA[8], vzA[8], wA[8];
      _mm256_store_ps(uzA, uzE);
      _mm256_store_ps(vzA, vzE);
      _mm256_store_ps(wA, wE);
      perspectiveSpan(op, run, g, uzA[k], vzA[k], wA[k], uzA[4 + k], vzA[4 + k], wA[4 + k], q.count[k]);
    });
  }
#else
  const __m128d gu = _mm_set1_pd(g.uz), gv = _mm_set1_pd(g.vz), gw = _mm_set1_pd(g.w);
  const __m128d scale = _mm_set1_pd(65536.0), depthScale = _mm_set1_pd(t.depthScale);
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m128 l0, l1, l2, l3, r0, r1, r2, r3;
    quads.next(r, l0, l1, l2, l3, r0, r1, r2, r3);
    __m128i xl, xr;
    spanEnds(l0, r0, xMin, xMax, xl, xr);
    const __m128d dlLow = _mm_sub_pd(lowPairOf(xl), lowPair(l0)), dlHigh = _mm_sub_pd(highPairOf(xl), highPair(l0));
    const __m128d drLow = _mm_sub_pd(lowPairOf(xr), lowPair(r0)), drHigh = _mm_sub_pd(highPairOf(xr), highPair(r0));
    const __m128 uzL = alongRow(l1, dlLow, dlHigh, gu), vzL = alongRow(l2, dlLow, dlHigh, gv);
    const __m128 wL = alongRow(l3, dlLow, dlHigh, gw);
    const __m128 uzR = alongRow(r1, drLow, drHigh, gu), vzR = alongRow(r2, drLow, drHigh, gv);
    const __m128 wR = alongRow(r3, drLow, drHigh, gw);
    const __m128 uL = _mm_div_ps(uzL, wL), vL = _mm_div_ps(vzL, wL);
    const __m128 uR = _mm_div_ps(uzR, wR), vR = _mm_div_ps(vzR, wR);
    // Steps over n - 1 pixels; rows of one pixel divide by 1 and get step 0.
    const __m128i nm1 = _mm_sub_epi32(xr, xl);
    const __m128i longer = _mm_cmpgt_epi32(nm1, _mm_setzero_si128());
    const __m128i steps = _mm_and_si128(longer, nm1);  // n - 1, or 0
    const __m128i divisor = _mm_or_si128(steps, _mm_andnot_si128(longer, one));
    const __m128d divLow = lowPairOf(divisor), divHigh = highPairOf(divisor);
    const __m128d uLLow = lowPair(uL), uLHigh = highPair(uL), vLLow = lowPair(vL), vLHigh = highPair(vL);
    // A float times 65536 is exact, so the starts convert four at a time.
    const __m128 fixed = _mm_set1_ps(65536.0f);
    const __m128i U = _mm_add_epi32(ceilToInt4(_mm_mul_ps(uL, fixed)), half);
    const __m128i V = _mm_add_epi32(ceilToInt4(_mm_mul_ps(vL, fixed)), half);
    const __m128i dU =
        _mm_unpacklo_epi64(ceilToIntPair(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(lowPair(uR), uLLow), scale), divLow)),
                           ceilToIntPair(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(highPair(uR), uLHigh), scale), divHigh)));
    const __m128i dV =
        _mm_unpacklo_epi64(ceilToIntPair(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(lowPair(vR), vLLow), scale), divLow)),
                           ceilToIntPair(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(highPair(vR), vLHigh), scale), divHigh)));
    // Depth values at the left ends.
    const __m128i z = _mm_add_epi32(_mm_unpacklo_epi64(ceilToU32Pair(_mm_mul_pd(lowPair(wL), depthScale)),
                                                       ceilToU32Pair(_mm_mul_pd(highPair(wL), depthScale))),
                                    _mm_set1_epi32(int32_t(g.bias)));
    const __m128 stepsF = _mm_cvtepi32_ps(steps);
    q.inside = surelyInside(U, dU, stepsF, uLimit) & surelyInside(V, dV, stepsF, vLimit);
    storeEnds(q, xl, nm1, rowsAt, fourRows, rTo - r);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[0]), U);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[1]), V);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[0]), _mm_and_si128(longer, dU));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[1]), _mm_and_si128(longer, dV));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.z), z);
    q.longRows = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(nm1, _mm_set1_epi32(16))));
    emitRows(op, q, g.dz, r, [&](PixelRun& run, int32_t k) {
      alignas(16) float uzLA[4], vzLA[4], wLA[4], uzRA[4], vzRA[4], wRA[4];
      _mm_store_ps(uzLA, uzL);
      _mm_store_ps(vzLA, vzL);
      _mm_store_ps(wLA, wL);
      _mm_store_ps(uzRA, uzR);
      _mm_store_ps(vzRA, vzR);
      _mm_store_ps(wRA, wR);
      perspectiveSpan(op, run, g, uzLA[k], vzLA[k], wLA[k], uzRA[k], vzRA[k], wRA[k], q.count[k]);
    });
  }
#endif
}

// Rows rFrom ... rTo - 1 of an affine-textured triangle, both halves, four
// rows at a time: the ends, depth values and texel starts of four rows side by
// side with the same operations in the same order as the plain row code, lane
// by lane; the texel steps are the triangle's.
template <class Op, class Quads>
inline void affineRowsBatched(const RasterTarget& t, Op& op, const Gradients& g, Quads& quads, int32_t rFrom,
                              int32_t rTo, int32_t rowIndex) {
  const __m128 xMin = _mm_set1_ps(t.xMin), xMax = _mm_set1_ps(t.xMax);
  const __m128i half = _mm_set1_epi32(32768), bias = _mm_set1_epi32(int32_t(g.bias));
  const int64_t uLimit = uLimitOf(op), vLimit = vLimitOf(op);
  RowQuad q;
  __m128i rowsAt = rowsFrom(rowIndex, t.width);
  const __m128i fourRows = fourRowsOf(t.width);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[0]), _mm_set1_epi32(g.affineDu));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.duv[1]), _mm_set1_epi32(g.affineDv));
#if defined(__AVX2__)
  const __m256d gu = _mm256_set1_pd(g.uz), gv = _mm256_set1_pd(g.vz), gw = _mm256_set1_pd(g.w);
  const __m256d scale = _mm256_set1_pd(65536.0), depthScale = _mm256_set1_pd(t.depthScale);
  const __m256d du = _mm256_set1_pd(g.affineDu), dv = _mm256_set1_pd(g.affineDv);
  const __m256d uTop = _mm256_set1_pd(double(uLimit)), vTop = _mm256_set1_pd(double(vLimit));
  // Both ends of a walk inside 0 ... limit - 1, exactly in double (as
  // walkInside does in 64 bits).
  auto inside = [](__m128i start, __m256d steps, __m256d step, __m256d top) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d a = _mm256_cvtepi32_pd(start), b = _mm256_add_pd(a, _mm256_mul_pd(steps, step));
    return _mm256_movemask_pd(_mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GE_OQ), _mm256_cmp_pd(a, top, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(b, zero, _CMP_GE_OQ), _mm256_cmp_pd(b, top, _CMP_LT_OQ))));
  };
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m256 x, uz, vz, w;
    quads.next(r, x, uz, vz, w);
    const __m128 xL = lowHalf(x), xR = highHalf(x);
    __m128i xl, xr;
    spanEnds(xL, xR, xMin, xMax, xl, xr);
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
    q.inside = inside(U, steps, du, uTop) & inside(V, steps, dv, vTop);
#else
  const __m128d gu = _mm_set1_pd(g.uz), gv = _mm_set1_pd(g.vz), gw = _mm_set1_pd(g.w);
  const __m128d scale = _mm_set1_pd(65536.0), depthScale = _mm_set1_pd(t.depthScale);
  for (int32_t r = rFrom; r < rTo; r += 4) {
    __m128 l0, l1, l2, l3, r0, r1, r2, r3;
    quads.next(r, l0, l1, l2, l3, r0, r1, r2, r3);
    __m128i xl, xr;
    spanEnds(l0, r0, xMin, xMax, xl, xr);
    const __m128d dlLow = _mm_sub_pd(lowPairOf(xl), lowPair(l0)), dlHigh = _mm_sub_pd(highPairOf(xl), highPair(l0));
    const __m128 wL = alongRow(l3, dlLow, dlHigh, gw);
    const __m128i z = _mm_add_epi32(_mm_unpacklo_epi64(ceilToU32Pair(_mm_mul_pd(lowPair(wL), depthScale)),
                                                       ceilToU32Pair(_mm_mul_pd(highPair(wL), depthScale))),
                                    bias);
    // u and v at the left ends stay in double up to their conversion.
    auto start = [&](__m128 a, __m128d gradient) {
      return _mm_add_epi32(
          _mm_unpacklo_epi64(ceilToIntPair(_mm_mul_pd(_mm_add_pd(lowPair(a), _mm_mul_pd(dlLow, gradient)), scale)),
                             ceilToIntPair(_mm_mul_pd(_mm_add_pd(highPair(a), _mm_mul_pd(dlHigh, gradient)), scale))),
          half);
    };
    const __m128i U = start(l1, gu), V = start(l2, gv);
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
#endif
    storeEnds(q, xl, nm1, rowsAt, fourRows, rTo - r);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[0]), U);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.uv[1]), V);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.z), z);
    emitRows(op, q, g.dz, r, nullptr);
  }
}
#endif

#if defined(__AVX2__)
#if defined(__AVX512F__) && defined(__AVX512VL__)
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

// perspectiveRowsBatched with eight rows per batch.
template <class Op>
inline void perspectiveRows8(const RasterTarget& t, Op& op, const Gradients& g, RowQuadsWide& quads, int32_t rFrom,
                             int32_t rTo, int32_t rowIndex) {
  const __m256 xMin = _mm256_set1_ps(t.xMin), xMax = _mm256_set1_ps(t.xMax);
  const __m256 far = _mm256_set1_ps(kFarEnd), nearFar = _mm256_set1_ps(-kFarEnd);
  const __m256i half = _mm256_set1_epi32(32768), one = _mm256_set1_epi32(1);
  const int64_t uLimit = uLimitOf(op), vLimit = vLimitOf(op);
  const __m512d gu = _mm512_set1_pd(g.uz), gv = _mm512_set1_pd(g.vz), gw = _mm512_set1_pd(g.w);
  const __m512d scale = _mm512_set1_pd(65536.0), depthScale = _mm512_set1_pd(t.depthScale);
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
    // Ends: a bound replaces an edge beyond it (and a NaN edge).
    const __m256i xl = _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_min_ps(_mm256_max_ps(f[0], xMin), far)));
    const __m256i xr = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_max_ps(_mm256_min_ps(f[4], xMax), nearFar)));
    const __m512d dl = _mm512_sub_pd(wide8(xl), wide8(f[0]));
    const __m512d dr = _mm512_sub_pd(wide8(xr), wide8(f[4]));
    const __m256 uzL = alongRow8(f[1], dl, gu), vzL = alongRow8(f[2], dl, gv), wL = alongRow8(f[3], dl, gw);
    const __m256 uzR = alongRow8(f[5], dr, gu), vzR = alongRow8(f[6], dr, gv), wR = alongRow8(f[7], dr, gw);
    const __m256 uL = _mm256_div_ps(uzL, wL), vL = _mm256_div_ps(vzL, wL);
    const __m256 uR = _mm256_div_ps(uzR, wR), vR = _mm256_div_ps(vzR, wR);
    // Steps over n - 1 pixels; rows of one pixel divide by 1 and get step 0.
    const __m256i nm1 = _mm256_sub_epi32(xr, xl);
    const __m256i longer = _mm256_cmpgt_epi32(nm1, _mm256_setzero_si256());
    const __m256i steps = _mm256_and_si256(longer, nm1);  // n - 1, or 0
    const __m512d divisor = wide8(_mm256_or_si256(steps, _mm256_andnot_si256(longer, one)));
    const __m256i dU = ceilToIntOct(_mm512_div_pd(_mm512_mul_pd(_mm512_sub_pd(wide8(uR), wide8(uL)), scale), divisor));
    const __m256i dV = ceilToIntOct(_mm512_div_pd(_mm512_mul_pd(_mm512_sub_pd(wide8(vR), wide8(vL)), scale), divisor));
    const __m256i z =
        _mm256_add_epi32(ceilToIntOct<true>(_mm512_mul_pd(wide8(wL), depthScale)), _mm256_set1_epi32(int32_t(g.bias)));
    // A float times 65536 is exact.
    const __m256 fixed = _mm256_set1_ps(65536.0f);
    const __m256i U = _mm256_add_epi32(ceilToInt8(_mm256_mul_ps(uL, fixed)), half);
    const __m256i V = _mm256_add_epi32(ceilToInt8(_mm256_mul_ps(vL, fixed)), half);
    const __m256 stepsF = _mm256_cvtepi32_ps(steps);
    q.inside = surelyInside8(U, dU, stepsF, uLimit) & surelyInside8(V, dV, stepsF, vLimit);
    const __m256i count = _mm256_add_epi32(nm1, one);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.p), _mm256_add_epi32(rowsAt, xl));
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.xl), xl);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.count), count);
    rowsAt = _mm256_add_epi32(rowsAt, eightRows);
    const int32_t left = rTo - r;
    const int valid = left < 8 ? (1 << left) - 1 : 255;
    q.rows = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(count, _mm256_setzero_si256()))) & valid;
    q.longRows = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(nm1, _mm256_set1_epi32(16))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.uv[0]), U);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.uv[1]), V);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.duv[0]), _mm256_and_si256(longer, dU));
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.duv[1]), _mm256_and_si256(longer, dV));
    _mm256_store_si256(reinterpret_cast<__m256i*>(q.z), z);
    emitRows(op, q, g.dz, r, [&](PixelRun& run, int32_t k) {
      alignas(32) float e[6][8];
      _mm256_store_ps(e[0], uzL);
      _mm256_store_ps(e[1], vzL);
      _mm256_store_ps(e[2], wL);
      _mm256_store_ps(e[3], uzR);
      _mm256_store_ps(e[4], vzR);
      _mm256_store_ps(e[5], wR);
      perspectiveSpan(op, run, g, e[0][k], e[1][k], e[2][k], e[3][k], e[4][k], e[5][k], q.count[k]);
    });
  }
}
#endif

// A corner's (sx, uz, vz, w) and its sy in every lane, straight from the
// vertex into registers (invZ, sx and sy lie side by side in it).
template <Mapping Map>
inline __m128 cornerOf(const ScreenVertex* s, const float* uv, __m128& y) {
  const __m128 head = _mm_loadu_ps(&s->invZ);  // invZ, sx, sy, cx
  y = _mm_shuffle_ps(head, head, _MM_SHUFFLE(2, 2, 2, 2));
  __m128 tex = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)));  // u, v, 0, 0
  if constexpr (Map == Mapping::Perspective) tex = _mm_mul_ps(tex, _mm_shuffle_ps(head, head, 0));
  const __m128 t = _mm_shuffle_ps(head, tex, _MM_SHUFFLE(1, 0, 0, 1));  // sx, invZ, uz, vz
  return _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 3, 2, 0));
}

// startEdge on registers: the edge from a (at height ay) to b, its steps
// from the row height factor h, started at row r.
inline void startEdgeWide(__m128 a, float ay, __m128 b, float h, int32_t r, __m128& start, __m128& step) {
  const __m256d from = _mm256_cvtps_pd(a);
  step = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(b), from), _mm256_set1_pd(h)));
  start = _mm256_cvtpd_ps(
      _mm256_add_pd(from, _mm256_mul_pd(_mm256_set1_pd(double(r) - ay), _mm256_cvtps_pd(step))));
}

inline float lane(__m128 v, int k) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return f[k];
}

// RND_Raster's set-up in registers for the textured mappings, the same
// operations on the same values as the plain set-up below: the corners sort
// with selects instead of branches and moves through memory (their order is
// random from face to face), and the three row height factors divide
// together.
template <Mapping Map, class Op>
inline void rasterWide(const RasterTarget& t, ScreenVertex* const corners[3], const float uv[6], uint32_t depthBias,
                       Op& op) {
  __m128 yT, yM, yB;
  __m128 T = cornerOf<Map>(corners[0], uv, yT), M = cornerOf<Map>(corners[1], uv + 2, yM),
         B = cornerOf<Map>(corners[2], uv + 4, yB);
  // Top, middle, bottom by sy; equal values are never swapped.
  auto sortPair = [](__m128& a, __m128& ya, __m128& b, __m128& yb, __m128 swap) {
    const __m128 a2 = _mm_blendv_ps(a, b, swap), b2 = _mm_blendv_ps(b, a, swap);
    const __m128 ya2 = _mm_blendv_ps(ya, yb, swap), yb2 = _mm_blendv_ps(yb, ya, swap);
    a = a2, b = b2, ya = ya2, yb = yb2;
  };
  sortPair(T, yT, M, yM, _mm_cmpgt_ps(yT, yM));
  sortPair(T, yT, B, yB, _mm_cmpgt_ps(yT, yB));
  sortPair(M, yM, B, yB, _mm_cmplt_ps(yB, yM));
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
  const __m128i rows = ceilToInt4(yClip);
  const int32_t rT = _mm_cvtsi128_si32(rows);
  const int32_t rM = std::max(_mm_extract_epi32(rows, 1), rT);
  const int32_t rB = std::max(_mm_extract_epi32(rows, 2), rM);

  __m128 longStart, longStep, shortStart, shortStep, lowStart, lowStep;
  startEdgeWide(T, tY, B, lane(h, 1), rT, longStart, longStep);
  startEdgeWide(T, tY, M, lane(h, 0), rT, shortStart, shortStep);
  startEdgeWide(M, mY, B, lane(h, 2), rM, lowStart, lowStep);

  // Horizontal gradients on the row through M.
  Gradients g{};
  {
    const __m256d d = _mm256_set1_pd(double(mY) - tY);
    const __m256d across = _mm256_sub_pd(
        _mm256_add_pd(_mm256_cvtps_pd(T), _mm256_mul_pd(_mm256_cvtps_pd(longStep), d)), _mm256_cvtps_pd(M));
    const double span = _mm256_cvtsd_f64(across);
    if (span != 0.0) {
      const float inv = static_cast<float>(1.0 / span);
      alignas(16) float f[4];
      _mm_store_ps(f, _mm256_cvtpd_ps(_mm256_mul_pd(across, _mm256_set1_pd(inv))));
      g.uz = f[1];
      g.vz = f[2];
      g.w = f[3];
    }
  }
  g.dz = uint32_t(roundNearest(double(g.w) * t.depthScale));
  g.uz16 = g.uz * 16.0f;
  g.vz16 = g.vz * 16.0f;
  g.w16 = g.w * 16.0f;
  g.bias = depthBias;
  if constexpr (Map == Mapping::Affine) {
    g.affineDu = roundNearest(double(g.uz) * 65536.0);
    g.affineDv = roundNearest(double(g.vz) * 65536.0);
  }

  // The short edge stays on one side for both halves.
  const __m128 shortIsRight =
      _mm_cmpgt_ps(_mm_shuffle_ps(shortStep, shortStep, 0), _mm_shuffle_ps(longStep, longStep, 0));
  RowQuadsWide quads(_mm_blendv_ps(shortStart, longStart, shortIsRight),
                     _mm_blendv_ps(shortStep, longStep, shortIsRight),
                     _mm_blendv_ps(longStart, shortStart, shortIsRight),
                     _mm_blendv_ps(longStep, shortStep, shortIsRight), lowStart, lowStep, shortIsRight, rM);
  if constexpr (Map == Mapping::Perspective)
#if defined(__AVX512F__) && defined(__AVX512VL__)
    perspectiveRows8(t, op, g, quads, rT, rB, rT * t.width);
#else
    perspectiveRowsBatched(t, op, g, quads, rT, rB, rT * t.width);
#endif
  else
    affineRowsBatched(t, op, g, quads, rT, rB, rT * t.width);
}
#endif

}  // namespace rnd_detail

// Scan-converts one triangle with the given mapping and operation. uv holds
// u, v per corner (unused by the flat mapping).
template <rnd_detail::Mapping Map, class Op>
void RND_Raster(const RasterTarget& t, ScreenVertex* const corners[3], const float uv[6], uint32_t depthBias, Op& op) {
  using namespace rnd_detail;
#if defined(__AVX2__)
  if constexpr (Map != Mapping::Flat) {
    if (!PlainLoops) {
      rasterWide<Map>(t, corners, uv, depthBias, op);
      return;
    }
  }
#endif
  Corner c[3];
  for (int k = 0; k < 3; k++) {
    const ScreenVertex* s = corners[k];
    c[k].sx = s->sx;
    c[k].sy = s->sy;
    c[k].w = s->invZ;
    if constexpr (Map == Mapping::Perspective) {
      c[k].uz = uv[2 * k] * s->invZ;
      c[k].vz = uv[2 * k + 1] * s->invZ;
    } else if constexpr (Map == Mapping::Affine) {
      c[k].uz = uv[2 * k];
      c[k].vz = uv[2 * k + 1];
    } else {
      c[k].uz = c[k].vz = 0.0f;
    }
  }
  // Top, middle, bottom by sy; equal values are never swapped.
  if (c[0].sy > c[1].sy) std::swap(c[0], c[1]);
  if (c[0].sy > c[2].sy) std::swap(c[0], c[2]);
  if (c[2].sy < c[1].sy) std::swap(c[1], c[2]);
  const Corner& T = c[0];
  const Corner& M = c[1];
  const Corner& B = c[2];

  // The tiny constant keeps a flat top from dividing by zero.
  const float hShort = static_cast<float>(1.0 / (double(M.sy) - T.sy + 1e-21));
  const float hLong = static_cast<float>(1.0 / (double(B.sy) - T.sy + 1e-21));

  // Sorted corners give rT <= rM <= rB; a NaN corner does not sort, and is
  // held to that order so that no half walks rows outside the others.
  const int32_t rT = rowOf(t, T.sy);
  const int32_t rM = std::max(rowOf(t, M.sy), rT);
  const int32_t rB = std::max(rowOf(t, B.sy), rM);
  Edge shortEdge, longEdge;
  startEdge(longEdge, T, B, hLong, rT);
  startEdge(shortEdge, T, M, hShort, rT);

  // Horizontal gradients on the row through M.
  Gradients g{};
  {
    const double d = double(M.sy) - T.sy;
    const double span = (T.sx + longEdge.dx * d) - M.sx;
    if (span != 0.0) {
      const float inv = static_cast<float>(1.0 / span);
      g.uz = static_cast<float>(((T.uz + longEdge.duz * d) - M.uz) * inv);
      g.vz = static_cast<float>(((T.vz + longEdge.dvz * d) - M.vz) * inv);
      g.w = static_cast<float>(((T.w + longEdge.dw * d) - M.w) * inv);
    }
  }
  g.dz = uint32_t(roundNearest(double(g.w) * t.depthScale));
  g.uz16 = g.uz * 16.0f;
  g.vz16 = g.vz * 16.0f;
  g.w16 = g.w * 16.0f;
  g.bias = depthBias;
  if constexpr (Map == Mapping::Affine) {
    g.affineDu = roundNearest(double(g.uz) * 65536.0);
    g.affineDv = roundNearest(double(g.vz) * 65536.0);
  }

  // The short edge stays on one side for both halves.
  const bool shortIsRight = shortEdge.dx > longEdge.dx;
  Edge* L = shortIsRight ? &longEdge : &shortEdge;
  Edge* R = shortIsRight ? &shortEdge : &longEdge;

  int32_t rowIndex = rT * t.width;
#if RND_VECTOR_ROWS && !defined(__AVX2__)
  if constexpr (Map != Mapping::Flat) {
    if (!PlainLoops) {
      Edge lower = shortEdge;
      if (rM < rB) {
        const float hLow = static_cast<float>(1.0 / (double(B.sy) - M.sy));
        startEdge(lower, M, B, hLow, rM);
      }
      RowQuads quads(*L, *R, lower, shortIsRight, rT, rM);
      if constexpr (Map == Mapping::Perspective)
        perspectiveRowsBatched(t, op, g, quads, rT, rB, rowIndex);
      else
        affineRowsBatched(t, op, g, quads, rT, rB, rowIndex);
      return;
    }
  }
#endif
  for (int32_t r = rT; r < rM; r++) {
    fillRow<Map>(t, op, g, *L, *R, r, rowIndex);
    L->step();
    R->step();
    rowIndex += t.width;
  }
  if (rM < rB) {
    const float hLow = static_cast<float>(1.0 / (double(B.sy) - M.sy));
    startEdge(shortEdge, M, B, hLow, rM);
    for (int32_t r = rM; r < rB; r++) {
      fillRow<Map>(t, op, g, *L, *R, r, rowIndex);
      L->step();
      R->step();
      rowIndex += t.width;
    }
  }
}
