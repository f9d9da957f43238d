// The span of one row and its 16-pixel block walk: the span's ends, the
// depth of its first pixel, the 16.16 texel walks of a short span, of every
// 16-pixel block of a long one and of its tail, handed to the kind's pixel
// operation as runs. Used by the plain row walk (edges.h) and, for their long
// rows, by the vector row batches.
//
//   fillRow<Mapping::Perspective>(target, op, gradients, left, right, row, rowIndex);
//
// An operation sees runs of pixels (pixels.h): a buffer index, the depth value
// of the first pixel and its step, and (textured kinds) the 16.16 texel
// coordinates with the half texel already added, and their steps. Runs whose
// texel walk would leave the texture are handed over with Clamp = true; every
// other run is exact.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/numbers.h"
#include "render/paths.h"
#include "render/pixels.h"

namespace rnd_detail {
namespace {

enum class Mapping { Flat, Affine, Perspective };

// One active edge: position and interpolants at the current row and their
// change per row. For the affine kinds uz and vz hold u and v themselves.
// Fields in this order, so that the vector forms load each half as one
// register.
struct Edge {
  float x, uz, vz, w;
  float dx, duz, dvz, dw;
};

// Per-triangle values that every row uses.
struct Gradients {
  float uz, vz, w;        // per pixel
  float uz16, vz16, w16;  // per 16 pixels
  uint32_t dz;            // depth step per pixel
  uint32_t bias;
  int32_t affineDu, affineDv;
};

// The interpolants at both ends of a row's span.
struct SpanEnds {
  float uzL, vzL, wL;
  float uzR, vzR, wR;
};

// True when a walk of count pixels from start by step stays in 0 ... limit -
// 1. Checked on the two ends in 64 bits: the walk is linear, so the pixels
// between lie between them, and in range no 32-bit step wraps.
inline bool walkInside(uint32_t start, uint32_t step, int32_t count, int64_t limit) {
  const int64_t a = int32_t(start), b = a + int64_t(count - 1) * int32_t(step);
  return a >= 0 && a < limit && b >= 0 && b < limit;
}
// The texture's extent in 16.16, held below 2^31.
inline int64_t uLimitOf(const Texture& t) { return std::min<int64_t>(int64_t(t.width) << 16, int64_t(1) << 31); }
inline int64_t vLimitOf(const Texture& t) { return std::min<int64_t>(int64_t(t.height) << 16, int64_t(1) << 31); }

// Hands a run to the operation, exactly when the walk stays inside the
// texture, clamped otherwise. Fixed is the run's length when it is known at
// compile time (the 16-pixel blocks), else 0.
template <int Fixed, class Op>
inline void emitRun(Op& op, const PixelRun& run) {
  if (walkInside(run.u, run.du, run.count, uLimitOf(op.tex)) && walkInside(run.v, run.dv, run.count, vLimitOf(op.tex)))
    op.template run<false, Fixed>(run);
  else
    op.template run<true, Fixed>(run);
}

// Starts a run from 16.16 start values (the half texel is added here).
template <int Fixed = 0, class Op>
inline void emitTextured(Op& op, PixelRun& run, int32_t U, int32_t V, int32_t dU, int32_t dV, int32_t count) {
  run.u = uint32_t(U) + 32768u;
  run.v = uint32_t(V) + 32768u;
  run.du = uint32_t(dU);
  run.dv = uint32_t(dV);
  run.count = count;
  emitRun<Fixed>(op, run);
}

// Block ends divided together: up to this many blocks per batch.
constexpr int32_t kBlockBatch = 8;

// 16.16 start values (half texel added) and steps of consecutive 16-pixel
// blocks.
struct BlockWalks {
  uint32_t u[kBlockBatch], v[kBlockBatch], du[kBlockBatch], dv[kBlockBatch];
};

// Hands a batch of 16-pixel blocks to the operation and moves the run past
// them. Operations with a block loop take the whole batch at once when no
// walk leaves the texture; otherwise each block goes on its own.
template <class Op>
inline void emitBlockBatch(Op& op, PixelRun& run, const BlockWalks& walks, int32_t batch, uint32_t dz, bool inside) {
  bool done = false;
  if constexpr (requires { op.runBlocks(run, walks, batch); }) {
    if (inside) done = op.runBlocks(run, walks, batch);
  }
  if (done) {
    run.p += 16 * batch;
    run.x += 16 * batch;
    run.z += uint32_t(16 * batch) * dz;
    return;
  }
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
}

// The blocks and tail of a long span: one division at each block end, u and
// v linear inside a block. The ends of up to eight blocks are divided first,
// so that the divisions overlap each other instead of each waiting in front
// of its block.
struct PlainBlocks {
  template <class Op>
  static void walk(Op& op, PixelRun& run, const Gradients& g, const SpanEnds& e, int32_t blocks, int32_t m) {
    float uz = e.uzL, vz = e.vzL, w = e.wL;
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
        inside = inside && walkInside(walks.u[b], walks.du[b], 16, uLimitOf(op.tex)) &&
                 walkInside(walks.v[b], walks.dv[b], 16, vLimitOf(op.tex));
        u0 = uEnd[b];
        v0 = vEnd[b];
      }
      emitBlockBatch(op, run, walks, batch, g.dz, inside);
      blocks -= batch;
    }
    // The tail runs from the last block end to the exact right end.
    const float uR = e.uzR / e.wR, vR = e.vzR / e.wR;
    const int32_t U = ceilToInt(double(u0) * 65536.0), V = ceilToInt(double(v0) * 65536.0);
    int32_t dU = 0, dV = 0;
    if (m > 0) {
      dU = ceilToInt((double(uR) - u0) * 65536.0 / m);
      dV = ceilToInt((double(vR) - v0) * 65536.0 / m);
    }
    emitTextured(op, run, U, V, dU, dV, m + 1);
  }
};

