// The plain path: every triangle set up, walked row by row and filled pixel
// by pixel in plain C++ (edges.h, spans.h, pixels.h), with the plain drawers.
// The statement of the algorithm that the vector paths must equal, pixel for
// pixel; run when the feature mask holds no vector set (the environment can
// force it, platform/cpu.h).

#include "render/edges.h"
#include "render/path_table.h"

namespace {

using namespace rnd_detail;

struct PlainRaster {
  template <bool Equal, bool WriteDepth, class Pixel>
  struct Op : PlainOp<Equal, WriteDepth, Pixel> {
    Op(const RasterTarget& t, const Texture& tex, const Pixel& pixel)
        : PlainOp<Equal, WriteDepth, Pixel>{t.frame, t.depth, tex, pixel} {}
  };
  template <class Plain>
  using Flat = Plain;
  using Glass = GlassOp;
  template <Mapping Map, class Op>
  static void raster(const RasterTarget& t, const Triangle& tri, Op& op) {
    rasterPlain<Map>(t, tri, op);
  }
};

}  // namespace

extern const RasterPath kPlainPath = pathOf<PlainRaster>("plain", &kPlainDrawers);
