// Placeholder part.

#include "parts.h"

namespace vvz::production {

void buildOioi(Production& p) {
  SceneBuilder s;
  content::ScnCamera c;
  c.keys = {key(0, {0, 0, -10})};
  s.camera(c);
  p.scene("oioi", s.write());
}

}  // namespace vvz::production
