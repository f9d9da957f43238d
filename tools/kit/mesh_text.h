// Solid letters: lines of text from a font as extruded glyph outlines,
// centred on the origin and facing -z, the form a logo takes.
//
//   vvz::kit::Mesh logo = vvz::kit::textSolid(font, {{"Vovevazer", 2.7}, {"KRW", 1.2}}, 0.33, 0.9);
#pragma once

#include <string>
#include <vector>

#include "kit/mesh.h"
#include "kit/text.h"

namespace vvz::kit {

struct SolidLine {
  std::string text;  // UTF-8
  double capHeight;  // height of a capital letter, in units
};

// The lines one under the other, lineGap units apart, each centred across,
// the block centred up and down. Each line's letters are depth times its cap
// height deep (so small lines keep the proportions of large ones), from
// z = -d/2 (the front) to +d/2. Curves are followed to 1/200 of the cap height.
Mesh textSolid(const Font& font, const std::vector<SolidLine>& lines, double depth, double lineGap);

}  // namespace vvz::kit
