// A stand-in production for the player's and the intro's tests: twelve small
// scenes under the parts' member names in one archive, made with our writers.
//
//   ASSERT_TRUE(vvz::writePartArchive(tempPath("orb.kul"), tempDir.string()));
#pragma once

#include <cstdint>
#include <string>

namespace vvz {

// Each scene holds `objects` null objects and `lights` point lights; scene
// p's first object sits at x = p so that the parts can be told apart. With
// `coloured`, each scene also shows a flat quad filling the middle of the
// frame in its own colour (partColour). The scene files are written into
// workDir first. False when the archive could not be made.
bool writePartArchive(const std::string& archivePath, const std::string& workDir, int objects = 1, int lights = 1,
                      bool coloured = false);

// The colour of part p's quad, 0x00RRGGBB.
uint32_t partColour(int part);

}  // namespace vvz
