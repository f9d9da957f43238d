// Skies and environment maps. `sky` is a flat picture for a background (the
// zenith in the top row, the horizon in the bottom row, wrapping left to
// right). The environment maps are laid out as the environment-mapped drawers
// read them: the texel at u = (nx / 2 + 1/2) × width, v = (ny / 2 + 1/2) ×
// height shows what a mirror with camera-space normal (nx, ny) reflects, so
// normals that point up (ny = 1) read the bottom row.
//
//   vvz::kit::Picture bg = vvz::kit::sky(256, 128, 4);
//   vvz::kit::Picture chrome = vvz::kit::studioEnvironment(128, 128, 1);
//   vvz::kit::Picture outside = vvz::kit::skyEnvironment(128, 128, 2);
#pragma once

#include <cstdint>
#include <vector>

#include "kit/picture.h"

namespace vvz::kit {

struct SkyStyle {
  Ramp sky{{0.0, 0x1d4f9c}, {0.6, 0x5d93d6}, {1.0, 0xc4dcf0}};  // zenith (0) to horizon (1)
  Colour cloud = colourOf(0xffffff);
  Colour cloudShadow = colourOf(0x8b97aa);
  double cover = 0.45;                                              // share of the sky under cloud, about
  Ramp ground{{0.0, 0x9aa38e}, {0.15, 0x4e5a3a}, {1.0, 0x262c1c}};  // horizon (0) to nadir (1)
  Colour sun = colourOf(0xfff4d8);
  double sunHeading = 0.6;    // radians from straight behind the camera, environment maps only
  double sunElevation = 0.5;  // radians above the horizon
  double sunSize = 0.0;       // radius of the disc in radians; 0 for no sun
};
Picture sky(int32_t width, int32_t height, uint32_t seed, const SkyStyle& style = {});
Picture skyEnvironment(int32_t width, int32_t height, uint32_t seed, const SkyStyle& style = {});

// Soft boxes of a photo studio in a dark room, for chrome: each a bright
// rectangle with soft edges, at a direction around the object.
struct SoftBox {
  double heading = 0;    // radians; 0 straight behind the camera, positive to the right
  double elevation = 0;  // radians above the horizon
  double width = 0.5;    // angular sizes, radians
  double height = 0.5;
  Colour colour = colourOf(0xffffff);
};
struct StudioStyle {
  Colour ceiling = colourOf(0x1c1e24);
  Colour horizon = colourOf(0x6a6e78);  // the sweep of the backdrop
  Colour floor = colourOf(0x26262a);
  std::vector<SoftBox> boxes{
      {-0.6, 0.5, 0.9, 0.6, colourOf(0xffffff)},   // key, up and to the left
      {0.85, 0.1, 0.4, 1.3, colourOf(0xe0e8ff)},   // tall strip to the right
      {0.0, 1.2, 1.6, 0.4, colourOf(0xfff4e4)},    // overhead
      {-1.7, -0.1, 0.3, 0.9, colourOf(0xffe0c0)},  // warm strip low on the left
      {2.7, 0.3, 0.7, 0.5, colourOf(0xb8c8ff)},    // behind the object, for the rims
  };
};
Picture studioEnvironment(int32_t width, int32_t height, uint32_t seed, const StudioStyle& style = {});

}  // namespace vvz::kit
