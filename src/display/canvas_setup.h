// Setting up and presenting the Canvas: the display, the depth buffer, the
// glass frame copy and the fillers' fixed values.
//
//   TheCanvas.width = 320; TheCanvas.height = 240;
//   DSP_Configure(options);                 // window or headless (platform/display.h)
//   if (!CNV_Setup()) ...;                  // message appended, returns 0
//   CNV_InstallCommands();                  // CommandTable row kCmdFlip: CNV_Flip
//
// CNV_Flip closes a frame: it shows it and clears the buffers for the next
// one; param0 of the current entry switches depth aging on (nonzero).
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/canvas.h"
#include "platform/display.h"

int CNV_Setup();
void CNV_Flip();

// Drawn into each finished frame just before CNV_Flip shows it, after every
// frame effect: the demo maker's overlay, which only the windowed --dev run
// installs, so that captures and the plain player never show it. Null
// removes it.
using CanvasOverlay = void (*)(uint32_t* pixels, int width, int height);
void CNV_SetOverlay(CanvasOverlay overlay);

// Fills CommandTable row kCmdFlip with CNV_Flip.
void CNV_InstallCommands();

// Destroys the display, releases the buffers and returns the Canvas to its
// start state (320 x 240, no buffers, depthBias 0). Tests and tools that set
// up more than once call it between runs; the player never does.
void CNV_Release();

// The display of the Canvas, null before CNV_Setup. Tests and the capture
// read its presented frame.
Display* CNV_Display();

// How the depth buffer and the glass frame copy are allocated (64-byte
// aligned blocks released with free). Tests install one that fails; null
// restores the default.
using CanvasAllocator = void* (*)(std::size_t bytes);
void CNV_SetAllocator(CanvasAllocator allocator);
