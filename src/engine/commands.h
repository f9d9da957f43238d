// The names of the CommandTable's rows and of the face kinds, so that no
// Timeline, drawer, filler or test has to spell a row as a number.
//
//   static TimelineEntry sort = {kCmdFaceSort, {kSlotListEnd}};
//   CommandTable[kCmdFlip] = CNV_Flip;
//   face->kind = kFaceAddTexture;  CommandTable[fillerRow(face->kind)]();
//
// Rows 0 to 29 are closing commands; the object drawers' rows are also the
// object kinds of the mesh files. Rows 31 to 40 hold the filler entries of
// face kinds 1 to 10 (row = 30 + kind).
#pragma once

#include <cstdint>

#include "engine/timeline.h"

// Closing commands.
constexpr int32_t kCmdEmpty = 0;                  // never called
constexpr int32_t kCmdNone = 1;                   // CMD_None
constexpr int32_t kCmdKeyCheck = 2;               // KEY_Check
constexpr int32_t kCmdDrawCopyTexture = 3;        // drawer: faces of kind 1
constexpr int32_t kCmdFlip = 4;                   // CNV_Flip
constexpr int32_t kCmdDrawFlat = 5;               // drawer: faces of kind 2
constexpr int32_t kCmdFaceBegin = 6;              // face list begin
constexpr int32_t kCmdFaceSort = 7;               // face sort
constexpr int32_t kCmdFaceDraw = 8;               // face draw
constexpr int32_t kCmdRunLights = 9;              // LGT_RunList
constexpr int32_t kCmdDrawLitTexture = 10;        // drawer: faces of kind 3
constexpr int32_t kCmdBreakCount = 11;            // BRK_Count
constexpr int32_t kCmdDrawTintBlend = 12;         // drawer: faces of kind 4
constexpr int32_t kCmdDrawAffineTexture = 13;     // drawer: faces of kind 5
constexpr int32_t kCmdDrawAffineLitTexture = 14;  // drawer: faces of kind 6
constexpr int32_t kCmdOverlay = 15;               // FX_Overlay
constexpr int32_t kCmdFade = 16;                  // FX_Fade
constexpr int32_t kCmdFog16 = 17;                 // FX_Fog16
constexpr int32_t kCmdInverseFade = 18;           // FX_InverseFade
constexpr int32_t kCmdAnimate = 19;               // SCN_Animate
constexpr int32_t kCmdDrawMixed = 20;             // drawer: kind and priority from each face's material
constexpr int32_t kCmdDrawGlass = 21;             // drawer: faces of kind 7
constexpr int32_t kCmdDrawBlendTexture = 22;      // drawer: faces of kind 8
constexpr int32_t kCmdDrawBlendTextureEnv = 23;   // drawer: faces of kind 8, environment-mapped
constexpr int32_t kCmdDrawAddTexture = 24;        // drawer: faces of kind 9
constexpr int32_t kCmdDrawAddTextureEnv = 25;     // drawer: faces of kind 9, environment-mapped
constexpr int32_t kCmdMotionBlur = 26;            // MBL_Blur
constexpr int32_t kCmdGlow = 27;                  // BLN2_Glow
constexpr int32_t kCmdStarField = 28;             // STR_Draw
constexpr int32_t kCmdFlash = 29;                 // FX_Flash
constexpr int32_t kCmdEmptyFillerRow = 30;        // no filler: face kind 0 ends the draw pass
// The 32-bit fog takes that row: as a closing command it is free.
constexpr int32_t kCmdFog = kCmdEmptyFillerRow;  // FX_Fog

// Face kinds: the filler entry at CommandTable row 30 + kind draws them.
constexpr int32_t kFaceEnd = 0;  // ends the draw pass; the face list's end marker
constexpr int32_t kFaceCopyTexture = 1;
constexpr int32_t kFaceFlat = 2;
constexpr int32_t kFaceLitTexture = 3;
constexpr int32_t kFaceTintBlend = 4;
constexpr int32_t kFaceAffineTexture = 5;
constexpr int32_t kFaceAffineLitTexture = 6;
constexpr int32_t kFaceGlass = 7;
constexpr int32_t kFaceBlendTexture = 8;
constexpr int32_t kFaceAddTexture = 9;
constexpr int32_t kFaceFlareSprite = 10;  // FLR_Draw, row 40

// Kinds 1 to 9 are triangles and share the clipper; kind 10 is a sprite.
constexpr int32_t kFaceKindCount = 9;

// The filler entry row of a face kind.
constexpr int32_t fillerRow(int32_t kind) { return kFillerRowBase + kind; }
constexpr int32_t kCmdFlareSprite = fillerRow(kFaceFlareSprite);  // FLR_Draw

static_assert(kFillerRowBase == kCmdEmptyFillerRow);
static_assert(kCmdFlareSprite == kCommandTableSize - 1);
