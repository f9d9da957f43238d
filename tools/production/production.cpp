// Members of the production's archive and the scene-making helpers.

#include "production.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "assets/pak_build.h"
#include "content/vec_writer.h"
#include "pictures/jpg_writer.h"
#include "pictures/tga_writer.h"

namespace vvz::production {

void Production::add(const std::string& name, std::vector<uint8_t> bytes) {
  auto it = index.find(name);
  if (it != index.end()) {
    members[it->second].second = std::move(bytes);
    return;
  }
  index.emplace(name, members.size());
  members.emplace_back(name, std::move(bytes));
}

std::string Production::object(const std::string& name, const Mesh& mesh) {
  std::string member = "x:\\fast\\objects\\" + name + ".vec";
  add(member, content::writeVec(mesh.plan()));
  return member;
}

std::string Production::tga(const std::string& name, const Picture& p, int depth, bool runLength) {
  std::string member = "x:\\fast\\maps\\" + name + ".tga";
  pictures::TgaPicture t;
  t.width = p.width;
  t.height = p.height;
  t.texels = p.texels;
  t.depth = depth;
  t.runLength = runLength;
  t.topDown = true;
  add(member, pictures::writeTga(t));
  return member;
}

std::string Production::jpeg(const std::string& name, const Picture& p, int quality) {
  std::string member = "x:\\fast\\maps\\" + name + ".jpg";
  pictures::JpegPicture j;
  j.width = p.width;
  j.height = p.height;
  j.components = 3;
  j.quality = quality;
  for (uint32_t t : p.texels) {
    j.samples.push_back(static_cast<uint8_t>(t >> 16));
    j.samples.push_back(static_cast<uint8_t>(t >> 8));
    j.samples.push_back(static_cast<uint8_t>(t));
  }
  add(member, pictures::writeJpeg(j));
  return member;
}

std::string Production::scene(const std::string& name, const std::vector<uint8_t>& file) {
  std::string member = "x:\\fast\\scenes\\" + name + ".scn";
  add(member, file);
  return member;
}

bool Production::writeArchive(const std::string& archivePath, const std::string& workDir) const {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(workDir, error);
  std::vector<std::string> disk, names;
  int n = 0;
  for (const auto& [name, bytes] : members) {
    char file[32];
    std::snprintf(file, sizeof file, "m%03d.bin", n++);
    std::string path = (fs::path(workDir) / file).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
    disk.push_back(path);
    names.push_back(name);
  }
  fs::remove(archivePath, error);
  PAK_Data* pak = PAK_Create(archivePath.c_str(), "Vovevazer data");
  if (pak == nullptr) return false;
  std::vector<const char*> d, m;
  for (size_t i = 0; i < disk.size(); ++i) {
    d.push_back(disk[i].c_str());
    m.push_back(names[i].c_str());
  }
  bool added = PAK_AddFiles(pak, static_cast<int>(d.size()), d.data(), m.data()) == 1;
  fs::remove_all(workDir, error);
  return added;
}

int32_t SceneBuilder::object(const content::ScnObject& o) {
  chunks.push_back(content::vobjChunk(o));
  return objects++;
}

void SceneBuilder::light(const content::ScnLight& l) {
  chunks.push_back(content::lghtChunk(l));
  ++lights;
}

void SceneBuilder::envelope(const std::string& tag, int32_t endBehaviour, const std::vector<SCN_EnvelopeKey>& keys) {
  content::ScnEnvelope e;
  e.tag = tag;
  e.endBehaviour = endBehaviour;
  e.keys = keys;
  chunks.push_back(content::envelopeChunk(e));
}

void SceneBuilder::flare(const std::string& tag, int32_t flags, float size, const std::string& picture) {
  content::ScnFlare f;
  f.tag = tag;
  f.flags = flags;
  f.size = size;
  f.picture = picture;
  chunks.push_back(content::flareChunk(f));
}

void SceneBuilder::camera(const content::ScnCamera& c) { chunks.push_back(content::camrChunk(c)); }

std::vector<uint8_t> SceneBuilder::write() const {
  content::ScnPlan plan;
  plan.framesPerSecond = kFps;
  plan.chunks = chunks;
  return content::writeScn(plan);
}

SCN_MotionKey key(double seconds, V3 p, V3 a, double tension, double continuity, double bias) {
  SCN_MotionKey k = content::motionKey(frameAt(seconds), static_cast<float>(p.x), static_cast<float>(p.y),
                                       static_cast<float>(p.z), static_cast<float>(a.x), static_cast<float>(a.y),
                                       static_cast<float>(a.z));
  k.tension = static_cast<float>(tension);
  k.continuity = static_cast<float>(continuity);
  k.bias = static_cast<float>(bias);
  return k;
}

SCN_MotionKey linearKey(double seconds, V3 p, V3 a) {
  SCN_MotionKey k = key(seconds, p, a);
  k.linear = 1;
  return k;
}

SCN_EnvelopeKey valueKey(double seconds, double value, bool linear) {
  SCN_EnvelopeKey k = content::envelopeKey(frameAt(seconds), static_cast<float>(value));
  k.linear = linear ? 1 : 0;
  return k;
}

content::VecMaterial material(int8_t kind, Rgb colour, double ambient, double diffuse, double transparency,
                              const std::string& picture, const std::string& glassBump) {
  content::VecMaterial m;
  m.kind = kind;
  m.colour[0] = static_cast<float>(colour.r / 255.0);
  m.colour[1] = static_cast<float>(colour.g / 255.0);
  m.colour[2] = static_cast<float>(colour.b / 255.0);
  m.ambient = static_cast<float>(ambient);
  m.diffuse = static_cast<float>(diffuse);
  m.transparency = static_cast<float>(transparency);
  // Kinds 2, 7 and 9 take their picture from the second name, glass (5) its
  // bump picture from the third.
  m.pictures[(kind == 2 || kind == 7 || kind == 9) ? 1 : 0] = picture;
  m.pictures[2] = glassBump;
  return m;
}

void buildParts(Production& p) {
  buildBilde(p);
  buildCredits(p);
  buildA03(p);
  buildA04(p);
  buildA02(p);
  buildA06(p);
  buildA01(p);
  buildTunnel(p);
  buildNn(p);
  buildA09(p);
  buildA08(p);
  buildOioi(p);
}

SharedMaps sharedMaps(Production& p) {
  SharedMaps m;
  m.glowWhite = p.tga("glow", flareGlow(64, {255, 255, 255}, {200, 210, 255}), 24, true);
  m.glowWarm = p.tga("glowwarm", flareGlow(64, {255, 250, 220}, {255, 150, 60}), 24, false);
  m.glowBlue = p.tga("glowblue", flareGlow(64, {230, 245, 255}, {60, 140, 255}), 24, true);
  m.ring = p.tga("ring", flareRing(64, {120, 200, 255}), 24, true);
  m.streak = p.tga("streak", flareStreak(128, {255, 230, 200}), 24, false);
  m.hexagon = p.tga("hexagon", flareHexagon(64, {255, 170, 90}), 24, true);
  return m;
}

}  // namespace vvz::production
