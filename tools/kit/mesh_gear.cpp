// Gear wheels: a toothed outline, extruded into a solid.

#include <algorithm>
#include <stdexcept>

#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"
#include "kit/picture.h"

namespace vvz::kit {

Outline gearOutline(int teeth, double rootRadius, double toothDepth, double holeRadius, int stepsPerTooth) {
  if (teeth < 3 || stepsPerTooth < 4 || rootRadius <= 0 || holeRadius >= rootRadius) {
    throw std::invalid_argument("gearOutline: three teeth, four steps a tooth and a hole inside the root");
  }
  Outline o;
  std::vector<Point2> rim;
  const int n = teeth * stepsPerTooth;
  for (int k = 0; k < n; k++) {
    double a = kTwoPi * k / n;
    // A square wave with eased flanks: half the pitch on the tip, half in the root.
    double s = sinD(teeth * a);
    double r = rootRadius + toothDepth * smoothstep(-0.35, 0.35, s);
    rim.push_back({r * cosD(a), r * sinD(a)});
  }
  o.contours.push_back(rim);
  if (holeRadius > 0) {
    std::vector<Point2> hole;
    const int m = std::max(12, teeth * 2);
    for (int k = m; k > 0; k--) {
      double a = kTwoPi * k / m;
      hole.push_back({holeRadius * cosD(a), holeRadius * sinD(a)});
    }
    o.contours.push_back(hole);
  }
  return o;
}

Mesh gear(int teeth, double rootRadius, double toothDepth, double depth, double holeRadius, int stepsPerTooth) {
  return extrude(gearOutline(teeth, rootRadius, toothDepth, holeRadius, stepsPerTooth), depth);
}

}  // namespace vvz::kit
