// The draw in bands gives the pixels and depth values of one thread: frames
// of every face kind with glass, an occluded lamp flare and every frame effect
// after them, behind and before walls that fill every row from its first
// pixel to its last, at sizes whose rows do not divide evenly into bands and
// whose stripes start in the middle of a vector group, for 1 to 64 threads.

#include <cstring>
#include <vector>

#include "display/canvas_setup.h"
#include "display/effects.h"
#include "engine/bands.h"
#include "engine/commands.h"
#include "platform/cpu.h"
#include "render/every_kind_scene.h"
#include "render/paths.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"
#include "scene/starfield.h"
#include "support/support.h"

namespace {

// FNV-1a over 32-bit words, 64 bits wide.
uint64_t digestOf(const uint32_t* words, size_t count, uint64_t value) {
  for (size_t i = 0; i < count; i++) {
    value ^= words[i];
    value *= 1099511628211ull;
  }
  return value;
}

// A square wall of one drawer kind across the whole view at distance z
// before the origin, facing the camera on the -z axis.
vvz::content::VecPlan wall(int32_t kind, int8_t materialKind, const std::string& picture, float half) {
  vvz::content::VecPlan plan;
  plan.kind = kind;
  plan.vertices = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
  // Wound so that the normals point at the camera.
  plan.faces.push_back({0, 2, 1, {0, 0, 3, 3, 3, 0}, 0});
  plan.faces.push_back({0, 3, 2, {0, 0, 0, 3, 3, 3}, 0});
  plan.materials.resize(1);
  plan.materials[0].kind = materialKind;
  plan.materials[0].transparency = 0.5f;
  plan.materials[0].ambient = 0.3f;
  plan.materials[0].pictures[0] = picture;
  return plan;
}

class BandsTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    vvz::EngineTest::SetUp();
    vvz::fixture::Content content;
    vvz::fixture::ScnPlan plan = vvz::fixture::everyKindScene(content, true);
    // An opaque wall behind the tori and a blended one before them: every
    // row of the frame holds runs that end at its last pixel, next to the
    // first pixel of the row below, which may be another thread's.
    const struct {
      const char* name;
      int32_t drawer;
      int8_t material;
      float z;
    } walls[] = {{"X:\\EVERY\\BACK.VEC", kCmdDrawAffineTexture, 1, 6.0f},
                 {"X:\\EVERY\\FRONT.VEC", kCmdDrawBlendTexture, 1, -9.0f}};
    for (const auto& w : walls) {
      content.add(w.name, vvz::content::writeVec(wall(w.drawer, w.material, "X:\\MAPS\\CHECK.TGA", 40.0f)));
      vvz::content::ScnObject o;
      o.name = w.name;
      o.keys = {vvz::content::motionKey(0, 0, 0, w.z)};
      plan.chunks.insert(plan.chunks.begin(), vvz::content::vobjChunk(o));
    }
    content.add("X:\\EVERY\\FRAME.SCN", vvz::content::writeScn(plan));
    ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("every.pak")), nullptr) << messages();
    scene = SCN_LoadFile("X:\\EVERY\\FRAME.SCN");
    ASSERT_NE(scene, nullptr) << messages();
    DisplayOptions display;
    display.kind = DisplayKind::Headless;
    DSP_Configure(display);
    SCN_InstallFrameCommands();
    FX_InstallCommands();
    STR_InstallCommands();
  }
  void TearDown() override {
    BND_SetThreads(1);
    if (scene) SCN_Free(scene);
    scene = nullptr;
    CNV_Release();
    PAK_ResetArchives();
    GlassFlag = 0;
    TheCanvas.width = 320;
    TheCanvas.height = 240;
    vvz::EngineTest::TearDown();
  }

  // A picture for the overlay: a frame of rings with holes (zero pixels).
  static std::vector<uint32_t> overlayPicture(int32_t w, int32_t h) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) p[size_t(y) * size_t(w) + size_t(x)] = ((x ^ y) & 8) ? 0u : 0x00402080u + x;
    return p;
  }

  static void run(TimelineEntry* entry, Routine routine) {
    CurrentEntry = entry;
    routine();
  }

  // Frames at w x h with `threads` threads, every effect applied after the
  // draw; the digest of every frame's colour and depth values.
  uint64_t framesDigest(int32_t w, int32_t h, int32_t threads, int frames) {
    BND_SetThreads(threads);
    TheCanvas.width = w;
    TheCanvas.height = h;
    GlassFlag = 1;  // the set-up makes the glass frame copy
    EXPECT_EQ(CNV_Setup(), 1) << messages();
    EXPECT_NE(TheCanvas.doubleBuffer, nullptr);
    SceneFrame frame;
    SCN_BuildFrame(frame, *scene, false);
    scene->startTime = 0;

    MBL_Data blur;
    BLN2_Data glow;
    EXPECT_EQ(MBL_Init(&blur), 1);
    EXPECT_EQ(BLN2_Init(&glow), 1);
    FX_FadeData fade;
    fade.enabled = 1, fade.red = 0.2f, fade.green = 0.7f, fade.blue = 1.0f;
    fade.startLevel = 0.0f, fade.endLevel = 0.6f, fade.duration = 65536;
    FX_InverseFadeData inverse;
    inverse.enabled = 1, inverse.red = inverse.green = inverse.blue = 0.9f;
    inverse.startLevel = 0.1f, inverse.endLevel = 0.3f, inverse.duration = 65536;
    FX_FlashData flash;
    flash.start = 0, flash.duration = 65536, flash.startLevel = 1.0f, flash.endLevel = 0.0f;
    flash.red = 155, flash.green = 90, flash.blue = 40;
    FX_FogData fog;
    fog.red = 0.1f, fog.green = 0.1f, fog.blue = 0.3f, fog.shift = 19;
    const std::vector<uint32_t> picture = overlayPicture(w / 2 + 3, h / 3 + 5);
    FX_OverlayData overlay;
    overlay.x = w / 5, overlay.y = h / 3, overlay.w = w / 2 + 3, overlay.h = h / 3 + 5;
    overlay.picture = picture.data();
    TimeBase = 0;
    STR_StarField stars;
    EXPECT_EQ(stars.Init(400, scene), 1);
    stars.SetSpeed(0.05f, 0.0f, -0.1f);

    uint64_t d = 14695981039346656037ull;
    const size_t pixels = size_t(w) * size_t(h);
    for (int i = 0; i < frames; i++) {
      std::memset(TheCanvas.frameBuffer, 0, pixels * 4);
      std::memset(TheCanvas.depthBuffer, 0, pixels * 4);
      const int32_t at = 65536 / 7 * i + 1;
      SCN_RunFrameAtTime(frame, at);
      TimeBase = at;
      // The walls reach every row's first and last pixel.
      for (int32_t y = 0; y < h; y += 7) {
        EXPECT_NE(TheCanvas.frameBuffer[size_t(y) * size_t(w)], 0u) << "row " << y;
        EXPECT_NE(TheCanvas.frameBuffer[size_t(y) * size_t(w) + size_t(w) - 1], 0u) << "row " << y;
      }
      d = digestOf(TheCanvas.depthBuffer, pixels, digestOf(TheCanvas.frameBuffer, pixels, d));
      run(&stars.head, STR_Draw);
      run(&fog.head, FX_Fog);
      run(&fade.head, FX_Fade);
      run(&inverse.head, FX_InverseFade);
      run(&overlay.head, FX_Overlay);
      run(&blur.head, MBL_Blur);
      run(&glow.head, BLN2_Glow);
      run(&flash.head, FX_Flash);
      d = digestOf(TheCanvas.frameBuffer, pixels, d);
    }
    BND_SetThreads(1);
    return d;
  }

  SCN_Scene* scene = nullptr;
};

