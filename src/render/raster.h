// The rasterizer's interface: projection and outcodes for the drawers, the
// filler entries of face kinds 1 to 9 (the filler rows fillerRow(1..9)) and their
// set-up from the Canvas.
//
//   RND_InstallFillers();            // the filler rows, set-ups registered with the Canvas
//   CNV_Setup();                     // ... which calls the set-ups (or RND_SetupFillers())
//   CurrentFace = &face;             // the face draw hands over one face at a time
//   CommandTable[fillerRow(face.kind)]();
//
// A filler entry reads its face through CurrentFace (a VEC_Face for kinds 1 to
// 9), prepares its tables, clips the face at the near plane when a corner is
// behind it and fills the result into the Canvas buffers it took at set-up.
#pragma once

#include <cstdint>

#include "display/canvas.h"
#include "engine/commands.h"
#include "render/paths.h"
#include "scene/vec.h"

// The face the next filler entry draws (defined with the face queue). The
// face draw sets it before calling CommandTable[fillerRow(kind)]; the entries only
// read it. One per thread, for the bands drawn at once (constinit: no
// initialization check at each use).
extern constinit thread_local FaceItem* CurrentFace;

// Camera space to screen: writes invZ, sx and sy of v from its cx, cy, cz
// (cz >= kNearZ), with the Canvas's projection as it is now.
inline void RND_ProjectVertex(ScreenVertex* v) {
  v->invZ = 1.0f / v->cz;
  v->sx = static_cast<float>((double(v->cx) * TheCanvas.scaleX) * v->invZ + TheCanvas.centreX);
  v->sy = static_cast<float>((double(v->invZ) * v->cy) * TheCanvas.scaleY + TheCanvas.centreY);
}

// Screen-edge bits of a projected point: 1 left of xMin, 2 right of xMax, 4
// above yMin, 8 below yMax. The comparisons are strict: a point on an edge of
// the clip rectangle has no bit for it.
inline int32_t RND_Outcode(float sx, float sy) {
  int32_t code = 0;
  if (sx < TheCanvas.xMin) code |= 1;
  if (sx > TheCanvas.xMax) code |= 2;
  if (sy < TheCanvas.yMin) code |= 4;
  if (sy > TheCanvas.yMax) code |= 8;
  return code;
}

// One entry of the clipper's output list: a whole vertex and the face's
// texture coordinates at it.
struct ClipVertex {
  ScreenVertex vertex;
  float u, v;
};

// A clipper's storage: the output list and the two output faces. Each kind
// owns one, so that kinds never share state.
struct ClipWorkspace {
  ClipVertex list[4];
  VEC_Face faces[2];
};

// The rows the calling thread's filler entries draw: every row, unless the
// face draw runs in bands (facequeue.cpp).
extern constinit thread_local BandRows RND_Band;

// Whether a face of kind 1 to 9 surely fills no row of the band (a face with
// corners behind the near plane may fill any row).
bool RND_FaceMissesRows(const FaceItem* face, const BandRows& band);

// Makes every kind follow the colour buffer to where the Canvas has it now.
void RND_FollowFrame();

// The Glass kind's frame copy in bands: whether the glass entry, handed this
// face with the glass flag set, takes the copy; and the copy of the band's
// rows alone.
bool RND_GlassTakesCopy(const FaceItem* face);
void RND_CopyGlassRows(const BandRows& band);

// Clips a face with corners behind the near plane: fills the workspace's
// faces and returns how many it made (1 or 2; 0 when every corner is behind).
// Draw faces[1] before faces[0].
int RND_ClipFace(const VEC_Face* face, ClipWorkspace* work);

// The filler entries, rows fillerRow(1..9).
void RND_CopyTexture();
void RND_Flat();
void RND_LitTexture();
void RND_TintBlend();
void RND_AffineTexture();
void RND_AffineLitTexture();
void RND_Glass();
void RND_BlendTexture();
void RND_AddTexture();

// Fills the filler rows fillerRow(1..9) and registers each kind's set-up with the
// Canvas (CNV_Setup then calls them); kCmdFlareSprite gets the flare sprite.
void RND_InstallFillers();

// Runs the set-ups of kinds 1 to 9 in the Canvas's order (1, 8, 2, 3, 4, 5, 6,
// 7, 9) on TheCanvas as it is now: for tests and tools that build the Canvas
// buffers themselves.
void RND_SetupFillers();

// The set-up of one kind (1 to 9); other values do nothing.
void RND_SetupFiller(int kind);
