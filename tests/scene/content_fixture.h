// Fixture of the object and scene loader tests: works inside the test's own
// folder, so that pictures and objects are found by their upper-case
// relative names, and writes pictures, objects and scenes there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/txt.h"
#include "content/scn_writer.h"
#include "content/vec_writer.h"
#include "display/canvas.h"
#include "pictures/tga_writer.h"
#include "support/support.h"

namespace vvz {

class ContentTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TXT_FreeAll();
    GlassFlag = 0;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(tempDir);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    TXT_FreeAll();
    GlassFlag = 0;
    EngineTest::TearDown();
  }

  // A 24-bit picture in the test folder; texels 0x00RRGGBB, top row first.
  void writePicture(const std::string& name, int width, int height, std::vector<uint32_t> texels = {}) {
    pictures::TgaPicture p;
    p.width = width;
    p.height = height;
    p.texels = texels.empty() ? std::vector<uint32_t>(static_cast<size_t>(width * height), 0x808080) : texels;
    p.topDown = true;
    writeFileBytes(name, pictures::writeTga(p));
  }

  // Three vertices of a right triangle in the z = 0 plane, one face.
  static content::VecPlan triangle(int32_t kind, int8_t materialKind, const std::string& picture = "") {
    content::VecPlan plan;
    plan.kind = kind;
    plan.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    plan.faces = {{0, 1, 2, {0, 0, 1, 0, 0, 1}, 0}};
    plan.materials.resize(1);
    plan.materials[0].kind = materialKind;
    plan.materials[0].pictures = {picture, picture, picture};
    return plan;
  }

  std::filesystem::path previous;
};

inline int32_t count(const TXT_Data* t) {
  int32_t n = 0;
  for (; t != nullptr; t = t->next) n++;
  return n;
}

}  // namespace vvz
