// Flare pictures: grey or tinted light shapes on black for the flare sprite,
// which adds each texel times the flare's colour to the frame, so black adds
// nothing. Every picture fades to exactly black before its border, so the
// sprite's rectangle never shows.
//
//   vvz::kit::Picture g = vvz::kit::flareGlow(128);             // soft light with a hot core
//   vvz::kit::Picture s = vvz::kit::flareStreak(256, 32);       // wide horizontal streak
//   vvz::kit::Picture h = vvz::kit::flareHexagon(64, colourOf(0x80a0ff));
#pragma once

#include <cstdint>

#include "kit/picture.h"

namespace vvz::kit {

struct GlowStyle {
  Colour colour = colourOf(0xffffff);
  double core = 0.08;  // radius of the white-hot core, share of the half size
  double halo = 0.45;  // brightness of the wide halo around it
  int32_t rays = 0;    // thin spikes (0 for none)
  uint32_t seed = 1;   // ray lengths
};
Picture flareGlow(int32_t size, const GlowStyle& style = {});
// A thin bright ring at radius (share of the half size) with a faint fill;
// chroma splits its edges toward red outside and blue inside.
Picture flareRing(int32_t size, double radius = 0.72, double width = 0.06, double chroma = 0.5);
// A horizontal streak, brightest at the centre row and column.
Picture flareStreak(int32_t width, int32_t height, Colour colour = colourOf(0xffffff));
// A flat hexagon with a slightly brighter rim, the iris' ghost.
Picture flareHexagon(int32_t size, Colour colour = colourOf(0xffffff), double brightness = 0.55);

}  // namespace vvz::kit
