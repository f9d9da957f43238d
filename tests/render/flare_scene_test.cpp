// Flares in whole scenes drawn as a part draws them: a light flare behind a
// face that covers part of its occlusion star, checked pixel by pixel against
// values worked out by hand; flares of lights and objects in one frame, set
// VVZ_RENDER_PNG to keep that frame as a picture.

#include <png.h>

#include <cstdlib>
#include <string>

#include "assets/txt.h"
#include "display/canvas_setup.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/flare.h"
#include "scene/scn.h"
#include "support/support.h"

namespace {

using namespace vvz::content;

// A size x size square facing the camera, centred on its origin.
VecPlan square(float size) {
  VecPlan plan;
  plan.kind = 3;  // copied texture
  const float h = size / 2;
  plan.vertices = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  plan.faces = {{0, 2, 1, {0, 1, 1, 0, 1, 1}, 0}, {0, 3, 2, {0, 1, 0, 0, 1, 0}, 0}};
  plan.materials.resize(1);
  plan.materials[0].kind = 1;
  plan.materials[0].pictures[0] = "X:\\MAPS\\GREY.TGA";
  return plan;
}

class FlareSceneTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    if (scene) SCN_Free(scene);
    scene = nullptr;
    CNV_Release();
    PAK_ResetArchives();
    TXT_ScaleFactor = 1.0f;
    vvz::EngineTest::TearDown();
  }

  // Loads the scene with the content, sets up a headless 320 x 240 Canvas
  // and draws frame `at` (no flip).
  void load(vvz::fixture::Content& content, ScnPlan plan) {
    ScnCamera camera;
    camera.keys = {motionKey(0)};
    plan.chunks.push_back(camrChunk(camera));
    content.add("X:\\SCN\\FLARES.SCN", writeScn(plan));
    content.add("X:\\MAPS\\GREY.TGA", vvz::fixture::plainTga(8, 8, 0x808080));
    ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("flares.pak")), nullptr) << messages();
    scene = SCN_LoadFile("X:\\SCN\\FLARES.SCN");
    ASSERT_NE(scene, nullptr) << messages();
    DisplayOptions display;
    display.kind = DisplayKind::Headless;
    DSP_Configure(display);
    SCN_InstallFrameCommands();
    ASSERT_EQ(CNV_Setup(), 1) << messages();
    SCN_BuildFrame(frame, *scene, false);
  }
  void draw(float at) {
    std::fill(TheCanvas.frameBuffer, TheCanvas.frameBuffer + TheCanvas.width * TheCanvas.height, 0u);
    std::fill(TheCanvas.depthBuffer, TheCanvas.depthBuffer + TheCanvas.width * TheCanvas.height, 0u);
    SCN_RunFrameAt(frame, at);
  }

  static void addSquare(vvz::fixture::Content& c, ScnPlan& plan, const std::string& name, float size, float x, float y,
                        float z) {
    c.add(name, writeVec(square(size)));
    ScnObject o;
    o.name = name;
    o.keys = {motionKey(0, x, y, z)};
    plan.chunks.push_back(vobjChunk(o));
  }

  uint32_t pixel(int x, int y) const { return TheCanvas.frameBuffer[y * TheCanvas.width + x] & 0xFFFFFF; }
  const FLR_Data& lightFlare(int i) const {
    return *reinterpret_cast<const FLR_Data*>(scene->lights[i].source->slots[1].argument);
  }

  void writePng(const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(TheCanvas.width);
    image.height = uint32_t(TheCanvas.height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> opaque(TheCanvas.frameBuffer, TheCanvas.frameBuffer + TheCanvas.width * TheCanvas.height);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    ASSERT_NE(png_image_write_to_file(&image, path, 0, opaque.data(), 0, nullptr), 0) << image.message;
  }

  SCN_Scene* scene = nullptr;
  SceneFrame frame;
};

