// Whole scenes drawn as a part draws them: one small scene per drawer kind,
// the order of opaque and blended objects, and a frame that allocates nothing.

#include <cstdlib>
#include <new>
#include <string>

#include "display/canvas_setup.h"
#include "engine/commands.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"
#include "support/support.h"

// Counts the heap allocations of the C++ runtime while `countingNew` is set.
namespace {
bool countingNew = false;
long newCalls = 0;
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that the
// pair is ours and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (countingNew) newCalls++;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vvz::content;

constexpr uint32_t kGrey = 0x808080;

// A 1 x 1 square facing the camera at z = 0 of its object, in two faces
// whose shared diagonal runs from the bottom left to the top right corner.
VecPlan square(int32_t drawer, int8_t materialKind, const std::string& picture, float size = 1.0f) {
  VecPlan plan;
  plan.kind = drawer;
  float h = size / 2;
  plan.vertices = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  // Wound so that (b - a) x (c - a) points at the camera (-z).
  plan.faces = {{0, 2, 1, {0, 1, 1, 0, 1, 1}, 0}, {0, 3, 2, {0, 1, 0, 0, 1, 0}, 0}};
  plan.materials.resize(1);
  VecMaterial& m = plan.materials[0];
  m.kind = materialKind;
  m.colour[0] = 0.9f;
  m.colour[1] = 0.7f;
  m.colour[2] = 0.4f;
  m.ambient = 0.15f;
  m.diffuse = 1.0f;
  m.transparency = 0.4f;
  int slot = materialKind == 5 ? 2 : ((materialKind == 2 || materialKind == 7 || materialKind == 9) ? 1 : 0);
  if (!picture.empty()) m.pictures[size_t(slot)] = picture;
  return plan;
}

class SceneRenderTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    if (scene) SCN_Free(scene);
    scene = nullptr;
    CNV_Release();
    PAK_ResetArchives();
    GlassFlag = 0;
    vvz::EngineTest::TearDown();
  }

  // Loads the scene of `plan` with the objects in `content`, sets up a
  // headless 320 x 240 Canvas and draws frame 0 (no flip).
  void draw(vvz::fixture::Content& content, ScnPlan plan, bool lit = true) {
    if (lit) {
      // A white distant light shining along the camera's view axis, at half
      // intensity: every face turned to the camera gets a light sum of 0.5.
      ScnLight sun;
      sun.type = 1;
      sun.intensity = 0.5f;
      sun.keys = {motionKey(0)};
      plan.chunks.push_back(lghtChunk(sun));
    }
    ScnCamera camera;
    camera.keys = {motionKey(0)};
    plan.chunks.push_back(camrChunk(camera));
    content.add("X:\\SCN\\TEST.SCN", writeScn(plan));
    content.add("X:\\MAPS\\GREY.TGA", vvz::fixture::plainTga(8, 8, kGrey));
    ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("test.pak")), nullptr) << messages();
    scene = SCN_LoadFile("X:\\SCN\\TEST.SCN");
    ASSERT_NE(scene, nullptr) << messages();
    DisplayOptions display;
    display.kind = DisplayKind::Headless;
    DSP_Configure(display);
    SCN_InstallFrameCommands();
    ASSERT_EQ(CNV_Setup(), 1) << messages();
    SCN_BuildFrame(frame, *scene, false);
    SCN_RunFrameAt(frame, 0);
  }

  // Adds an object file and a scene object placing it at depth z.
  static void place(vvz::fixture::Content& c, ScnPlan& plan, const std::string& name, const VecPlan& object, float z) {
    c.add(name, writeVec(object));
    ScnObject o;
    o.name = name;
    o.keys = {motionKey(0, 0, 0, z)};
    plan.chunks.push_back(vobjChunk(o));
  }

  uint32_t pixel(int x, int y) const { return TheCanvas.frameBuffer[y * TheCanvas.width + x] & 0xFFFFFF; }

  SCN_Scene* scene = nullptr;
  SceneFrame frame;
};

uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

