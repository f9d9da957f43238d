// Solid letters: glyph outlines of each line extruded and laid out.

#include "kit/mesh_text.h"

#include <algorithm>
#include <limits>

#include "kit/mesh_shapes.h"

namespace vvz::kit {

namespace {

struct Bounds {
  double left = std::numeric_limits<double>::infinity(), right = -left, bottom = left, top = -left;
};

Bounds boundsOf(const Outline& o) {
  Bounds b;
  for (const auto& c : o.contours) {
    for (const Point2& q : c) {
      b.left = std::min(b.left, q.x);
      b.right = std::max(b.right, q.x);
      b.bottom = std::min(b.bottom, q.y);
      b.top = std::max(b.top, q.y);
    }
  }
  return b;
}

}  // namespace

Mesh textSolid(const Font& font, const std::vector<SolidLine>& lines, double depth, double lineGap) {
  Mesh all;
  if (!font.isOpen()) return all;
  // The font's cap height, from the top of an "H" at one unit per em.
  const double capEm = boundsOf(textOutline(font, "H", 1.0)).top;
  double baseline = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    const SolidLine& line = lines[i];
    if (i > 0)
      baseline -= line.capHeight + lineGap;
    else
      baseline = -line.capHeight;
    Outline o = textOutline(font, line.text, line.capHeight / capEm, line.capHeight / 200);
    if (o.contours.empty()) continue;
    Bounds b = boundsOf(o);
    Mesh m = extrude(o, depth * line.capHeight);
    translate(m, {-(b.left + b.right) / 2, baseline, 0});
    merge(all, m, true);
  }
  // Capitals of the first line reach y = 0, the last baseline lies at
  // `baseline`: centre the block between them.
  return translate(all, {0, -baseline / 2, 0});
}

}  // namespace vvz::kit
