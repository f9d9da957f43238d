// Text from a Debian font, rasterized with FreeType: coverage masks for
// pictures, and flat letter meshes made of the mask's covered runs.
//
//   Mask m = textMask({{"Vovevazer", 60}}, 256, 80);
//   Picture title = paintText(m, background, ink);
//   Mesh letters = maskMesh(m, 24.0);   // 24 units wide, facing -z
#pragma once

#include <string>
#include <vector>

#include "mesh.h"
#include "picture.h"

namespace vvz::production {

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<double> cover;  // 0 to 1, top row first
  double at(int x, int y) const;
};

struct TextLine {
  std::string text;  // UTF-8
  int pixelSize = 32;
  bool bold = true;
};

// The font the production uses (fonts-dejavu-core).
extern const char* const kFontPath;
extern const char* const kBoldFontPath;

// Lines centred one under the other, the block centred in the mask.
Mask textMask(const std::vector<TextLine>& lines, int width, int height);

// The mask's coverage blends ink over the background picture.
Picture paintText(const Mask& mask, const Picture& background, Rgb ink, Rgb shadow = {0, 0, 0});

// Quads over every horizontal run of covered texels (cover >= 0.5): a flat
// mesh width units wide, centred on the origin, facing -z, with texture
// coordinates of the whole mask.
Mesh maskMesh(const Mask& mask, double width);

}  // namespace vvz::production
