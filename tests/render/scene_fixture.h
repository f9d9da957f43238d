// Scenes for the drawing tests and the whole-frame benchmark, written with
// the project's own writers into an archive, so that they load exactly as the
// production's scenes do.
//
//   vvz::fixture::Content c;
//   c.add("X:\\MAPS\\CHECK.TGA", vvz::fixture::checkerTga(64, 64));
//   c.add("X:\\OBJ\\RING.VEC", writeVec(vvz::fixture::torus(10, 1, "X:\\MAPS\\CHECK.TGA")));
//   c.add("X:\\SCN\\A.SCN", writeScn(plan));
//   c.writeArchive(folder, folder + "/scene.pak");   // opened as it is written
//   SCN_Scene* s = SCN_LoadFile("x:\\scn\\a.scn");
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "content/scn_writer.h"
#include "content/vec_writer.h"
#include "pictures/tga_writer.h"

namespace vvz::fixture {

struct Content {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // member name, bytes

  void add(const std::string& member, std::vector<uint8_t> bytes) { files.emplace_back(member, std::move(bytes)); }

  // Writes every file into folder and packs them into a new archive, which
  // stays open for the loaders. Null on failure.
  PAK_Data* writeArchive(const std::string& folder, const std::string& archivePath) const {
    std::vector<std::string> disk;
    for (size_t i = 0; i < files.size(); i++) {
      disk.push_back(folder + "/member" + std::to_string(i));
      FILE* out = std::fopen(disk.back().c_str(), "wb");
      if (out == nullptr) return nullptr;
      std::fwrite(files[i].second.data(), 1, files[i].second.size(), out);
      std::fclose(out);
    }
    PAK_Data* pak = PAK_Create(archivePath.c_str(), "Vovevazer test content");
    if (pak == nullptr) return nullptr;
    std::vector<const char*> diskNames, memberNames;
    for (size_t i = 0; i < files.size(); i++) {
      diskNames.push_back(disk[i].c_str());
      memberNames.push_back(files[i].first.c_str());
    }
    if (!PAK_AddFiles(pak, static_cast<int>(files.size()), diskNames.data(), memberNames.data())) return nullptr;
    return pak;
  }
};

// A checkerboard of two colours, cells of `cell` texels.
inline std::vector<uint8_t> checkerTga(int width, int height, uint32_t a = 0xE0C040, uint32_t b = 0x3050A0,
                                       int cell = 8) {
  vvz::pictures::TgaPicture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) p.texels.push_back(((x / cell + y / cell) & 1) ? b : a);
  }
  return vvz::pictures::writeTga(p);
}

// One colour everywhere.
inline std::vector<uint8_t> plainTga(int width, int height, uint32_t colour) {
  vvz::pictures::TgaPicture p;
  p.width = width;
  p.height = height;
  p.texels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), colour);
  return vvz::pictures::writeTga(p);
}

