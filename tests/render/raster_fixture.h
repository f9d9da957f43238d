// A hand-built Canvas for the rasterizer tests: buffers owned by the test,
// the fillers installed and set up on them, and small builders for vertices,
// materials and faces.
//
//   class MyTest : public vvz::RasterTest {};
//   TEST_F(MyTest, X) { useCanvas(16, 12); auto& v = vertex(1, 2, 0.5f); ... draw(kind, face); }
#pragma once

#include <deque>
#include <vector>

#include "display/canvas.h"
#include "engine/commands.h"
#include "engine/timeline.h"
#include "render/raster.h"
#include "support/support.h"

namespace vvz {

class RasterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saved = TheCanvas;
    savedFlag = GlassFlag;
    RND_InstallFillers();
    useCanvas(32, 24);
  }
  void TearDown() override {
    TheCanvas = saved;
    GlassFlag = savedFlag;
    CurrentFace = nullptr;
    EngineTest::TearDown();
  }

  // A w x h Canvas with cleared buffers, a frame copy and the default
  // projection, and every filler set up on it.
  void useCanvas(int w, int h) {
    frame.assign(size_t(w) * h, 0);
    depth.assign(size_t(w) * h, 0);
    copy.assign(size_t(w) * h, 0);
    Canvas& c = TheCanvas;
    c.frameBuffer = frame.data();
    c.frameBytes = w * h * 4;
    c.pitch = w * 4;
    c.depthBuffer = depth.data();
    c.depthBytes = w * h * 4;
    c.depthPitch = w * 4;
    c.depthScale = kDepthScale;
    c.depthBias = 0;
    c.width = w;
    c.height = h;
    c.xMin = 0;
    c.xMax = float(w - 1);
    c.yMin = 0;
    c.yMax = float(h - 1);
    c.centreX = w * 0.5f;
    c.centreY = h * 0.5f;
    c.scaleX = w / 320.0f * 384.0f;
    c.scaleY = h / 240.0f * -384.0f;
    c.doubleBuffer = copy.data();
    RND_SetupFillers();
  }

  // A projected vertex in front of the near plane.
  ScreenVertex* vertex(float sx, float sy, float invZ = 1.0f) {
    ScreenVertex& v = vertices.emplace_back();
    v = ScreenVertex{};
    v.sx = sx;
    v.sy = sy;
    v.invZ = invZ;
    v.cz = 1.0f / invZ;
    return &v;
  }

  // A material over a texture of w x h texels that the test fills.
  VEC_Material* material(int w, int h, std::vector<uint32_t>& texels) {
    VEC_Material& m = materials.emplace_back();
    m = VEC_Material{};
    m.colour[0] = m.colour[1] = m.colour[2] = 1.0f;
    m.diffuse = 1.0f;
    m.textureWidth = w;
    m.textureHeight = h;
    m.texels = texels.empty() ? nullptr : texels.data();
    return &m;
  }

  VEC_Face& face(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, VEC_Material* m, float shade = 1.0f) {
    VEC_Face& f = faces.emplace_back();
    f = VEC_Face{};
    f.corners[0] = a;
    f.corners[1] = b;
    f.corners[2] = c;
    f.material = m;
    f.shade[0] = f.shade[1] = f.shade[2] = shade;
    f.behindCount = a->behind + b->behind + c->behind;
    return f;
  }

  static void setUV(VEC_Face& f, float u0, float v0, float u1, float v1, float u2, float v2) {
    f.uv[0] = u0;
    f.uv[1] = v0;
    f.uv[2] = u1;
    f.uv[3] = v1;
    f.uv[4] = u2;
    f.uv[5] = v2;
  }

  // Runs the filler entry of the face's kind, as the face draw does.
  static void draw(int kind, VEC_Face& f) {
    f.kind = kind;
    CurrentFace = reinterpret_cast<FaceItem*>(&f);
    CommandTable[fillerRow(kind)]();
  }

  uint32_t& pixel(int x, int y) { return frame[size_t(y) * TheCanvas.width + x]; }
  uint32_t& depthAt(int x, int y) { return depth[size_t(y) * TheCanvas.width + x]; }

  std::vector<uint32_t> frame, depth, copy;
  std::deque<ScreenVertex> vertices;
  std::deque<VEC_Material> materials;
  std::deque<VEC_Face> faces;
  Canvas saved{};
  int32_t savedFlag = 0;
};

}  // namespace vvz
