// Digests of whole frames of every face kind, and of many single faces drawn
// straight through the filler entries, against the values the renderer has
// always given: a change anywhere in the set-up, the walks or the pixel rules
// that moves one pixel or one depth value shows here, on every instruction
// set path the processor has.
//
// VVZ_PRINT_DIGESTS=1 prints the digests as well; VVZ_DIGEST_PNG=name keeps
// the scene's fourth frame as a picture to look at.

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/canvas_setup.h"
#include "engine/commands.h"
#include "platform/cpu.h"
#include "render/every_kind_scene.h"
#include "render/paths.h"
#include "render/raster_fixture.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

using namespace vvz::content;

// FNV-1a over 32-bit words, 64 bits wide.
struct Digest {
  uint64_t value = 14695981039346656037ull;
  void add(const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; i++) {
      for (int b = 0; b < 4; b++) {
        value ^= (words[i] >> (8 * b)) & 255u;
        value *= 1099511628211ull;
      }
    }
  }
};

bool printing() {
  const char* p = std::getenv("VVZ_PRINT_DIGESTS");
  return p != nullptr && std::strcmp(p, "1") == 0;
}

// Runs digestOf() on every path the processor has and checks each against
// the expected value.
template <class DigestOf>
void expectOnEveryPath(const char* what, uint64_t expected, DigestOf&& digestOf) {
  const uint32_t saved = CPU_Features();
  for (RND_PathId path : kAllPaths) {
    if (!RND_PathAvailable(path)) continue;
    SCOPED_TRACE(RND_PathName(path));
    ASSERT_TRUE(RND_UsePath(path));
    const uint64_t got = digestOf();
    if (printing())
      std::printf("%s digest on %s: 0x%016llx\n", what, RND_PathName(path), static_cast<unsigned long long>(got));
    EXPECT_EQ(got, expected);
  }
  CPU_SetFeatures(saved);
  RND_ChoosePath();
}

class FrameDigestTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    if (scene) SCN_Free(scene);
    scene = nullptr;
    CNV_Release();
    PAK_ResetArchives();
    GlassFlag = 0;
    vvz::EngineTest::TearDown();
  }

  // Twelve frames, each digest over the colour and the depth buffer.
  uint64_t sceneDigest() {
    Digest d;
    for (int i = 0; i < 12; i++) {
      SCN_RunFrameAtTime(frame, 65536 / 7 * i);
      if (i == 3) keepPicture();
      d.add(TheCanvas.frameBuffer, size_t(TheCanvas.width) * TheCanvas.height);
      d.add(TheCanvas.depthBuffer, size_t(TheCanvas.width) * TheCanvas.height);
      std::memset(TheCanvas.frameBuffer, 0, size_t(TheCanvas.frameBytes));
      std::memset(TheCanvas.depthBuffer, 0, size_t(TheCanvas.depthBytes));
    }
    return d.value;
  }

  static void keepPicture() {
    const char* path = std::getenv("VVZ_DIGEST_PNG");
    if (path == nullptr) return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(TheCanvas.width);
    image.height = uint32_t(TheCanvas.height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> opaque(TheCanvas.frameBuffer, TheCanvas.frameBuffer + TheCanvas.width * TheCanvas.height);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    png_image_write_to_file(&image, path, 0, opaque.data(), 0, nullptr);
  }

  SCN_Scene* scene = nullptr;
  SceneFrame frame;
};

constexpr uint64_t kSceneDigest = 0x5f4d7c037a1bbad1;

TEST_F(FrameDigestTest, FramesOfEveryKindKeepTheirDigest) {
  vvz::fixture::Content content;
  ScnPlan plan = vvz::fixture::everyKindScene(content);
  content.add("X:\\EVERY\\FRAME.SCN", writeScn(plan));
  ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("every.pak")), nullptr) << messages();
  scene = SCN_LoadFile("X:\\EVERY\\FRAME.SCN");
  ASSERT_NE(scene, nullptr) << messages();
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  ASSERT_EQ(CNV_Setup(), 1) << messages();
  SCN_BuildFrame(frame, *scene, false);
  scene->startTime = 0;
  expectOnEveryPath("scene", kSceneDigest, [&] { return sceneDigest(); });
}

class FaceDigestTest : public vvz::RasterTest {
 protected:
  // Random faces of every kind over a random background, some clipped at the
  // near plane, some reaching past the texture and the screen; the digest of
  // the buffers after each.
  uint64_t facesDigest() {
    useCanvas(96, 64);
    std::mt19937 random(17);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<uint32_t> texels(64 * 48);
    for (uint32_t& t : texels) t = random();
    std::vector<uint32_t> background(frame.size()), backDepth(frame.size());
    for (size_t i = 0; i < background.size(); i++) {
      background[i] = random();
      backDepth[i] = random() % 16777216u;
    }
    Digest d;
    for (int round = 0; round < 450; round++) {
      const int kind = kFaceCopyTexture + round % kFaceKindCount;
      VEC_Material* m = material(64, 48, texels);
      m->transparency = uniform(0, 1);
      m->ambient = uniform(-0.2f, 0.3f);
      m->colour[0] = uniform(0, 1);
      m->colour[1] = uniform(0, 1);
      ScreenVertex* v[3];
      float uv[6];
      const bool big = round % 3 == 0;
      for (int k = 0; k < 3; k++) {
        const float reach = big ? 140.0f : 30.0f;
        const float x0 = uniform(-20, 110), y0 = uniform(-20, 80);
        // One draw per statement, so that every compiler draws in this order.
        const float dx = uniform(-reach, reach) * (k > 0);
        const float dy = uniform(-reach, reach) * (k > 0);
        const float w = uniform(0.05f, 1);
        v[k] = vertex(x0 + dx, y0 + dy, w);
        // Now and then a coordinate a little outside the texture.
        uv[2 * k] = uniform(round % 11 == 0 ? -2.0f : 0.0f, round % 13 == 0 ? 66.0f : 63.0f);
        uv[2 * k + 1] = uniform(0, 47);
      }
      if (round % 7 == 0) {
        v[1]->cx = uniform(-3, 3);
        v[1]->cy = uniform(-3, 3);
        v[1]->cz = -1.0f;
        v[1]->behind = 1;
        for (int k : {0, 2}) {
          v[k]->cz = 1.0f / v[k]->invZ;
          v[k]->cx = (v[k]->sx - TheCanvas.centreX) / (TheCanvas.scaleX * v[k]->invZ);
          v[k]->cy = (v[k]->sy - TheCanvas.centreY) / (TheCanvas.scaleY * v[k]->invZ);
        }
      }
      const float shade = uniform(-0.1f, 1.3f);
      VEC_Face& f = face(v[0], v[1], v[2], m, shade);
      f.shade[1] = uniform(0, 1);
      setUV(f, uv[0], uv[1], uv[2], uv[3], uv[4], uv[5]);
      frame = background;
      depth = backDepth;
      copy = background;
      GlassFlag = 0;
      draw(kind, f);
      d.add(frame.data(), frame.size());
      d.add(depth.data(), depth.size());
    }
    return d.value;
  }
};

constexpr uint64_t kFacesDigest = 0xac8024ef058b3c30;

TEST_F(FaceDigestTest, SingleFacesOfEveryKindKeepTheirDigest) {
  expectOnEveryPath("faces", kFacesDigest, [&] { return facesDigest(); });
}

}  // namespace
