// Placeholder part.

#include "parts.h"

namespace vvz::production {

void buildA04(Production& p) {
  SceneBuilder s;
  content::ScnCamera c;
  c.keys = {key(0, {0, 0, -10})};
  s.camera(c);
  p.scene("a04", s.write());
}

}  // namespace vvz::production
