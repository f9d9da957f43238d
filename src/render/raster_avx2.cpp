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

  template <Mapping Map, class Op>
  static void raster(const RasterTarget& t, const Triangle& tri, Op& op) {
    WideSetup s = setUpWide<Map>(t, tri);
    const int32_t top = std::max(s.rT, t.bandTop), end = std::min(s.rB, t.bandEnd);
    if (top >= end) return;
    s.quads.skip(s.rT, top);
    if constexpr (Map == Mapping::Perspective)
      perspectiveRowsWide(t, op, s.g, s.quads, top, end, top * t.width);
    else
      affineRowsWide(t, op, s.g, s.quads, top, end, top * t.width);
  }
};

}  // namespace

extern const RasterPath kAvx2Path = pathOf<Avx2Raster>("avx2", &kAvx2Drawers);
