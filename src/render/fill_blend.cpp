// The blended filler kinds, which read the screen and write no depth:
// TintBlend, BlendTexture and AddTexture. Called through the filler rows of
// kFaceTintBlend, kFaceBlendTexture and kFaceAddTexture.

#include "render/fill.h"

#include "render/edges.h"
#include "render/pixels.h"

using namespace rnd_detail;

namespace {

// The tint tables of the current TintBlend face, one set per thread; a
// fourth row after them, which the vector paths' four-byte fetches of the
// last entries reach into.
thread_local uint8_t tintTable[4][256];

}  // namespace

void RND_TintBlend() {
  const VEC_Face* face = faceFor(kFaceTintBlend, Needs::Material);
  if (face == nullptr) return;
  const VEC_Material* m = face->material;
  const double t = transparencyOf(m);
  for (int c = 0; c < 3; c++) {
    const double v = std::min(litValue(m, face->shade[c]), 1.0);
    // The target colour stays a float: the table rounds only its result.
    const float k = static_cast<float>(v * colourOf(m, c) * 255.0);
    for (int i = 0; i < 256; i++) tintTable[c][i] = uint8_t(std::clamp(roundNearest((double(i) - k) * t + k), 0, 255));
  }
  drawFace(kFaceTintBlend, face, [&](const RasterTarget& target, const Triangle& tri) {
    RND_ActivePath->tint(target, tri, tintTable);
  });
}

void RND_BlendTexture() {
  const VEC_Face* face = faceFor(kFaceBlendTexture, Needs::Texture);
  if (face == nullptr) return;
  const VEC_Material* m = face->material;
  const double t = transparencyOf(m);
  // Scaled from c + 1: with t = 1 the screen scale is the identity.
  BlendRule rule;
  rule.screenScale = roundNearest(t * 65535.0);
  for (int c = 0; c < 3; c++) {
    const double k = std::min(litValue(m, face->shade[c]), 1.0);
    rule.texelScale[c] = roundNearest(k * (1.0 - t) * 65535.0);
  }
  const Texture tex = textureOf(m);
  drawFace(kFaceBlendTexture, face, [&](const RasterTarget& target, const Triangle& tri) {
    RND_ActivePath->blendTexture(target, tri, tex, rule);
  });
}

void RND_AddTexture() {
  const VEC_Face* face = faceFor(kFaceAddTexture, Needs::Texture);
  if (face == nullptr) return;
  const VEC_Material* m = face->material;
  const double f = 1.0 - transparencyOf(m);
  LitRule rule;
  for (int c = 0; c < 3; c++) {
    // The drawers store the lit value itself in shade.
    double a = double(face->shade[c]) * 256.0;
    if (!(a > 0.0)) a = 0.0;
    if (a >= 256.0) a = 256.0;
    rule.step[c] = roundNearest(a * f);
  }
  const Texture tex = textureOf(m);
  drawFace(kFaceAddTexture, face, [&](const RasterTarget& target, const Triangle& tri) {
    RND_ActivePath->addTexture(target, tri, tex, rule);
  });
}
