// The production's archive in the making: members by name, the helpers that
// turn meshes, pictures and scenes into members, and the twelve parts.
//
//   Production p;
//   buildParts(p);                       // every part adds its members
//   p.writeArchive("orb.kul", workDir);  // the same bytes on every run
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "content/scn_writer.h"
#include "mesh.h"
#include "picture.h"

namespace vvz::production {

// One music pattern, and the scene frame rate of every part.
constexpr double kPatternSeconds = 436992.0 / 65536.0;
constexpr int kFps = 60;
inline int32_t frameAt(double seconds) { return static_cast<int32_t>(seconds * kFps + 0.5); }
inline int32_t patternFrames(double patterns) { return frameAt(patterns * kPatternSeconds); }

struct Production {
  // In the order made (scenes in part order); a name made twice keeps its
  // first place and its last content.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
  std::map<std::string, size_t> index;
  void add(const std::string& name, std::vector<uint8_t> bytes);

  // Each returns the member name it stored, for the materials and flares.
  std::string object(const std::string& name, const Mesh& mesh);           // x:\fast\objects\NAME.vec
  std::string tga(const std::string& name, const Picture& p, int depth, bool runLength);  // x:\fast\maps\NAME.tga
  std::string jpeg(const std::string& name, const Picture& p, int quality = 88);          // x:\fast\maps\NAME.jpg
  std::string scene(const std::string& name, const std::vector<uint8_t>& file);          // x:\fast\scenes\NAME.scn

  // Writes every member into workDir and packs them into the archive.
  bool writeArchive(const std::string& archivePath, const std::string& workDir) const;
};

// A scene in the making: chunks in the order added. Objects are numbered
// from 0 in the order of object(); envelopes and light flares belong to the
// light added last, object flares to the object added last.
struct SceneBuilder {
  std::vector<content::Chunk> chunks;
  int32_t objects = 0;
  int32_t lights = 0;

  int32_t object(const content::ScnObject& o);
  void light(const content::ScnLight& l);
  void envelope(const std::string& tag, int32_t endBehaviour, const std::vector<SCN_EnvelopeKey>& keys);
  void flare(const std::string& tag, int32_t flags, float size, const std::string& picture);
  void camera(const content::ScnCamera& c);
  std::vector<uint8_t> write() const;
};

// A key at a time in seconds; tension, continuity and bias for smooth paths.
SCN_MotionKey key(double seconds, V3 position, V3 angles = {}, double tension = 0, double continuity = 0,
                  double bias = 0);
SCN_MotionKey linearKey(double seconds, V3 position, V3 angles = {});
SCN_EnvelopeKey valueKey(double seconds, double value, bool linear = false);

// Materials.
content::VecMaterial material(int8_t kind, Rgb colour, double ambient, double diffuse, double transparency,
                              const std::string& picture = "", const std::string& glassBump = "");

// The twelve parts, each adding its scene and what it needs.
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
void buildParts(Production& p);

// Shared pictures (made once, used by several parts).
struct SharedMaps {
  std::string glowWhite, glowWarm, glowBlue, ring, streak, hexagon;
};
SharedMaps sharedMaps(Production& p);

}  // namespace vvz::production
