// Bump pictures for glass: grey height maps (black low, white high) that the
// object loader turns into the glass filler's displacements. The loader takes
// a height of 0…31 from each texel (the top five bits of the grey) and the
// displacement from the height difference of the neighbours two texels apart,
// so a picture moves the view behind the glass by up to ±31 pixels where its
// slope is steepest; smooth slopes give lens-like refraction, sharp steps
// give broken glass. The same shape in fewer texels is steeper per texel and
// bends the view further.
//
//   vvz::kit::Picture b = vvz::kit::bumpBlocks(64, 64, 4, 4);   // glass bricks
//   vvz::kit::Picture r = vvz::kit::bumpRipples(128, 128, 3);    // water drops
//
// All wrap without seams. Store them as 24-bit TGA: a JPEG's ringing would
// turn into restless displacement.
#pragma once

#include <cstdint>

#include "kit/picture.h"

namespace vvz::kit {

// Octave noise heights: an uneven, hammered pane.
Picture bumpNoise(int32_t width, int32_t height, uint32_t seed, int32_t scale = 4, int32_t octaves = 4);
// Rings spreading from a few random centres, as drops on water.
Picture bumpRipples(int32_t width, int32_t height, uint32_t seed, int32_t centres = 4, double wavelength = 12.0);
// Parallel rounded ribs down the picture, reeded glass; count across the width.
Picture bumpReeds(int32_t width, int32_t height, int32_t count = 8);
// Cushions in a grid: each cell a dome that acts as a small lens.
Picture bumpBlocks(int32_t width, int32_t height, int32_t countX = 4, int32_t countY = 4);
// Fine grain over a slow swell: frosted glass.
Picture bumpFrost(int32_t width, int32_t height, uint32_t seed);

}  // namespace vvz::kit
