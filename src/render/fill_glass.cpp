// The Glass filler kind: the frame as it was before the first glass face,
// displaced by a 16-bit bump texture. Called through CommandTable row 37.

#include <cstring>

#include "render/fill.h"

using namespace rnd_detail;

namespace {

struct GlassState {
  RasterTarget target;
  ClipWorkspace clip;
  uint32_t* frameCopy;
  int32_t xMin, xMax;                  // source column limits
  int32_t rowMinOffset, rowMaxOffset;  // source row limits, as row offsets
  int32_t rowOffset[64];               // i * width
} glassState;

// Bump texel bytes: 0 the vertical, 1 the horizontal displacement, each plus
// 32. Only 0 ... 63 exist in a bump map; masking keeps any other texel (a
// plain picture used as bump map) inside the row table.
struct GlassOp {
  uint32_t* frame;
  uint32_t* depth;
  const uint32_t* copy;
  const uint8_t* tex;  // two bytes per texel
  int32_t texWidth, texHeight;
  int32_t width;
  const GlassState* s;

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    uint32_t z = r.z, u = r.u, v = r.v;
    // Row offset of the source row without its displacement.
    const int32_t rowBase = (r.y - 32) * width;
    const int32_t count = Fixed ? Fixed : r.count;
    for (int32_t i = 0; i < count; i++) {
      const int32_t p = r.p + i;
      if (z > depth[p]) {
        const uint8_t* bump = tex + 2 * texelIndex<Clamp>(texWidth, texHeight, u, v);
        const int32_t d0 = bump[0] & 63, d1 = bump[1] & 63;
        const int32_t col = std::clamp(r.x + i + d1 - 32, s->xMin, s->xMax);
        const int32_t row = std::clamp(rowBase + s->rowOffset[d0], s->rowMinOffset, s->rowMaxOffset);
        int32_t src = row + col;
        // A source point in front of the glass belongs to a nearer object:
        // take the pixel straight behind the glass instead.
        if (z < depth[src]) src = p;
        frame[p] = (frame[p] & 0xFF000000u) | (copy[src] & 0x00FFFFFFu);
      }
      z += r.dz;
      u += r.du;
      v += r.dv;
    }
  }
};

inline const VEC_Face* currentFace() { return reinterpret_cast<const VEC_Face*>(CurrentFace); }

}  // namespace

namespace rnd_detail {

void setupGlass() {
  GlassState& s = glassState;
  RND_TakeTarget(&s.target);
  s.frameCopy = TheCanvas.doubleBuffer;
  s.xMin = roundNearest(s.target.xMin);
  s.xMax = roundNearest(s.target.xMax);
  s.rowMinOffset = roundNearest(double(s.target.yMin) * s.target.width);
  s.rowMaxOffset = roundNearest(double(s.target.yMax) * s.target.width);
  for (int32_t i = 0; i < 64; i++) s.rowOffset[i] = i * s.target.width;
}

}  // namespace rnd_detail

void RND_Glass() {
  const VEC_Face* face = currentFace();
  GlassState& s = glassState;
  // Without a frame copy (no glass material was loaded) or bump texels there
  // is nothing to sample.
  if (face == nullptr || RND_TargetMissing(s.target) || s.frameCopy == nullptr || !hasTexture(face->material)) return;
  if (GlassFlag) {
    GlassFlag = 0;
    std::memcpy(s.frameCopy, s.target.frame, size_t(s.target.width) * size_t(s.target.height) * 4);
  }
  const VEC_Material* m = face->material;
  GlassOp op{s.target.frame,  s.target.depth,   s.frameCopy,    reinterpret_cast<const uint8_t*>(m->texels),
             m->textureWidth, m->textureHeight, s.target.width, &s};
  const uint32_t bias = TheCanvas.depthBias;
  drawFace(face, s.clip, [&](ScreenVertex* const* corners, const float* uv) {
    RND_Raster<Mapping::Perspective>(s.target, corners, uv, bias, op);
  });
}
