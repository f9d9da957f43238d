// The production's archive in the making: its members by name, made with the
// content toolkit (meshes, pictures, text, scenes), and the twelve parts.
//
//   Production p;
//   buildParts(p);                // every part adds its members
//   p.writeArchive("orb.kul");    // the same bytes on every run
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/archive.h"
#include "kit/kit_math.h"
#include "kit/mesh.h"
#include "kit/mesh_shapes.h"
#include "kit/mesh_text.h"
#include "kit/noise.h"
#include "kit/picture.h"
#include "kit/picture_env.h"
#include "kit/picture_flare.h"
#include "kit/picture_gen.h"
#include "kit/picture_glass.h"
#include "kit/scene.h"
#include "kit/text.h"

namespace vvz::production {

using namespace vvz::kit;

// The scene frame rate of every part; keys are placed in seconds.
constexpr int kFps = 60;
inline int32_t frameAt(double seconds) { return static_cast<int32_t>(floorD(seconds * kFps + 0.5)); }

class Production {
 public:
  // Each returns the member name it stored, for materials and flares.
  std::string object(const std::string& name, const Mesh& mesh);                          // x:\fast\objects\NAME.vec
  std::string tga(const std::string& name, const Picture& p, int depth, bool runLength);  // x:\fast\maps\NAME.tga
  std::string jpeg(const std::string& name, const Picture& p, int quality = 88);          // x:\fast\maps\NAME.jpg
  std::string scene(const std::string& name, const Scene& s);                             // x:\fast\scenes\NAME.scn
  // The production description the player runs (kProductionMember).
  void description(const std::string& text);

  // The production's typeface (fonts-dejavu-core), opened on first use;
  // throws std::runtime_error when the font cannot be read.
  const Font& font(bool bold = true);

  // Packs every member into the archive; false with the reason in *error.
  bool writeArchive(const std::string& archivePath, std::string* error = nullptr) const;

 private:
  Archive members;
  Font sans, sansBold;
};

// The parts, each adding its scene and what it needs.
void buildBilde(Production& p);
void buildCredits(Production& p);
void buildA03(Production& p);
void buildA04(Production& p);
void buildA02(Production& p);
void buildA06(Production& p);
void buildA01(Production& p);
void buildTunnel(Production& p);
void buildNn(Production& p);
void buildA09(Production& p);
void buildA08(Production& p);
void buildOioi(Production& p);
// Every part of the part table, then the production's description.
void buildParts(Production& p);
// The description of the part table: parts, schedule, farewell; throws
// std::runtime_error when an entry's effects do not read.
std::string productionDescription();

}  // namespace vvz::production
