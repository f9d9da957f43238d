// Triangle set-up and edge walk: the corners sorted top to bottom, the row
// range, the two active edges and the horizontal gradients, then the rows
// filled one by one between the edges (spans.h fills each row). The plain
// statement of the algorithm; the vector paths take the set-up from here (or
// do the same operations in registers) and walk several rows at once.
//
//   const TriangleSetup s = setUpTriangle<Mapping::Perspective>(target, triangle);
//   walkRows<Mapping::Perspective>(target, op, s);
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/numbers.h"
#include "render/paths.h"
#include "render/spans.h"

namespace rnd_detail {
namespace {

// A corner as the edges read it: fields in the order of an edge record (x,
// uz, vz, w), so that both load as one register, and its row position.
struct Corner {
  float sx, uz, vz, w, sy;
};

// An edge from a to b, its steps from the row height factor h, started at
// row r. Kept out of line: inlined into the set-up, GCC 12's SLP vectorizer
// starts an edge from a step it has not rounded to float.
[[gnu::noinline]] void startEdge(Edge& e, const Corner& a, const Corner& b, float h, int32_t r) {
  const double d = double(r) - a.sy;
  e.dx = static_cast<float>((double(b.sx) - a.sx) * h);
  e.duz = static_cast<float>((double(b.uz) - a.uz) * h);
  e.dvz = static_cast<float>((double(b.vz) - a.vz) * h);
  e.dw = static_cast<float>((double(b.w) - a.w) * h);
  e.x = static_cast<float>(a.sx + d * e.dx);
  e.uz = static_cast<float>(a.uz + d * e.duz);
  e.vz = static_cast<float>(a.vz + d * e.dvz);
  e.w = static_cast<float>(a.w + d * e.dw);
}

inline void stepEdge(Edge& e) {
  e.x += e.dx;
  e.uz += e.duz;
  e.vz += e.dvz;
  e.w += e.dw;
}

// The first pixel row at or below y, with y limited to the clip rows (a value
// above yMax gives the row after the last one).
inline int32_t rowOf(const RasterTarget& t, float y) {
  if (y < t.yMin) y = t.yMin;
  if (y > t.yMax) y = t.yMax + 1.0f;
  return ceilToInt(y);
}

// Everything the row walk needs of a triangle.
struct TriangleSetup {
  Corner T, M, B;            // top, middle, bottom
  int32_t rT, rM, rB;        // upper half rT ... rM - 1, lower half rM ... rB - 1
  Edge shortEdge, longEdge;  // T->M and T->B, started at row rT
  bool shortIsRight;
  Gradients g;
};

// The corners with uz, vz as the mapping interpolates them.
template <Mapping Map>
inline Corner cornerOf(const ScreenVertex* s, const float* uv) {
  Corner c;
  c.sx = s->sx;
  c.sy = s->sy;
  c.w = s->invZ;
  if constexpr (Map == Mapping::Perspective) {
    c.uz = uv[0] * s->invZ;
    c.vz = uv[1] * s->invZ;
  } else if constexpr (Map == Mapping::Affine) {
    c.uz = uv[0];
    c.vz = uv[1];
  } else {
    c.uz = c.vz = 0.0f;
  }
  return c;
}

// The horizontal gradients, taken on the row through M, and what follows
// from them.
VVZ_INLINE Gradients gradientsOf(const RasterTarget& t, const TriangleSetup& s, uint32_t depthBias, bool affine) {
  Gradients g{};
  const double d = double(s.M.sy) - s.T.sy;
  const double span = (s.T.sx + s.longEdge.dx * d) - s.M.sx;
  if (span != 0.0) {  // 0: the triangle has no area
    const float inv = static_cast<float>(1.0 / span);
    g.uz = static_cast<float>(((s.T.uz + s.longEdge.duz * d) - s.M.uz) * inv);
    g.vz = static_cast<float>(((s.T.vz + s.longEdge.dvz * d) - s.M.vz) * inv);
    g.w = static_cast<float>(((s.T.w + s.longEdge.dw * d) - s.M.w) * inv);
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
VVZ_INLINE TriangleSetup setUpTriangle(const RasterTarget& t, const Triangle& tri) {
  TriangleSetup s;
  Corner c[3];
  for (int k = 0; k < 3; k++) c[k] = cornerOf<Map>(tri.corners[k], tri.uv + 2 * k);
  // Top, middle, bottom by sy; equal values are never swapped.
  if (c[0].sy > c[1].sy) std::swap(c[0], c[1]);
  if (c[0].sy > c[2].sy) std::swap(c[0], c[2]);
  if (c[2].sy < c[1].sy) std::swap(c[1], c[2]);
  s.T = c[0];
  s.M = c[1];
  s.B = c[2];

  // The tiny constant keeps a flat top from dividing by zero.
  const float hShort = static_cast<float>(1.0 / (double(s.M.sy) - s.T.sy + 1e-21));
  const float hLong = static_cast<float>(1.0 / (double(s.B.sy) - s.T.sy + 1e-21));

  // Sorted corners give rT <= rM <= rB; a NaN corner does not sort, and is
  // held to that order so that no half walks rows outside the others.
  s.rT = rowOf(t, s.T.sy);
  s.rM = std::max(rowOf(t, s.M.sy), s.rT);
  s.rB = std::max(rowOf(t, s.B.sy), s.rM);
  startEdge(s.longEdge, s.T, s.B, hLong, s.rT);
  startEdge(s.shortEdge, s.T, s.M, hShort, s.rT);
  s.g = gradientsOf(t, s, tri.depthBias, Map == Mapping::Affine);
  // The short edge stays on one side for both halves.
  s.shortIsRight = s.shortEdge.dx > s.longEdge.dx;
  return s;
}

// The short edge of the lower half, M->B, started at row rM (no constant:
// the lower half has rows only when B lies below M).
inline void startLowerEdge(Edge& e, const TriangleSetup& s) {
  const float hLow = static_cast<float>(1.0 / (double(s.B.sy) - s.M.sy));
  startEdge(e, s.M, s.B, hLow, s.rM);
}

// Rows from..to - 1 between the edges, each stepped by one row after it.
template <Mapping Map, class Op>
inline void walkHalf(const RasterTarget& t, Op& op, const Gradients& g, Edge& L, Edge& R, int32_t from, int32_t to,
                     int32_t& rowIndex) {
  for (int32_t r = from; r < to; r++) {
    fillRow<Map>(t, op, g, L, R, r, rowIndex);
    stepEdge(L);
    stepEdge(R);
    rowIndex += t.width;
  }
}

// Both halves, one row at a time; the long edge runs on from the upper half
// into the lower one, whose short edge starts at row rM. Only the target's
// band of rows is filled; the edges step through the rows above it, so each
// row gets the values of a whole-frame walk.
template <Mapping Map, class Op>
inline void walkRows(const RasterTarget& t, Op& op, TriangleSetup s) {
  Edge* L = s.shortIsRight ? &s.longEdge : &s.shortEdge;
  Edge* R = s.shortIsRight ? &s.shortEdge : &s.longEdge;
  int32_t at = s.rT;  // the row the edges are at
  forEachRun(t.band, s.rT, s.rB, [&](int32_t from, int32_t to) {
    for (; at < to; at++) {
      if (at == s.rM) startLowerEdge(s.shortEdge, s);
      if (at >= from) {
        int32_t rowIndex = at * t.width;
        fillRow<Map>(t, op, s.g, *L, *R, at, rowIndex);
      }
      stepEdge(*L);
      stepEdge(*R);
    }
  });
}

// Scan-converts one triangle with the plain row walk.
template <Mapping Map, class Op>
inline void rasterPlain(const RasterTarget& t, const Triangle& tri, Op& op) {
  walkRows<Map>(t, op, setUpTriangle<Map>(t, tri));
}

}  // namespace
}  // namespace rnd_detail