TEST_F(SceneRenderTest, EachDrawerKindGivesItsPixels) {
  // Light sum 0.5, diffuse 1, ambient 0.15: lit value 0.65; colour
  // (0.9, 0.7, 0.4), transparency 0.4, a grey (128) picture, black behind.
  struct Case {
    int32_t drawer;
    int8_t material;
    uint32_t expected;
    const char* what;
  };
  const Case cases[] = {
      {kCmdDrawCopyTexture, 1, kGrey, "copied texture"},
      {kCmdDrawAffineTexture, 1, kGrey, "affine texture"},
      // round(0.65 * colour * 255)
      {kCmdDrawFlat, 0, rgb(149, 116, 66), "flat"},
      {kCmdDrawMixed, 0, rgb(149, 116, 66), "mixed: material kind 0 is flat"},
      // step round(0.65 * 255) = 166: ((63 + 128 * 166) >> 8) = 83
      {kCmdDrawLitTexture, 1, rgb(83, 83, 83), "lit texture"},
      // step round(0.65 * 256) = 166
      {kCmdDrawAffineLitTexture, 1, rgb(83, 83, 83), "affine lit texture"},
      {kCmdDrawMixed, 1, rgb(83, 83, 83), "mixed: material kind 1 is a lit texture"},
      // black moved toward 0.65 * colour * 255 by 0.6
      {kCmdDrawTintBlend, 0, rgb(90, 70, 40), "tint"},
      // (129 * round(0.65 * 0.6 * 65535)) >> 16 = 50, black screen adds 0
      {kCmdDrawBlendTexture, 1, rgb(50, 50, 50), "blended texture"},
      {kCmdDrawBlendTextureEnv, 1, rgb(50, 50, 50), "blended, environment-mapped"},
      // step round(0.65 * 256 * 0.6) = 100: ((63 + 128 * 100) >> 8) = 50
      {kCmdDrawAddTexture, 1, rgb(50, 50, 50), "added texture"},
      {kCmdDrawAddTextureEnv, 1, rgb(50, 50, 50), "added, environment-mapped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vvz::fixture::Content content;
    ScnPlan plan;
    place(content, plan, "X:\\OBJ\\SQUARE.VEC", square(c.drawer, c.material, "X:\\MAPS\\GREY.TGA"), 4);
    draw(content, plan);
    if (HasFatalFailure()) return;
    // Inside the lower face, off the shared diagonal; the square spans 96
    // pixels around the centre at depth 4.
    EXPECT_EQ(pixel(150, 125), c.expected);
    EXPECT_EQ(pixel(5, 5), 0u);
    TearDown();
    SetUp();
  }
}

TEST_F(SceneRenderTest, BlendedFacesDrawOverOpaqueOnesNearOnesHideFarOnes) {
  vvz::fixture::Content content;
  ScnPlan plan;
  // A large copied square far away, a small one nearer (drawn first, hiding
  // the far one there), and an added square in front of both.
  place(content, plan, "X:\\OBJ\\FAR.VEC", square(kCmdDrawCopyTexture, 1, "X:\\MAPS\\GREY.TGA", 4), 8);
  place(content, plan, "X:\\OBJ\\NEAR.VEC", square(kCmdDrawCopyTexture, 1, "X:\\MAPS\\WHITE.TGA", 1), 6);
  place(content, plan, "X:\\OBJ\\ADD.VEC", square(kCmdDrawAddTexture, 1, "X:\\MAPS\\GREY.TGA", 1), 3);
  content.add("X:\\MAPS\\WHITE.TGA", vvz::fixture::plainTga(8, 8, 0xFFFFFF));
  draw(content, plan);
  if (HasFatalFailure()) return;
  // At 384 pixels per unit of x / z: the far square spans columns 64 to 256,
  // the near one 128 to 192, the added one 96 to 224.
  EXPECT_EQ(pixel(155, 122), 0xFFFFFFu);           // near square, saturated by the addition
  EXPECT_EQ(pixel(100, 122), rgb(178, 178, 178));  // far square (128) plus 50
  EXPECT_EQ(pixel(70, 122), kGrey);                // far square outside the added one
  EXPECT_EQ(pixel(40, 122), 0u);
}

TEST_F(SceneRenderTest, GlassShowsWhatIsBehindIt) {
  vvz::fixture::Content content;
  ScnPlan plan;
  place(content, plan, "X:\\OBJ\\BACK.VEC", square(kCmdDrawCopyTexture, 1, "X:\\MAPS\\GREY.TGA", 4), 8);
  place(content, plan, "X:\\OBJ\\GLASS.VEC", square(kCmdDrawGlass, 5, "X:\\MAPS\\GREY.TGA"), 4);
  draw(content, plan);
  if (HasFatalFailure()) return;
  ASSERT_NE(TheCanvas.doubleBuffer, nullptr);
  // A flat bump picture displaces nothing: the glass shows the square behind.
  EXPECT_EQ(pixel(150, 125), kGrey);
}

TEST_F(SceneRenderTest, AFrameOfEveryDrawerKindAllocatesNothing) {
  vvz::fixture::Content content;
  ScnPlan plan;
  const std::pair<int32_t, int8_t> kinds[] = {
      {kCmdDrawCopyTexture, 1},     {kCmdDrawFlat, 0},          {kCmdDrawLitTexture, 1},
      {kCmdDrawTintBlend, 0},       {kCmdDrawAffineTexture, 1}, {kCmdDrawAffineLitTexture, 1},
      {kCmdDrawMixed, 1},           {kCmdDrawGlass, 5},         {kCmdDrawBlendTexture, 1},
      {kCmdDrawBlendTextureEnv, 1}, {kCmdDrawAddTexture, 1},    {kCmdDrawAddTextureEnv, 1},
  };
  int i = 0;
  for (auto [drawer, material] : kinds) {
    std::string name = "X:\\OBJ\\K" + std::to_string(i) + ".VEC";
    content.add(name, writeVec(vvz::fixture::torus(drawer, material, "X:\\MAPS\\GREY.TGA")));
    ScnObject o;
    o.name = name;
    float x = -4.5f + 3.0f * float(i % 4), y = 3.0f - 3.0f * float(i / 4);
    o.keys = {motionKey(0, x, y, 12, 0.5f, 0.3f, 0), motionKey(100, x, y, 10, 2.5f, 1.3f, 1)};
    plan.chunks.push_back(vobjChunk(o));
    i++;
  }
  draw(content, plan);
  if (HasFatalFailure()) return;
  SCN_BuildFrame(frame, *scene, true);
  // The counter sees the runtime's allocations.
  newCalls = 0;
  countingNew = true;
  int* volatile probe = new int(1);
  countingNew = false;
  delete probe;
  ASSERT_EQ(newCalls, 1);

  newCalls = 0;
  countingNew = true;
  for (int f = 1; f <= 5; f++) SCN_RunFrameAt(frame, float(f) * 7.5f);
  countingNew = false;
  EXPECT_EQ(newCalls, 0);
}

}  // namespace
