// The scene export of vvz scene --export, kept with vvz make.
#pragma once

#include <string>

// Writes the JSON description of a scene (member or disk file) to `out`;
// fails through vvzFail.
void vvzExportScene(const std::string& member, const std::string& out);