// One row's span of n pixels of a perspective-textured triangle: a short
// span (n - 1 <= 16) interpolated linearly between its exact ends, a long one
// in 16-pixel blocks (Blocks::walk) and a tail.
template <class Blocks, class Op>
inline void perspectiveSpan(Op& op, PixelRun run, const Gradients& g, const SpanEnds& e, int32_t n) {
  if (n - 1 <= 16) {
    const float uL = e.uzL / e.wL, vL = e.vzL / e.wL;
    const int32_t U = ceilToInt(double(uL) * 65536.0), V = ceilToInt(double(vL) * 65536.0);
    int32_t dU = 0, dV = 0;
    if (n > 1) {  // a one-pixel span has no step to divide for
      const float uR = e.uzR / e.wR, vR = e.vzR / e.wR;
      dU = ceilToInt((double(uR) - uL) * 65536.0 / (n - 1));
      dV = ceilToInt((double(vR) - vL) * 65536.0 / (n - 1));
    }
    emitTextured(op, run, U, V, dU, dV, n);
    return;
  }
  const int32_t blocks = (n - 2) / 16;  // blocks while more than 16 steps remain
  Blocks::walk(op, run, g, e, blocks, n - 1 - 16 * blocks);
}

// Fills one row between the left edge L and the right edge R.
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
    SpanEnds e;
    e.uzR = static_cast<float>(R.uz + (double(xr) - R.x) * g.uz);
    e.vzR = static_cast<float>(R.vz + (double(xr) - R.x) * g.vz);
    e.wR = static_cast<float>(R.w + (double(xr) - R.x) * g.w);
    e.uzL = static_cast<float>(L.uz + (double(xl) - L.x) * g.uz);
    e.vzL = static_cast<float>(L.vz + (double(xl) - L.x) * g.vz);
    e.wL = wL;
    perspectiveSpan<PlainBlocks>(op, run, g, e, n);
  }
}

}  // namespace
}  // namespace rnd_detail
