// Placeholder part.

#include "parts.h"

namespace vvz::production {

void buildA02(Production& p) {
  SceneBuilder s;
  content::ScnCamera c;
  c.keys = {key(0, {0, 0, -10})};
  s.camera(c);
  p.scene("a02", s.write());
}

}  // namespace vvz::production
