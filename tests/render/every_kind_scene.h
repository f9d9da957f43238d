// A scene with every face kind for the drawing tests: every drawer row (the
// mixed drawer with each material kind, glass among them), two tori reaching
// behind the near plane, three kinds of light, and on request a lamp flare
// with the occlusion test.
#pragma once

#include <string>

#include "engine/commands.h"
#include "render/scene_fixture.h"

namespace vvz::fixture {

using namespace vvz::content;

// Every drawer row, so that every face kind 1 to 9 is drawn, the mixed drawer
// with each of its material kinds, and two tori close before the camera,
// reaching behind the near plane (clipped faces of opaque and blended kinds).
inline ScnPlan everyKindScene(vvz::fixture::Content& content, bool withFlares = false) {
  struct Piece {
    int32_t drawer;
    int8_t material;
  };
  const Piece pieces[] = {{kCmdDrawCopyTexture, 1},     {kCmdDrawFlat, 0},          {kCmdDrawLitTexture, 1},
                          {kCmdDrawTintBlend, 0},       {kCmdDrawAffineTexture, 1}, {kCmdDrawAffineLitTexture, 1},
                          {kCmdDrawMixed, 0},           {kCmdDrawMixed, 1},         {kCmdDrawMixed, 2},
                          {kCmdDrawMixed, 3},           {kCmdDrawGlass, 5},         {kCmdDrawBlendTexture, 1},
                          {kCmdDrawBlendTextureEnv, 1}, {kCmdDrawAddTexture, 1},    {kCmdDrawAddTextureEnv, 1},
                          {kCmdDrawLitTexture, 1}};
  content.add("X:\\MAPS\\CHECK.TGA", vvz::fixture::checkerTga(128, 128));
  content.add("X:\\MAPS\\SMALL.TGA", vvz::fixture::checkerTga(16, 16, 0xF0F0F0, 0x102030, 2));
  ScnPlan plan;
  plan.framesPerSecond = 30;
  auto addObject = [&](const std::string& name, const VecPlan& object, float x, float y, float z, float turn) {
    content.add(name, writeVec(object));
    ScnObject o;
    o.name = name;
    o.keys = {motionKey(0, x, y, z, 0.3f, 0, 0), motionKey(300, x, y, z, 0.3f + turn, 6.28f, 3.14f)};
    o.endBehaviour = kEndRepeat;
    plan.chunks.push_back(vobjChunk(o));
  };
  for (size_t i = 0; i < std::size(pieces); i++) {
    const std::string picture = i % 5 == 4 ? "X:\\MAPS\\SMALL.TGA" : "X:\\MAPS\\CHECK.TGA";
    const float x = -4.5f + 3.0f * float(i % 4), y = 4.5f - 3.0f * float(i / 4);
    addObject("X:\\EVERY\\PIECE" + std::to_string(i) + ".VEC",
              vvz::fixture::torus(pieces[i].drawer, pieces[i].material, picture), x, y, 0, 6.28f);
  }
  addObject("X:\\EVERY\\NEAR3.VEC",
            vvz::fixture::torus(kCmdDrawCopyTexture, 1, "X:\\MAPS\\CHECK.TGA", 21, 10, 0.35f, 0.15f), -0.7f, -0.25f,
            -13.9f, 1.0f);
  addObject("X:\\EVERY\\NEAR24.VEC",
            vvz::fixture::torus(kCmdDrawAddTexture, 1, "X:\\MAPS\\CHECK.TGA", 21, 10, 0.35f, 0.15f), 0.75f, 0.35f,
            -13.9f, 1.5f);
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
  if (withFlares) {
    // A flare with the occlusion test on the lamp.
    content.add("X:\\MAPS\\FLARE.TGA", vvz::fixture::checkerTga(16, 16, 0xFFFFFF, 0x806040, 4));
    ScnFlare flare;
    flare.flags = 1;
    flare.size = 0.5f;
    flare.picture = "X:\\MAPS\\FLARE.TGA";
    plan.chunks.push_back(flareChunk(flare));
  }
  ScnLight spot;
  spot.type = 3;
  spot.range = 40;
  spot.intensity = 1.2f;
  spot.keys = {motionKey(0, -3, 3, -8, 0.4f, 0.3f, 0)};
  plan.chunks.push_back(lghtChunk(spot));
  plan.chunks.push_back(camrChunk(vvz::fixture::cameraAt(15)));
  return plan;
}

}  // namespace vvz::fixture