TEST_F(FlareSceneTest, ALightFlareBehindAFaceIsDimmedByTheStarPointsItHides) {
  vvz::fixture::Content content;
  content.add("X:\\MAPS\\FLARE.TGA", vvz::fixture::plainTga(9, 9, 0xFFFFFF));
  ScnPlan plan;
  // A 2 x 2 grey square at depth 5 whose right edge is at x = -5/256: on
  // screen at column 160 - 5/256 * 384 / 5 = 158.5, so it covers columns up
  // to 158 and every row of the star.
  addSquare(content, plan, "X:\\OBJ\\WALL.VEC", 2, -1 - 5.0f / 256, 0, 5);
  ScnLight light;
  light.type = 2;
  light.colour[0] = 1.0f;
  light.colour[1] = 0.5f;
  light.colour[2] = 0.25f;
  light.keys = {motionKey(0, 0, 0, 10)};
  plan.chunks.push_back(lghtChunk(light));
  ScnFlare flare;
  flare.flags = 1;
  flare.size = 0.125f;
  flare.picture = "X:\\MAPS\\FLARE.TGA";
  plan.chunks.push_back(flareChunk(flare));
  load(content, plan);
  if (HasFatalFailure()) return;
  // The flare took the light's colour when it was loaded; later changes of
  // the light do not reach it.
  for (float& c : scene->lights[0].source->colour) c = 0.0f;
  draw(0);

  // Centre (160, 120); the face hides the star points at dx <= -2: five in
  // the centre row, three in each row next to it, one in each row two away,
  // 13 units of 62. Steps round(49 / 62 * 256 * colour): 202, 101, 51;
  // added to white texels: (63 + 255 * step) >> 8 = 201, 100, 51.
  // The rectangle: 8 texels * 0.125 * 384 / 10 = 38.4 pixels around the
  // centre, 140.8 ... 179.2 and 100.8 ... 139.2: columns 141 to 178, rows
  // 101 to 138.
  EXPECT_EQ(lightFlare(0).centreColumn, 160);
  EXPECT_EQ(lightFlare(0).centreRow, 120);
  const uint32_t flareOnly = 0xC96433, flareOnFace = 0xFFE4B3, face = 0x808080;
  EXPECT_EQ(pixel(170, 120), flareOnly);
  EXPECT_EQ(pixel(150, 120), flareOnFace);  // no depth test: over the nearer face
  EXPECT_EQ(pixel(141, 101), flareOnFace);
  EXPECT_EQ(pixel(178, 138), flareOnly);
  EXPECT_EQ(pixel(159, 120), flareOnly);
  EXPECT_EQ(pixel(158, 120), flareOnFace);
  EXPECT_EQ(pixel(140, 120), face);
  EXPECT_EQ(pixel(179, 120), 0u);
  EXPECT_EQ(pixel(170, 100), 0u);
  EXPECT_EQ(pixel(170, 139), 0u);
  EXPECT_EQ(pixel(100, 120), face);
}

