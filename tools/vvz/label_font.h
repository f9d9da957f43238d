// A tiny built-in bitmap font (3 x 5 cells) for labels on pictures the
// toolbox makes: digits, capitals and a few signs; small letters print as
// capitals, anything else as a blank.
//
//   drawLabel(pixels, width, height, 4, 4, "1.25S", 0xFFFFFF, 2);  // 2x size
#pragma once

#include <cstdint>
#include <string>

// Width of a text in pixels at the given scale (4 x scale per character).
int labelWidth(const std::string& text, int scale);
// Draws text with its top left corner at (x, y), clipped to the picture.
void drawLabel(uint32_t* pixels, int width, int height, int x, int y, const std::string& text, uint32_t colour,
               int scale);
