// The routines of one path's table, made from the path's pixel operation and
// triangle walk: each textured kind's triangle with its pixel rule, the glass
// triangle, and the drawer rows the path draws with. Included by the file of
// each path (triangle.cpp, raster_*.cpp).
//
//   struct MyPath {
//     template <bool Equal, bool WriteDepth, class Pixel> using Op = ...;  // Op(target, texture, pixel)
//     template <class Plain> using Flat = ...;  // Flat(plain op): FlatOp, TintOp
//     using Glass = ...;                         // Glass(GlassOp)
//     template <Mapping Map, class Op> static void raster(const RasterTarget&, const Triangle&, Op&);
//   };
//   extern const RasterPath kMyPath = pathOf<MyPath>("mine", &kPlainDrawers);
#pragma once

#include "render/paths.h"
#include "render/pixels.h"
#include "render/spans.h"

namespace rnd_detail {
namespace {

// A flat kind's plain operation as the row batches hand it runs: it walks no
// texels, so every run is exact, whatever Clamp and Fixed say; its texture is
// none, one the batches' texel bounds never find a walk inside.
template <class Plain>
struct FlatRows : Plain {
  Texture tex{};
  explicit FlatRows(const Plain& plain) : Plain(plain) {}
  template <bool Clamp, int Fixed>
  VVZ_INLINE void run(const PixelRun& r) {
    Plain::run(r);
  }
};

template <class Path>
struct PathRoutines {
  template <Mapping Map, bool Equal, bool WriteDepth, class Pixel>
  static void textured(const RasterTarget& t, const Triangle& tri, const Texture& tex, const Pixel& pixel) {
    typename Path::template Op<Equal, WriteDepth, Pixel> op(t, tex, pixel);
    Path::template raster<Map>(t, tri, op);
  }
  // Depth tests: AffineTexture, BlendTexture and AddTexture draw over an
  // equal stored depth, the others do not; the blended kinds write no depth.
  static void copyTexture(const RasterTarget& t, const Triangle& tri, const Texture& tex) {
    textured<Mapping::Perspective, false, true>(t, tri, tex, CopyPixel{});
  }
  static void litTexture(const RasterTarget& t, const Triangle& tri, const Texture& tex, const LitRule& rule) {
    textured<Mapping::Perspective, false, true>(t, tri, tex, LitPixel{rule});
  }
  static void affineTexture(const RasterTarget& t, const Triangle& tri, const Texture& tex) {
    textured<Mapping::Affine, true, true>(t, tri, tex, CopyPixel{});
  }
  static void affineLitTexture(const RasterTarget& t, const Triangle& tri, const Texture& tex, const LitRule& rule) {
    textured<Mapping::Affine, false, true>(t, tri, tex, LitPixel{rule});
  }
  static void blendTexture(const RasterTarget& t, const Triangle& tri, const Texture& tex, const BlendRule& rule) {
    textured<Mapping::Perspective, true, false>(t, tri, tex, BlendPixel{rule});
  }
  static void addTexture(const RasterTarget& t, const Triangle& tri, const Texture& tex, const LitRule& rule) {
    textured<Mapping::Perspective, true, false>(t, tri, tex, AddPixel{rule});
  }
  static void glass(const RasterTarget& t, const Triangle& tri, const Texture& tex, const GlassRule& rule) {
    typename Path::Glass op(GlassOp{t.frame, t.depth, tex, t.width, rule});
    Path::template raster<Mapping::Perspective>(t, tri, op);
  }
  // Flat and TintBlend test depth strictly; only Flat writes it.
  static void flat(const RasterTarget& t, const Triangle& tri, uint32_t colour) {
    typename Path::template Flat<FlatOp> op(FlatOp{t.frame, t.depth, colour});
    Path::template raster<Mapping::Flat>(t, tri, op);
  }
  static void tint(const RasterTarget& t, const Triangle& tri, const uint8_t (*table)[256]) {
    typename Path::template Flat<TintOp> op(TintOp{t.frame, t.depth, table});
    Path::template raster<Mapping::Flat>(t, tri, op);
  }
};

template <class Path>
constexpr RasterPath pathOf(const char* name, const DrawerTable* drawers) {
  using R = PathRoutines<Path>;
  return {name,       R::copyTexture, R::litTexture, R::affineTexture, R::affineLitTexture,
          R::blendTexture, R::addTexture, R::glass,   R::flat,          R::tint,
          drawers};
}

}  // namespace
}  // namespace rnd_detail