TEST_F(BandsTest, EveryThreadCountGivesThePixelsAndDepthsOfOne) {
  struct Size {
    int32_t w, h;
    int frames;
  };
  for (const Size s : {Size{320, 240, 8}, Size{641, 479, 6}, Size{1920, 1080, 3}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const uint64_t one = framesDigest(s.w, s.h, 1, s.frames);
    for (int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(framesDigest(s.w, s.h, threads, s.frames), one);
    }
  }
}

// The band walks of every instruction-set path, each against its own one
// thread (the paths agree with each other in the digest tests).
TEST_F(BandsTest, EveryPathDrawsTheSameInBands) {
  const uint32_t saved = CPU_Features();
  for (RND_PathId path : kAllPaths) {
    if (!RND_PathAvailable(path)) continue;
    SCOPED_TRACE(RND_PathName(path));
    ASSERT_TRUE(RND_UsePath(path));
    EXPECT_EQ(framesDigest(641, 479, 3, 4), framesDigest(641, 479, 1, 4));
  }
  CPU_SetFeatures(saved);
  RND_ChoosePath();
}

// Every path at sizes whose rows end one to three pixels after a whole
// group of four (the affine wall) or a tail of 16-pixel blocks does (the
// blended one), so that stripes begin right after partial groups, for 7, 15
// and 64 threads (the pool's largest count).
TEST_F(BandsTest, StripesThatBeginAfterAPartialGroupDrawTheSame) {
  const uint32_t saved = CPU_Features();
  struct Size {
    int32_t w, h;
  };
  for (RND_PathId path : kAllPaths) {
    if (!RND_PathAvailable(path)) continue;
    SCOPED_TRACE(RND_PathName(path));
    ASSERT_TRUE(RND_UsePath(path));
    for (const Size s : {Size{1001, 751}, Size{641, 479}, Size{1282, 961}}) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
      const uint64_t one = framesDigest(s.w, s.h, 1, 2);
      for (int32_t threads : {7, 15, 64}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(framesDigest(s.w, s.h, threads, 2), one);
      }
    }
  }
  CPU_SetFeatures(saved);
  RND_ChoosePath();
}

// Bands thinner than a face, and more bands than rows.
TEST_F(BandsTest, BandsOfFewRowsAndMoreThreadsThanRows) {
  EXPECT_EQ(framesDigest(97, 5, 8, 3), framesDigest(97, 5, 1, 3));
  EXPECT_EQ(framesDigest(320, 240, 64, 3), framesDigest(320, 240, 1, 3));
}

}  // namespace
