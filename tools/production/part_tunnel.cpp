// Placeholder part.

#include "parts.h"

namespace vvz::production {

void buildTunnel(Production& p) {
  SceneBuilder s;
  content::ScnCamera c;
  c.keys = {key(0, {0, 0, -10})};
  s.camera(c);
  p.scene("tunnel", s.write());
}

}  // namespace vvz::production
