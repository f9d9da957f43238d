// Pieces shared by the filler kinds (fill_*.cpp): the common entry frame,
// the texel fetch, the clamped light and material values, the table builders
// and the per-kind set-up routines that fillers.cpp registers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/raster.h"
#include "render/triangle.h"

namespace rnd_detail {

// The common frame of every entry after its preparation: the face as it is,
// or the clipper's triangles, the second one first.
template <class Draw>
inline void drawFace(const VEC_Face* face, ClipWorkspace& work, Draw&& draw) {
  if (face->behindCount == 0) {
    draw(face->corners, face->uv);
    return;
  }
  const int made = RND_ClipFace(face, &work);
  if (made == 2) draw(work.faces[1].corners, work.faces[1].uv);
  if (made >= 1) draw(work.faces[0].corners, work.faces[0].uv);
}

// A textured face needs texels to walk; one without is skipped.
inline bool hasTexture(const VEC_Material* m) {
  return m != nullptr && m->texels != nullptr && m->textureWidth > 0 && m->textureHeight > 0;
}

// The texel index at 16.16 coordinates (half texel included). The clamped
// form is only used for runs that would otherwise leave the texture.
template <bool Clamp>
inline ptrdiff_t texelIndex(int32_t tw, int32_t th, uint32_t u, uint32_t v) {
  int32_t col = int32_t(u) >> 16;
  int32_t row = int32_t(v) >> 16;
  if constexpr (Clamp) {
    col = std::clamp(col, 0, tw - 1);
    row = std::clamp(row, 0, th - 1);
  }
  return ptrdiff_t(row) * tw + col;
}

template <bool Clamp>
inline uint32_t texelAt(const uint32_t* tex, int32_t tw, int32_t th, uint32_t u, uint32_t v) {
  return tex[texelIndex<Clamp>(tw, th, u, v)];
}

// The lit value s * diffuse + ambient of one channel. Light sums can come out
// negative (envelopes undershoot, files hold negative terms); they would wrap
// the tables and turn black bright, so they count as no light.
inline double litValue(const VEC_Material* m, float shade) {
  const double lit = double(shade) * m->diffuse + m->ambient;
  return lit > 0.0 ? lit : 0.0;
}
// A value limited to 0 ... 1 (NaN counts as 0).
inline double unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
inline double transparencyOf(const VEC_Material* m) { return unit(m->transparency); }
// A material colour channel limited to 0 ... 1, so that its byte is 0 ... 255.
inline double colourOf(const VEC_Material* m, int c) { return unit(m->colour[c]); }

// Light tables: ((63 + i * step) >> 8) & 255. With step 256 the identity,
// with 0 all zero.
inline void buildStepTable(uint8_t* table, int32_t step) {
  for (int32_t i = 0; i < 256; i++) table[i] = uint8_t(((63 + i * step) >> 8) & 255);
}

inline uint32_t packRGB(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Pixel tests: strict for most kinds, equal passes for some.
template <bool Equal>
inline bool passes(uint32_t z, uint32_t stored) {
  if constexpr (Equal)
    return z >= stored;
  else
    return z > stored;
}

// A textured operation: depth test, optional depth write, and a colour rule
// pixel(screen, texel) for each pixel that passes.
template <bool Equal, bool WriteDepth, class Pixel>
struct TexturedOp {
  uint32_t* frame;
  uint32_t* depth;
  const uint32_t* tex;
  int32_t texWidth, texHeight;
  Pixel pixel;

  template <bool Clamp, int Fixed>
  void run(const PixelRun& r) {
    // Locals, so that the stores into the buffers cannot make the compiler
    // reload the operation's fields per pixel.
    uint32_t* __restrict fb = frame + r.p;
    uint32_t* __restrict db = depth + r.p;
    const uint32_t* __restrict texels = tex;
    const int32_t tw = texWidth, th = texHeight;
    const Pixel px = pixel;
    uint32_t z = r.z, u = r.u, v = r.v;
    const uint32_t dz = r.dz, du = r.du, dv = r.dv;
    const int32_t count = Fixed ? Fixed : r.count;
    for (int32_t i = 0; i < count; i++) {
      if (passes<Equal>(z, db[i])) {
        if constexpr (WriteDepth) db[i] = z;
        fb[i] = px(fb[i], texelAt<Clamp>(texels, tw, th, u, v));
      }
      z += dz;
      u += du;
      v += dv;
    }
  }
};

struct CopyPixel {
  uint32_t operator()(uint32_t, uint32_t texel) const { return texel; }
};

// Each channel through its own table; the pixel's byte 3 stays.
struct LitPixel {
  const uint8_t (*table)[256];  // red, green, blue
  uint32_t operator()(uint32_t screen, uint32_t texel) const {
    return (screen & 0xFF000000u) |
           packRGB(table[0][(texel >> 16) & 255], table[1][(texel >> 8) & 255], table[2][texel & 255]);
  }
};

// Sets up kind k's stored values from TheCanvas (fill_*.cpp).
void setupCopyTexture();
void setupFlat();
void setupLitTexture();
void setupTintBlend();
void setupAffineTexture();
void setupAffineLitTexture();
void setupGlass();
void setupBlendTexture();
void setupAddTexture();

// Entries and set-ups by kind (index 0 unused).
inline constexpr Routine kEntries[10] = {
    nullptr,           RND_CopyTexture,      RND_Flat,  RND_LitTexture,   RND_TintBlend,
    RND_AffineTexture, RND_AffineLitTexture, RND_Glass, RND_BlendTexture, RND_AddTexture};
inline constexpr FillerSetup kSetups[10] = {nullptr,
                                            setupCopyTexture,
                                            setupFlat,
                                            setupLitTexture,
                                            setupTintBlend,
                                            setupAffineTexture,
                                            setupAffineLitTexture,
                                            setupGlass,
                                            setupBlendTexture,
                                            setupAddTexture};

}  // namespace rnd_detail
