// The common frame of the filler entries (fill_*.cpp): each kind's fixed
// values and clip workspace, the face the entry draws, the clamped light and
// material values, and the face drawn as it is or as the clipper's
// triangles. The triangles go to the active path's routines (paths.h).
//
//   void RND_Kind() {
//     const VEC_Face* face = faceFor(kFaceKind, Needs::Texture);
//     if (face == nullptr) return;
//     ... the kind's preparation from face->shade and face->material ...
//     drawFace(kFaceKind, face, [&](const RasterTarget& t, const Triangle& tri) { ... });
//   }
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/commands.h"
#include "engine/numbers.h"
#include "render/paths.h"
#include "render/raster.h"

namespace rnd_detail {

// What each kind takes at set-up and keeps: the Canvas's buffers, sizes and
// clip bounds. Its private clip workspace is one per thread, so that bands
// drawn at once never share one.
struct FillerState {
  RasterTarget target;
};
extern FillerState FillerStates[kFaceKindCount + 1];  // by face kind (0 unused)
extern constinit thread_local ClipWorkspace ClipWorkspaces[kFaceKindCount + 1];

}  // namespace rnd_detail

// Copies the buffers, sizes, clip bounds and depth scale from TheCanvas. The
// clip bounds are limited to the buffers, so that no span leaves them.
void RND_TakeTarget(RasterTarget* target);

namespace rnd_detail {

// What a face needs to be drawn: a material, or a material with texels.
enum class Needs { Material, Texture };

inline bool hasTexture(const VEC_Material* m) {
  return m != nullptr && m->texels != nullptr && m->textureWidth > 0 && m->textureHeight > 0;
}

// The face the entry is handed, or null when it cannot be drawn: no face,
// one of the kind's set-up values missing (no buffers yet, or a failed
// lock), or no material or texels where the kind reads them. Also follows
// the colour buffer to where the Canvas has it now (a display layer may hand
// out a new address at a lock; ours keeps one).
inline const VEC_Face* faceFor(int kind, Needs needs) {
  const VEC_Face* face = VEC_OfFaceItem(CurrentFace);
  RasterTarget& t = FillerStates[kind].target;
  // Written only when it moved, so that bands drawn at once only read it.
  if (t.frame != TheCanvas.frameBuffer) t.frame = TheCanvas.frameBuffer;
  if (face == nullptr || t.frame == nullptr || t.depth == nullptr || t.width <= 0 || t.height <= 0) return nullptr;
  if (needs == Needs::Texture ? !hasTexture(face->material) : face->material == nullptr) return nullptr;
  return face;
}

// The face as it is when no corner is behind the near plane, else the
// clipper's triangles, the second one first; each goes to draw(target,
// triangle).
template <class Draw>
inline void drawFace(int kind, const VEC_Face* face, Draw&& draw) {
  RasterTarget target = FillerStates[kind].target;
  target.band = RND_Band;
  const uint32_t bias = TheCanvas.depthBias;
  if (face->behindCount == 0) {
    draw(target, Triangle{face->corners, face->uv, bias});
    return;
  }
  ClipWorkspace& clip = ClipWorkspaces[kind];
  const int made = RND_ClipFace(face, &clip);
  if (made == 2) draw(target, Triangle{clip.faces[1].corners, clip.faces[1].uv, bias});
  if (made >= 1) draw(target, Triangle{clip.faces[0].corners, clip.faces[0].uv, bias});
}

// The material's texture as the texel walk reads it.
inline Texture textureOf(const VEC_Material* m) { return Texture{m->texels, m->textureWidth, m->textureHeight}; }

// The lit value s * diffuse + ambient of one channel. Light sums can come out
// negative (envelopes undershoot, files hold negative terms); they would wrap
// the light steps and turn black bright, so they count as no light.
inline double litValue(const VEC_Material* m, float shade) {
  const double lit = double(shade) * m->diffuse + m->ambient;
  return lit > 0.0 ? lit : 0.0;
}
// A value limited to 0 ... 1 (NaN counts as 0).
inline double unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
inline double transparencyOf(const VEC_Material* m) { return unit(m->transparency); }
// A material colour channel limited to 0 ... 1, so that its byte is 0 ... 255.
inline double colourOf(const VEC_Material* m, int c) { return unit(m->colour[c]); }

// Draws the face in one colour with the Flat kind's rasterizer and pixel
// rule, clipped with the workspace of the calling kind.
void fillFlat(int kind, const VEC_Face* face, uint32_t colour);

// The set-up of the Glass kind's tables, beyond the fixed values every kind
// takes (fill_glass.cpp).
void setupGlassTables();

}  // namespace rnd_detail
