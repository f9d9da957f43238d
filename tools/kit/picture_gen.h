// Procedural material pictures: noise, marble, wood, brushed metal, plasma,
// tiles, rust, gradients and checker. Every generator is deterministic from
// its seed and wraps without seams (left edge against right, top against
// bottom), except the gradients, which are not meant to repeat.
//
//   vvz::kit::Picture m = vvz::kit::marble(256, 256, 1);
//   vvz::kit::WoodStyle w;  w.rings = 6;
//   vvz::kit::Picture planks = vvz::kit::wood(256, 256, 2, w);
//   vvz::kit::Picture floor = vvz::kit::tiles(128, 128, 3, {.countX = 4, .countY = 4});
//
// Sizes are free; features are laid out in whole cells across the picture so
// that the wrap holds at any size.
#pragma once

#include <cstdint>

#include "kit/noise.h"
#include "kit/picture.h"

namespace vvz::kit {

// Octave noise through a ramp: value noise maps 0…1, gradient noise −1…1
// (times contrast, around the middle of the ramp).
struct NoiseStyle {
  NoiseKind kind = NoiseKind::Gradient;
  int32_t scale = 4;  // cells of the first octave across the width
  Octaves octaves{6, 0.5};
  double contrast = 1.8;
  Ramp ramp{{0.0, 0x000000}, {1.0, 0xffffff}};
};
Picture noisePicture(int32_t width, int32_t height, uint32_t seed, const NoiseStyle& style = {});

// White stone with grey clouding and thin dark veins that run diagonally.
struct MarbleStyle {
  Colour light = colourOf(0xf4f1ea);
  Colour cloud = colourOf(0xcfcac2);
  Colour vein = colourOf(0x4a4a52);
  int32_t veinsX = 2;  // vein crossings along the top edge (whole numbers keep the wrap)
  int32_t veinsY = 1;  // and down the left edge
  double turbulence = 1.0;
  int32_t scale = 3;
};
Picture marble(int32_t width, int32_t height, uint32_t seed, const MarbleStyle& style = {});

// Flat-sawn planks: growth rings as waving bands down the picture, fine grain
// streaks along them.
struct WoodStyle {
  Ramp ramp{{0.0, 0xe0b274}, {0.55, 0xc99858}, {0.8, 0x9a6232}, {1.0, 0x6e3c1a}};
  int32_t rings = 9;      // across the width
  double waviness = 0.9;  // how far the rings wander, in rings
  double grain = 0.3;     // strength of the fine streaks
};
Picture wood(int32_t width, int32_t height, uint32_t seed, const WoodStyle& style = {});

// Metal brushed left to right: thin streaks along the rows, a soft sheen.
struct BrushedMetalStyle {
  Colour base = colourOf(0xa8adb4);
  double streaks = 0.22;  // contrast of the streaks
  double sheen = 0.12;    // broad light and dark patches
};
Picture brushedMetal(int32_t width, int32_t height, uint32_t seed, const BrushedMetalStyle& style = {});

// Sums of sine waves through a cycling palette, the old demo effect.
struct PlasmaStyle {
  double hueShift = 0.0;  // 0…1 turns the palette
  int32_t waves = 3;      // whole waves across the picture
  double saturation = 1.0;
};
Picture plasma(int32_t width, int32_t height, uint32_t seed, const PlasmaStyle& style = {});

// Square or brick-laid tiles with grout, bevelled edges and a slight colour
// difference from tile to tile.
struct TileStyle {
  int32_t countX = 4;
  int32_t countY = 4;
  bool bricks = false;  // rows shifted by half a tile
  double grout = 0.06;  // grout width as a share of a tile
  double bevel = 0.08;  // bevel width as a share of a tile
  Colour tileA = colourOf(0xc8d4dc);
  Colour tileB = colourOf(0x9fb4c2);
  Colour groutColour = colourOf(0x50504c);
};
Picture tiles(int32_t width, int32_t height, uint32_t seed, const TileStyle& style = {});

// Painted metal eaten by rust: patches of orange-brown rust with darker pits
// and a worn edge where the paint gives way.
struct RustStyle {
  Colour paint = colourOf(0x4c6a7c);
  double coverage = 0.5;  // share of the surface rusted, about
  int32_t scale = 3;
};
Picture rust(int32_t width, int32_t height, uint32_t seed, const RustStyle& style = {});

// A ramp from the top row to the bottom row, or from the centre outwards
// (position 1 at the middle of each edge). Not tileable.
Picture linearGradient(int32_t width, int32_t height, const Ramp& ramp);
Picture radialGradient(int32_t width, int32_t height, const Ramp& ramp);

// Squares of two colours, cellsX × cellsY of them.
Picture checker(int32_t width, int32_t height, int32_t cellsX, int32_t cellsY, Colour a, Colour b);

}  // namespace vvz::kit
