// The Canvas: the 32-bit colour buffer the renderer draws into, its depth
// buffer, and the frame-size values every drawing stage reads.
//
//   TheCanvas.width = 320; TheCanvas.height = 240;   // before anything else
//   if (!CNV_Setup()) ...;                           // display, buffers, fillers
//   ... draw into TheCanvas.frameBuffer ...
//   CNV_Flip();                                      // closing command, row kCmdFlip
//
// Pixels and texels are one 32-bit word each, 0x00RRGGBB. Depth values are
// 1/z * depthScale + depthBias, larger is nearer; the top byte of depthBias is
// a frame epoch, so values left from earlier frames compare as farther.
#pragma once

#include <cstdint>

struct Canvas {
  uint32_t* frameBuffer;  // the display surface's own pixel memory ("dbufaddr")
  int32_t frameBytes;     // width * height * 4
  int32_t pitch;          // width * 4
  uint32_t* depthBuffer;
  int32_t depthBytes;
  int32_t depthPitch;
  float depthScale;    // 2^24 - 1
  uint32_t depthBias;  // frame epoch in the top 8 bits
  float centreX, centreY;
  float scaleX, scaleY;
  float xMax, xMin, yMin, yMax;
  int32_t width;
  int32_t height;
  uint32_t* doubleBuffer;  // the glass filler's frame copy, or null
};

// The one Canvas. Starts at 320 x 240 with no buffers.
extern Canvas TheCanvas;

// Raised by the object loader when it loads glass (the Canvas set-up then
// allocates doubleBuffer) and by the glass drawer every time it queues faces
// (the first glass face of the frame then takes the frame copy).
extern int32_t GlassFlag;

// Set before CNV_Setup for a frame size of any shape: the vertical field of
// view stays that of 240 rows and the horizontal one widens or narrows with
// the width (square pixels), instead of stretching the picture. A 4:3 size
// gives the same projection either way.
extern int32_t CNV_SquarePixels;

// Near plane distance of the renderer: points with z below it are behind.
constexpr float kNearZ = 1.0f;
constexpr float kDepthScale = 16777215.0f;

// Set-up routine of one filler kind: takes what it needs from TheCanvas as it
// is when the Canvas set-up calls it, and keeps it.
using FillerSetup = void (*)();

// The renderer registers the set-up of face kinds 1 to 9; CNV_Setup calls the
// registered ones as its last step, always in this order.
inline constexpr int kFillerSetupOrder[9] = {1, 8, 2, 3, 4, 5, 6, 7, 9};
void CNV_RegisterFillerSetup(int kind, FillerSetup setup);
