// The toolkit's demonstration scene: every mesh generator on a floor, lit by
// one light of each kind, the camera circling them. It shows how a part is
// written with the toolkit, and the tests and `vvz sheet` look at it.
//
//   vvz::kit::Archive archive;
//   std::string scene = vvz::kit::buildDemoScene(archive);  // "X:\KIT\DEMO\DEMO.SCN"
//   archive.write("demo.pak");
#pragma once

#include <string>

#include "kit/archive.h"

namespace vvz::kit {

// Adds the scene, its objects and its pictures (checkers and gradients made
// here) under `folder`; returns the scene's member name.
std::string buildDemoScene(Archive& archive, const std::string& folder = "X:\\KIT\\DEMO");

}  // namespace vvz::kit
