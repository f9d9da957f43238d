// The AVX2 path: the set-up in registers, four rows at a time with both
// edges in one register (vector_avx.h), the long rows in 16-pixel blocks with
// u and v paired and the pixels four at a time (vector_sse.h), all compiled
// with AVX2; the drawers' AVX2 form (drawers_avx2.cpp).

#include "render/path_table.h"
#include "render/vector_avx.h"
#include "render/vector_sse.h"

namespace {

using namespace rnd_detail;

struct Avx2Raster {
  template <bool Equal, bool WriteDepth, class Pixel>
  using Op = FourPixelOp<Equal, WriteDepth, Pixel>;
  template <class Plain>
  using Flat = FlatRows<Plain>;
  using Glass = GlassOp;

  template <Mapping Map, class Op>
  static void raster(const RasterTarget& t, const Triangle& tri, Op& op) {
    WideSetup s = setUpWide<Map>(t, tri);
    // The band's rows; the edges step through the rows above them.
    forEachRun(t.band, s.rT, s.rB, [&](int32_t from, int32_t to) {
      s.quads.skip(s.rT, from);
      if constexpr (Map == Mapping::Perspective)
        perspectiveRowsWide(t, op, s.g, s.quads, from, to, from * t.width);
      else
        affineRowsWide(t, op, s.g, s.quads, from, to, from * t.width);
    });
  }
};

}  // namespace

extern const RasterPath kAvx2Path = pathOf<Avx2Raster>("avx2", &kAvx2Drawers);
