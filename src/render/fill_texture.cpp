// The opaque filler kinds: CopyTexture, Flat, LitTexture, AffineTexture and
// AffineLitTexture. Called through CommandTable rows 31, 32, 33, 35 and 36.

#include "render/fill.h"

using namespace rnd_detail;

namespace {

using CopyOp = TexturedOp<false, true, CopyPixel>;
using AffineCopyOp = TexturedOp<true, true, CopyPixel>;
using LitOp = TexturedOp<false, true, LitPixel>;

// Flat faces: the packed colour, depth tested and written.
struct FlatOp {
  uint32_t* frame;
  uint32_t* depth;
  uint32_t colour;
  void run(const PixelRun& r) {
    uint32_t* fb = frame + r.p;
    uint32_t* db = depth + r.p;
    uint32_t z = r.z;
    for (int32_t i = 0; i < r.count; i++) {
      if (z > db[i]) {
        db[i] = z;
        fb[i] = colour;
      }
      z += r.dz;
    }
  }
};

struct CopyState {
  RasterTarget target;
  ClipWorkspace clip;
} copyState;

struct FlatState {
  RasterTarget target;
  ClipWorkspace clip;
  uint32_t colour;
} flatState;

struct LitState {
  RasterTarget target;
  ClipWorkspace clip;
} litState, affineLitState;

struct AffineState {
  RasterTarget target;
  ClipWorkspace clip;
} affineState;

inline const VEC_Face* currentFace() { return reinterpret_cast<const VEC_Face*>(CurrentFace); }

template <Mapping Map, class Op>
void fillTextured(const RasterTarget& target, ClipWorkspace& clip, const VEC_Face* face, Op& op) {
  const uint32_t bias = TheCanvas.depthBias;
  drawFace(face, clip,
           [&](ScreenVertex* const* corners, const float* uv) { RND_Raster<Map>(target, corners, uv, bias, op); });
}

template <class Pixel, bool Equal>
TexturedOp<Equal, true, Pixel> textured(const RasterTarget& t, const VEC_Material* m, Pixel pixel) {
  return TexturedOp<Equal, true, Pixel>{t.frame, t.depth, m->texels, m->textureWidth, m->textureHeight, pixel,
                                        pixelsOf(t)};
}

void flatFace(const RasterTarget& target, ClipWorkspace& clip, const VEC_Face* face, uint32_t colour) {
  const uint32_t bias = TheCanvas.depthBias;
  FlatOp op{target.frame, target.depth, colour};
  drawFace(face, clip, [&](ScreenVertex* const* corners, const float* uv) {
    RND_Raster<Mapping::Flat>(target, corners, uv, bias, op);
  });
}

}  // namespace

namespace rnd_detail {

void setupCopyTexture() { RND_TakeTarget(&copyState.target); }
void setupFlat() { RND_TakeTarget(&flatState.target); }
void setupLitTexture() { RND_TakeTarget(&litState.target); }
void setupAffineTexture() { RND_TakeTarget(&affineState.target); }
void setupAffineLitTexture() { RND_TakeTarget(&affineLitState.target); }

}  // namespace rnd_detail

void RND_CopyTexture() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(copyState.target) || !hasTexture(face->material)) return;
  CopyOp op = textured<CopyPixel, false>(copyState.target, face->material, CopyPixel{});
  fillTextured<Mapping::Perspective>(copyState.target, copyState.clip, face, op);
}

void RND_Flat() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(flatState.target) || face->material == nullptr) return;
  const VEC_Material* m = face->material;
  uint32_t bytes[3];
  for (int c = 0; c < 3; c++) {
    const double v = std::min(litValue(m, face->shade[c]), 1.0);
    bytes[c] = uint32_t(std::clamp(roundNearest(v * colourOf(m, c) * 255.0), 0, 255));
  }
  flatState.colour = packRGB(bytes[0], bytes[1], bytes[2]);
  flatFace(flatState.target, flatState.clip, face, flatState.colour);
}

void RND_LitTexture() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(litState.target) || !hasTexture(face->material)) return;
  const VEC_Material* m = face->material;
  int32_t steps[3];
  bool allSaturated = true;
  for (int c = 0; c < 3; c++) {
    double a = litValue(m, face->shade[c]) * 255.0;
    if (a >= 255.0)
      a = 255.0;
    else
      allSaturated = false;
    steps[c] = roundNearest(a);
  }
  // Full light copies the texture unchanged.
  if (allSaturated) {
    CopyOp op = textured<CopyPixel, false>(litState.target, m, CopyPixel{});
    fillTextured<Mapping::Perspective>(litState.target, litState.clip, face, op);
    return;
  }
  // No light at all: black, with depth writes.
  if (steps[0] == 0 && steps[1] == 0 && steps[2] == 0) {
    flatFace(litState.target, litState.clip, face, 0);
    return;
  }
  LitOp op = textured<LitPixel, false>(litState.target, m, litPixel(steps));
  fillTextured<Mapping::Perspective>(litState.target, litState.clip, face, op);
}

void RND_AffineTexture() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(affineState.target) || !hasTexture(face->material)) return;
  AffineCopyOp op = textured<CopyPixel, true>(affineState.target, face->material, CopyPixel{});
  fillTextured<Mapping::Affine>(affineState.target, affineState.clip, face, op);
}

void RND_AffineLitTexture() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(affineLitState.target) || !hasTexture(face->material)) return;
  const VEC_Material* m = face->material;
  int32_t steps[3];
  for (int c = 0; c < 3; c++) {
    // Full light is a step of 256, the identity; there is no copy shortcut.
    const double a = std::min(litValue(m, face->shade[c]) * 256.0, 256.0);
    steps[c] = roundNearest(a);
  }
  if (steps[0] == 0 && steps[1] == 0 && steps[2] == 0) {
    flatFace(affineLitState.target, affineLitState.clip, face, 0);
    return;
  }
  LitOp op = textured<LitPixel, false>(affineLitState.target, m, litPixel(steps));
  fillTextured<Mapping::Affine>(affineLitState.target, affineLitState.clip, face, op);
}
