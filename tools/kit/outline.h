// A flat 2D outline: closed contours of points, filled by the even-odd rule.
// Glyph outlines from the text module come in this form, and the extrusion
// generator turns one into a solid.
#pragma once

#include <vector>

namespace vvz::kit {

struct Point2 {
  double x = 0;
  double y = 0;  // y up
};

struct Outline {
  std::vector<std::vector<Point2>> contours;  // each closed, last point != first
};

}  // namespace vvz::kit