TEST_F(FlareSceneTest, LightAndObjectFlaresFollowTheirOwners) {
  vvz::fixture::Content content;
  // A round glow: bright in the middle, fading to black at the rim.
  vvz::pictures::TgaPicture glow;
  glow.width = glow.height = 33;
  for (int y = 0; y < 33; y++)
    for (int x = 0; x < 33; x++) {
      const double r = std::hypot(x - 16, y - 16) / 16;
      const double a = r >= 1 ? 0 : (1 - r) * (1 - r);
      const uint32_t v = uint32_t(a * 255 + 0.5);
      glow.texels.push_back(v << 16 | v << 8 | v);
    }
  content.add("X:\\MAPS\\GLOW.TGA", vvz::pictures::writeTga(glow));
  ScnPlan plan;
  // A wall on the left half at depth 6; a light far behind it whose star it
  // half hides; a nearer and a farther light in the open; an object with its
  // own (white) flare; a light behind the camera.
  addSquare(content, plan, "X:\\OBJ\\WALL.VEC", 4, -2.0f, 0, 6);
  const struct {
    float x, y, z;
    float colour[3];
  } lights[] = {{-0.05f, 0.6f, 14, {1.0f, 0.6f, 0.3f}},
                {1.2f, 0.6f, 5, {0.4f, 0.7f, 1.0f}},
                {1.2f, -0.7f, 10, {0.4f, 0.7f, 1.0f}},
                {0, 0, -5, {1, 1, 1}}};
  for (const auto& l : lights) {
    ScnLight light;
    light.type = 2;
    for (int c = 0; c < 3; c++) light.colour[c] = l.colour[c];
    light.keys = {motionKey(0, l.x, l.y, l.z)};
    plan.chunks.push_back(lghtChunk(light));
    ScnFlare flare;
    flare.flags = 1;
    flare.size = 0.05f;
    flare.picture = "X:\\MAPS\\GLOW.TGA";
    plan.chunks.push_back(flareChunk(flare));
  }
  addSquare(content, plan, "X:\\OBJ\\TILE.VEC", 0.3f, -1.4f, -0.8f, 7);
  ScnFlare objectFlare;
  objectFlare.tag = "OFLR";
  objectFlare.size = 0.04f;
  objectFlare.picture = "X:\\MAPS\\GLOW.TGA";
  plan.chunks.push_back(flareChunk(objectFlare));
  load(content, plan);
  if (HasFatalFailure()) return;
  draw(0);
  if (const char* path = std::getenv("VVZ_RENDER_PNG")) writePng(path);

  // Each flare is centred on its owner: 384 pixels per unit of x / z.
  auto centreOf = [](float x, float y, float z) {
    return std::pair<int, int>(int(160 + x * 384 / z), int(120 - y * 384 / z));
  };
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    auto [cx, cy] = centreOf(lights[i].x, lights[i].y, lights[i].z);
    EXPECT_NEAR(lightFlare(i).centreColumn, cx, 1);
    EXPECT_NEAR(lightFlare(i).centreRow, cy, 1);
    EXPECT_NE(pixel(lightFlare(i).centreColumn, lightFlare(i).centreRow), 0u);
  }
  // The nearer of the two open lights is twice as near and twice as large.
  const FLR_Data &nearer = lightFlare(1), &farther = lightFlare(2);
  EXPECT_NEAR(nearer.right - nearer.left, 2 * (farther.right - farther.left), 1e-3);
  // Mostly hidden behind the wall (its edge is at column 160, the star's
  // centre at 158): dimmer beside its centre than the open light there.
  const uint32_t dimmed = pixel(lightFlare(0).centreColumn + 4, lightFlare(0).centreRow) >> 16;
  const uint32_t open = pixel(lightFlare(2).centreColumn, lightFlare(2).centreRow) >> 16;
  EXPECT_LT(dimmed, open);
  EXPECT_GT(dimmed, 0u);
  // The light behind the camera: its flare was never projected.
  EXPECT_EQ(lightFlare(3).depthKey, 0u);
  // The object's white flare at its screen position.
  auto [ox, oy] = centreOf(-1.4f, -0.8f, 7);
  const uint32_t white = pixel(ox, oy);
  EXPECT_EQ(white & 0xFF, (white >> 8) & 0xFF);
  EXPECT_GT(white & 0xFF, 0x80u);
}

TEST_F(FlareSceneTest, ScaledPicturesKeepTheirFlaresScreenSize) {
  for (float factor : {1.0f, 0.5f, 2.0f}) {
    SCOPED_TRACE(factor);
    TXT_ScaleFactor = factor;
    vvz::fixture::Content content;
    content.add("X:\\MAPS\\FLARE.TGA", vvz::fixture::plainTga(33, 17, 0xFFFFFF));
    ScnPlan plan;
    ScnLight light;
    light.keys = {motionKey(0, 0.3f, 0.2f, 4)};
    plan.chunks.push_back(lghtChunk(light));
    ScnFlare flare;
    flare.size = 0.02f;
    flare.picture = "X:\\MAPS\\FLARE.TGA";
    plan.chunks.push_back(flareChunk(flare));
    load(content, plan);
    if (HasFatalFailure()) return;
    draw(0);
    // 32 texels * 0.02 * 384 / 4 = 61.44 pixels wide, within a texel's share
    // of the width once the picture is scaled.
    const FLR_Data& f = lightFlare(0);
    EXPECT_NEAR(f.right - f.left, 61.44f, 61.44f / 8);
    EXPECT_EQ(pixel(f.centreColumn, f.centreRow), 0xFFFFFFu);
    TearDown();
    SetUp();
  }
}

}  // namespace
