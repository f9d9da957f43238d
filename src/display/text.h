// Text for the demo maker's overlay: a 5 x 7 bitmap font of printable ASCII
// drawn straight into a frame, each line on a darkened band so that it reads
// over any picture.
//
//   DTX_DrawText(frame, 320, 240, 4, 4, "53.34 s  12:03", 0xFFFFFF, 1);
//
// Nothing is allocated; everything is clipped to the frame.
#pragma once

#include <cstdint>

constexpr int kTextGlyphWidth = 5;
constexpr int kTextGlyphHeight = 7;
// A character's cell: the glyph and one column and two rows of space.
constexpr int kTextCellWidth = 6;
constexpr int kTextCellHeight = 9;

// Rows of a glyph, bit 4 the left column; characters outside 32..126 draw as
// a filled box.
const uint8_t* DTX_Glyph(char c);

// Draws text (lines split at '\n', each wrapped at the frame's right edge)
// with its top left corner at (x, y), `scale` pixels a font pixel, on a band
// of the picture darkened to a quarter. Returns the y below the last line.
int DTX_DrawText(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour,
                 int scale);
