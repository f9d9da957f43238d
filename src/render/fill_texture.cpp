// The opaque filler kinds: CopyTexture, Flat, LitTexture, AffineTexture and
// AffineLitTexture. Called through their filler rows, fillerRow(kind).

#include "render/fill.h"

using namespace rnd_detail;

// Each entry takes the current face from faceFor, turns light and material into the values its
// pixel loop needs where the kind is lit, and gives drawFace a callback that runs an
// RND_ActivePath routine once per triangle. A null face ends the entry before anything is drawn.
// The kind must be the same in both calls, as it picks the target that is checked and drawn to,
// and the clip workspace.
void RND_CopyTexture() {
  const VEC_Face* face = faceFor(kFaceCopyTexture, Needs::Texture);
  if (face == nullptr) return;
  const Texture tex = textureOf(face->material);
  drawFace(kFaceCopyTexture, face,
           [&](const RasterTarget& t, const Triangle& tri) { RND_ActivePath->copyTexture(t, tri, tex); });
}

void RND_Flat() {
  const VEC_Face* face = faceFor(kFaceFlat, Needs::Material);
  if (face == nullptr) return;
  const VEC_Material* m = face->material;
  uint32_t bytes[3];
  for (int c = 0; c < 3; c++) {
    const double v = std::min(litValue(m, face->shade[c]), 1.0);
    // A lit value of 0.4 on a colour of 0.5 gives 0.4 * 0.5 * 255 = 51. Staying within 0 ... 255
    // keeps a channel from spilling into its neighbour when the three are packed.
    bytes[c] = uint32_t(std::clamp(roundNearest(v * colourOf(m, c) * 255.0), 0, 255));
  }
  fillFlat(kFaceFlat, face, bytes[0] << 16 | bytes[1] << 8 | bytes[2]);
}

void RND_LitTexture() {
  const VEC_Face* face = faceFor(kFaceLitTexture, Needs::Texture);
  if (face == nullptr) return;
  const VEC_Material* m = face->material;
  LitRule rule;
  bool allSaturated = true;
  for (int c = 0; c < 3; c++) {
    double a = litValue(m, face->shade[c]) * 255.0;
    // Tested before rounding: 254.8 gives a step of 255 but still clears allSaturated, so the face
    // takes the lit routine.
    if (a >= 255.0)
      a = 255.0;
    else
      allSaturated = false;
    rule.step[c] = roundNearest(a);
  }
  const Texture tex = textureOf(m);
  // Full light copies the texture unchanged.
  if (allSaturated) {
    drawFace(kFaceLitTexture, face,
             [&](const RasterTarget& t, const Triangle& tri) { RND_ActivePath->copyTexture(t, tri, tex); });
    return;
  }
  // No light at all: black, with depth writes.
  if (rule.step[0] == 0 && rule.step[1] == 0 && rule.step[2] == 0) {
    fillFlat(kFaceLitTexture, face, 0);
    return;
  }
  drawFace(kFaceLitTexture, face,
           [&](const RasterTarget& t, const Triangle& tri) { RND_ActivePath->litTexture(t, tri, tex, rule); });
}

// Reads neither shade nor the material's colour, so light has no effect here.
void RND_AffineTexture() {
  const VEC_Face* face = faceFor(kFaceAffineTexture, Needs::Texture);
  if (face == nullptr) return;
  const Texture tex = textureOf(face->material);
  drawFace(kFaceAffineTexture, face,
           [&](const RasterTarget& t, const Triangle& tri) { RND_ActivePath->affineTexture(t, tri, tex); });
}

// Steps run to 256, not 255 as in RND_LitTexture: a lit value of 0.5 gives 128, and 1.5 is cut
// from 384 to 256.
void RND_AffineLitTexture() {
  const VEC_Face* face = faceFor(kFaceAffineLitTexture, Needs::Texture);
  if (face == nullptr) return;
  const VEC_Material* m = face->material;
  LitRule rule;
  // Full light is a step of 256, the identity; there is no copy shortcut.
  for (int c = 0; c < 3; c++) rule.step[c] = roundNearest(std::min(litValue(m, face->shade[c]) * 256.0, 256.0));
  if (rule.step[0] == 0 && rule.step[1] == 0 && rule.step[2] == 0) {
    fillFlat(kFaceAffineLitTexture, face, 0);
    return;
  }
  const Texture tex = textureOf(m);
  drawFace(kFaceAffineLitTexture, face,
           [&](const RasterTarget& t, const Triangle& tri) { RND_ActivePath->affineLitTexture(t, tri, tex, rule); });
}
