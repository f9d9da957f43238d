// A stand-in production for the player's and the intro's tests: twelve small
// scenes under the parts' member names in one archive, made with our writers;
// or any number of parts with a production description.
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

// `parts` coloured scenes named productionPartName(p), one light each, and
// the production description (kProductionMember) unless it is empty.
bool writeProductionArchive(const std::string& archivePath, const std::string& workDir, int parts,
                            const std::string& description);
// "x:\parts\pN.scn".
std::string productionPartName(int part);

// The colour of part p's quad (16 colours in turn), 0x00RRGGBB.
uint32_t partColour(int part);

}  // namespace vvz
