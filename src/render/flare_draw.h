// The flare sprite, face kind 10: a queued lens flare drawn as a screen-aligned
// rectangle of its picture, added to the frame with saturation and dimmed by
// how much of its centre the depth buffer hides.
//
//   RND_InstallFlares();    // kCmdFlareSprite = FLR_Draw; FLR_Project queues into the face list
//   CurrentFace = reinterpret_cast<FaceItem*>(flare);
//   FLR_Draw();             // as the face draw calls it
//
// It reads the Canvas buffers and clip bounds as they are at each call, never
// tests or writes depth, and never reads outside the flare's picture.
#pragma once

#include <cstdint>

#include "scene/flare.h"

// The filler entry of kind 10: draws the FLR_Data in CurrentFace.
void FLR_Draw();

// Fills CommandTable row kCmdFlareSprite and hands FLR_Project the face list append.
void RND_InstallFlares();

namespace rnd_detail {

// What the pixel loop of one flare needs, made by the preparation.
struct FlareSprite {
  // Per channel (red, green, blue): the added value of each texel byte,
  // min(63 + byte * step, 65535) >> 8, and the step it comes from (0 ... 65535).
  uint8_t table[3][256];
  int32_t step[3];
  // Rectangle: columns x0 ... x1 - 1, rows y0 ... y1 - 1, inside the buffer.
  int32_t x0, x1, y0, y1;
  // 16.16 texel walk, half a texel included in u and v.
  uint32_t u, du, v, dv;
  const uint32_t* texels;
  int32_t textureWidth;  // the row stride in texels
  int32_t lastColumn, lastRow;
  // Whether a row's walk can pass the last column (only for rectangles whose
  // rounding the walk does not follow); such rows clamp every column.
  bool clampColumns;
};

// The preparation: occlusion, tables, rectangle and walk. False when the
// flare draws nothing (fully hidden, empty rectangle, no picture).
bool FLR_Prepare(const FLR_Data& flare, FlareSprite& sprite);

// The pixel loop over the rectangle, the plain form and the vector form
// (the plain one where the processor has no vector form); both give the same
// pixels.
void FLR_FillPlain(const FlareSprite& sprite, uint32_t* frame, int32_t width);
void FLR_FillVector(const FlareSprite& sprite, uint32_t* frame, int32_t width);

}  // namespace rnd_detail