// A torus in the x-y plane around the origin, faces wound so that their
// normals point outward: segments x sides x 2 faces, one material.
inline vvz::content::VecPlan torus(int32_t kind, int8_t materialKind, const std::string& picture, int segments = 21,
                                   int sides = 10, float major = 1.2f, float minor = 0.4f) {
  vvz::content::VecPlan plan;
  plan.kind = kind;
  const double pi = 3.14159265358979;
  for (int i = 0; i < segments; i++) {
    for (int j = 0; j < sides; j++) {
      double u = 2 * pi * i / segments, v = 2 * pi * j / sides;
      double ring = major + minor * std::cos(v);
      plan.vertices.push_back({static_cast<float>(ring * std::cos(u)), static_cast<float>(ring * std::sin(u)),
                               static_cast<float>(minor * std::sin(v))});
    }
  }
  auto index = [&](int i, int j) { return ((i % segments) * sides + (j % sides)); };
  for (int i = 0; i < segments; i++) {
    for (int j = 0; j < sides; j++) {
      int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
      float u0 = float(i) / segments, u1 = float(i + 1) / segments, v0 = float(j) / sides, v1 = float(j + 1) / sides;
      for (int half = 0; half < 2; half++) {
        vvz::content::VecFace f = half == 0 ? vvz::content::VecFace{a, b, c, {u0, v0, u1, v0, u1, v1}, 0}
                                            : vvz::content::VecFace{a, c, d, {u0, v0, u1, v1, u0, v1}, 0};
        // Outward: the normal points away from the tube's centre line.
        const auto& pa = plan.vertices[size_t(f.a)];
        const auto& pb = plan.vertices[size_t(f.b)];
        const auto& pc = plan.vertices[size_t(f.c)];
        double e1[3] = {pb.x - pa.x, pb.y - pa.y, pb.z - pa.z}, e2[3] = {pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        double angle = std::atan2(pa.y, pa.x);
        double centre[3] = {major * std::cos(angle), major * std::sin(angle), 0};
        double out[3] = {pa.x - centre[0], pa.y - centre[1], pa.z - centre[2]};
        if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0) {
          std::swap(f.b, f.c);
          std::swap(f.uv[2], f.uv[4]);
          std::swap(f.uv[3], f.uv[5]);
        }
        plan.faces.push_back(f);
      }
    }
  }
  plan.materials.resize(1);
  plan.materials[0].kind = materialKind;
  plan.materials[0].colour[0] = 0.9f;
  plan.materials[0].colour[1] = 0.7f;
  plan.materials[0].colour[2] = 0.4f;
  plan.materials[0].transparency = 0.4f;
  plan.materials[0].ambient = 0.15f;
  int slot = (materialKind == 5) ? 2 : ((materialKind == 2 || materialKind == 7 || materialKind == 9) ? 1 : 0);
  plan.materials[0].pictures[size_t(slot)] = picture;
  return plan;
}

// A camera on the -z axis looking along +z at the origin.
inline vvz::content::ScnCamera cameraAt(float distance) {
  vvz::content::ScnCamera camera;
  camera.keys = {vvz::content::motionKey(0, 0, 0, -distance)};
  return camera;
}

// Twelve tori of the ten textured drawer kinds (the copy and the lit drawer
// twice, as they are the most common in a scene), turning in a grid before a
// camera at z = -15, lit by a distant and a point light: about 5,000 faces.
// Adds the objects and their picture to content and returns the scene.
inline vvz::content::ScnPlan mixedScene(Content& content) {
  using namespace vvz::content;
  struct Piece {
    int32_t drawer;
    int8_t material;  // a picture, or glass for the glass drawer
  };
  const Piece pieces[] = {{3, 1},  {10, 1}, {13, 1}, {14, 1}, {20, 1}, {21, 5},
                          {22, 1}, {23, 1}, {24, 1}, {25, 1}, {3, 1},  {10, 1}};
  content.add("X:\\MAPS\\CHECK.TGA", checkerTga(128, 128));
  ScnPlan plan;
  plan.framesPerSecond = 30;
  for (size_t i = 0; i < std::size(pieces); i++) {
    std::string name = "X:\\MIXED\\PIECE" + std::to_string(i) + ".VEC";
    content.add(name, writeVec(torus(pieces[i].drawer, pieces[i].material, "X:\\MAPS\\CHECK.TGA")));
    ScnObject o;
    o.name = name;
    float x = -4.5f + 3.0f * float(i % 4), y = 3.0f - 3.0f * float(i / 4);
    o.keys = {motionKey(0, x, y, 0, 0.3f, 0, 0), motionKey(300, x, y, 0, 6.58f, 6.28f, 3.14f)};
    o.endBehaviour = kEndRepeat;
    plan.chunks.push_back(vobjChunk(o));
  }
  ScnLight sun;
  sun.type = 1;
  sun.keys = {motionKey(0, 0, 0, 0, 0.6f, 0.4f, 0)};
  plan.chunks.push_back(lghtChunk(sun));
  ScnLight lamp;
  lamp.type = 2;
  lamp.range = 30;
  lamp.intensity = 1.5f;
  lamp.colour[2] = 0.6f;
  lamp.keys = {motionKey(0, 2, 2, -4)};
  plan.chunks.push_back(lghtChunk(lamp));
  plan.chunks.push_back(camrChunk(cameraAt(15)));
  return plan;
}

}  // namespace vvz::fixture
